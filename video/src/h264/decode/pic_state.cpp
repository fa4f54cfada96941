// The picture job's working state and its row pipeline.

#include "h264/decode/slicedec.hpp"

#include "h264/decode/deblock.hpp"
#include "h264/decode/fault.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode {

PicState::PicState(FrameRef f)
    : planes(f->writable_planes()),
      mbs(std::size_t{f->mb_width} * f->mb_height()),
      row_counts(f->mb_height(), 0),
      above_y(std::size_t{f->mb_width} * 16),
      above_u(std::size_t{f->mb_width} * 8),
      above_v(std::size_t{f->mb_width} * 8),
      mb_width(f->mb_width),
      mb_height(f->mb_height()),
      poc(f->poc) {
    std::fill(planes.y.begin(), planes.y.end(), std::uint8_t{0});
    std::fill(planes.u.begin(), planes.u.end(), std::uint8_t{128});
    std::fill(planes.v.begin(), planes.v.end(), std::uint8_t{128});
    frame = std::move(f);
}

void PicState::reset(FrameRef f) {
    require(f->mb_width == mb_width && f->mb_height() == mb_height);
    for (auto& mb : mbs) mb.slice = NO_SLICE;
    slices.clear();
    poc = f->poc;
    planes = f->writable_planes();
    mbs_decoded = 0;
    frame = std::move(f);
    std::fill(row_counts.begin(), row_counts.end(), std::uint16_t{0});
    skip_deblock = false;
    rows_complete = rows_deblocked = rows_published = 0;
}

std::int32_t PicState::slice_ref_id(const void* ctx, const MbState& mb, unsigned list, int ref_idx) {
    const auto& pic = *static_cast<const PicState*>(ctx);
    if (mb.slice >= pic.slices.size()) return -1;
    const auto& ids = pic.slices[mb.slice].ref_ids[list & 1];
    if (ref_idx < 0 || static_cast<std::size_t>(ref_idx) >= ids.size()) return -1;
    return static_cast<std::int32_t>(ids[static_cast<std::size_t>(ref_idx)]);
}

std::expected<void, Error> PicState::rows_done() {
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(error::invalid("decoding cancelled"));
    while (rows_complete < mb_height && row_counts[rows_complete] >= mb_width) ++rows_complete;
    flush_rows(false);
    return {};
}

void PicState::flush_rows(bool final) {
    const std::uint32_t deblock_target = final ? mb_height : rows_complete;
    while (rows_deblocked < deblock_target) {
        if (skip_deblock) {
            rows_deblocked = deblock_target;
            break;
        }
        // The row below still predicts from this row's bottom lines as they are now.
        const std::uint32_t r = rows_deblocked;
        const std::size_t luma_at = (std::size_t{r} * 16 + 15) * planes.width;
        const std::size_t chroma_at = (std::size_t{r} * 8 + 7) * planes.chroma_width;
        std::memcpy(above_y.data(), planes.y.data() + luma_at, above_y.size());
        std::memcpy(above_u.data(), planes.u.data() + chroma_at, above_u.size());
        std::memcpy(above_v.data(), planes.v.data() + chroma_at, above_v.size());
        for (std::uint32_t m = 0; m < mb_width; ++m) deblock_mb(*this, r * mb_width + m, mb_width);
        ++rows_deblocked;
        frame->mark_filtered(rows_deblocked);
    }
    const std::uint32_t publish_target = final ? mb_height : (rows_deblocked == 0 ? 0 : rows_deblocked - 1);
    while (rows_published < publish_target) {
        frame->publish_in_place(rows_published, mbs, slice_ref_id, this);
        ++rows_published;
    }
}

std::expected<void, Error> PicState::mb_done(std::uint32_t mb_addr) {
    require(mb_addr < mbs.size() && mbs_decoded < mbs.size());
    ++mbs_decoded;
    const std::uint32_t row = mb_addr / mb_width;
    ++row_counts[row];
    if (row_counts[row] >= mb_width && row == rows_complete) return rows_done();
    return {};
}

}  // namespace plenk::video::h264::decode
