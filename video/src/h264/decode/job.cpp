// The picture job.

#include "h264/decode/job.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/worker_pool.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode {

namespace {

std::int32_t job_no_ref_id(const void*, const MbState&, unsigned, int) { return -1; }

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
    std::vector<MbState> filtered_mbs;
    for (std::uint32_t r = 0; r < frame.mb_height(); ++r) {
        if (frame.published_row(r)) continue;
        if (frame.row_deblocked(r)) {
            filtered_mbs.resize(std::size_t{r + 1} * frame.mb_width);
            frame.publish_in_place(r, filtered_mbs, job_no_ref_id, nullptr);
        } else {
            frame.publish(r, Frame::make_row(grey, 0, mbs, job_no_ref_id, nullptr));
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

std::vector<std::uint32_t> independent_rows(const std::vector<SliceJob>& slices, std::uint32_t mb_width,
                                            std::uint32_t mb_height) {
    for (std::size_t i = 0; i + 1 < slices.size(); ++i) {
        if (slices[i].mb_end != slices[i + 1].header.first_mb_in_slice) return {};
    }
    std::vector<std::uint32_t> rows;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const std::uint64_t first = slices[i].header.first_mb_in_slice;
        if (first == 0 || first % mb_width != 0 || first / mb_width >= mb_height) continue;
        bool apart = true;
        for (std::size_t j = i; j < slices.size() && slices[j].header.first_mb_in_slice < first + mb_width; ++j) {
            apart = apart && slices[j].header.disable_deblocking_filter_idc != 0;
        }
        if (apart) rows.push_back(static_cast<std::uint32_t>(first / mb_width));
    }
    return rows;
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

namespace {

// A working state for the job's frame with the SliceInfo of every slice.
std::unique_ptr<PicState> prepare_state(const JobInput& job, Shared& sh) {
    std::unique_ptr<PicState> st = take_state(sh, job.frame);
    st->skip_deblock = job.skip_deblock;
    st->cancel = sh.cancel;
    st->slices.reserve(job.slices.size());
    for (const SliceJob& s : job.slices) st->slices.push_back(slice_info(s));
    st->split_rows(independent_rows(job.slices, st->mb_width, st->mb_height));
    if (st->one_run()) st->output = job.output.get();
    return st;
}

// Decodes slices first .. last - 1 of the job; the first failure goes to `err`.
void decode_slices(PicState& st, const JobInput& job, Shared& sh, std::size_t first, std::size_t last,
                   std::optional<Error>& err) {
    for (std::size_t i = first; i < last; ++i) {
        if (sh.cancel->load(std::memory_order_relaxed)) break;
        std::expected<void, Error> r =
            sh.slice_data ? sh.slice_data(st, job.slices[i], static_cast<std::uint32_t>(i))
                          : std::unexpected(error::unsupported("slice data decoding is not built"));
        if (!r && !err) err = std::move(r).error();
    }
}

// Once no slice of the picture is decoding any more: conceals what no slice decoded, deblocks
// and publishes every row left, counts the picture and records its error. `st` is null after
// an internal fault, or faults here: then the rows not published are concealed.
void finish_job(JobInput& job, Shared& sh, std::unique_ptr<PicState> st, std::optional<Error> err) {
    std::uint64_t concealed_mbs = 0;
    bool fault = !st;
    if (st) {
        try {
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
            fault = true;
        }
    }
    if (fault) {
        // An internal fault (a failed range test, an allocation failure): the rows already
        // published stay, the rest become mid-grey; the state is dropped.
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
    if (job.output) {
        if (sh.cancel->load(std::memory_order_relaxed)) job.output->give_up();
        else job.output->make(*job.frame);
        job.output.reset();
    }
    job.slices.clear();
    job.frame.reset();
    job.conceal_source.reset();
}

// A picture whose slices are decoded as several tasks, each a run of consecutive slices.
struct SlicedJob {
    JobInput job;
    std::shared_ptr<Shared> shared;
    std::vector<std::size_t> first_slice;  // of each task, and the slice count at the end
    std::vector<std::optional<Error>> errors;  // of each task
    std::atomic<std::size_t> unfinished{0};
    std::atomic<bool> fault{false};
    std::mutex state_mutex;
    std::unique_ptr<PicState> state;  // made by the first task that runs
};

void run_task(SlicedJob& p, std::size_t task) {
    try {
        PicState* st = nullptr;
        {
            std::lock_guard lock(p.state_mutex);
            if (!p.state && !p.fault.load(std::memory_order_relaxed)) p.state = prepare_state(p.job, *p.shared);
            st = p.state.get();
        }
        if (st) decode_slices(*st, p.job, *p.shared, p.first_slice[task], p.first_slice[task + 1], p.errors[task]);
    } catch (...) {
        p.fault.store(true, std::memory_order_relaxed);
    }
    // The last task to end finishes the picture; its decrement acquires the others' work.
    if (p.unfinished.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::optional<Error> err;
    for (auto& e : p.errors) {
        if (e && !err) err = std::move(e);
    }
    std::unique_ptr<PicState> st = p.fault.load(std::memory_order_relaxed) ? nullptr : std::move(p.state);
    finish_job(p.job, *p.shared, std::move(st), std::move(err));
    p.shared->job_finished();
}

}  // namespace

bool set_slice_ends(std::vector<SliceJob>& slices) {
    for (std::size_t i = 1; i < slices.size(); ++i) {
        if (slices[i].header.first_mb_in_slice <= slices[i - 1].header.first_mb_in_slice) return false;
    }
    for (std::size_t i = 0; i + 1 < slices.size(); ++i) slices[i].mb_end = slices[i + 1].header.first_mb_in_slice;
    return !slices.empty();
}

void run_job(JobInput job, Shared& sh) {
    std::optional<Error> err;
    std::unique_ptr<PicState> st;
    try {
        st = prepare_state(job, sh);
        decode_slices(*st, job, sh, 0, job.slices.size(), err);
    } catch (...) {
        st.reset();
    }
    finish_job(job, sh, std::move(st), std::move(err));
}

void submit_job(WorkerPool& pool, const std::shared_ptr<Shared>& shared, JobInput job, std::size_t tasks,
                bool slices_in_order) {
    const std::size_t slices = job.slices.size();
    if (tasks < 2 || slices < 2 || !slices_in_order) {
        pool.submit([shared, j = std::make_shared<JobInput>(std::move(job))]() mutable {
            run_job(std::move(*j), *shared);
            shared->job_finished();
        });
        return;
    }
    // Runs of slices with about equal shares of the picture's macroblocks.
    auto p = std::make_shared<SlicedJob>();
    const std::uint64_t mbs = std::uint64_t{job.frame->mb_width} * job.frame->mb_height();
    tasks = std::min(tasks, slices);
    p->first_slice.push_back(0);
    for (std::size_t i = 1; i < slices; ++i) {
        const std::uint64_t at = job.slices[i].header.first_mb_in_slice;
        if (at * tasks >= mbs * p->first_slice.size()) p->first_slice.push_back(i);
        if (p->first_slice.size() == tasks) break;
    }
    p->first_slice.push_back(slices);
    const std::size_t count = p->first_slice.size() - 1;
    p->errors.resize(count);
    p->unfinished.store(count, std::memory_order_relaxed);
    p->job = std::move(job);
    p->shared = shared;
    for (std::size_t t = 0; t < count; ++t) pool.submit([p, t] { run_task(*p, t); });
}

}  // namespace plenk::video::h264::decode
