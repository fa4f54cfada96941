#pragma once
// What a front end asks of an export: the container from the output path, and
// the optional size, frame rate and quantizer, with the rules that turn them
// into the numbers an export uses and the size estimate shown before it runs.

#include "orvo_core/json_record.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/error.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace orvo::encode {

enum class ExportFormat : std::uint8_t { mp4, gif };

// The format of an output path's three-letter extension ("mp4" or "gif", any case).
std::expected<ExportFormat, Error> format_from_path(std::string_view path);

struct Size {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(Size, Size) = default;
};

struct ByteEstimate {
    std::uint64_t low = 0, high = 0;
    friend bool operator==(ByteEstimate, ByteEstimate) = default;
};

struct ExportOptions {
    std::optional<std::uint32_t> long_edge;  // unset: the canvas size
    std::optional<std::uint8_t> fps;         // 1..255; unset: chosen by frame_rate
    std::optional<std::uint8_t> qp;          // unset: 17

    static constexpr std::uint8_t kDefaultQp = 17;
    static constexpr std::uint8_t kGifFps = 15;
    static constexpr std::uint8_t kOverlayFps = 30;

    // The output size for a canvas of width x height: unchanged without a long
    // edge; otherwise scaled so that the longer side is the long edge, both
    // sides even and at least 2.
    std::expected<Size, Error> dimensions(std::uint32_t width, std::uint32_t height) const;

    // Frames per second of the output; 0 follows the recording's own timing.
    std::uint8_t frame_rate(ExportFormat format, const core::Manifest& manifest, bool captions_shown) const;

    // The range of file sizes to expect. count_source_frames gives the number of
    // recorded frames the edit keeps; it is called only when the rate is 0.
    ByteEstimate estimated_bytes(ExportFormat format, std::uint32_t width, std::uint32_t height,
                                 const core::timeline::Project& project, bool captions_hidden,
                                 const std::function<std::uint64_t()>& count_source_frames) const;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

ORVO_JSON_CODEC(ExportOptions);
ORVO_JSON_CODEC(ExportFormat);

}  // namespace orvo::encode
