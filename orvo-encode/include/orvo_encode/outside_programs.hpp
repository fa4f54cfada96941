#pragma once
// Where the user's outside programs are found: the speech recogniser
// "whisper-cli" and "ffmpeg". Fixed places first, then the absolute folders of
// PATH in order; the result is always an absolute path, started as such.

#include <filesystem>
#include <optional>
#include <vector>

namespace orvo::encode {

struct ProgramSearch {
    // Folders searched for the recogniser before PATH.
    std::vector<std::filesystem::path> recognizer_folders = {"/opt/homebrew/bin", "/usr/local/bin"};
    // ffmpeg paths taken when they are files (links followed), before PATH.
    std::vector<std::filesystem::path> ffmpeg_paths = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg"};
    // The PATH folders; none: those of this process's PATH when the search runs.
    std::optional<std::vector<std::filesystem::path>> path_folders;
};

// The recogniser: the first of the search's folders, then PATH's, whose
// "whisper-cli" is a regular file with an execute bit.
std::optional<std::filesystem::path> find_whisper_cli(const ProgramSearch& search = {});

// ffmpeg: the first of the fixed paths that is a regular file, else the first
// executable "ffmpeg" of PATH's folders.
std::optional<std::filesystem::path> find_ffmpeg(const ProgramSearch& search = {});

}  // namespace orvo::encode
