#pragma once
// The review data of a review folder: the record stored as review.json and embedded in the
// viewer page, its compact JSON form, and the checks of resource links.

#include "orvo_core/json_error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_share/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::share {

// Times are whole milliseconds of the exported video.
struct Cue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text;
    friend bool operator==(const Cue&, const Cue&) = default;
};

struct Chapter {
    std::int64_t at = 0;
    std::string title;
    friend bool operator==(const Chapter&, const Chapter&) = default;
};

struct Resource {
    std::string label;
    std::string url;  // an http or https address

    // A label that is not blank, of at most 80 characters and without control characters,
    // and an address that valid_web_url accepts; else Fault::InvalidResource.
    std::expected<void, Error> validate() const;

    friend bool operator==(const Resource&, const Resource&) = default;
};

inline constexpr std::size_t kMaxResources = 12;
inline constexpr std::size_t kMaxLabelScalars = 80;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxPageBytes = 33'554'432;

struct Page {
    std::uint8_t version = 1;
    std::string lang = "uk";  // "en" or "uk"
    std::string title;
    std::int64_t duration = 1;
    std::vector<Cue> cues;
    std::vector<Chapter> chapters;
    std::vector<Resource> resources;
    bool feedback = false;
    friend bool operator==(const Page&, const Page&) = default;
};

// The review part of an export request.
struct Options {
    std::vector<Resource> resources;
    bool feedback = false;
};

ORVO_JSON_CODEC(Cue);
ORVO_JSON_CODEC(Chapter);
ORVO_JSON_CODEC(Resource);
ORVO_JSON_CODEC(Page);

// One compact JSON object, every key written, keys in record order; a text that is not
// UTF-8 is refused.
std::expected<std::string, core::JsonError> page_json(const Page& page);

// The record from its JSON text: every key required, unknown keys skipped (refused inside a
// resource), nothing but white space after the value.
std::expected<Page, core::JsonError> read_page(std::string_view text);

// An absolute http or https address with a host and without user name or password, of at
// most 2048 bytes and without white space or control characters.
bool valid_web_url(std::string_view text);

// An address as the URL rules parse it, as far as origins need it.
struct WebUrl {
    std::string scheme;  // lower case
    std::string host;    // serialized: a domain in ASCII, an IPv6 address in brackets
    std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
    std::string path;    // "/" when none is written
    bool query = false;
    bool fragment = false;
    bool credentials = false;  // a user name or a password

    // Scheme, "://", host and a port that is not the scheme's default.
    std::string origin() const;
};

// Parses http and https addresses fully; of any other scheme only the scheme is taken.
std::expected<WebUrl, Fault> parse_web_url(std::string_view text);

}  // namespace orvo::share
