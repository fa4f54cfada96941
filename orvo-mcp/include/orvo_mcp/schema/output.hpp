#pragma once
// Parameter records of the export, guide, guide-suggestion, review and
// preview-frame tools.

#include "orvo_mcp/schema/model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo::mcp::output {

enum class MovieFormat : std::uint8_t { mp4, gif };
enum class GuideFormat : std::uint8_t { html, vtt };
// The language of an output's texts for one call; not given means Ukrainian.
enum class Language : std::uint8_t { uk, en };

struct Export {
    std::optional<MovieFormat> format;        // none: the extension of --out
    std::optional<std::uint32_t> long_edge;   // pixels
    std::optional<core::json::NonZeroU8> fps;
    std::optional<std::uint8_t> qp;           // H.264 quantizer
    friend bool operator==(const Export&, const Export&) = default;
};

struct Guide {
    GuideFormat format = GuideFormat::html;
    std::optional<Language> language;
    friend bool operator==(const Guide&, const Guide&) = default;
};

struct Suggest {
    std::optional<Language> language;
    friend bool operator==(const Suggest&, const Suggest&) = default;
};

// One labelled web link of a review page.
struct ReviewResource {
    std::string label;
    std::string url;
    friend bool operator==(const ReviewResource&, const ReviewResource&) = default;
};

struct Review {
    std::optional<Language> language;
    std::optional<std::uint32_t> long_edge;
    bool feedback = false;
    std::vector<ReviewResource> resources;
    friend bool operator==(const Review&, const Review&) = default;
};

struct Frame {
    Tick at;  // edited output time
    std::optional<std::uint32_t> long_edge;
    friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace orvo::mcp::output

namespace orvo::mcp {
ORVO_MCP_DECLARED(output::MovieFormat);
ORVO_MCP_DECLARED(output::GuideFormat);
ORVO_MCP_DECLARED(output::Language);
ORVO_MCP_DECLARED(output::Export);
ORVO_MCP_DECLARED(output::Guide);
ORVO_MCP_DECLARED(output::Suggest);
ORVO_MCP_DECLARED(output::ReviewResource);
ORVO_MCP_DECLARED(output::Review);
ORVO_MCP_DECLARED(output::Frame);
}  // namespace orvo::mcp
