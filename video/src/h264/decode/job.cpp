// The picture job.

#include "h264/decode/job.hpp"

#include "h264/decode/fault.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode {

namespace {

std::int32_t no_ref_id(const void*, const MbState&, unsigned, int) { return -1; }

std::unique_ptr<PicState> take_state(Shared& sh, const FrameRef& frame) {
    std::unique_ptr<PicState> s;
    {
        std::lock_guard lock(sh.pic_states_mutex);
        if (!sh.pic_states.empty()) {
            s = std::move(sh.pic_states.back());
            sh.pic_states.pop_back();
        }
    }
    if (s && s->mb_width == frame->mb_width && s->mb_height == frame->mb_height()) {
        s->reset(frame);
        return s;
    }
    s.reset();
    return std::make_unique<PicState>(frame);
}

void return_state(Shared& sh, std::unique_ptr<PicState> s) {
    s->frame.reset();
    std::lock_guard lock(sh.pic_states_mutex);
    if (sh.pic_states.size() < sh.max_idle_states) sh.pic_states.push_back(std::move(s));
}

// Fills every macroblock that no slice decoded: from the co-located macroblock of `source`
// (read through its published rows) or with mid-grey. Returns how many were filled.
std::uint64_t fill_missing(PicState& pic, const FrameRef& source) {
    const bool same_size = source && source->mb_width == pic.mb_width && source->mb_height() == pic.mb_height;
    const std::size_t w = pic.planes.width, cw = pic.planes.chroma_width;
    std::uint64_t filled = 0;
    for (std::uint32_t my = 0; my < pic.mb_height; ++my) {
        const FrameRow* row = nullptr;
        for (std::uint32_t mx = 0; mx < pic.mb_width; ++mx) {
            if (pic.mbs[std::size_t{my} * pic.mb_width + mx].decoded()) continue;
            ++filled;
            if (same_size && !row) row = &source->wait_row(my);
            for (std::size_t line = 0; line < 16; ++line) {
                std::uint8_t* dst = pic.planes.y.data() + (std::size_t{my} * 16 + line) * w + std::size_t{mx} * 16;
                if (row) std::memcpy(dst, row->luma.data() + line * w + std::size_t{mx} * 16, 16);
                else std::memset(dst, 128, 16);
            }
            for (std::size_t line = 0; line < 8; ++line) {
                const std::size_t at = (std::size_t{my} * 8 + line) * cw + std::size_t{mx} * 8;
                const std::size_t src = line * cw + std::size_t{mx} * 8;
                if (row) {
                    std::memcpy(pic.planes.u.data() + at, row->cb.data() + src, 8);
                    std::memcpy(pic.planes.v.data() + at, row->cr.data() + src, 8);
                } else {
                    std::memset(pic.planes.u.data() + at, 128, 8);
                    std::memset(pic.planes.v.data() + at, 128, 8);
                }
            }
        }
    }
    return filled;
}

// After an internal fault: every row still empty is published with default motion, mid-grey,
// or as it is when it was deblocked already (later pictures may have read most of its
// samples). Works one macroblock row at a time so that it needs little memory.
void conceal_unpublished(const Frame& frame) {
    Planes grey(frame.width, 16);
    std::fill(grey.y.begin(), grey.y.end(), std::uint8_t{128});
    const std::vector<MbState> mbs(frame.mb_width);
    const std::uint32_t filtered = frame.filtered_rows();
    std::vector<MbState> filtered_mbs;
    for (std::uint32_t r = 0; r < frame.mb_height(); ++r) {
        if (frame.published_row(r)) continue;
        if (r < filtered) {
            filtered_mbs.resize(std::size_t{r + 1} * frame.mb_width);
            frame.publish_in_place(r, filtered_mbs, no_ref_id, nullptr);
        } else {
            frame.publish(r, Frame::make_row(grey, 0, mbs, no_ref_id, nullptr));
        }
    }
}

}  // namespace

void Shared::record_error(Error e) {
    std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::move(e);
}

std::optional<Error> Shared::take_error() {
    std::lock_guard lock(error_mutex);
    std::optional<Error> e = std::move(first_error);
    first_error.reset();
    return e;
}

DecodeStats Shared::stats_snapshot() {
    std::lock_guard lock(stats_mutex);
    return stats;
}

void Shared::job_submitted() {
    std::lock_guard lock(jobs_mutex);
    ++jobs_unfinished;
}

void Shared::job_finished() {
    {
        std::lock_guard lock(jobs_mutex);
        --jobs_unfinished;
    }
    jobs_done.notify_all();
}

void Shared::wait_for_jobs() {
    std::unique_lock lock(jobs_mutex);
    jobs_done.wait(lock, [&] { return jobs_unfinished == 0; });
}

void Shared::wait_for_jobs_below(std::uint64_t limit, WaitTimes& times) {
    std::unique_lock lock(jobs_mutex);
    if (jobs_unfinished < limit) return;
    const std::uint64_t start = wait_clock_ns();
    jobs_done.wait(lock, [&] { return jobs_unfinished < limit; });
    WaitTimes::add(times.row_wait_ns, wait_clock_ns() - start);
}

SliceInfo slice_info(const SliceJob& s) {
    SliceInfo info;
    for (const auto& r : s.ref_lists.list0) info.ref_ids[0].push_back(r.frame->id);
    for (const auto& r : s.ref_lists.list1) info.ref_ids[1].push_back(r.frame->id);
    info.disable_deblocking_filter_idc = s.header.disable_deblocking_filter_idc;
    info.filter_offset_a = s.header.slice_alpha_c0_offset_div2 * 2;
    info.filter_offset_b = s.header.slice_beta_offset_div2 * 2;
    return info;
}

void run_job(JobInput job, Shared& sh) {
    std::optional<Error> err;
    std::unique_ptr<PicState> st;
    std::uint64_t concealed_mbs = 0;
    bool fault = false;
    try {
        st = take_state(sh, job.frame);
        st->skip_deblock = job.skip_deblock;
        st->cancel = sh.cancel;
        for (const SliceJob& s : job.slices) {
            if (sh.cancel->load(std::memory_order_relaxed)) break;
            const auto index = static_cast<std::uint32_t>(st->slices.size());
            st->slices.push_back(slice_info(s));
            std::expected<void, Error> r =
                sh.slice_data ? sh.slice_data(*st, s, index)
                              : std::unexpected(error::unsupported("slice data decoding is not built"));
            if (!r && !err) err = std::move(r).error();
        }
        if (sh.cancel->load(std::memory_order_relaxed)) {
            st->skip_deblock = true;
            if (!err) err = error::invalid("decoding cancelled");
        }
        concealed_mbs = fill_missing(*st, job.conceal_source);
        if (concealed_mbs != 0 && !err && !job.refused) {
            err = error::invalid("picture has macroblocks that no slice decoded");
        }
        st->flush_rows(true);
    } catch (...) {
        // An internal fault (a failed range test, an allocation failure): the rows already
        // published stay, the rest become mid-grey; the state is dropped.
        fault = true;
        st.reset();
        conceal_unpublished(*job.frame);
        err = error::invalid("internal error while decoding a picture");
    }
    {
        std::lock_guard lock(sh.stats_mutex);
        ++sh.stats.pictures;
        sh.stats.pictures_with_errors += err.has_value();
        sh.stats.macroblocks_concealed += concealed_mbs;
        sh.stats.internal_faults += fault;
    }
    if (err) sh.record_error(std::move(*err));
    if (st) return_state(sh, std::move(st));
    job.slices.clear();
    job.frame.reset();
    job.conceal_source.reset();
}

}  // namespace plenk::video::h264::decode
