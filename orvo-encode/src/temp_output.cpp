#include "orvo_encode/temp_output.hpp"

#include "unfinished.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode {
namespace {

constexpr int kAttempts = 16;
constexpr std::string_view kMaker = "export";

Error temp_os_error(int code) { return Error{Error::Io{std::error_code(code, std::system_category())}}; }
std::unexpected<Error> temp_os_error() { return std::unexpected(temp_os_error(errno)); }

// An unnamed file in the folder, locked before it gets its name, so no other
// export ever sees it unlocked; a file system without unnamed files gets a
// named one, locked at once.
std::expected<core::UniqueFd, Error> create_locked(int folder, const std::string& name, bool& named) {
    named = false;
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
        core::UniqueFd file(fd);
        if (::flock(fd, LOCK_EX) != 0) return temp_os_error();
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return temp_os_error();
        named = true;
        return file;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return temp_os_error();
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return temp_os_error();
    core::UniqueFd file(fd);
    named = true;
    if (::flock(fd, LOCK_EX) != 0) return temp_os_error();
    return file;
}

}  // namespace

std::expected<TempOutput, Error> TempOutput::create(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(temp_os_error(errno).on_path("opening folder", folder));
    const core::UniqueFd folder_fd(dir);
    const std::string file = destination.filename().string();
    unfinished::remove_leftovers(dir, kMaker, file, false);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto name = unfinished::new_name(kMaker, file);
        if (!name) return std::unexpected(name.error());
        std::filesystem::path path = folder / *name;
        // Counted before it has its name, so a stop signal that comes once it does removes it.
        if (!unfinished::remember(path.string(), false)) return std::unexpected(Error{Fault::Canceled});
        bool named = false;
        auto fd = create_locked(dir, *name, named);
        if (fd) return TempOutput(std::move(*fd), std::move(path), destination);
        unfinished::forget(path.string());
        if (named) ::unlinkat(dir, name->c_str(), 0);
        const auto* io = std::get_if<Error::Io>(&fd.error().value);
        if (io == nullptr || io->source != std::errc::file_exists)
            return std::unexpected(std::move(fd.error()).on_path("writing", destination));
    }
    return std::unexpected(temp_os_error(EEXIST).on_path("writing", destination));
}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), destination_(std::move(other.destination_)),
      owned_(std::exchange(other.owned_, false)) {}

TempOutput::~TempOutput() {
    if (owned_ && unfinished::forget(path_.string())) ::unlink(path_.c_str());
}

void abandon_unpublished_outputs() { unfinished::abandon_all(); }

std::expected<void, Error> TempOutput::sync_data() {
    if (::fdatasync(fd_.get()) != 0) return std::unexpected(temp_os_error(errno).on_path("writing", destination_));
    return {};
}

std::expected<std::uint64_t, Error> TempOutput::size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::unexpected(temp_os_error(errno).on_path("writing", destination_));
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, Error> TempOutput::publish() {
    if (!owned_) return std::unexpected(temp_os_error(ENOENT).on_path("replacing", destination_));
    if (unfinished::abandoned()) return std::unexpected(Error{Fault::Canceled});
    if (::rename(path_.c_str(), destination_.c_str()) != 0)
        return std::unexpected(temp_os_error(errno).on_path("replacing", destination_));
    unfinished::forget(path_.string());
    owned_ = false;
    return {};
}

std::expected<void, Error> check_replaceable(const std::filesystem::path& destination) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(temp_os_error(errno).on_path("reading", destination));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error{Fault::NotRegularFile});
    return {};
}

}  // namespace orvo::encode
