#include "orvo_encode/scratch_files.hpp"

#include "orvo_core/atomic_file.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode {

Error os_error() { return Error{Error::Io{std::error_code(errno, std::generic_category())}}; }

std::expected<std::uint64_t, Error> file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error());
    return static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
}

FileGuard::FileGuard(FileGuard&& other) noexcept
    : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

FileGuard& FileGuard::operator=(FileGuard&& other) noexcept {
    if (this != &other) {
        if (armed_) ::unlink(path_.c_str());
        path_ = std::move(other.path_);
        armed_ = std::exchange(other.armed_, false);
    }
    return *this;
}

FileGuard::~FileGuard() {
    if (armed_) ::unlink(path_.c_str());
}

std::expected<ScratchFolder, Error> ScratchFolder::create(const std::filesystem::path& parent) {
    for (;;) {
        std::filesystem::path path = parent / (".tmp" + core::random_name_part());
        if (::mkdir(path.c_str(), 0700) == 0) return ScratchFolder(std::move(path));
        if (errno != EEXIST && errno != EINTR) return std::unexpected(os_error());
    }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::expected<NewFile, Error> create_new_file(const std::filesystem::path& folder, std::string_view prefix,
                                              std::string_view suffix) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(os_error());
    core::UniqueFd dir_fd(dir);
    auto created = core::create_new_file(dir_fd.get(), prefix, suffix, 0644);
    if (!created) return std::unexpected(Error{Error::Io{created.error()}});
    return NewFile{std::move(created->first), FileGuard(folder / created->second)};
}

std::expected<void, Error> sync_folder(const std::filesystem::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(os_error());
    core::UniqueFd dir_fd(dir);
    if (::fsync(dir_fd.get()) != 0) return std::unexpected(os_error());
    return {};
}

}  // namespace orvo::encode
