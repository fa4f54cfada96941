#include "orvo_encode/outside_programs.hpp"

#include "orvo_platform/process.hpp"

#include <system_error>

namespace orvo::encode {
namespace {

std::vector<std::filesystem::path> path_folders(const ProgramSearch& search) {
    return search.path_folders ? *search.path_folders : platform::path_folders_of_environment();
}

}  // namespace

std::optional<std::filesystem::path> find_whisper_cli(const ProgramSearch& search) {
    std::vector<std::filesystem::path> folders = search.recognizer_folders;
    for (auto& folder : path_folders(search)) folders.push_back(std::move(folder));
    return platform::find_program("whisper-cli", folders);
}

std::optional<std::filesystem::path> find_ffmpeg(const ProgramSearch& search) {
    for (const auto& path : search.ffmpeg_paths) {
        std::error_code ec;
        if (path.is_absolute() && std::filesystem::is_regular_file(path, ec)) return path;
    }
    const auto folders = path_folders(search);
    return platform::find_program("ffmpeg", folders);
}

}  // namespace orvo::encode
