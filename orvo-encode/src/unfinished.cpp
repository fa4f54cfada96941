#include "unfinished.hpp"

#include "orvo_core/own_folder.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode::unfinished {
namespace {

constexpr std::string_view kPrefix = ".orvo-";
constexpr std::size_t kSuffixLength = 6;

// This process's unfinished files and folders, in fixed slots that a signal
// handler may walk (atomics and system calls only).
struct Slot {
    enum : int { free, filling, live };
    std::atomic<int> state{free};
    bool folder = false;
    char path[PATH_MAX]{};
};
constexpr std::size_t kSlots = 32;
std::array<Slot, kSlots> slots;
std::atomic<bool> stopped{false};

// Folders nest no deeper than this inside one of ours; anything deeper stays.
constexpr int kMaxDepth = 16;
// Passes over a folder whose entries keep coming back (a writer still busy in it).
constexpr int kMaxPasses = 64;

void empty_at_depth(int folder, int depth) {
    alignas(struct dirent64) char buffer[2048];
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (::lseek(folder, 0, SEEK_SET) < 0) return;
        bool found = false;
        for (;;) {
            const ssize_t n = ::getdents64(folder, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                found = true;
                if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) continue;
                if (errno != EISDIR || depth >= kMaxDepth) continue;
                const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0) continue;
                empty_at_depth(inner, depth + 1);
                ::close(inner);
                ::unlinkat(folder, name, AT_REMOVEDIR);
            }
        }
        if (!found) return;
    }
}

void remove_path(const char* path, bool folder) {
    if (!folder) {
        ::unlink(path);
        return;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // A child program still writing may add an entry after the folder was emptied.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        empty_folder(fd);
        if (::rmdir(path) == 0 || errno != ENOTEMPTY) break;
    }
    ::close(fd);
}

bool is_name_of(std::string_view entry, std::string_view maker, std::string_view name) {
    const std::size_t head = kPrefix.size() + maker.size() + 1;
    if (entry.size() != head + kSuffixLength + 1 + name.size()) return false;
    if (!entry.starts_with(kPrefix) || entry.substr(kPrefix.size(), maker.size()) != maker ||
        entry[head - 1] != '-' || !entry.ends_with(name))
        return false;
    return entry[head + kSuffixLength] == '.';
}

}  // namespace

std::expected<std::string, Error> new_name(std::string_view maker, std::string_view name) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kSuffixLength> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error{Error::Io{std::error_code(errno, std::system_category())}});
        }
        got += static_cast<std::size_t>(n);
    }
    std::string out(kPrefix);
    out += maker;
    out += '-';
    for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof kChars - 1)]);
    out += '.';
    out += name;
    return out;
}

void remove_leftovers(int folder, std::string_view maker, std::string_view name, bool folders) {
    const int scan = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    DIR* dir = ::fdopendir(scan);
    if (dir == nullptr) {
        ::close(scan);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_name_of(entry->d_name, maker, name)) continue;
        if (folders) {
            auto own = core::open_private_folder(folder, entry->d_name);
            if (!own || ::flock(own->get(), LOCK_EX | LOCK_NB) != 0) continue;
            empty_folder(own->get());
            ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
            continue;
        }
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

bool remember(const std::string& path, bool folder) {
    if (path.size() < PATH_MAX) {
        for (Slot& slot : slots) {
            int expected = Slot::free;
            if (!slot.state.compare_exchange_strong(expected, Slot::filling)) continue;
            slot.folder = folder;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state.store(Slot::live);
            break;
        }
    }
    // A stop that came meanwhile may have missed it: the caller removes it.
    if (!stopped.load()) return true;
    forget(path);
    return false;
}

bool forget(const std::string& path) {
    for (Slot& slot : slots) {
        if (slot.state.load() != Slot::live || path != slot.path) continue;
        int expected = Slot::live;
        return slot.state.compare_exchange_strong(expected, Slot::free);
    }
    return !stopped.load();
}

bool abandoned() { return stopped.load(); }

void empty_folder(int folder) { empty_at_depth(folder, 0); }

void abandon_all() {
    stopped.store(true);
    for (Slot& slot : slots) {
        int expected = Slot::live;
        if (slot.state.compare_exchange_strong(expected, Slot::filling)) {
            remove_path(slot.path, slot.folder);
            slot.state.store(Slot::free);
        }
    }
}

}  // namespace orvo::encode::unfinished
