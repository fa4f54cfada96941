#include "orvo_core/atomic_file.hpp"

#include "orvo_core/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::core {
namespace {

std::error_code last_write_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::expected<void, std::error_code> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_write_error());
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::pair<UniqueFd, std::string>, std::error_code> create_new_file(int dir_fd, std::string_view prefix,
                                                                                std::string_view suffix, mode_t mode) {
    for (;;) {
        std::string name(prefix);
        name += random_name_part();
        name += suffix;
        int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return std::pair{UniqueFd(fd), std::move(name)};
        if (errno != EEXIST && errno != EINTR) return std::unexpected(last_write_error());
    }
}

std::string random_name_part() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    std::string part;
    // The slight bias of the modulo does not matter: the name only has to be new.
    for (unsigned char b : bytes) part.push_back(kChars[b % 62]);
    return part;
}

std::expected<std::string, std::error_code> write_new_file(int dir_fd, std::string_view prefix,
                                                           std::string_view suffix, std::string_view data,
                                                           mode_t mode) {
    auto created = create_new_file(dir_fd, prefix, suffix, mode);
    if (!created) return std::unexpected(created.error());
    auto& [file, name] = *created;
    auto fail = [&](std::error_code ec) -> std::expected<std::string, std::error_code> {
        file.reset();
        ::unlinkat(dir_fd, name.c_str(), 0);
        return std::unexpected(ec);
    };
    if (auto w = write_all(file.get(), data); !w) return fail(w.error());
    if (::fsync(file.get()) != 0) return fail(last_write_error());
    if (::close(file.release()) != 0) return fail(last_write_error());
    if (::fsync(dir_fd) != 0) return fail(last_write_error());
    return std::move(name);
}

std::expected<void, std::error_code> write_file_atomically(int dir_fd, std::string_view name,
                                                           std::string_view data, mode_t mode) {
    std::string target(name);
    auto created = create_new_file(dir_fd, ".tmp", "", mode);
    if (!created) return std::unexpected(created.error());
    auto& [file, temp] = *created;
    auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
        file.reset();
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return std::unexpected(ec);
    };
    if (auto w = write_all(file.get(), data); !w) return fail(w.error());
    if (::fsync(file.get()) != 0) return fail(last_write_error());
    file.reset();
    if (auto moved = publish_file(dir_fd, temp, target, true); !moved) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return moved;
    }
    return {};
}

std::expected<void, std::error_code> publish_file(int dir_fd, std::string_view temp, std::string_view name,
                                                  bool replace) {
    const std::string from(temp), to(name);
    const int moved = replace ? ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str())
                              : ::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0) return std::unexpected(last_write_error());
    // The rename is only durable once the folder's entry list is on the device.
    if (::fsync(dir_fd) != 0) return std::unexpected(last_write_error());
    return {};
}

std::expected<mode_t, std::error_code> new_folder_mode(const char* folder) {
    const std::string probe = std::string(folder) + "/.mode-" + random_name_part();
    if (::mkdir(probe.c_str(), 0777) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st {};
    const int looked = ::stat(probe.c_str(), &st);
    const int code = errno;
    ::rmdir(probe.c_str());
    if (looked != 0) return std::unexpected(std::error_code(code, std::generic_category()));
    return st.st_mode & 07777;
}

}  // namespace orvo::core
