#include "orvo_encode/scratch_files.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/own_folder.hpp"
#include "unfinished.hpp"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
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

namespace {

// The new folder `name` in the open folder `parent`, opened and locked; none
// when the name was taken or the folder was removed before the lock (by
// another run that took it for a leftover), so the caller tries another.
std::expected<std::optional<core::UniqueFd>, Error> make_locked_folder(int parent, const std::string& name) {
    constexpr std::nullopt_t taken = std::nullopt;
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
        if (errno == EEXIST || errno == EINTR) return taken;
        return std::unexpected(os_error());
    }
    core::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return taken;
        return std::unexpected(os_error());
    }
    if (::flock(fd.get(), LOCK_EX) != 0) {
        const Error failed = os_error();
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        return std::unexpected(failed);
    }
    struct stat named {}, opened {};
    if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd.get(), &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return taken;
    return fd;
}

}  // namespace

std::expected<ScratchFolder, Error> ScratchFolder::create(const std::filesystem::path& parent, std::string_view maker,
                                                         std::string_view for_name) {
    const core::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(os_error());
    unfinished::remove_leftovers(dir.get(), maker, for_name, true);
    for (;;) {
        auto name = unfinished::new_name(maker, for_name);
        if (!name) return std::unexpected(name.error());
        std::filesystem::path path = parent / *name;
        // Counted before it exists, so a stop signal that comes once it does removes it.
        if (!unfinished::remember(path.string(), true)) return std::unexpected(Error{Fault::Canceled});
        auto made = make_locked_folder(dir.get(), *name);
        if (!made || !*made) {
            unfinished::forget(path.string());
            if (!made) return std::unexpected(std::move(made.error()));
            continue;
        }
        return ScratchFolder(std::move(path), std::move(**made));
    }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

ScratchFolder::~ScratchFolder() {
    if (path_.empty() || !unfinished::forget(path_.string())) return;
    // Published folders moved away keep what they hold.
    if (!core::names_folder(path_.c_str(), fd_.get())) return;
    unfinished::empty_folder(fd_.get());
    ::rmdir(path_.c_str());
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
