#pragma once
// Test helper: a fresh folder under the system's temporary folder, removed with everything in it,
// and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::test_support {

class TempDir {
public:
    // Aborts the test program when no folder can be made.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The path of a file in the folder, as text.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    // Writes a file of the folder whole; reads one back (empty when it cannot be read).
    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// The names of a folder's entries, sorted; none when it cannot be read.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace orvo::test_support
