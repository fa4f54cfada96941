#include "orvo_encode/temp_output.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode {
namespace {

constexpr int kAttempts = 16;

// The hidden files of this process's exports that are not published yet, in
// fixed slots that a signal handler may walk (atomics and unlink only), so a
// program told to stop can remove them; once abandoned, no export may create
// or publish one.
struct Slot {
    enum : int { free, filling, live };
    std::atomic<int> state{free};
    char path[PATH_MAX]{};
};
constexpr std::size_t kSlots = 32;
std::array<Slot, kSlots> unpublished;
std::atomic<bool> abandoned{false};

// The slot that now names the file, or none when all are taken (the file is
// then only removed by its export or by the next one).
Slot* remember(const std::string& path) {
    if (path.size() >= PATH_MAX) return nullptr;
    for (Slot& slot : unpublished) {
        int expected = Slot::free;
        if (!slot.state.compare_exchange_strong(expected, Slot::filling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(Slot::live);
        return &slot;
    }
    return nullptr;
}

// Takes the file out of the slots; false when a stop already removed it.
bool forget(const std::string& path) {
    for (Slot& slot : unpublished) {
        if (slot.state.load() != Slot::live || path != slot.path) continue;
        int expected = Slot::live;
        return slot.state.compare_exchange_strong(expected, Slot::free);
    }
    return !abandoned.load();
}

constexpr std::string_view kPrefix = ".orvo-export-";
constexpr std::size_t kSuffixLength = 6;

Error os_error(int code) { return Error{Error::Io{std::error_code(code, std::system_category())}}; }
std::unexpected<Error> os_error() { return std::unexpected(os_error(errno)); }

// Six letters or digits from the system's random source.
std::expected<std::string, Error> random_suffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kSuffixLength> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof kChars - 1)]);
    return out;
}

// ".orvo-export-XXXXXX.{file name}".
bool is_temp_name_of(std::string_view name, std::string_view file) {
    if (name.size() != kPrefix.size() + kSuffixLength + 1 + file.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(file)) return false;
    return name[kPrefix.size() + kSuffixLength] == '.';
}

// Removes the temporary files of earlier exports to the same destination
// that no running export holds locked (those of a killed export). Errors
// leave the file in place: they never stop the new export.
void remove_leftovers(int folder, std::string_view file) {
    const int scan = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    DIR* dir = ::fdopendir(scan);
    if (dir == nullptr) {
        ::close(scan);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temp_name_of(entry->d_name, file)) continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// An unnamed file in the folder, locked before it gets its name, so no other
// export ever sees it unlocked; a file system without unnamed files gets a
// named one, locked at once.
std::expected<core::UniqueFd, Error> create_locked(int folder, const std::string& name, bool& named) {
    named = false;
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
        core::UniqueFd file(fd);
        if (::flock(fd, LOCK_EX) != 0) return os_error();
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return os_error();
        named = true;
        return file;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return os_error();
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return os_error();
    core::UniqueFd file(fd);
    named = true;
    if (::flock(fd, LOCK_EX) != 0) return os_error();
    return file;
}

}  // namespace

std::expected<TempOutput, Error> TempOutput::create(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(os_error(errno).on_path("opening folder", folder));
    const core::UniqueFd folder_fd(dir);
    const std::string file = destination.filename().string();
    remove_leftovers(dir, file);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) return std::unexpected(suffix.error());
        const std::string name = std::string(kPrefix) + *suffix + "." + file;
        std::filesystem::path path = folder / name;
        bool named = false;
        auto fd = create_locked(dir, name, named);
        if (fd) {
            remember(path.string());
            if (abandoned.load()) {
                forget(path.string());
                ::unlinkat(dir, name.c_str(), 0);
                return std::unexpected(Error{Fault::Canceled});
            }
            return TempOutput(std::move(*fd), std::move(path), destination);
        }
        const auto* io = std::get_if<Error::Io>(&fd.error().value);
        if (io == nullptr || io->source != std::errc::file_exists)
            return std::unexpected(std::move(fd.error()).on_path("creating", path));
        if (named) ::unlinkat(dir, name.c_str(), 0);
    }
    return std::unexpected(os_error(EEXIST).on_path("creating", folder / (std::string(kPrefix) + "XXXXXX." + file)));
}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), destination_(std::move(other.destination_)),
      owned_(std::exchange(other.owned_, false)) {}

TempOutput::~TempOutput() {
    if (owned_ && forget(path_.string())) ::unlink(path_.c_str());
}

void abandon_unpublished_outputs() {
    abandoned.store(true);
    for (Slot& slot : unpublished) {
        int expected = Slot::live;
        if (slot.state.compare_exchange_strong(expected, Slot::filling)) {
            ::unlink(slot.path);
            slot.state.store(Slot::free);
        }
    }
}

std::expected<void, Error> TempOutput::sync_data() {
    if (::fdatasync(fd_.get()) != 0) return std::unexpected(os_error(errno).on_path("writing", path_));
    return {};
}

std::expected<std::uint64_t, Error> TempOutput::size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::unexpected(os_error(errno).on_path("reading", path_));
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, Error> TempOutput::publish() {
    if (!owned_) return std::unexpected(os_error(ENOENT).on_path("renaming", path_));
    if (abandoned.load()) return std::unexpected(Error{Fault::Canceled});
    if (::rename(path_.c_str(), destination_.c_str()) != 0)
        return std::unexpected(os_error(errno).on_path("renaming", path_).on_path("replacing", destination_));
    forget(path_.string());
    owned_ = false;
    return {};
}

std::expected<void, Error> check_replaceable(const std::filesystem::path& destination) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error(errno).on_path("reading", destination));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error{Fault::NotRegularFile});
    return {};
}

}  // namespace orvo::encode
