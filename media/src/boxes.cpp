#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plenk::media::isobmff {
namespace {

constexpr std::string_view kBoxHeader = "box header";

}  // namespace

std::expected<BoxHeader, Error> BoxHeader::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::unexpected(Error::truncated(kBoxHeader));
    BoxHeader h;
    const std::uint32_t size32 = load_be32(bytes.data());
    h.type = FourCc::from_bytes(bytes.data() + 4);
    if (size32 == 1) {
        if (bytes.size() < 16) return std::unexpected(Error::truncated(kBoxHeader));
        h.size = load_be64(bytes.data() + 8);
        h.header_len = 16;
    } else if (size32 != 0) {
        h.size = size32;
    }
    if (h.type == FourCc("uuid")) {
        if (bytes.size() < h.header_len + 16) return std::unexpected(Error::truncated(kBoxHeader));
        UserType user;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(h.header_len), 16, user.begin());
        h.user_type = user;
        h.header_len += 16;
    }
    if (h.size && *h.size < h.header_len) {
        return std::unexpected(
            Error::invalid(fmt::format("box '{}' size {} smaller than its header", h.type.to_string(), *h.size)));
    }
    return h;
}

std::optional<std::expected<Box, Error>> BoxIter::next() {
    if (done_) return std::nullopt;
    if (pos_ >= end_ || end_ > data_.size()) {
        done_ = true;
        return std::nullopt;
    }
    const std::uint64_t left = end_ - pos_;
    const auto here = data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(left));
    done_ = true;  // cleared again once a whole box is found
    if (left < 8) {
        if (std::all_of(here.begin(), here.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
        return std::unexpected(Error::truncated(kBoxHeader));
    }
    const auto header = BoxHeader::parse(here);
    if (!header) return std::unexpected(header.error());
    const std::uint64_t size = header->size.value_or(left);
    if (size > left) {
        return std::unexpected(Error::invalid(fmt::format("box '{}' size {} exceeds its container ({} bytes left)",
                                                          header->type.to_string(), size, left)));
    }
    Box box;
    box.payload = here.subspan(static_cast<std::size_t>(header->header_len),
                               static_cast<std::size_t>(size - header->header_len));
    box.offset = pos_;
    box.header_len = header->header_len;
    box.type = header->type;
    box.user_type = header->user_type;
    box.to_end = !header->size.has_value();
    pos_ += size;
    done_ = false;
    return box;
}

std::optional<std::span<const std::uint8_t>> find(std::span<const std::uint8_t> data, FourCc type) {
    BoxIter it(data);
    while (auto item = it.next()) {
        if (!*item) return std::nullopt;
        if ((*item)->type == type) return (*item)->payload;
    }
    return std::nullopt;
}

std::expected<const std::uint8_t*, Error> Reader::take(std::uint64_t n) {
    if (n > data_.size() - pos_) return std::unexpected(Error::truncated(context_));
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
}

template <std::uint64_t N, class Load>
auto Reader::read(Load load) -> std::expected<decltype(load(std::declval<const std::uint8_t*>())), Error> {
    const auto p = take(N);
    if (!p) return std::unexpected(p.error());
    return load(*p);
}

std::expected<std::uint8_t, Error> Reader::u8() {
    return read<1>([](const std::uint8_t* p) { return *p; });
}
std::expected<std::uint16_t, Error> Reader::u16() { return read<2>(load_be16); }
std::expected<std::uint32_t, Error> Reader::u24() { return read<3>(load_be24); }
std::expected<std::uint32_t, Error> Reader::u32() { return read<4>(load_be32); }
std::expected<std::uint64_t, Error> Reader::u64() { return read<8>(load_be64); }
std::expected<FourCc, Error> Reader::fourcc() { return read<4>(FourCc::from_bytes); }

std::expected<std::span<const std::uint8_t>, Error> Reader::bytes(std::uint64_t n) {
    const auto p = take(n);
    if (!p) return std::unexpected(p.error());
    return std::span<const std::uint8_t>(*p, static_cast<std::size_t>(n));
}

std::expected<void, Error> Reader::skip(std::uint64_t n) {
    const auto p = take(n);
    if (!p) return std::unexpected(p.error());
    return {};
}

std::expected<std::pair<std::uint8_t, std::uint32_t>, Error> Reader::full_header() {
    return read<4>([](const std::uint8_t* p) { return std::pair<std::uint8_t, std::uint32_t>{p[0], load_be32(p) & 0xFFFFFF}; });
}

}  // namespace plenk::media::isobmff
