// The GIF writer's quantiser and LZW coder on arbitrary pictures: every index
// must name a palette entry, and the compressed data must decode back to the
// very indices (checked by a plain LZW decoder written here for the purpose).
#include "lzw.hpp"
#include "plenk_gif/write.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decodes min code size, sub-blocks and terminator as lzw_compress lays them out.
std::vector<std::uint8_t> lzw_decode(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> data;
    std::size_t p = 1;
    while (p < in.size() && in[p] != 0) {
        const std::size_t n = in[p];
        data.insert(data.end(), in.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    in.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
        p += n + 1;
    }
    if (p + 1 != in.size()) std::abort();  // the terminator ends the output
    const unsigned min = in[0];
    const unsigned clear = 1u << min, end = clear + 1;
    std::vector<std::vector<std::uint8_t>> table;
    auto reset = [&] {
        table.assign(clear + 2, {});
        for (unsigned i = 0; i < clear; ++i) table[i] = {static_cast<std::uint8_t>(i)};
    };
    reset();
    unsigned width = min + 1;
    std::size_t bit = 0;
    std::vector<std::uint8_t> out;
    int prev = -1;
    for (;;) {
        if (bit + width > data.size() * 8) std::abort();  // ran out before the end code
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        if (code == clear) {
            reset();
            width = min + 1;
            prev = -1;
            continue;
        }
        if (code == end) break;
        std::vector<std::uint8_t> entry;
        if (code < table.size() && !table[code].empty()) {
            entry = table[code];
        } else if (prev >= 0 && code == table.size()) {
            entry = table[static_cast<std::size_t>(prev)];
            entry.push_back(entry[0]);
        } else {
            std::abort();
        }
        out.insert(out.end(), entry.begin(), entry.end());
        if (prev >= 0 && table.size() < 4096) {
            auto grown = table[static_cast<std::size_t>(prev)];
            grown.push_back(entry[0]);
            table.push_back(std::move(grown));
        }
        if (table.size() >= (1u << width) && width < 12) ++width;
        prev = static_cast<int>(code);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t w = 1 + data[0] % 96, h = 1 + data[1] % 64, speed = 1 + data[2] % 30;
    const std::uint8_t* body = data + 3;
    const std::size_t body_size = size - 3;
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = body[i % body_size];
    auto frame = plenk::gif::prepare_frame(w, h, pixels, speed);
    if (!frame) std::abort();
    const std::size_t entries = frame->palette.size() / 3;
    if (entries < 1 || entries > 256 || frame->indices.size() != std::size_t{w} * h) std::abort();
    unsigned bits = 2;
    for (std::uint8_t i : frame->indices) {
        if (i >= entries) std::abort();
        while ((1u << bits) <= i) ++bits;
    }
    std::vector<std::uint8_t> packed;
    plenk::gif::lzw_compress(frame->indices, static_cast<std::uint8_t>(bits), packed);
    if (lzw_decode(packed) != frame->indices) std::abort();
    return 0;
}
