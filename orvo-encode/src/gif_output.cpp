#include "orvo_encode/gif_output.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace orvo::encode {

std::expected<GifOutput, Error> GifOutput::create(int fd, std::uint32_t width, std::uint32_t height) {
    auto writer = plenk::gif::AnimationWriter::create(fd, width, height, kOptions);
    if (!writer) return std::unexpected(Error{writer.error()});
    return GifOutput(std::move(*writer), fd);
}

std::expected<void, Error> GifOutput::push(std::span<const std::uint8_t> rgba, std::uint32_t amount,
                                           std::uint32_t timescale) {
    total_ = total_ > std::numeric_limits<std::uint64_t>::max() - amount ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total_ + amount;
    const std::uint64_t t = std::max<std::uint32_t>(timescale, 1);
    // Hundredths of a second, rounded to nearest, in 128 bits so that no total overflows.
    const auto end_wide = (static_cast<unsigned __int128>(total_) * 100 + t / 2) / t;
    const std::uint64_t end = std::max<std::uint64_t>(
        1, end_wide > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                : static_cast<std::uint64_t>(end_wide));
    if (end <= last_) return {};
    const std::uint64_t delay = end - last_;
    if (delay > std::numeric_limits<std::uint16_t>::max()) return std::unexpected(Error{Fault::IntegralRange});
    if (auto r = writer_.write_frame(plenk::gif::RgbaFrame{rgba, static_cast<std::uint16_t>(delay)}); !r) {
        return std::unexpected(Error{r.error()});
    }
    ++count_;
    last_ = end;
    return {};
}

std::expected<std::uint64_t, Error> GifOutput::finish() {
    if (auto r = writer_.finish(); !r) return std::unexpected(Error{r.error()});
    if (::fdatasync(fd_) != 0) return std::unexpected(Error{Error::Io{std::error_code(errno, std::system_category())}});
    return count_;
}

}  // namespace orvo::encode
