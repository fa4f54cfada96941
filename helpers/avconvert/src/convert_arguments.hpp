#pragma once
// The command line orvo-avconvert accepts and the one it gives ffmpeg.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::avconvert {

struct Paths {
    std::filesystem::path source;
    std::filesystem::path output;
};

// Exactly "--source" SRC "--preset" "PresetHighestQuality" "--output" OUT, in this order,
// with non-empty paths; none for anything else.
std::optional<Paths> parse_command_line(std::span<const std::string> args);

// For absolute paths: "-nostdin" "-v" "error" "-protocol_whitelist" "file" "-i" "file:"+source
// "-map" "0:v:0" "-map" "0:a:0?" "-vf" "scale=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "libx264"
// "-crf" "16" "-pix_fmt" "yuv420p" "-c:a" "aac" "file:"+output.
std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& source, const std::filesystem::path& output);

}  // namespace orvo::avconvert
