#pragma once
// Files that an audio job makes before it knows it will succeed: a private
// scratch folder removed with its content, and a new file whose guard deletes
// it unless the caller keeps it.

#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace orvo::encode {

// Deletes its file when dropped, unless keep() was called.
class FileGuard {
public:
    explicit FileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    FileGuard(FileGuard&& other) noexcept;
    FileGuard& operator=(FileGuard&& other) noexcept;
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    ~FileGuard();

    const std::filesystem::path& path() const { return path_; }
    // The file stays; the guard no longer owns it.
    void keep() { armed_ = false; }

private:
    std::filesystem::path path_;
    bool armed_ = true;
};

// The folder a writer fills before it knows it will succeed:
// ".orvo-" + maker + "-" + six random letters or digits + "." + for_name (what
// it will become, or what it is made from) in `parent`, created with
// owner-only access and locked for as long as it lives, so the next run for
// the same name removes the folder of a killed run and leaves that of a live
// one. Removed with everything in it when dropped, unless it was renamed away
// (published) by then; a stop signal removes it too (see
// abandon_unpublished_outputs).
class ScratchFolder {
public:
    static std::expected<ScratchFolder, Error> create(const std::filesystem::path& parent, std::string_view maker,
                                                      std::string_view for_name);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    ScratchFolder(std::filesystem::path path, core::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::filesystem::path path_;  // empty once moved from
    core::UniqueFd fd_;           // holds the lock
};

// A new file `prefix` + six random letters or digits + `suffix` in the folder,
// created exclusively (mode 0644 before the umask) and open for writing, with
// the guard that deletes it.
struct NewFile {
    core::UniqueFd fd;
    FileGuard guard;
};
std::expected<NewFile, Error> create_new_file(const std::filesystem::path& folder, std::string_view prefix,
                                              std::string_view suffix);

// Syncs the folder's entries to disk (after a file in it was created or renamed).
std::expected<void, Error> sync_folder(const std::filesystem::path& folder);

// The error of a failed system call, from errno.
Error os_error();

// The length of the open file.
std::expected<std::uint64_t, Error> file_size(int fd);

}  // namespace orvo::encode
