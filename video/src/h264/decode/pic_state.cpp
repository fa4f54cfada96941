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
      bottom_y(std::size_t{f->mb_width} * 16 * f->mb_height()),
      bottom_u(std::size_t{f->mb_width} * 8 * f->mb_height()),
      bottom_v(std::size_t{f->mb_width} * 8 * f->mb_height()),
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
    {
        std::lock_guard lock(pipeline_->mutex);
        if (pipeline_->advancing) return {};
        pipeline_->advancing = true;
    }
    const auto take_up_complete_rows = [this] {
        while (rows_complete < mb_height &&
               std::atomic_ref(row_counts[rows_complete]).load(std::memory_order_acquire) >= mb_width) {
            ++rows_complete;
        }
    };
    for (;;) {
        take_up_complete_rows();
        if (rows_deblocked < rows_complete) {
            advance(rows_complete, false);
            continue;
        }
        // Stop only after a last look under the lock: a row completed since then was either
        // seen here or its thread finds the pipeline free and advances it itself.
        std::lock_guard lock(pipeline_->mutex);
        take_up_complete_rows();
        if (rows_deblocked >= rows_complete) {
            pipeline_->advancing = false;
            return {};
        }
    }
}

void PicState::flush_rows(bool final) { advance(final ? mb_height : rows_complete, final); }

void PicState::advance(std::uint32_t deblock_target, bool final) {
    const auto publish_up_to = [this](std::uint32_t target) {
        while (rows_published < target) {
            frame->publish_in_place(rows_published, mbs, slice_ref_id, this);
            ++rows_published;
        }
    };
    if (skip_deblock) {
        rows_deblocked = std::max(rows_deblocked, deblock_target);
    }
    while (rows_deblocked < deblock_target) {
        const std::uint32_t r = rows_deblocked;
        for (std::uint32_t m = 0; m < mb_width; ++m) deblock_mb(*this, r * mb_width + m, mb_width);
        ++rows_deblocked;
        frame->mark_filtered(rows_deblocked);
        // Filtering this row has changed the row above for the last time.
        publish_up_to(r);
    }
    publish_up_to(final ? mb_height : (rows_deblocked == 0 ? 0 : rows_deblocked - 1));
}

void PicState::keep_bottom_lines(std::uint32_t mb_addr) {
    require(mb_addr < mbs.size());
    const std::uint32_t row = mb_addr / mb_width, column = mb_addr % mb_width;
    const std::size_t w = planes.width, cw = planes.chroma_width;
    std::memcpy(bottom_y.data() + row * w + column * 16, planes.y.data() + (std::size_t{row} * 16 + 15) * w + column * 16, 16);
    const std::size_t chroma_line = (std::size_t{row} * 8 + 7) * cw + column * 8;
    std::memcpy(bottom_u.data() + row * cw + column * 8, planes.u.data() + chroma_line, 8);
    std::memcpy(bottom_v.data() + row * cw + column * 8, planes.v.data() + chroma_line, 8);
}

std::expected<void, Error> PicState::mbs_done(std::uint32_t row, std::uint32_t count) {
    require(row < mb_height && count <= mb_width);
    require(std::atomic_ref(mbs_decoded).fetch_add(count, std::memory_order_relaxed) + count <= mbs.size());
    // The count that completes the row acquires the other threads' macroblocks of it.
    const std::uint32_t before = std::atomic_ref(row_counts[row]).fetch_add(static_cast<std::uint16_t>(count), std::memory_order_acq_rel);
    require(before + count <= mb_width);
    if (before + count == mb_width) return rows_done();
    return {};
}

}  // namespace plenk::video::h264::decode
