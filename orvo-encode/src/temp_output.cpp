#include "orvo_encode/temp_output.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::encode {
namespace {

constexpr int kAttempts = 16;

std::unexpected<Error> os_error() {
    return std::unexpected(Error{Error::Io{std::error_code(errno, std::system_category())}});
}

// Six letters or digits from the system's random source.
std::expected<std::string, Error> random_suffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> bytes{};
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

}  // namespace

std::expected<TempOutput, Error> TempOutput::create(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) return std::unexpected(suffix.error());
        std::filesystem::path path = folder / (".tmp" + *suffix);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return TempOutput(core::UniqueFd(fd), std::move(path), destination);
        if (errno != EEXIST) return os_error();
    }
    errno = EEXIST;
    return os_error();
}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), destination_(std::move(other.destination_)),
      owned_(std::exchange(other.owned_, false)) {}

TempOutput::~TempOutput() {
    if (owned_) ::unlink(path_.c_str());
}

std::expected<void, Error> TempOutput::sync_data() {
    if (::fdatasync(fd_.get()) != 0) return os_error();
    return {};
}

std::expected<std::uint64_t, Error> TempOutput::size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return os_error();
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, Error> TempOutput::publish() {
    if (!owned_) {
        errno = ENOENT;
        return os_error();
    }
    if (::rename(path_.c_str(), destination_.c_str()) != 0) return os_error();
    owned_ = false;
    return {};
}

std::expected<void, Error> check_replaceable(const std::filesystem::path& destination) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return os_error();
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error{Fault::NotRegularFile});
    return {};
}

}  // namespace orvo::encode
