#pragma once
// Reading ISO base media boxes held in memory: headers, sibling iteration, child lookup and a
// bounds-checked big-endian field reader.

#include "plenk_media/container_error.hpp"
#include "plenk_media/fourcc.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace plenk::media::isobmff {

using UserType = std::array<std::uint8_t, 16>;

struct BoxHeader {
    std::optional<std::uint64_t> size;  // absent: the box runs to the end of its container
    std::uint64_t header_len = 8;       // 8, 16 with a 64-bit size, plus 16 for 'uuid'
    FourCc type;
    std::optional<UserType> user_type;  // the extended type of a 'uuid' box

    static std::expected<BoxHeader, Error> parse(std::span<const std::uint8_t> bytes);
};

struct Box {
    std::span<const std::uint8_t> payload;  // the contents after the header
    std::uint64_t offset = 0;               // of the first header byte in the iterated bytes
    std::uint64_t header_len = 8;
    FourCc type;
    std::optional<UserType> user_type;
    bool to_end = false;  // the header's size field was 0
};

// The sibling boxes of a payload. Zero padding shorter than a header after the last box ends
// the walk quietly; after an error item the walk is over.
class BoxIter {
public:
    explicit BoxIter(std::span<const std::uint8_t> data) : data_(data), end_(data.size()) {}

    // The next box, an error, or nothing at the end.
    std::optional<std::expected<Box, Error>> next();

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t pos_ = 0;
    std::uint64_t end_;
    bool done_ = false;
};

inline BoxIter boxes(std::span<const std::uint8_t> data) { return BoxIter(data); }

// The payload of the first child of that type; nothing when it is missing or a malformed
// child comes first.
std::optional<std::span<const std::uint8_t>> find(std::span<const std::uint8_t> data, FourCc type);

// Big-endian fields of one payload. A read that does not fit fails with Truncated carrying
// the reader's context and leaves the position unchanged.
class Reader {
public:
    Reader(std::span<const std::uint8_t> data, std::string_view context) : data_(data), context_(context) {}

    std::expected<std::uint8_t, Error> u8();
    std::expected<std::uint16_t, Error> u16();
    std::expected<std::uint32_t, Error> u24();
    std::expected<std::uint32_t, Error> u32();
    std::expected<std::uint64_t, Error> u64();
    std::expected<FourCc, Error> fourcc();
    std::expected<std::span<const std::uint8_t>, Error> bytes(std::uint64_t n);
    std::expected<void, Error> skip(std::uint64_t n);
    // (version, flags) of a full box: the first byte, and the low 24 bits of the word.
    std::expected<std::pair<std::uint8_t, std::uint32_t>, Error> full_header();

    std::uint64_t pos() const { return pos_; }
    std::uint64_t remaining() const { return data_.size() - pos_; }
    std::span<const std::uint8_t> rest() const { return data_.subspan(static_cast<std::size_t>(pos_)); }
    std::string_view context() const { return context_; }

private:
    // The next n bytes, consumed; Truncated when they are not all there.
    std::expected<const std::uint8_t*, Error> take(std::uint64_t n);
    // take(N) turned into a value by load.
    template <std::uint64_t N, class Load>
    auto read(Load load) -> std::expected<decltype(load(std::declval<const std::uint8_t*>())), Error>;

    std::span<const std::uint8_t> data_;
    std::string_view context_;
    std::uint64_t pos_ = 0;
};

}  // namespace plenk::media::isobmff
