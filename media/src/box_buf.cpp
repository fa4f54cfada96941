#include "plenk_media/box_buf.hpp"
#include "plenk_media/endian.hpp"

#include <fmt/format.h>

#include <utility>

namespace plenk::media::isobmff {

std::size_t BoxBuf::start(FourCc type) {
    const std::size_t offset = data_.size();
    u32(0);
    u32(type.code);
    return offset;
}

std::size_t BoxBuf::start_full(FourCc type, std::uint8_t version, std::uint32_t flags) {
    const std::size_t offset = start(type);
    u32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF));
    return offset;
}

void BoxBuf::end(std::size_t offset) {
    const std::uint64_t size = data_.size() - offset;
    if (size > size_limit_) {
        if (!oversized_) oversized_ = Oversized{FourCc::from_bytes(data_.data() + offset + 4), size};
        return;
    }
    store_be32(data_.data() + offset, static_cast<std::uint32_t>(size));
}

void BoxBuf::leaf(FourCc type, std::span<const std::uint8_t> payload) {
    const std::size_t offset = start(type);
    bytes(payload);
    end(offset);
}

void BoxBuf::u16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    data_.push_back(static_cast<std::uint8_t>(v));
}

void BoxBuf::u32(std::uint32_t v) {
    std::uint8_t b[4];
    store_be32(b, v);
    bytes(b);
}

void BoxBuf::u64(std::uint64_t v) {
    std::uint8_t b[8];
    store_be64(b, v);
    bytes(b);
}

std::expected<std::vector<std::uint8_t>, Error> BoxBuf::take() {
    std::vector<std::uint8_t> out = std::exchange(data_, {});
    const auto oversized = std::exchange(oversized_, std::nullopt);
    if (oversized) {
        return std::unexpected(Error::mux(
            fmt::format("box '{}' of {} bytes does not fit a 32-bit size", oversized->type.to_string(), oversized->size)));
    }
    return out;
}

std::array<std::uint8_t, 16> large_box_header(FourCc type, std::uint64_t size) {
    std::array<std::uint8_t, 16> h{};
    store_be32(h.data(), 1);
    store_be32(h.data() + 4, type.code);
    store_be64(h.data() + 8, size);
    return h;
}

}  // namespace plenk::media::isobmff
