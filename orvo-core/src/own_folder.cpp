#include "orvo_core/own_folder.hpp"

#include "orvo_core/dir_handle.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>

#include <linux/openat2.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvo::core {
namespace {

constexpr Text kFolderLeftAlone{"Папку {} залишено як є: вона не наша ({})",
                                "The folder {} was left as it is: it is not one of ours ({})"};
constexpr Text kFileLeftAlone{"Файл {} залишено як є: він не наш ({})",
                              "The file {} was left as it is: it is not one of ours ({})"};
constexpr Text kLink{"це символьне посилання", "it is a symbolic link"};
constexpr Text kNotFolder{"це не папка", "it is not a folder"};
constexpr Text kOtherOwner{"її власник — інший користувач", "another user owns it"};
constexpr Text kOpenToOthers{"її можуть відкривати або змінювати інші користувачі",
                             "other users may open or change it"};
constexpr Text kOddEntry{"{} — не звичайний файл", "{} is not a regular file"};
constexpr Text kOtherOwnedEntry{"власник {} — інший користувач", "another user owns {}"};
constexpr Text kLinkedElsewhere{"{} має ще одну назву деінде", "{} has another name elsewhere"};
constexpr Text kNestedFolder{"{} — зайва папка", "{} is a folder where none belongs"};
constexpr Text kUnreadable{"її не вдалося переглянути", "it could not be looked at"};

Distrusted distrust(Distrust why, std::string entry = {}, int error = 0) { return Distrusted{why, std::move(entry), error}; }

std::optional<Distrusted> check_file(const struct stat& st, const std::string& entry) {
    if (!S_ISREG(st.st_mode)) return distrust(Distrust::odd_entry, entry);
    if (st.st_uid != ::geteuid()) return distrust(Distrust::other_owned_entry, entry);
    if (st.st_nlink != 1) return distrust(Distrust::linked_elsewhere, entry);
    return std::nullopt;
}

std::optional<Distrusted> check_folder(int fd, int nested, const std::string& prefix) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return distrust(Distrust::unreadable, prefix, errno);
    if (!S_ISDIR(st.st_mode)) return distrust(Distrust::not_folder, prefix);
    if (st.st_uid != ::geteuid()) return distrust(prefix.empty() ? Distrust::other_owner : Distrust::other_owned_entry, prefix);
    // Only the outer folder's mode matters: nobody else can reach what it holds.
    if (prefix.empty() && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return distrust(Distrust::open_to_others);
    // The listing gets its own descriptor: reading it moves the descriptor's position.
    const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return distrust(Distrust::unreadable, prefix, errno);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
    if (!listing) {
        const int why = errno;
        ::close(listing_fd);
        return distrust(Distrust::unreadable, prefix, why);
    }
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(listing.get());
        if (e == nullptr) {
            if (errno != 0) return distrust(Distrust::unreadable, prefix, errno);
            return std::nullopt;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string entry = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
        struct stat inner {};
        if (::fstatat(fd, e->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed while we looked: nothing of it is used.
            if (errno == ENOENT) continue;
            return distrust(Distrust::unreadable, entry, errno);
        }
        if (S_ISDIR(inner.st_mode)) {
            if (nested <= 0) return distrust(Distrust::nested_folder, entry);
            const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) return distrust(errno == ELOOP || errno == ENOTDIR ? Distrust::odd_entry : Distrust::unreadable, entry, errno);
            const UniqueFd held(sub);
            if (auto bad = check_folder(held.get(), nested - 1, entry)) return bad;
            continue;
        }
        if (auto bad = check_file(inner, entry)) return bad;
    }
}

bool kernel_refuses_links() {
    static const bool available = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd >= 0) ::close(static_cast<int>(fd));
        return fd >= 0;
    }();
    return available;
}

}  // namespace

std::string Distrusted::reason() const {
    auto named = [&](const Text& text) { return fmt::format(fmt::runtime(text.get()), entry); };
    switch (why) {
        case Distrust::link: return std::string(kLink.get());
        case Distrust::not_folder: return entry.empty() ? std::string(kNotFolder.get()) : named(kOddEntry);
        case Distrust::other_owner: return std::string(kOtherOwner.get());
        case Distrust::open_to_others: return std::string(kOpenToOthers.get());
        case Distrust::odd_entry: return named(kOddEntry);
        case Distrust::other_owned_entry: return named(kOtherOwnedEntry);
        case Distrust::linked_elsewhere: return named(kLinkedElsewhere);
        case Distrust::nested_folder: return named(kNestedFolder);
        case Distrust::unreadable: break;
    }
    std::string text(kUnreadable.get());
    if (!entry.empty()) text += " (" + entry + ")";
    if (error != 0) text += ": " + std::error_code(error, std::generic_category()).message();
    return text;
}

std::expected<UniqueFd, Distrusted> open_own_folder(int parent, const char* name, int nested) {
    auto fd = open_private_folder(parent, name);
    if (!fd) return fd;
    if (auto bad = check_folder(fd->get(), nested, {})) return std::unexpected(std::move(*bad));
    return fd;
}

std::expected<UniqueFd, Distrusted> open_real_folder(int parent, const char* name) {
    UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return fd;
    const int why = errno;
    if (why == ELOOP) return std::unexpected(distrust(Distrust::link));
    if (why == ENOTDIR) {
        // O_DIRECTORY with O_NOFOLLOW reports a link to a folder as not a folder on some kernels.
        struct stat st {};
        const bool link = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        return std::unexpected(distrust(link ? Distrust::link : Distrust::not_folder));
    }
    return std::unexpected(distrust(Distrust::unreadable, {}, why));
}

std::expected<UniqueFd, Distrusted> open_private_folder(int parent, const char* name) {
    auto fd = open_real_folder(parent, name);
    if (!fd) return fd;
    struct stat opened {};
    if (::fstat(fd->get(), &opened) != 0) return std::unexpected(distrust(Distrust::unreadable, {}, errno));
    if (opened.st_uid != ::geteuid()) return std::unexpected(distrust(Distrust::other_owner));
    if ((opened.st_mode & (S_IRWXG | S_IRWXO)) != 0) return std::unexpected(distrust(Distrust::open_to_others));
    return fd;
}

std::string left_alone_note(std::string_view path, const Distrusted& why, bool folder) {
    return fmt::format(fmt::runtime((folder ? kFolderLeftAlone : kFileLeftAlone).get()), path, why.reason());
}

std::optional<Distrusted> check_own_folder(int folder, int nested) { return check_folder(folder, nested, {}); }

std::optional<Distrusted> check_own_entry(int folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return distrust(Distrust::unreadable, name, errno);
    return check_file(st, name);
}

std::optional<Distrusted> check_own_file(int file, const std::string& name) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return distrust(Distrust::unreadable, {}, errno);
    return check_file(st, name);
}

std::expected<UniqueFd, std::error_code> open_own_file(int folder, std::string_view name, int flags, mode_t mode) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const std::string path(name);
    // A pipe or a device is refused before it is opened: opening one may wait for a peer.
    struct stat st {};
    if (::fstatat(folder, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(std::error_code(S_ISLNK(st.st_mode) ? ELOOP : EPERM, std::generic_category()));
    long fd = -1;
    if (kernel_refuses_links()) {
        open_how how{};
        how.flags = static_cast<unsigned long long>(flags | O_NOFOLLOW | O_CLOEXEC);
        if (flags & (O_CREAT | __O_TMPFILE)) how.mode = mode;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        for (int attempt = 0; attempt < 16; ++attempt) {
            fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
            if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
        }
    } else {
        fd = ::openat(folder, path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    UniqueFd file(static_cast<int>(fd));
    // Checked again on what was opened: the name may have changed since the look.
    if (auto bad = check_own_file(file.get(), path))
        return std::unexpected(std::error_code(bad->why == Distrust::unreadable ? bad->error : EPERM, std::generic_category()));
    return file;
}

bool names_folder(const char* path, int folder) {
    struct stat a {}, b {};
    if (::lstat(path, &a) != 0 || ::fstat(folder, &b) != 0) return false;
    return S_ISDIR(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace orvo::core
