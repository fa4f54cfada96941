#include "stream.hpp"

#include "lzw.hpp"

#include <algorithm>
#include <bit>

namespace plenk::gif {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The exponent of the colour table size: 2^(bits) entries, bits 1..8.
unsigned table_bits(std::size_t entries) {
    return std::max(1u, static_cast<unsigned>(std::bit_width(std::max<std::size_t>(entries, 2) - 1)));
}

}  // namespace

void put_header(std::vector<std::uint8_t>& out, std::uint16_t width, std::uint16_t height) {
    const char* signature = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width);
    put16(out, height);
    out.push_back(0x80);  // a global colour table of two entries
    out.push_back(0);     // background colour index
    out.push_back(0);     // pixel aspect ratio
    out.insert(out.end(), 6, 0);
}

void put_loop_forever(std::vector<std::uint8_t>& out) {
    const char* id = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 11});
    out.insert(out.end(), id, id + 11);
    out.insert(out.end(), {3, 1});
    put16(out, 0);  // repetitions: 0 means endless
    out.push_back(0);
}

void put_image(std::vector<std::uint8_t>& out, const PreparedFrame& frame, std::uint16_t delay, std::uint8_t dispose) {
    out.insert(out.end(), {0x21, 0xF9, 4});
    const std::uint8_t packed =
        static_cast<std::uint8_t>(((dispose & 7u) << 2) | (frame.transparent ? 1u : 0u));
    out.push_back(packed);
    put16(out, delay);
    out.push_back(frame.transparent.value_or(0));
    out.push_back(0);

    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, frame.width);
    put16(out, frame.height);
    const std::size_t entries = frame.palette.size() / 3;
    const unsigned bits = table_bits(entries);
    out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));  // local table, not interlaced
    out.insert(out.end(), frame.palette.begin(), frame.palette.end());
    out.insert(out.end(), ((std::size_t{1} << bits) - entries) * 3, 0);

    lzw_compress(frame.indices, static_cast<std::uint8_t>(std::max(2u, bits)), out);
}

}  // namespace plenk::gif
