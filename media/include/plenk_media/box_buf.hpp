#pragma once
// Building boxes in memory: a box is opened with start, filled, and closed with end, which
// patches its 32-bit size. Boxes nest; close the innermost first.
//
// A box that reaches 2^32 bytes cannot carry its size in the 32-bit field: end leaves its
// field unpatched and take refuses the buffer with a Mux error, so no box with a cut-down
// size ever leaves the buffer.

#include "plenk_media/container_error.hpp"
#include "plenk_media/fourcc.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace plenk::media::isobmff {

class BoxBuf {
public:
    // The largest size a 32-bit size field holds.
    static constexpr std::uint64_t kMaxBoxSize = 0xFFFFFFFF;

    BoxBuf() = default;
    // A buffer whose boxes may be at most size_limit bytes (kMaxBoxSize at the most).
    explicit BoxBuf(std::uint64_t size_limit) : size_limit_(size_limit < kMaxBoxSize ? size_limit : kMaxBoxSize) {}

    // Appends a zero size placeholder and the type; the offset of the box for end.
    std::size_t start(FourCc type);
    // As start, then version and the low 24 bits of flags in one big-endian word.
    std::size_t start_full(FourCc type, std::uint8_t version, std::uint32_t flags);
    // Writes the box's size (current length - offset) over its placeholder.
    void end(std::size_t offset);
    // start, the payload, end.
    void leaf(FourCc type, std::span<const std::uint8_t> payload);

    void u8(std::uint8_t v) { data_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void bytes(std::span<const std::uint8_t> b) { data_.insert(data_.end(), b.begin(), b.end()); }

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::size_t size() const { return data_.size(); }

    // The bytes, or Mux when a box reached the size limit; the buffer is empty after.
    std::expected<std::vector<std::uint8_t>, Error> take();

private:
    struct Oversized {
        FourCc type;
        std::uint64_t size;
    };

    std::vector<std::uint8_t> data_;
    std::uint64_t size_limit_ = kMaxBoxSize;
    std::optional<Oversized> oversized_;  // the first box that did not fit
};

// The 16-byte header of a box with a 64-bit size (size field 1), for boxes written outside
// a BoxBuf such as the media data of a large file.
std::array<std::uint8_t, 16> large_box_header(FourCc type, std::uint64_t size);

}  // namespace plenk::media::isobmff
