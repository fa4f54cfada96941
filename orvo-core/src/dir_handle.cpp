#include "orvo_core/dir_handle.hpp"

#include <linux/openat2.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace orvo::core {
namespace {

constexpr int kMaxLinkHops = 40;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::expected<UniqueFd, std::error_code> open_kernel(int dir, std::string_view name, int flags, mode_t mode) {
    std::string path(name);
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    // The kernel refuses a mode without O_CREAT or O_TMPFILE.
    if (flags & (O_CREAT | __O_TMPFILE)) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    // EAGAIN means a rename or mount raced with the lookup; the kernel asks us to retry.
    for (int attempt = 0; attempt < 16; ++attempt) {
        fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (fd < 0) return std::unexpected(last_error());
    return UniqueFd(static_cast<int>(fd));
}

// Splits a relative name into components; empty ones (from "a//b" or a final "/") are dropped.
void push_components(std::string_view name, std::vector<std::string>& pending) {
    // pending is a stack: the next component to resolve is at the back.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) parts.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(std::move(*it));
}

// Resolves name one component at a time with O_PATH | O_NOFOLLOW, following links by
// hand and never climbing above the folder.
std::expected<UniqueFd, std::error_code> open_walk(int dir, std::string_view name, int flags, mode_t mode) {
    if (name.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    if (name.front() == '/') return std::unexpected(std::error_code(EXDEV, std::generic_category()));
    const bool final_nofollow = flags & O_NOFOLLOW;
    // A trailing slash asks for a folder, as it does for the kernel.
    const bool want_dir = name.back() == '/';

    std::vector<UniqueFd> stack;  // folders below the root that we are inside of
    auto current = [&] { return stack.empty() ? dir : stack.back().get(); };
    std::vector<std::string> pending;
    push_components(name, pending);
    int hops = 0;

    if (pending.empty()) {
        // The name is only slashes after the first character: the folder itself.
        pending.emplace_back(".");
    }
    while (!pending.empty()) {
        std::string comp = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (comp == "." && !last) continue;
        // The entry looked up in the current folder; a final ".." names the folder we climb to.
        const char* leaf = comp.c_str();
        if (comp == "..") {
            if (stack.empty()) return std::unexpected(std::error_code(EXDEV, std::generic_category()));
            stack.pop_back();
            if (!last) continue;
            leaf = ".";
        }
        int fd = ::openat(current(), leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT && last && (flags & O_CREAT)) {
                // Creating a new final entry: open it for real in its folder.
                int created = ::openat(current(), leaf, flags | O_NOFOLLOW | O_CLOEXEC, mode);
                if (created < 0) return std::unexpected(last_error());
                return UniqueFd(created);
            }
            return std::unexpected(last_error());
        }
        UniqueFd entry(fd);
        struct stat st{};
        if (::fstat(entry.get(), &st) != 0) return std::unexpected(last_error());
        if (S_ISLNK(st.st_mode)) {
            if (last && final_nofollow) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
            if (last && (flags & O_CREAT) && (flags & O_EXCL))
                return std::unexpected(std::make_error_code(std::errc::file_exists));
            if (++hops > kMaxLinkHops) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
            std::string target(PATH_MAX, '\0');
            ssize_t n = ::readlinkat(entry.get(), "", target.data(), target.size());
            if (n < 0) return std::unexpected(last_error());
            target.resize(static_cast<std::size_t>(n));
            if (target.empty() || target.front() == '/')
                return std::unexpected(std::error_code(EXDEV, std::generic_category()));
            // The link's components replace it; a trailing slash keeps asking for a folder.
            push_components(target, pending);
            if (pending.empty()) pending.emplace_back(".");
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(ENOTDIR, std::generic_category()));
            stack.push_back(std::move(entry));
            continue;
        }
        if (want_dir && !S_ISDIR(st.st_mode))
            return std::unexpected(std::error_code(ENOTDIR, std::generic_category()));
        if ((flags & O_CREAT) && (flags & O_EXCL))
            return std::unexpected(std::make_error_code(std::errc::file_exists));
        if (flags & O_PATH) return entry;
        // Reopen the resolved entry with the caller's flags. O_NOFOLLOW keeps a link
        // swapped in meanwhile from being followed out of the folder.
        int opened = ::openat(current(), leaf, (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) return std::unexpected(last_error());
        return UniqueFd(opened);
    }
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

bool DirHandle::kernel_resolver_available() {
    static const bool available = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
            return true;
        }
        return errno != ENOSYS;
    }();
    return available;
}

std::expected<DirHandle, std::error_code> DirHandle::open(const char* path) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return DirHandle(UniqueFd(fd));
}

std::expected<UniqueFd, std::error_code> DirHandle::open_beneath(std::string_view name, int flags, mode_t mode,
                                                                 Resolver resolver) const {
    if (name.find('\0') != std::string_view::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    bool kernel = resolver == Resolver::Kernel || (resolver == Resolver::Auto && kernel_resolver_available());
    return kernel ? open_kernel(fd(), name, flags, mode) : open_walk(fd(), name, flags, mode);
}

std::expected<struct stat, std::error_code> DirHandle::stat_beneath(std::string_view name, Resolver resolver) const {
    auto entry = open_beneath(name, O_PATH, 0, resolver);
    if (!entry) return std::unexpected(entry.error());
    struct stat st{};
    if (::fstat(entry->get(), &st) != 0) return std::unexpected(last_error());
    return st;
}

std::expected<DirHandle, std::error_code> DirHandle::open_folder_beneath(std::string_view name,
                                                                        Resolver resolver) const {
    auto folder = open_beneath(name, O_RDONLY | O_DIRECTORY, 0, resolver);
    if (!folder) return std::unexpected(folder.error());
    return DirHandle(std::move(*folder));
}

}  // namespace orvo::core
