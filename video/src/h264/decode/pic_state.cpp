// The picture job's working state and its row pipeline.

#include "h264/decode/slicedec.hpp"

#include "h264/decode/deblock.hpp"
#include "h264/decode/fault.hpp"

#include <algorithm>

namespace plenk::video::h264::decode {

PicState::PicState(FrameRef f)
    : planes(f->writable_planes()),
      mbs(std::size_t{f->mb_width} * f->mb_height()),
      row_counts(f->mb_height(), 0),
      mb_width(f->mb_width),
      mb_height(f->mb_height()),
      poc(f->poc) {
    reset_runs();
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
    output = nullptr;
    reset_runs();
}

void PicState::reset_runs() {
    runs_.assign(1, RowRun{0, mb_height, 0, 0, false});
    run_of_row_.assign(mb_height, 0);
}

void PicState::split_rows(std::span<const std::uint32_t> starts) {
    reset_runs();
    for (const std::uint32_t s : starts) {
        require(s > runs_.back().start && s < mb_height);
        runs_.back().end = s;
        runs_.push_back(RowRun{s, mb_height, s, s, false});
    }
    for (std::uint32_t i = 0; i < runs_.size(); ++i) {
        for (std::uint32_t r = runs_[i].start; r < runs_[i].end; ++r) run_of_row_[r] = i;
    }
}

std::uint32_t PicState::rows_complete() const {
    for (const RowRun& run : runs_) {
        if (run.complete < run.end) return run.complete;
    }
    return mb_height;
}

std::uint32_t PicState::rows_deblocked() const {
    for (const RowRun& run : runs_) {
        if (run.deblocked < run.end) return run.deblocked;
    }
    return mb_height;
}

std::uint32_t PicState::rows_published() const {
    std::uint32_t r = 0;
    while (r < mb_height && frame->published_row(r)) ++r;
    return r;
}

std::int32_t PicState::slice_ref_id(const void* ctx, const MbState& mb, unsigned list, int ref_idx) {
    const auto& pic = *static_cast<const PicState*>(ctx);
    if (mb.slice >= pic.slices.size()) return -1;
    const auto& ids = pic.slices[mb.slice].ref_ids[list & 1];
    if (ids.empty()) return -1;
    // Without a branch on the index (a list is in use or not macroblock by macroblock): a
    // negative index becomes one beyond every list, the look-up is clamped to the list and
    // its result dropped when the index is outside it.
    const auto u = std::size_t{static_cast<std::uint32_t>(ref_idx)};
    const std::size_t last = ids.size() - 1;
    const auto id = static_cast<std::int32_t>(ids[std::min(u, last)]);
    return u <= last ? id : -1;
}

void PicState::take_up_complete_rows(RowRun& run) const {
    while (run.complete < run.end &&
           std::atomic_ref(const_cast<std::uint16_t&>(row_counts[run.complete])).load(std::memory_order_acquire) >=
               mb_width) {
        ++run.complete;
    }
}

std::expected<void, Error> PicState::rows_done(std::uint32_t row) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(error::invalid("decoding cancelled"));
    RowRun& run = runs_[checked(run_of_row_[checked(row, run_of_row_.size())], runs_.size())];
    {
        std::lock_guard lock(pipeline_->mutex);
        if (run.advancing) return {};
        run.advancing = true;
    }
    for (;;) {
        take_up_complete_rows(run);
        if (run.deblocked < run.complete) {
            advance(run, run.complete, false);
            continue;
        }
        // Stop only after a last look under the lock: a row completed since then was either
        // seen here or its thread finds the run free and advances it itself.
        std::lock_guard lock(pipeline_->mutex);
        take_up_complete_rows(run);
        if (run.deblocked >= run.complete) {
            run.advancing = false;
            return {};
        }
    }
}

void PicState::flush_rows(bool final) {
    for (RowRun& run : runs_) {
        take_up_complete_rows(run);
        advance(run, final ? run.end : run.complete, final);
    }
    if (!final) return;
    for (std::uint32_t r = 0; r < mb_height; ++r) {
        if (!frame->published_row(r)) publish(r);
    }
}

void PicState::advance(RowRun& run, std::uint32_t deblock_target, bool final) {
    // The picture's last row is published only by the final flush: its publication says
    // that the picture is done.
    const auto publish_row = [this, final](std::uint32_t r) {
        if (final || r + 1 < mb_height) publish(r);
    };
    while (run.deblocked < deblock_target) {
        const std::uint32_t r = run.deblocked;
        if (!skip_deblock) {
            for (std::uint32_t m = 0; m < mb_width; ++m) deblock_mb(*this, r * mb_width + m, mb_width);
        }
        ++run.deblocked;
        // Filtering this row has changed the row above for the last time; the run's last row
        // is changed by no later filtering.
        const bool last_of_run = r + 1 == run.end;
        frame->mark_deblocked(r, last_of_run, r > run.start);
        if (r > run.start) publish_row(r - 1);
        if (last_of_run) publish_row(r);
    }
}

void PicState::publish(std::uint32_t row) {
    if (frame->publish_in_place(row, mbs, slice_ref_id, this) && output) output->add_row(*frame, row);
}

std::expected<void, Error> PicState::mbs_done(std::uint32_t row, std::uint32_t count) {
    require(row < mb_height && count <= mb_width);
    require(std::atomic_ref(mbs_decoded).fetch_add(count, std::memory_order_relaxed) + count <= mbs.size());
    // The count that completes the row acquires the other threads' macroblocks of it.
    const std::uint32_t before = std::atomic_ref(row_counts[row]).fetch_add(static_cast<std::uint16_t>(count), std::memory_order_acq_rel);
    require(before + count <= mb_width);
    if (before + count == mb_width) return rows_done(row);
    return {};
}

}  // namespace plenk::video::h264::decode
