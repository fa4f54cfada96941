#include "orvo_core/bundle.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/rule_messages.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::core {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

constexpr std::string_view kNotRegular = "bundle asset must be a regular file";
constexpr std::string_view kTooLarge = "bundle text asset exceeds its size limit";
constexpr std::string_view kBadLock = "invalid project lock file";

// Opens the lock file: a new one when there is none, else the existing entry,
// which must be a regular file (never a link, folder, pipe, socket or device).
std::expected<UniqueFd, Error> open_lock_file(const DirHandle& folder) {
    const std::string name(kLockFile);
    int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST) return std::unexpected(io_error(kLockFile, last_error()));

    // O_NONBLOCK keeps a pipe from blocking the open; fstat on the descriptor then
    // judges the very entry that was opened.
    fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return std::unexpected(Error::invalid(kBadLock));
        return std::unexpected(io_error(kLockFile, last_error()));
    }
    UniqueFd file(fd);
    struct stat st{};
    if (::fstat(file.get(), &st) != 0) return std::unexpected(io_error(kLockFile, last_error()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::invalid(kBadLock));
    return file;
}

// One open, then fstat on what was opened: no gap between check and use, and
// O_NONBLOCK keeps a pipe from hanging the open. Only regular files pass.
std::expected<UniqueFd, Error> open_regular(const DirHandle& bundle, std::string_view name, int flags,
                                            struct stat& st) {
    auto file = bundle.open_beneath(name, O_RDONLY | O_NONBLOCK | flags);
    if (!file) {
        const int code = file.error().value();
        // With O_NOFOLLOW, ELOOP is a final link; EXDEV is a link leading outside.
        if ((flags & O_NOFOLLOW) && (code == ELOOP || code == EXDEV)) {
            return std::unexpected(Error::invalid(kNotRegular));
        }
        // Entries that cannot be opened for reading at all (a socket) are still
        // reported as what they are.
        auto entry = bundle.stat_beneath(name);
        if (entry && !S_ISREG(entry->st_mode)) return std::unexpected(Error::invalid(kNotRegular));
        return std::unexpected(io_error(name, file.error()));
    }
    if (::fstat(file->get(), &st) != 0) return std::unexpected(io_error(name, last_error()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::invalid(kNotRegular));
    return std::move(*file);
}

}  // namespace

std::expected<void, Error> require_file(const DirHandle& bundle, std::string_view name) {
    auto st = bundle.stat_beneath(name);
    if (!st) return std::unexpected(io_error(name, st.error()));
    if (!S_ISREG(st->st_mode)) return std::unexpected(Error::invalid(kNotRegular));
    return {};
}

std::expected<UniqueFd, Error> open_media_file(const DirHandle& bundle, std::string_view name) {
    struct stat st{};
    auto file = open_regular(bundle, name, O_NOFOLLOW, st);
    if (!file) return std::unexpected(file.error());
    // Reads of the media file block as ordinary file reads do.
    const int flags = ::fcntl(file->get(), F_GETFL);
    if (flags < 0 || ::fcntl(file->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(io_error(name, last_error()));
    }
    return std::move(*file);
}

std::expected<std::string, Error> read_text(const DirHandle& bundle, std::string_view name, std::size_t limit) {
    struct stat st{};
    auto file = open_regular(bundle, name, 0, st);
    if (!file) return std::unexpected(file.error());

    // Never read more than one byte past the limit, whatever the file's size.
    const std::size_t want = limit < SIZE_MAX ? limit + 1 : limit;
    std::string text(std::min(want, static_cast<std::size_t>(st.st_size) + 1), '\0');
    std::size_t got = 0;
    while (got < want) {
        if (got == text.size()) text.resize(std::min(want, text.size() * 2 + 4096));
        ssize_t n = ::read(file->get(), text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error(name, last_error()));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (got > limit) return std::unexpected(Error::invalid(kTooLarge));
    if (!utf8::is_valid(text)) {
        return std::unexpected(io_error(name, std::make_error_code(std::errc::illegal_byte_sequence)));
    }
    return text;
}

std::expected<std::string, Error> manifest_text_within_limit(std::string text) {
    if (text.size() > kProjectJsonLimit) return std::unexpected(Error::invalid(messages::manifest_too_large));
    return text;
}

std::expected<ManifestWriter, Error> ManifestWriter::lock(const char* bundle_path) {
    auto folder = DirHandle::open(bundle_path);
    if (!folder) return std::unexpected(io_error("project directory", folder.error()));
    auto file = open_lock_file(*folder);
    if (!file) return std::unexpected(file.error());
    int rc;
    do {
        rc = ::flock(file->get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(io_error(kLockFile, last_error()));
    return ManifestWriter(std::move(*folder), std::move(*file));
}

std::expected<void, Error> ManifestWriter::save_checked(const ManifestText& manifest_json,
                                                        std::optional<Sha256Digest>& revision,
                                                        std::optional<Sha256Digest> expected) {
    if (expected) {
        auto current = read_text(folder_, kProjectFile, kProjectJsonLimit);
        if (!current) return std::unexpected(current.error());
        if (sha256(*current) != *expected) return std::unexpected(Error::conflict());
    }
    auto text = manifest_json();
    if (!text) return std::unexpected(text.error());
    // The temporary file and the rename go through the locked folder's own handle,
    // so the save lands in the folder that was locked and checked.
    if (auto written = write_file_atomically(folder_.fd(), kProjectFile, *text, 0600); !written) {
        return std::unexpected(io_error(kProjectFile, written.error()));
    }
    revision = sha256(*text);
    return {};
}

}  // namespace orvo::core
