#pragma once
// Test stand-in for the macroblock layer's slice data decoder, which is not part of these
// tests: it "decodes" every macroblock from first_mb_in_slice to the slice's end (mb_end) or
// the end of the picture that no earlier slice took, as an intra macroblock of flat samples (luma = 16 x frame id + slice
// index, chroma 128), and counts it through the row pipeline as the real decoders do.

#include "h264/decode/job.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode::testing {

inline std::expected<void, Error> stand_in_slice_data(PicState& pic, const SliceJob& slice, std::uint32_t index) {
    const std::uint32_t total = std::min(pic.mb_width * pic.mb_height, slice.mb_end);
    for (std::uint32_t addr = slice.header.first_mb_in_slice; addr < total; ++addr) {
        MbState& mb = pic.mbs[addr];
        if (mb.decoded()) continue;
        mb = MbState{};
        mb.slice = index;
        mb.kind = MB_I16x16;
        mb.qp = 26;
        mb.qp_c[0] = mb.qp_c[1] = 26;
        const std::size_t w = pic.planes.width, mx = addr % pic.mb_width, my = addr / pic.mb_width;
        for (std::size_t line = 0; line < 16; ++line) {
            std::memset(pic.planes.y.data() + (my * 16 + line) * w + mx * 16, static_cast<int>((pic.frame->id * 16 + index) & 0xFF), 16);
        }
        for (std::size_t line = 0; line < 8; ++line) {
            std::memset(pic.planes.u.data() + (my * 8 + line) * (w / 2) + mx * 8, 128, 8);
            std::memset(pic.planes.v.data() + (my * 8 + line) * (w / 2) + mx * 8, 128, 8);
        }
        if (auto r = pic.mb_done(addr); !r) return r;
    }
    return {};
}

}  // namespace plenk::video::h264::decode::testing
