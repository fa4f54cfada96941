#include "orvo_encode/wav_writer.hpp"

#include <array>
#include <cerrno>
#include <limits>
#include <unistd.h>
#include <vector>

namespace orvo::encode::audio {
namespace {

constexpr std::size_t kHeaderBytes = 44;

std::unexpected<Error> os_error(int code) {
    return std::unexpected(Error{Error::Io{std::error_code(code, std::system_category())}});
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Writes all bytes at the file position pos; interrupted writes are retried.
std::expected<void, Error> write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t pos) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) return os_error(EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        pos += static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace

std::expected<WavWriter, Error> WavWriter::create(int fd, std::uint32_t sample_rate, std::uint16_t channels) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return os_error(errno);
    if (channels == 0) return os_error(EINVAL);
    std::array<std::uint8_t, kHeaderBytes> h{};
    auto tag = [&](std::size_t at_byte, const char* t) {
        for (int i = 0; i < 4; ++i) h[at_byte + i] = static_cast<std::uint8_t>(t[i]);
    };
    tag(0, "RIFF");
    tag(8, "WAVE");
    tag(12, "fmt ");
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1);  // integer PCM
    put16(h.data() + 22, channels);
    put32(h.data() + 24, sample_rate);
    put32(h.data() + 28, sample_rate * channels * 2u);
    put16(h.data() + 32, static_cast<std::uint16_t>(channels * 2));
    put16(h.data() + 34, 16);
    tag(36, "data");
    const auto start = static_cast<std::uint64_t>(at);
    if (auto r = write_at(fd, h, start); !r) return std::unexpected(r.error());
    return WavWriter(fd, start, sample_rate, channels);
}

std::expected<void, Error> WavWriter::write(std::span<const std::int16_t> samples) {
    if (samples.size() % channels_ != 0) return os_error(EINVAL);
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    if (auto r = write_at(fd_, bytes, start_ + kHeaderBytes + data_bytes_); !r) return r;
    data_bytes_ += bytes.size();
    return {};
}

std::expected<void, Error> WavWriter::finish() {
    if (data_bytes_ > std::numeric_limits<std::uint32_t>::max() - (kHeaderBytes - 8)) return os_error(EFBIG);
    std::array<std::uint8_t, 4> riff{}, data{};
    put32(riff.data(), static_cast<std::uint32_t>(data_bytes_ + kHeaderBytes - 8));
    put32(data.data(), static_cast<std::uint32_t>(data_bytes_));
    if (auto r = write_at(fd_, riff, start_ + 4); !r) return r;
    if (auto r = write_at(fd_, data, start_ + 40); !r) return r;
    if (::lseek(fd_, static_cast<off_t>(start_ + kHeaderBytes + data_bytes_), SEEK_SET) < 0) return os_error(errno);
    return {};
}

}  // namespace orvo::encode::audio
