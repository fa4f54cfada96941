#pragma once
// The slice decoder: the state of one slice while its macroblocks are decoded into the
// picture state. The entropy-coded syntax (CAVLC here, CABAC beside it) fills the
// per-macroblock scratch and the coefficient buffer; the shared parts (neighbours, motion
// vector prediction and direct modes, inter prediction, reconstruction) work from those.

#include "h264/decode/cabac.hpp"
#include "h264/decode/frame.hpp"
#include "h264/decode/job.hpp"
#include "h264/decode/slicedec.hpp"
#include "h264/decode/transform.hpp"

#include "plenk_media/bit_reader.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plenk::video::h264::decode {

// The coefficients of the current macroblock (dequantised, raster order inside each block)
// and the prediction scratch of inter prediction. Every slot is zero between macroblocks.
struct CoeffBuf {
    alignas(32) std::int32_t luma[256]{};  // sixteen 4x4 blocks, or four 8x8 blocks
    alignas(32) std::int32_t chroma[2][64]{};
    // Inter prediction scratch: luma of list 0 and 1 (stride 16), chroma Cb/Cr of list 0
    // and 1 (stride 8). Overwritten before every use.
    alignas(32) std::uint8_t pred_luma[2][256]{};
    alignas(32) std::uint8_t pred_chroma[2][2][64]{};
    std::uint16_t luma_coded = 0;  // bit per 4x4 block (raster) or per 8x8 block
    std::uint16_t luma_ac = 0;
    std::uint8_t chroma_coded[2]{};
    std::uint8_t chroma_ac[2]{};

    // Records a coded luma block (bit per 4x4 or 8x8 block) and whether it has AC levels.
    void mark_luma(unsigned bit, bool ac) {
        luma_coded = static_cast<std::uint16_t>(luma_coded | (1u << bit));
        if (ac) luma_ac = static_cast<std::uint16_t>(luma_ac | (1u << bit));
    }

    std::span<std::int32_t, 16> block4(unsigned blk) { return std::span<std::int32_t, 16>(luma + blk * 16, 16); }
    std::span<std::int32_t, 64> block8(unsigned b) { return std::span<std::int32_t, 64>(luma + b * 64, 64); }
    std::span<std::int32_t, 16> chroma4(unsigned c, unsigned k) {
        return std::span<std::int32_t, 16>(chroma[c] + k * 16, 16);
    }
};

// Weighted-prediction factors of a slice.
struct Weights {
    std::vector<std::pair<std::int32_t, std::int32_t>> luma[2];                // (weight, offset)
    std::vector<std::array<std::pair<std::int32_t, std::int32_t>, 2>> chroma[2];  // Cb, Cr
    std::vector<std::pair<std::int32_t, std::int32_t>> implicit;  // (w0, w1), [i * stride + j]
    std::size_t implicit_stride = 0;
    std::uint32_t luma_log2_denom = 0, chroma_log2_denom = 0;
    std::uint8_t mode = 0;  // 0 default, 1 explicit, 2 implicit
};

struct SubMb {
    bool direct = false;
    std::uint8_t shape = 0;  // 0 8x8, 1 8x4, 2 4x8, 3 4x4
    std::uint8_t pred = 0;   // bit 0 list 0, bit 1 list 1
};

// The sub-macroblock of a P (0..3) or B (0..12) sub_mb_type; the caller checks the range.
SubMb sub_mb_of(bool is_b, std::uint32_t sub_mb_type);

// Partition geometry of 16x16, 16x8 and 8x16 macroblocks: (x, y, w, h) per partition.
inline constexpr std::uint8_t PART_RECT[3][2][4] = {
    {{0, 0, 4, 4}, {0, 0, 0, 0}},
    {{0, 0, 4, 2}, {0, 2, 4, 2}},
    {{0, 0, 2, 4}, {2, 0, 2, 4}},
};
// Sub-partitions of an 8x8 sub-macroblock by shape: count, then (x, y) offsets and (w, h).
struct SubShape {
    std::uint8_t count, w, h;
    std::uint8_t off[4][2];
};
inline constexpr SubShape SUB_SHAPE[4] = {
    {1, 2, 2, {{0, 0}}},
    {2, 2, 1, {{0, 0}, {0, 1}}},
    {2, 1, 2, {{0, 0}, {1, 0}}},
    {4, 1, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
};

// A level scaled by the dequantisation factor, in 32-bit two's complement: 4x4 blocks
// (shift_base 4) and 8x8 blocks (shift_base 6).
template <unsigned ShiftBase>
inline std::int32_t dequant(std::int32_t level, std::int32_t scale, unsigned qp) {
    const std::uint32_t p = static_cast<std::uint32_t>(level) * static_cast<std::uint32_t>(scale);
    const unsigned q6 = qp / 6;
    if (q6 >= ShiftBase) return static_cast<std::int32_t>(p << (q6 - ShiftBase));
    return static_cast<std::int32_t>(p + (1u << (ShiftBase - 1 - q6))) >> (ShiftBase - q6);
}


// The motion of one neighbouring 4x4 block for one list.
// Eight bytes, so that it travels in one register.
struct NbMotion {
    Mv mv;
    std::int16_t ref = -1;
    bool available = false;
};

// Intra availability of one block: left, above, above-left, above-right.
using Avail4 = std::array<std::uint8_t, 4>;

// Saturates a 32-bit value to 16 bits.
inline std::int16_t sat_i16(std::int32_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
// a + b in 16-bit two's complement.
inline std::int16_t wrap_add16(std::int32_t a, std::int32_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)));
}

class SliceDecoder {
public:
    // The slice's SliceInfo is already entry `slice_index` of the picture's slice list. With
    // `every_mb` (one record per macroblock of the picture) the syntax records of all the
    // slice's macroblocks are kept there; without, only those the decoding still reads.
    SliceDecoder(const SliceJob& job, PicState& pic, std::uint32_t slice_index, std::span<MbSyntax> every_mb = {});

    // The slice data loop of a CAVLC slice; `r` stands at the first bit after the header.
    std::expected<void, Error> decode_cavlc(media::BitReader& r);
    // The slice data loop of a CABAC slice over the slice's RBSP.
    std::expected<void, Error> decode_cabac(std::span<const std::uint8_t> rbsp);

    // CABAC syntax of one macroblock that is not skipped (start_mb has run).
    std::expected<void, Error> decode_mb_cabac(Cabac& c);
    std::uint32_t decode_mb_type_i(Cabac& c, unsigned offset);
    bool decode_t8x8_flag(Cabac& c);
    std::uint8_t decode_chroma_mode(Cabac& c);
    std::uint32_t decode_ref_idx(Cabac& c, unsigned list, unsigned x4, unsigned y4);
    std::int32_t decode_mvd(Cabac& c, unsigned list, unsigned comp, unsigned x4, unsigned y4);
    // Residual of the current macroblock, dequantised into the coefficient buffer.
    void residual_cabac(Cabac& c, unsigned cbp);

    // Neighbours and per-macroblock queries.
    void start_mb(std::uint32_t addr);
    // Refuses a macroblock that an earlier slice (or this one) of the picture decoded
    // already; call before start_mb.
    std::expected<void, Error> claim_mb(std::uint32_t addr) const;
    // Bookkeeping after a macroblock: once the row ends, keeps the bottom lines of the slice's
    // macroblocks in it (line_above) and counts them in the picture's row pipeline
    // (count_decoded).
    std::expected<void, Error> finish_mb();
    // Counts the macroblocks finished since the last count (all in the current row).
    std::expected<void, Error> count_decoded();
    std::uint8_t nc_luma(unsigned blk) const;
    std::uint8_t nc_chroma(unsigned comp, unsigned blk) const;
    Avail4 luma_avail4(unsigned x, unsigned y) const;
    // The line above the current macroblock's row of luma (plane 0), Cb (1) or Cr (2) as this
    // slice decoded it, before any deblocking, indexed by the plane's column; null for the top
    // row. Only its columns over macroblocks of this slice hold that row's samples.
    const std::uint8_t* line_above(unsigned plane) const {
        if (mb_y_ == 0) return nullptr;
        return bottom_lines_.data() + ((mb_y_ - 1) & 1) * lines_size_ + line_offset(plane);
    }
    bool no_sub_8x8_lt() const;

    // Motion.
    // Motion of the 4x4 block at (x, y) of this macroblock's grid, -1 to 4 (outside it: the
    // neighbours A, B, C, D). Inlined into each caller: most pass constant positions, whose
    // neighbour choice then folds away, and each call site gets branches of its own.
    [[gnu::always_inline]] NbMotion nb_motion(unsigned list, int x, int y) const {
        const MbState* m = nullptr;
        int bx = x, by = y;
        if (x < 0 && y < 0) {
            if (mb_addr_d) m = &pic_.mbs[*mb_addr_d];
            bx = 3, by = 3;
        } else if (x < 0) {
            if (mb_addr_a) m = &pic_.mbs[*mb_addr_a];
            bx = 3;
        } else if (x >= 4) {
            if (y < 0 && mb_addr_c) m = &pic_.mbs[*mb_addr_c];
            bx = 0, by = 3;
        } else if (y < 0) {
            if (mb_addr_b) m = &pic_.mbs[*mb_addr_b];
            by = 3;
        } else {
            if ((done_4x4 >> (y * 4 + x)) & 1) m = &cur();
        }
        if (!m) return {};
        const std::int8_t ref = m->ref_idx[list][2 * (by / 2) + bx / 2];
        if (ref < 0) return {Mv{}, -1, true};
        return {m->mv[list][by * 4 + bx], ref, true};
    }
    Mv mvp(unsigned list, int x, int y, int w, std::int32_t ref, unsigned shape, bool second) const;
    std::expected<void, Error> decode_skip();
    std::expected<void, Error> derive_inter_motion();
    void derive_direct(unsigned mask);
    void set_motion(unsigned x, unsigned y, unsigned w, unsigned h, std::uint16_t refs, std::uint64_t mvs);
    static bool uniform_motion(std::span<const MbState> mbs, std::uint32_t addr);

    // Inter prediction.
    void predict_inter();
    // Asks the caches for the reference samples the macroblock's motion reads, moved `ahead`
    // samples to the right: 0 for its own prediction after its residual is parsed, more for
    // the macroblocks to its right, whose motion is likely alike.
    void prefetch_inter(std::int32_t ahead) const;
    // Asks the caches for the lines of this picture that the macroblocks `ahead` samples to
    // the right write: the buffer of a new picture is cold, and a store that misses holds up
    // the blocks that follow it.
    void prefetch_own_lines(std::int32_t ahead) const;
    void mc_rect(unsigned bx, unsigned by, unsigned bw, unsigned bh);

    // Reconstruction.
    void derive_intra_modes(bool is8x8);
    void reconstruct_intra();
    // Prediction and residual of the current coded macroblock, intra or inter.
    void reconstruct_mb();
    void reconstruct_inter_residual();
    void add_luma_block4(unsigned r);  // raster index
    void add_luma_block8(unsigned b);
    void add_chroma();
    void put_luma_dc(std::span<std::int32_t, 16> levels);
    void put_chroma_dc(unsigned comp, std::span<const std::int32_t, 4> levels);
    std::expected<void, Error> apply_qp_delta(std::int32_t delta);
    // The samples and the macroblock record of an I_PCM macroblock.
    void write_pcm(std::span<const std::uint8_t, 384> samples);
    // qp and qp_c of the current macroblock's record from the running QP.
    void store_qp();

    MbState& cur() { return pic_.mbs[mb_addr_]; }
    const MbState& cur() const { return pic_.mbs[mb_addr_]; }
    // The syntax record of the current macroblock, and of its neighbours A and B (null when
    // not available).
    MbSyntax& syn() { return *syn_; }
    const MbSyntax& syn() const { return *syn_; }
    const MbSyntax* syn_a() const { return syn_a_; }
    const MbSyntax* syn_b() const { return syn_b_; }
    const Weights& weights() const { return weights_; }
    const std::vector<std::pair<std::int32_t, bool>>& direct_scale() const { return direct_scale_; }
    std::int32_t qp() const { return qp_; }

    // Neighbour addresses of the current macroblock, present when available.
    std::optional<std::uint32_t> mb_addr_a, mb_addr_b, mb_addr_c, mb_addr_d;

    // The per-macroblock scratch that the entropy-coded syntax fills.
    SubMb sub_mb[4]{};
    std::int8_t rem_intra_pred_mode[16]{};  // coding order; -1: the predicted mode
    std::int8_t ref_idx[2][4]{};            // per partition or sub-macroblock
    Mv mvd[2][4][4]{};                      // list, partition, sub-partition
    bool ref0 = false;                      // P_8x8ref0
    std::uint8_t mb_shape = 0;              // 0 16x16, 1 16x8, 2 8x16, 3 8x8
    std::uint8_t mb_kind = 0;               // MbKind
    std::uint8_t i16_pred_mode = 0;
    std::uint8_t i16_cbp = 0;
    std::uint8_t part_pred[2]{};  // bit 0 list 0, bit 1 list 1
    std::uint8_t cbp = 0;
    std::uint32_t slice_index = 0;
    std::uint16_t done_4x4 = 0;  // 4x4 blocks (raster) of the current macroblock with motion
    bool last_qp_delta_nonzero = false;

    CoeffBuf& coeffs() { return *coeffs_; }

private:
    // The per-macroblock scratch cleared before every macroblock.
    void clear_scratch();
    bool intra_avail(const std::optional<std::uint32_t>& n) const;
    std::expected<void, Error> check_ref(unsigned list, std::int32_t ref) const;
    std::uint32_t list_size(unsigned list) const;

    // CAVLC syntax.
    std::expected<void, Error> cavlc_macroblock(media::BitReader& r);
    std::expected<void, Error> cavlc_pcm(media::BitReader& r);
    std::expected<void, Error> cavlc_ref_idx(media::BitReader& r, unsigned list, std::int8_t& out);
    std::expected<void, Error> cavlc_residual(media::BitReader& r);

    // CABAC syntax.
    bool decode_skip_flag(Cabac& c);
    std::expected<mbtypes::MbTypeInfo, Error> decode_mb_type(Cabac& c);
    std::expected<void, Error> cabac_pcm(Cabac& c);
    std::expected<void, Error> cabac_qp_delta(Cabac& c);
    std::uint8_t decode_cbp(Cabac& c);
    void cabac_mb_pred(Cabac& c);
    void cabac_sub_mb_pred(Cabac& c);
    // coded_block_flag context increment of a block: `flag` answers a neighbouring
    // macroblock's flag, `inner_a`/`inner_b` hold the flags inside this macroblock (-1 when
    // the neighbour lies in another macroblock).
    template <class Flag>
    unsigned cbf_inc(int inner_a, int inner_b, Flag&& flag) const;

    Weights weights_;
    std::vector<std::pair<std::int32_t, bool>> direct_scale_;
    const slice::SliceHeader& hdr_;
    const params::Pps& pps_;
    const params::Sps& sps_;
    PicState& pic_;
    const RefLists<FrameRef>& ref_lists_;
    const LevelScale& level_scale_;
    std::unique_ptr<CoeffBuf> coeffs_;
    // The syntax records, slot addr % size: a ring of mb_width + 1 (the current macroblock
    // back to its neighbour B) unless the caller gave one per macroblock.
    std::vector<MbSyntax> own_syntax_;
    std::span<MbSyntax> syntax_;
    MbSyntax* syn_ = nullptr;
    const MbSyntax* syn_a_ = nullptr;
    const MbSyntax* syn_b_ = nullptr;
    std::uint32_t mb_width_ = 0, mb_height_ = 0;
    std::uint32_t mb_end_ = 0;  // the first macroblock past the slice (SliceJob::mb_end)
    // Macroblocks of the current row finished but not counted in the picture yet: one atomic
    // count per row instead of one per macroblock.
    std::uint32_t uncounted_ = 0;
    std::int32_t chroma_qp_offset_[2]{};
    std::uint32_t mb_addr_ = 0, mb_x_ = 0, mb_y_ = 0;
    // The bottom lines (luma, Cb, Cr) of the slice's last two macroblock rows as decoded, row
    // y's at slot y % 2: the rows of the picture are filtered as soon as they are complete,
    // whoever completes them, and the row below predicts from the unfiltered samples.
    std::vector<std::uint8_t> bottom_lines_;
    std::size_t lines_size_ = 0;  // one slot: luma width + 2 x chroma width
    std::size_t line_offset(unsigned plane) const {
        return plane == 0 ? 0 : pic_.planes.width + (plane - 1) * std::size_t{pic_.planes.chroma_width};
    }
    std::int32_t qp_ = 0;  // QP_Y of the current macroblock
};

}  // namespace plenk::video::h264::decode
