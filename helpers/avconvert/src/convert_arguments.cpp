#include "convert_arguments.hpp"

namespace orvo::avconvert {

std::optional<Paths> parse_command_line(std::span<const std::string> args) {
    if (args.size() != 6) return std::nullopt;
    if (args[0] != "--source" || args[2] != "--preset" || args[3] != "PresetHighestQuality" || args[4] != "--output")
        return std::nullopt;
    if (args[1].empty() || args[5].empty()) return std::nullopt;
    return Paths{args[1], args[5]};
}

std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& source, const std::filesystem::path& output) {
    return {"-nostdin", "-v", "error", "-protocol_whitelist", "file", "-i", "file:" + source.string(),
            "-map", "0:v:0", "-map", "0:a:0?", "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2",
            "-c:v", "libx264", "-crf", "16", "-pix_fmt", "yuv420p", "-c:a", "aac", "file:" + output.string()};
}

}  // namespace orvo::avconvert
