#pragma once
// Reading the start of a file the user picked: opened once, its size taken
// from the open file, then read up to a limit, so a size check and the read
// see the same file.

#include "orvo_core/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvo::ui::file_prefix {

struct OpenFile {
    core::UniqueFd fd;
    std::uint64_t size = 0;  // from the file system when opened
};

// Opens the file for reading and takes its size.
std::expected<OpenFile, std::error_code> open(const std::filesystem::path& path);

// The file's bytes from where it stands, until its end or `limit` bytes.
std::expected<std::string, std::error_code> read(const OpenFile& file, std::size_t limit);

}  // namespace orvo::ui::file_prefix
