#pragma once
// Where the user's outside programs are found: the speech recogniser
// "whisper-cli" and "ffmpeg". On this system that is the absolute folders of
// PATH in order (fixed places, none by default, come first when a caller names
// them); the result is always an absolute path, started as such.

#include "orvo_i18n/text.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace orvo::encode {

// What to do when PATH holds no ffmpeg.
inline constexpr Text kInstallFfmpeg{
    "У жодній теці зі змінної PATH немає програми ffmpeg. Установіть пакет Debian ffmpeg (sudo apt install ffmpeg)",
    "No folder of PATH holds an ffmpeg program. Install the Debian package ffmpeg (sudo apt install ffmpeg)"};

struct ProgramSearch {
    // Folders searched for the recogniser before PATH; none unless a caller names them.
    std::vector<std::filesystem::path> recognizer_folders;
    // ffmpeg paths taken when they are files (links followed), before PATH; none unless named.
    std::vector<std::filesystem::path> ffmpeg_paths;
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
