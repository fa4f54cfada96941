// Macroblock reconstruction: intra prediction modes, intra prediction with the residual
// added block by block, the inter residual, the DC transforms, the QP update and I_PCM.

#include "h264/decode/slice_decoder.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/intra.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace plenk::video::h264::decode {

namespace {

std::int32_t sat16(std::int32_t v) { return std::clamp(v, -32768, 32767); }

IntraAvail to_avail(const Avail4& a) { return {a[0] != 0, a[1] != 0, a[2] != 0, a[3] != 0}; }

// Position (x, y) in 4x4 units of the 4x4 block with coding index i.
constexpr unsigned blk_x(unsigned i) { return 2 * ((i / 4) % 2) + i % 2; }
constexpr unsigned blk_y(unsigned i) { return 2 * (i / 8) + (i % 4) / 2; }

}  // namespace

void SliceDecoder::store_qp() {
    MbState& m = cur();
    m.qp = static_cast<std::uint8_t>(qp_);
    for (unsigned c = 0; c < 2; ++c) m.qp_c[c] = QPC[static_cast<std::size_t>(std::clamp(qp_ + chroma_qp_offset_[c], 0, 51))];
}

std::expected<void, Error> SliceDecoder::apply_qp_delta(std::int32_t delta) {
    if (delta < -26 || delta > 25) return std::unexpected(error::invalid(fmt::format("mb_qp_delta {} out of range", delta)));
    qp_ = (qp_ + delta + 52) % 52;
    return {};
}

void SliceDecoder::derive_intra_modes(bool is8x8) {
    MbSyntax& m = syn();
    const auto nb_mode = [&](const std::optional<std::uint32_t>& n, const MbSyntax* s, unsigned idx) -> int {
        if (!n) return -1;
        const std::uint8_t kind = pic_.mbs[*n].kind;
        if (pps_.constrained_intra_pred_flag && !is_intra_kind(kind)) return -1;
        if (kind == MB_I4x4 || kind == MB_I8x8) return s->intra_modes[idx];
        return 2;
    };
    const unsigned count = is8x8 ? 4 : 16;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned x = is8x8 ? 2 * (i % 2) : blk_x(i);
        const unsigned y = is8x8 ? 2 * (i / 2) : blk_y(i);
        const int a = x > 0 ? m.intra_modes[y * 4 + x - 1] : nb_mode(mb_addr_a, syn_a_, y * 4 + 3);
        const int b = y > 0 ? m.intra_modes[(y - 1) * 4 + x] : nb_mode(mb_addr_b, syn_b_, 12 + x);
        const int pred = (a < 0 || b < 0) ? 2 : std::min(a, b);
        const int rem = rem_intra_pred_mode[i];
        const auto mode = static_cast<std::uint8_t>(rem < 0 ? pred : rem < pred ? rem : rem + 1);
        if (is8x8) {
            for (unsigned k = 0; k < 4; ++k) m.intra_modes[(y + k / 2) * 4 + x + k % 2] = mode;
        } else {
            m.intra_modes[y * 4 + x] = mode;
        }
    }
}

void SliceDecoder::reconstruct_intra() {
    MbState& m = cur();
    CoeffBuf& cb = *coeffs_;
    PlaneViews& p = pic_.planes;
    const std::size_t lx = std::size_t{mb_x_} * 16, ly = std::size_t{mb_y_} * 16;
    const Avail4 mb_avail{static_cast<std::uint8_t>(intra_avail(mb_addr_a)), static_cast<std::uint8_t>(intra_avail(mb_addr_b)),
                          static_cast<std::uint8_t>(intra_avail(mb_addr_d)), 0};
    const std::uint8_t* above = line_above(0);
    if (m.kind == MB_I16x16) {
        intra::pred16x16_line_above(p.y, p.width, lx, ly, i16_pred_mode, to_avail(mb_avail), above);
        for (unsigned r = 0; r < 16; ++r) add_luma_block4(r);
    } else if (m.kind == MB_I8x8) {
        for (unsigned b = 0; b < 4; ++b) {
            const unsigned x = 2 * (b % 2), y = 2 * (b / 2);
            Avail4 a = luma_avail4(x, y);
            a[3] = b == 0 ? static_cast<std::uint8_t>(intra_avail(mb_addr_b))
                 : b == 1 ? static_cast<std::uint8_t>(intra_avail(mb_addr_c))
                 : b == 2 ? 1
                          : 0;
            intra::pred8x8_line_above(p.y, p.width, lx + 4 * x, ly + 4 * y, syn().intra_modes[y * 4 + x], to_avail(a),
                                      y == 0 ? above : nullptr);
            add_luma_block8(b);
        }
    } else {
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned x = blk_x(i), y = blk_y(i);
            intra::pred4x4_line_above(p.y, p.width, lx + 4 * x, ly + 4 * y, syn().intra_modes[y * 4 + x],
                                      to_avail(luma_avail4(x, y)), y == 0 ? above : nullptr);
            add_luma_block4(y * 4 + x);
        }
    }
    const std::size_t cx = std::size_t{mb_x_} * 8, cy = std::size_t{mb_y_} * 8;
    intra::pred_chroma_line_above(p.u, p.chroma_width, cx, cy, syn().intra_chroma_pred_mode, to_avail(mb_avail),
                                  line_above(1));
    intra::pred_chroma_line_above(p.v, p.chroma_width, cx, cy, syn().intra_chroma_pred_mode, to_avail(mb_avail),
                                  line_above(2));
    add_chroma();
    cb.luma_coded = cb.luma_ac = 0;
}

void SliceDecoder::reconstruct_inter_residual() {
    CoeffBuf& cb = *coeffs_;
    if (cur().transform_8x8) {
        for (unsigned b = 0; b < 4; ++b) add_luma_block8(b);
    } else {
        for (unsigned r = 0; r < 16; ++r) add_luma_block4(r);
    }
    add_chroma();
    cb.luma_coded = cb.luma_ac = 0;
}

void SliceDecoder::add_luma_block4(unsigned r) {
    CoeffBuf& cb = *coeffs_;
    if (!((cb.luma_coded >> r) & 1)) return;
    PlaneViews& p = pic_.planes;
    const std::size_t at = (std::size_t{mb_y_} * 16 + 4 * (r / 4)) * p.width + std::size_t{mb_x_} * 16 + 4 * (r % 4);
    require(at < p.y.size());
    auto c = cb.block4(r);
    if ((cb.luma_ac >> r) & 1) {
        idct4_add(c, p.y.data() + at, p.y.size() - at, p.width);
        std::fill(c.begin(), c.end(), 0);
    } else {
        idct_dc_add(sat16(c[0]), p.y.data() + at, p.y.size() - at, p.width);
        c[0] = 0;
    }
}

void SliceDecoder::add_luma_block8(unsigned b) {
    CoeffBuf& cb = *coeffs_;
    if (!((cb.luma_coded >> b) & 1)) return;
    PlaneViews& p = pic_.planes;
    const std::size_t at = (std::size_t{mb_y_} * 16 + 8 * (b / 2)) * p.width + std::size_t{mb_x_} * 16 + 8 * (b % 2);
    require(at + 7 * std::size_t{p.width} + 8 <= p.y.size());
    auto c = cb.block8(b);
    if ((cb.luma_ac >> b) & 1) {
        idct8_add(c, p.y.data() + at, p.y.size() - at, p.width);
        std::fill(c.begin(), c.end(), 0);
        return;
    }
    const std::int32_t r = (sat16(c[0]) + 32) >> 6;
    c[0] = 0;
    for (std::size_t y = 0; y < 8; ++y) {
        std::uint8_t* row = p.y.data() + at + y * p.width;
        for (std::size_t x = 0; x < 8; ++x) row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + r, 0, 255));
    }
}

void SliceDecoder::add_chroma() {
    CoeffBuf& cb = *coeffs_;
    PlaneViews& p = pic_.planes;
    for (unsigned comp = 0; comp < 2; ++comp) {
        const std::span<std::uint8_t> plane = comp == 0 ? p.u : p.v;
        for (unsigned k = 0; k < 4; ++k) {
            if (!((cb.chroma_coded[comp] >> k) & 1)) continue;
            const std::size_t at = (std::size_t{mb_y_} * 8 + 4 * (k / 2)) * p.chroma_width + std::size_t{mb_x_} * 8 + 4 * (k % 2);
            require(at < plane.size());
            auto c = cb.chroma4(comp, k);
            if ((cb.chroma_ac[comp] >> k) & 1) {
                idct4_add(c, plane.data() + at, plane.size() - at, p.chroma_width);
                std::fill(c.begin(), c.end(), 0);
            } else {
                idct_dc_add(sat16(c[0]), plane.data() + at, plane.size() - at, p.chroma_width);
                c[0] = 0;
            }
        }
        cb.chroma_coded[comp] = cb.chroma_ac[comp] = 0;
    }
}

void SliceDecoder::put_luma_dc(std::span<std::int32_t, 16> levels) {
    std::int32_t c[16];
    for (unsigned i = 0; i < 16; ++i) c[ZIGZAG_4X4[i]] = levels[i];
    const auto q = static_cast<unsigned>(qp_);
    luma_dc_dequant(std::span<std::int32_t, 16>(c), q, level_scale_.scale4x4(0, q % 6)[0]);
    CoeffBuf& cb = *coeffs_;
    for (unsigned r = 0; r < 16; ++r) {
        if (c[r] == 0) continue;
        cb.luma[r * 16] = c[r];
        cb.luma_coded = static_cast<std::uint16_t>(cb.luma_coded | (1u << r));
    }
}

void SliceDecoder::put_chroma_dc(unsigned comp, std::span<const std::int32_t, 4> c) {
    const int qpc = QPC[static_cast<std::size_t>(std::clamp(qp_ + chroma_qp_offset_[comp], 0, 51))];
    const unsigned list = (is_intra_kind(cur().kind) ? 1 : 4) + comp;
    const auto scale = static_cast<std::uint32_t>(level_scale_.scale4x4(list, static_cast<unsigned>(qpc % 6))[0]);
    // 32-bit two's-complement arithmetic throughout, as the transform defines it.
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const std::uint32_t f[4] = {u(c[0]) + u(c[1]) + u(c[2]) + u(c[3]), u(c[0]) - u(c[1]) + u(c[2]) - u(c[3]),
                                u(c[0]) + u(c[1]) - u(c[2]) - u(c[3]), u(c[0]) - u(c[1]) - u(c[2]) + u(c[3])};
    CoeffBuf& cb = *coeffs_;
    for (unsigned k = 0; k < 4; ++k) {
        const std::int32_t dc = static_cast<std::int32_t>((f[k] * scale) << (qpc / 6)) >> 5;
        if (dc == 0) continue;
        cb.chroma[comp][k * 16] = dc;
        cb.chroma_coded[comp] = static_cast<std::uint8_t>(cb.chroma_coded[comp] | (1u << k));
    }
}

void SliceDecoder::reconstruct_mb() {
    if (is_intra_kind(mb_kind)) {
        reconstruct_intra();
    } else {
        predict_inter();
        reconstruct_inter_residual();
    }
}

void SliceDecoder::write_pcm(std::span<const std::uint8_t, 384> s) {
    MbState& m = cur();
    m.kind = MB_IPCM;
    for (unsigned c = 0; c < 2; ++c) m.qp_c[c] = QPC[static_cast<std::size_t>(std::clamp(chroma_qp_offset_[c], 0, 51))];
    MbSyntax& syntax = syn();
    std::fill(std::begin(syntax.total_coeff_luma), std::end(syntax.total_coeff_luma), std::uint8_t{16});
    std::fill(std::begin(syntax.total_coeff_chroma), std::end(syntax.total_coeff_chroma), std::uint8_t{16});
    syntax.dc_coded = 7;
    syntax.cbp = 0x2F;
    m.nonzero_4x4 = 0xFFFF;
    m.qp = 0;
    PlaneViews& p = pic_.planes;
    const std::size_t lx = std::size_t{mb_x_} * 16, ly = std::size_t{mb_y_} * 16;
    require((ly + 15) * p.width + lx + 16 <= p.y.size());
    for (std::size_t y = 0; y < 16; ++y) std::memcpy(p.y.data() + (ly + y) * p.width + lx, s.data() + y * 16, 16);
    const std::size_t cx = std::size_t{mb_x_} * 8, cy = std::size_t{mb_y_} * 8;
    require((cy + 7) * p.chroma_width + cx + 8 <= p.u.size() && p.u.size() == p.v.size());
    for (std::size_t y = 0; y < 8; ++y) {
        std::memcpy(p.u.data() + (cy + y) * p.chroma_width + cx, s.data() + 256 + y * 8, 8);
        std::memcpy(p.v.data() + (cy + y) * p.chroma_width + cx, s.data() + 320 + y * 8, 8);
    }
}

}  // namespace plenk::video::h264::decode
