#pragma once
// Test helpers: the bits a writer holds as a '0'/'1' string, and a reader over them.

#include "plenk_media/bit_writer.hpp"

#include <cstdint>
#include <string>

namespace plenk::audio::aac::testing {

inline std::string bit_string(const media::BitWriter& w) {
    std::string s;
    for (std::uint8_t byte : w.buf()) {
        for (int i = 7; i >= 0; --i) s += ((byte >> i) & 1) ? '1' : '0';
    }
    for (int i = static_cast<int>(w.nbits()) - 1; i >= 0; --i) s += ((w.acc() >> i) & 1) ? '1' : '0';
    return s;
}

// Reads a '0'/'1' string from the front.
struct BitCursor {
    const std::string& bits;
    std::size_t pos = 0;

    std::uint32_t take(unsigned n) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | static_cast<std::uint32_t>(bits.at(pos++) - '0');
        return v;
    }
    bool done() const { return pos == bits.size(); }
};

}  // namespace plenk::audio::aac::testing
