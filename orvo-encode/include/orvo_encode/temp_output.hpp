#pragma once
// The hidden file an export writes before it is complete: created beside the
// destination, moved over it in one rename once finished, and removed on
// every other path. It is held locked while it exists, so the next export to
// the same destination can tell the file of a killed export from that of a
// running one and removes the former. Its errors name the destination, the
// file the user asked for, never the hidden one.

#include "orvo_core/unique_fd.hpp"
#include "orvo_encode/error.hpp"

#include <expected>
#include <filesystem>

namespace orvo::encode {

class TempOutput {
public:
    // A new file ".orvo-export-", six random letters or digits, "." and the
    // destination's file name, in the destination's folder ("." when the path
    // has none), created exclusively and locked. Unlocked files of that name
    // pattern (left by a killed export) are removed first.
    static std::expected<TempOutput, Error> create(const std::filesystem::path& destination);

    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&&) = delete;
    TempOutput(const TempOutput&) = delete;
    // Removes the file unless it was published.
    ~TempOutput();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

    // Syncs the file's data to disk.
    std::expected<void, Error> sync_data();
    // The current length of the file.
    std::expected<std::uint64_t, Error> size() const;
    // Renames the file over the destination (an existing file is replaced).
    std::expected<void, Error> publish();

private:
    TempOutput(core::UniqueFd fd, std::filesystem::path path, std::filesystem::path destination)
        : fd_(std::move(fd)), path_(std::move(path)), destination_(std::move(destination)) {}

    core::UniqueFd fd_;
    std::filesystem::path path_;
    std::filesystem::path destination_;
    bool owned_ = true;  // the file still exists under its own name
};

// For a program told to stop: removes the hidden file of every export of this
// process that is not published and every scratch folder (ScratchFolder) with
// what it holds, and from then on refuses to create or publish one ("Export
// canceled"), so a running writer leaves nothing behind. Safe in a signal
// handler (atomics and system calls only).
void abandon_unpublished_outputs();

// An existing destination must be a regular file: a symbolic link is not followed and is
// refused like a folder or a device (Fault::NotRegularFile). A missing destination passes.
std::expected<void, Error> check_replaceable(const std::filesystem::path& destination);

}  // namespace orvo::encode
