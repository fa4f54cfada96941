// The slice decoder's set-up (weights, direct scales), the per-macroblock start with its
// neighbours, the neighbour queries, and the entry the picture job calls for each slice.

#include "h264/decode/slice_decoder.hpp"

#include "h264/decode/fault.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace plenk::video::h264::decode {

namespace {

// Clip3(-128, 127, a - b) of two order counts, the difference taken exactly.
std::int32_t poc_diff(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} - b, -128, 127));
}

// DistScaleFactor of a current picture and two references (poc0 != poc1).
std::int32_t dist_scale_factor(std::int32_t cur, std::int32_t poc0, std::int32_t poc1) {
    const std::int32_t tb = poc_diff(cur, poc0);
    const std::int32_t td = poc_diff(poc1, poc0);
    const std::int32_t tx = (16384 + std::abs(td / 2)) / td;
    return std::clamp((tb * tx + 32) >> 6, -1024, 1023);
}

// Raster index of a 4x4 block -> its position in the coding order.
constexpr std::uint8_t CODING_ORDER_OF_RASTER[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

}  // namespace

SliceDecoder::SliceDecoder(const SliceJob& job, PicState& pic, std::uint32_t index, std::span<MbSyntax> every_mb)
    : slice_index(index),
      hdr_(job.header),
      pps_(*job.pps),
      sps_(*job.sps),
      pic_(pic),
      ref_lists_(job.ref_lists),
      level_scale_(*job.level_scale),
      coeffs_(std::make_unique<CoeffBuf>()),
      mb_width_(pic.mb_width),
      mb_height_(pic.mb_height),
      mb_end_(job.mb_end) {
    lines_size_ = std::size_t{pic.planes.width} + 2 * std::size_t{pic.planes.chroma_width};
    bottom_lines_.resize(2 * lines_size_);
    if (every_mb.empty()) {
        own_syntax_.resize(std::size_t{mb_width_} + 1);
        syntax_ = own_syntax_;
    } else {
        require(every_mb.size() == pic.mbs.size());
        syntax_ = every_mb;
    }
    chroma_qp_offset_[0] = pps_.chroma_qp_index_offset;
    chroma_qp_offset_[1] = pps_.second_chroma_qp_index_offset;
    qp_ = hdr_.slice_qp();

    const bool is_p = hdr_.slice_kind == slice::P, is_b = hdr_.slice_kind == slice::B;
    const auto& l0 = ref_lists_.list0;
    const auto& l1 = ref_lists_.list1;
    if (((pps_.weighted_pred_flag && is_p) || (pps_.weighted_bipred_idc == 1 && is_b)) && hdr_.pred_weight_table) {
        const slice::PredWeightTable& t = *hdr_.pred_weight_table;
        weights_.mode = 1;
        weights_.luma_log2_denom = t.luma_log2_weight_denom;
        weights_.chroma_log2_denom = t.chroma_log2_weight_denom;
        for (unsigned list = 0; list < 2; ++list) {
            for (const slice::WeightEntry& e : t.entries[list]) {
                weights_.luma[list].push_back({e.luma_weight, e.luma_offset});
                weights_.chroma[list].push_back(
                    {{{e.chroma_weight[0], e.chroma_offset[0]}, {e.chroma_weight[1], e.chroma_offset[1]}}});
            }
        }
    } else if (pps_.weighted_bipred_idc == 2 && is_b) {
        weights_.mode = 2;
        weights_.implicit_stride = l1.size();
        for (const auto& r0 : l0) {
            for (const auto& r1 : l1) {
                const std::int32_t poc0 = r0.frame->poc, poc1 = r1.frame->poc;
                std::pair<std::int32_t, std::int32_t> w{32, 32};
                if (poc0 != poc1 && !r0.long_term && !r1.long_term) {
                    const std::int32_t dsf = dist_scale_factor(pic.poc, poc0, poc1) >> 2;
                    if (dsf >= -64 && dsf <= 128) w = {64 - dsf, dsf};
                }
                weights_.implicit.push_back(w);
            }
        }
    }
    if (is_b && !hdr_.direct_spatial_mv_pred_flag && !l0.empty() && !l1.empty()) {
        const std::int32_t poc1 = l1.front().frame->poc;
        for (const auto& r0 : l0) {
            const std::int32_t poc0 = r0.frame->poc;
            if (poc0 == poc1 || r0.long_term) direct_scale_.push_back({256, true});
            else direct_scale_.push_back({dist_scale_factor(pic.poc, poc0, poc1), false});
        }
    }
}

std::uint32_t SliceDecoder::list_size(unsigned list) const {
    return static_cast<std::uint32_t>(list == 0 ? ref_lists_.list0.size() : ref_lists_.list1.size());
}

std::expected<void, Error> SliceDecoder::claim_mb(std::uint32_t addr) const {
    // Past the slice's end lie the next slice's macroblocks, which may be decoding meanwhile.
    if (addr >= mb_end_ || pic_.mbs[checked(addr, pic_.mbs.size())].decoded()) {
        return std::unexpected(error::invalid("slice data overlaps macroblocks already decoded in this picture"));
    }
    return {};
}

void SliceDecoder::start_mb(std::uint32_t addr) {
    require(addr < pic_.mbs.size());
    mb_addr_ = addr;
    mb_x_ = addr % mb_width_;
    mb_y_ = addr / mb_width_;
    // A neighbour is available when this slice decoded it. Records before the slice's first
    // macroblock are not read: they belong to other slices, which may be decoding meanwhile.
    const auto nb = [&](bool exists, std::uint32_t n) -> std::optional<std::uint32_t> {
        if (!exists || n < hdr_.first_mb_in_slice || pic_.mbs[n].slice != slice_index) return std::nullopt;
        return n;
    };
    mb_addr_a = nb(mb_x_ > 0, addr - 1);
    mb_addr_b = nb(mb_y_ > 0, addr - mb_width_);
    mb_addr_c = nb(mb_y_ > 0 && mb_x_ + 1 < mb_width_, addr - mb_width_ + 1);
    mb_addr_d = nb(mb_y_ > 0 && mb_x_ > 0, addr - mb_width_ - 1);
    done_4x4 = 0;
    // Copied from constants: a value-initialised temporary would be zeroed on the stack and
    // read back before its stores complete.
    static const MbState blank{};
    static const MbSyntax blank_syntax{};
    MbState& m = pic_.mbs[addr];
    m = blank;
    m.slice = slice_index;
    // Slots of consecutive macroblocks follow each other around the ring; A is the slot
    // before this one, B the one mb_width before (the one after, in a ring of mb_width + 1).
    const auto ring = static_cast<std::uint32_t>(syntax_.size());
    const std::uint32_t slot = addr % ring;
    syn_ = &syntax_[slot];
    *syn_ = blank_syntax;
    syn_a_ = mb_addr_a ? &syntax_[slot == 0 ? ring - 1 : slot - 1] : nullptr;
    syn_b_ = mb_addr_b ? &syntax_[slot >= mb_width_ ? slot - mb_width_ : slot + ring - mb_width_] : nullptr;
    // The record of the next macroblock, written next (its first read is the overlap test):
    // every cache line it touches.
    if (addr + 1 < pic_.mbs.size()) {
        const auto* next = reinterpret_cast<const char*>(&pic_.mbs[addr + 1]);
        for (std::size_t at = 0; at < sizeof(MbState); at += 64) __builtin_prefetch(next + at, 1);
        __builtin_prefetch(next + sizeof(MbState) - 1, 1);
    }
}

std::expected<void, Error> SliceDecoder::finish_mb() {
    ++uncounted_;
    if (mb_x_ + 1 < mb_width_) return {};
    // The row's lines are kept before it is counted, which lets it be filtered. Copied once a
    // row: a macroblock's last chroma line, just stored in pieces, read back at once would
    // wait for those stores.
    const PlaneViews& p = pic_.planes;
    std::uint8_t* kept = bottom_lines_.data() + (mb_y_ & 1) * lines_size_;
    const std::size_t w = p.width, cw = p.chroma_width, x = mb_width_ - uncounted_, n = uncounted_, y = mb_y_;
    std::memcpy(kept + x * 16, p.y.data() + (y * 16 + 15) * w + x * 16, n * 16);
    std::memcpy(kept + line_offset(1) + x * 8, p.u.data() + (y * 8 + 7) * cw + x * 8, n * 8);
    std::memcpy(kept + line_offset(2) + x * 8, p.v.data() + (y * 8 + 7) * cw + x * 8, n * 8);
    return count_decoded();
}

std::expected<void, Error> SliceDecoder::count_decoded() {
    const std::uint32_t n = uncounted_;
    uncounted_ = 0;
    return n == 0 ? std::expected<void, Error>{} : pic_.mbs_done(mb_y_, n);
}

void SliceDecoder::clear_scratch() {
    for (auto& s : sub_mb) s = SubMb{};
    std::memset(rem_intra_pred_mode, 0, sizeof rem_intra_pred_mode);
    for (auto& l : ref_idx) std::fill(std::begin(l), std::end(l), std::int8_t{0});
    for (auto& l : mvd) {
        for (auto& p : l) std::fill(std::begin(p), std::end(p), Mv{});
    }
    ref0 = false;
    mb_shape = 0;
    mb_kind = 0;
    i16_pred_mode = 0;
    i16_cbp = 0;
    part_pred[0] = part_pred[1] = 0;
    cbp = 0;
}

std::uint8_t SliceDecoder::nc_luma(unsigned blk) const {
    const unsigned x = blk % 4, y = blk / 4;
    const MbSyntax& m = syn();
    int n_a = -1, n_b = -1;
    if (x > 0) n_a = m.total_coeff_luma[blk - 1];
    else if (syn_a_) n_a = syn_a_->total_coeff_luma[blk + 3];
    if (y > 0) n_b = m.total_coeff_luma[blk - 4];
    else if (syn_b_) n_b = syn_b_->total_coeff_luma[blk + 12];
    if (n_a >= 0 && n_b >= 0) return static_cast<std::uint8_t>((n_a + n_b + 1) >> 1);
    if (n_a >= 0) return static_cast<std::uint8_t>(n_a);
    if (n_b >= 0) return static_cast<std::uint8_t>(n_b);
    return 0;
}

std::uint8_t SliceDecoder::nc_chroma(unsigned comp, unsigned blk) const {
    const unsigned x = blk % 2, y = blk / 2, base = comp * 4;
    const MbSyntax& m = syn();
    int n_a = -1, n_b = -1;
    if (x > 0) n_a = m.total_coeff_chroma[base + blk - 1];
    else if (syn_a_) n_a = syn_a_->total_coeff_chroma[base + blk + 1];
    if (y > 0) n_b = m.total_coeff_chroma[base + blk - 2];
    else if (syn_b_) n_b = syn_b_->total_coeff_chroma[base + blk + 2];
    if (n_a >= 0 && n_b >= 0) return static_cast<std::uint8_t>((n_a + n_b + 1) >> 1);
    if (n_a >= 0) return static_cast<std::uint8_t>(n_a);
    if (n_b >= 0) return static_cast<std::uint8_t>(n_b);
    return 0;
}

bool SliceDecoder::intra_avail(const std::optional<std::uint32_t>& n) const {
    if (!n) return false;
    return !pps_.constrained_intra_pred_flag || is_intra_kind(pic_.mbs[*n].kind);
}

Avail4 SliceDecoder::luma_avail4(unsigned x, unsigned y) const {
    const std::uint8_t a = intra_avail(mb_addr_a), b = intra_avail(mb_addr_b), c = intra_avail(mb_addr_c),
                       d = intra_avail(mb_addr_d);
    Avail4 out{};
    out[0] = x > 0 ? 1 : a;
    out[1] = y > 0 ? 1 : b;
    out[2] = (x > 0 && y > 0) ? 1 : (x > 0) ? b : (y > 0) ? a : d;
    if (y == 0) out[3] = x < 3 ? b : c;
    else if (x == 3) out[3] = 0;
    else out[3] = CODING_ORDER_OF_RASTER[(y - 1) * 4 + x + 1] < CODING_ORDER_OF_RASTER[y * 4 + x] ? 1 : 0;
    return out;
}

bool SliceDecoder::no_sub_8x8_lt() const {
    if (mb_kind == MB_B_DIRECT) return sps_.direct_8x8_inference_flag;
    if (mb_kind == MB_INTER && mb_shape == 3) {
        for (const SubMb& s : sub_mb) {
            if (s.direct ? !sps_.direct_8x8_inference_flag : s.shape != 0) return false;
        }
    }
    return true;
}

std::expected<void, Error> SliceDecoder::check_ref(unsigned list, std::int32_t ref) const {
    const std::uint32_t size = list_size(list);
    if (ref < 0 || static_cast<std::uint32_t>(ref) >= size) {
        return std::unexpected(error::invalid(fmt::format("ref_idx {} out of range (list {}, size {})", ref, list, size)));
    }
    return {};
}

std::expected<void, Error> decode_slice_data(PicState& pic, const SliceJob& slice, std::uint32_t slice_index) {
    return decode_slice_data_keeping(pic, slice, slice_index, {});
}

std::expected<void, Error> decode_slice_data_keeping(PicState& pic, const SliceJob& slice, std::uint32_t slice_index,
                                                     std::span<MbSyntax> every_mb) {
    SliceDecoder sd(slice, pic, slice_index, every_mb);
    std::expected<void, Error> decoded;
    if (slice.pps->entropy_coding_mode_flag) {
        decoded = sd.decode_cabac(slice.rbsp);
    } else {
        media::BitReader r(slice.rbsp);
        r.pos = slice.header.header_bits;
        decoded = sd.decode_cavlc(r);
    }
    // The macroblocks of the slice's last row, decoded whether the slice failed or not.
    std::expected<void, Error> counted = sd.count_decoded();
    return decoded ? counted : decoded;
}

}  // namespace plenk::video::h264::decode
