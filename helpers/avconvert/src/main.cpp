// orvo-avconvert: the movie converter of movie import. It takes the command line
//   orvo-avconvert --source MOVIE --preset PresetHighestQuality --output OUT.mp4
// and writes an MPEG-4 movie with H.264 video (even width and height, 4:2:0) and AAC sound
// through the user's ffmpeg, found the way the audio import finds it. ffmpeg is started by
// absolute path with a fixed argument list; both movie paths are made absolute and given as
// "file:" URLs, so no movie name is read as an option or another protocol. Exit status 0 when
// ffmpeg succeeded, 1 for anything else (no ffmpeg among them); nothing is printed.

#include "convert_arguments.hpp"

#include "orvo_encode/outside_programs.hpp"
#include "orvo_platform/process.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto paths = orvo::avconvert::parse_command_line(args);
    if (!paths) return 1;

    std::error_code ec;
    const std::filesystem::path source = std::filesystem::absolute(paths->source, ec);
    if (ec) return 1;
    const std::filesystem::path output = std::filesystem::absolute(paths->output, ec);
    if (ec) return 1;

    const std::optional<std::filesystem::path> ffmpeg = orvo::encode::find_ffmpeg();
    if (!ffmpeg) return 1;
    const orvo::platform::SpawnRequest request{
        .program = *ffmpeg,
        .args = orvo::avconvert::ffmpeg_arguments(source, output),
        .in = orvo::platform::Stdio::null(),
        .out = orvo::platform::Stdio::null(),
        .err = orvo::platform::Stdio::null(),
        .env = {},
    };
    const auto status = orvo::platform::run(request);
    if (!status || !status->success()) {
        std::filesystem::remove(output, ec);
        return 1;
    }
    return 0;
}
