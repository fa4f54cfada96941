// Batch encoding: planning each picture (references, order count, QP, offsets, buffers,
// header, reference filing), a task per (picture, band) coding the band with its deblocking and
// edge extension fused in and, for references, a task per band building its half-sample rows;
// then per picture in coding order the access unit, rate-control update and packet; and the
// release of packets once the decoding-time shift is known.

#include "encoder/core.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::video::encode {

std::vector<std::pair<std::size_t, std::size_t>> slice_bands(std::size_t rows, std::size_t slices) {
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    for (std::size_t i = 0; i < slices; ++i) {
        const std::size_t start = i * rows / slices, end = (i + 1) * rows / slices;
        if (start != end) bands.emplace_back(start, end);
    }
    return bands;
}

namespace {

// Rounded half away from zero and clamped to lo .. hi; NaN gives 0.
std::int32_t round_clamp(double v, std::int32_t lo, std::int32_t hi) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

std::int32_t picture_qp(double rc_qp, std::int32_t qp_bd_offset) { return round_clamp(rc_qp, -qp_bd_offset, 51); }

std::vector<std::int8_t> mb_qp_offsets(std::span<const float> offsets, double rc_qp, std::int32_t pic_qp,
                                       std::int32_t qp_bd_offset) {
    std::vector<std::int8_t> out;
    out.reserve(offsets.size());
    for (float a : offsets) {
        out.push_back(static_cast<std::int8_t>(round_clamp(rc_qp + static_cast<double>(a), -qp_bd_offset, 51) - pic_qp));
    }
    return out;
}

namespace {

std::uint8_t primary_pic_type(SliceType t) { return t == SliceType::P ? 1 : t == SliceType::B ? 2 : 0; }

void append_unit(std::vector<std::uint8_t>& au, std::span<const std::uint8_t> unit, bool length_prefixed) {
    if (length_prefixed) {
        const auto n = static_cast<std::uint32_t>(unit.size());
        au.insert(au.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    } else {
        au.insert(au.end(), {0, 0, 0, 1});
    }
    au.insert(au.end(), unit.begin(), unit.end());
}

// With pictures in flight, a band's vectors stay above the end of the first band that ends at
// least this many luma rows below its own end, so the band waits only for the reference rows
// up to there.
constexpr std::size_t REF_REACH_ROWS = 128;

}  // namespace

template <class T>
Core<T>::~Core() {
    graph.reset();
}

template <class T>
std::vector<MbInfo> Core<T>::take_records() {
    const std::size_t n = settings->mb_width * settings->mb_height;
    if (mb_info_pool.empty()) return std::vector<MbInfo>(n, MbInfo{});
    std::vector<MbInfo> v = std::move(mb_info_pool.back());
    mb_info_pool.pop_back();
    // Cleared eight macroblock rows per index on the pool: about 2 MB for a 1080p picture, which
    // on the calling thread alone held back the start of every picture's bands.
    const std::size_t row = settings->mb_width, rows = settings->mb_height;
    pool->parallel_for((rows + 7) / 8, [&](std::size_t t) {
        const auto first = v.begin() + static_cast<std::ptrdiff_t>(8 * t * row);
        const auto last = v.begin() + static_cast<std::ptrdiff_t>(std::min(8 * t + 8, rows) * row);
        std::fill(first, last, MbInfo{});
    });
    return v;
}

template <class T>
void Core<T>::retire(std::shared_ptr<RefPic<T>> ref) {
    retired_refs.push_back(std::move(ref));
    recycle_retired();
}

template <class T>
void Core<T>::recycle_retired() {
    // A retired reference still read by a picture in flight waits for that picture to finish.
    std::erase_if(retired_refs, [this](std::shared_ptr<RefPic<T>>& r) {
        if (r.use_count() != 1) return false;
        recycle_ref(std::move(r));
        return true;
    });
}

template <class T>
std::unique_ptr<Job<T>> Core<T>::plan(BatchEntry<T> entry) {
    auto job = std::make_unique<Job<T>>();
    if (entry.idr) {
        for (auto& r : ref_pics) retire(std::move(r));
        ref_pics.clear();
        next_frame_num = 0;
    }
    job->poc = static_cast<std::int32_t>(static_cast<std::uint32_t>(2 * (entry.input.display_index - idr_index)));
    const auto most_recent = [&]() -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t r = 0; r < ref_pics.size(); ++r) {
            if (!best || ref_pics[r]->ref_id > ref_pics[*best]->ref_id) best = r;
        }
        return best;
    };
    std::optional<std::size_t> l0, l1;
    if (ref_pics.empty() || entry.type == SliceType::I) {
        job->slice_type = SliceType::I;
    } else if (entry.type == SliceType::P) {
        job->slice_type = SliceType::P;
        l0 = most_recent();
    } else {
        std::optional<std::size_t> before, after;
        for (std::size_t r = 0; r < ref_pics.size(); ++r) {
            const std::int32_t p = ref_pics[r]->poc;
            if (p < job->poc && (!before || p > ref_pics[*before]->poc)) before = r;
            if (p > job->poc && (!after || p < ref_pics[*after]->poc)) after = r;
        }
        if (before && after) {
            job->slice_type = SliceType::B;
            l0 = before;
            l1 = after;
        } else {
            job->slice_type = SliceType::P;
            l0 = most_recent();
        }
    }
    job->idr = entry.idr;
    job->nal_ref_idc = job->idr ? 3 : job->slice_type == SliceType::B ? 0 : 2;
    job->complexity = static_cast<double>(job->slice_type == SliceType::I ? entry.input.complexity.intra
                                                                           : entry.input.complexity.best);
    job->rc_qp = rc->frame_qp(job->slice_type, static_cast<std::size_t>(planned_frames), job->complexity);
    planned_frames += 1;
    job->pic_qp = picture_qp(job->rc_qp, depth.qp_bd_offset);
    std::vector<std::int8_t> qp_offsets = mb_qp_offsets(entry.input.offsets, job->rc_qp, job->pic_qp, depth.qp_bd_offset);

    nal::SliceHeader& hd = job->header;
    hd.reorder.reset();
    hd.first_mb = 0;
    hd.idr_pic_id = idr_count % 2;
    hd.frame_num = next_frame_num % 256;
    hd.frame_num_bits = 8;
    hd.poc_lsb = static_cast<std::uint32_t>(job->poc) & 0xFE;
    hd.poc_lsb_bits = 8;
    hd.qp = job->pic_qp;
    hd.pic_init_qp = 26;
    hd.deblock_idc = slice_count >= 2 ? 2 : 0;
    hd.alpha_offset_div2 = 0;
    hd.beta_offset_div2 = 0;
    hd.idr = job->idr;
    hd.cabac = settings->cabac != 0;
    hd.slice_type = job->slice_type;
    hd.nal_ref_idc = job->nal_ref_idc;
    if (job->idr) idr_count += 1;

    DeblockParams& d = job->deblock;
    d.ref_l0 = l0 ? static_cast<std::int32_t>(ref_pics[*l0]->ref_id) : -1;
    d.ref_l1 = l1 ? static_cast<std::int32_t>(ref_pics[*l1]->ref_id) : -1;
    d.offset_a = 0;
    d.offset_b = 0;
    d.chroma_qp_offset = 0;
    d.depth = depth;

    job->source = std::make_shared<Frame<T>>(std::move(entry.input.frame));
    auto f = std::make_shared<FrameEnc<T>>();
    f->header = job->header;
    f->params = settings;
    f->quant = quant;
    f->costs = costs;
    f->source = job->source;
    f->aq = std::move(qp_offsets);
    f->cabac_init = job->slice_type == SliceType::I ? cabac_init_i : cabac_init_pb;
    f->lambdas = lambdas;
    if (l0) f->ref_l0 = ref_pics[*l0];
    if (l1) f->ref_l1 = ref_pics[*l1];
    f->slice_type = job->slice_type;
    f->qp = static_cast<std::uint8_t>(job->pic_qp + depth.qp_bd_offset);
    f->nal_ref_idc = job->nal_ref_idc;
    f->nal_unit_type = job->idr ? 5 : 1;
    job->context = std::move(f);
    job->input = std::move(entry.input);

    if (job->slice_type != SliceType::B && max_ref_pics > 0) {
        // The picture is filed as a reference now; the pictures after it wait for its rows.
        auto ref = std::make_shared<RefPic<T>>();
        ref->frame = take_frame();
        ref->mbinfo = take_records();
        std::optional<HpelPlanes<T>> reuse;
        if (!hpel_pool.empty()) {
            reuse = std::move(hpel_pool.back().planes);
            job->spare_source = std::move(hpel_pool.back().source);
            hpel_pool.pop_back();
        }
        auto [planes, fits] = hpel_planes(ref->frame.luma, std::move(reuse));
        ref->hpel = std::move(planes);
        job->spare_fits = fits;
        ref_serial += 1;
        ref->poc = job->poc;
        ref->ref_id = ref_serial;
        if (ref_pics.size() >= max_ref_pics) {
            std::size_t oldest = 0;
            for (std::size_t r = 1; r < ref_pics.size(); ++r) {
                if (ref_pics[r]->ref_id < ref_pics[oldest]->ref_id) oldest = r;
            }
            auto dropped = std::move(ref_pics[oldest]);
            ref_pics.erase(ref_pics.begin() + static_cast<std::ptrdiff_t>(oldest));
            retire(std::move(dropped));
        }
        ref_pics.push_back(ref);
        job->ref = std::move(ref);
        next_frame_num = (next_frame_num + 1) % 256;
    } else {
        job->recon = take_frame();
        job->mb_info = take_records();
    }
    return job;
}

template <class T>
void Core<T>::start_tasks(Job<T>& job) {
    const std::size_t mb_w = settings->mb_width, mb_h = settings->mb_height;
    const auto bands = slice_bands(mb_h, slice_count);
    job.slices.resize(bands.size());
    const bool deblock_on = job.slice_type != SliceType::B || config.recon;
    const bool is_ref = job.ref != nullptr;

    // The tasks that made the rows of the references still in flight.
    std::vector<const Job<T>*> producers;
    for (const auto& r : {job.context->ref_l0, job.context->ref_l1}) {
        if (!r) continue;
        for (const auto& other : in_flight) {
            if (other->ref.get() == r.get()) producers.push_back(other.get());
        }
    }

    std::vector<TaskGraph::Id> code(bands.size());
    std::vector<TaskGraph::Id> deps;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto [start, end] = bands[b];
        // The last band whose reference rows this band may read.
        std::size_t reach = bands.size() - 1;
        std::ptrdiff_t limit = std::numeric_limits<std::ptrdiff_t>::max();
        if (flight_limit > 0) {
            for (std::size_t j = b; j < bands.size(); ++j) {
                if (16 * (bands[j].second - end) >= REF_REACH_ROWS) {
                    reach = j;
                    limit = static_cast<std::ptrdiff_t>(16 * bands[j].second);
                    break;
                }
            }
        }
        deps.clear();
        for (const Job<T>* p : producers) deps.insert(deps.end(), p->hpel_tasks.begin(), p->hpel_tasks.begin() + reach + 1);
        code[b] = graph->add(
            [this, &job, b, start, end, limit, deblock_on, is_ref, mb_w] {
                Frame<T>& recon = job.recon_frame();
                const std::size_t sy = recon.luma.stride, sc = recon.cb.stride;
                SliceWork<T> work;
                work.slice_index = static_cast<std::uint16_t>(b);
                work.row0 = start;
                work.row_end = end;
                work.recon_y = std::span<T>(recon.luma.data).subspan((64 + 16 * start) * sy, 16 * (end - start) * sy);
                work.recon_cb = std::span<T>(recon.cb.data).subspan((32 + 8 * start) * sc, 8 * (end - start) * sc);
                work.recon_cr = std::span<T>(recon.cr.data).subspan((32 + 8 * start) * sc, 8 * (end - start) * sc);
                work.stride_y = sy;
                work.stride_c = sc;
                work.mbinfo = std::span<MbInfo>(job.records()).subspan(start * mb_w, (end - start) * mb_w);
                work.ref_row_limit = limit;
                job.slices[b] = SliceEnc<T>(work, job.context).encode();
                if (deblock_on) {
                    deblock_band<T>(BandView<T>{work.recon_y, sy, 64}, BandView<T>{work.recon_cb, sc, 32},
                                    BandView<T>{work.recon_cr, sc, 32}, work.mbinfo, mb_w, end - start, job.deblock);
                }
                if (is_ref) {
                    recon.luma.extend_rows(16 * start, 16 * end);
                    recon.cb.extend_rows(8 * start, 8 * end);
                    recon.cr.extend_rows(8 * start, 8 * end);
                }
            },
            deps);
        job.tasks.push_back(code[b]);
    }
    if (!is_ref) return;
    // Half-sample rows of a band read two rows above it and three below, so they wait for the
    // bands on either side too.
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const std::size_t pad = job.ref->frame.luma.pad;
        const std::size_t r0 = b == 0 ? 0 : pad + 16 * bands[b].first;
        const std::size_t r1 = b + 1 == bands.size() ? job.ref->frame.luma.rows() : pad + 16 * bands[b].second;
        deps.assign({code[b]});
        if (b > 0) deps.push_back(code[b - 1]);
        if (b + 1 < bands.size()) deps.push_back(code[b + 1]);
        const Plane<T>* compare = job.spare_fits && job.spare_source ? &job.spare_source->luma : nullptr;
        const TaskGraph::Id id = graph->add(
            [this, &job, r0, r1, compare] { hpel_rows(job.ref->frame.luma, depth, job.ref->hpel, r0, r1, compare); },
            deps);
        job.hpel_tasks.push_back(id);
        job.tasks.push_back(id);
    }
}

template <class T>
void Core<T>::encode_batch(std::vector<BatchEntry<T>> batch, std::vector<Packet>& out) {
    if (!graph) graph = std::make_unique<TaskGraph>(*pool);
    // Every picture of the batch is planned before any is coded.
    std::vector<std::unique_ptr<Job<T>>> jobs;
    jobs.reserve(batch.size());
    for (BatchEntry<T>& entry : batch) jobs.push_back(plan(std::move(entry)));
    for (auto& job : jobs) {
        start_tasks(*job);
        in_flight.push_back(std::move(job));
    }
    settle(flight_limit, out);
}

template <class T>
void Core<T>::settle(std::size_t keep, std::vector<Packet>& out) {
    while (in_flight.size() > keep) {
        std::unique_ptr<Job<T>> job = std::move(in_flight.front());
        in_flight.pop_front();
        graph->wait(job->tasks);
        finish(*job, out);
    }
}

template <class T>
void Core<T>::finish(Job<T>& job, std::vector<Packet>& out) {
    std::vector<std::vector<std::uint8_t>> units;
    if (!config.length_prefixed && config.aud) {
        media::BitWriter w;
        w.write_bits(primary_pic_type(job.slice_type), 3);
        w.rbsp_trailing();
        units.push_back(nal::nal(0, 9, w.finish()));
    }
    if (job.idr && !config.length_prefixed) {
        units.push_back(sps_nal);
        units.push_back(pps_nal);
    }
    if (!settings_sent) {
        settings_sent = true;
        const auto* text = reinterpret_cast<const std::uint8_t*>(settings_sei_text.data());
        units.push_back(nal::nal(0, 6, nal::sei_user_data_rbsp({text, settings_sei_text.size()})));
    }
    if (job.idr && (config.mastering_display || config.content_light)) {
        units.push_back(nal::nal(0, 6, nal::sei_hdr_rbsp(config.mastering_display, config.content_light)));
    }
    std::size_t total = 0;
    for (const auto& u : units) total += u.size() + 4;
    for (const SliceOut& s : job.slices) total += s.nal_unit.size() + 4;
    std::vector<std::uint8_t> au;
    au.reserve(total);
    for (const auto& u : units) append_unit(au, u, config.length_prefixed);
    for (const SliceOut& s : job.slices) append_unit(au, s.nal_unit, config.length_prefixed);
    job.slices.clear();

    const std::uint64_t bits = 8 * std::uint64_t{au.size()};
    rc->update(job.slice_type, bits, job.rc_qp, job.complexity);
    if (collect_first_pass) {
        rc->stats.push_back(FrameStat{qp_to_qscale(job.rc_qp), bits, job.complexity,
                                      static_cast<std::uint8_t>(job.slice_type)});
    }

    if (config.recon) {
        ReconFrame rf;
        rf.pts = job.input.pts;
        const Frame<T>& r = job.recon_frame();
        r.luma.copy_out(config.width, config.height, rf.y);
        r.cb.copy_out(config.width / 2, config.height / 2, rf.u);
        r.cr.copy_out(config.width / 2, config.height / 2, rf.v);
        recon.push_back(std::move(rf));
    }

    // What the picture's tasks read or wrote goes back to the pools.
    job.context.reset();
    give_frame(std::move(*job.source));
    job.source.reset();
    if (job.spare_source) give_frame(std::move(*job.spare_source));
    if (!job.ref) {
        give_frame(std::move(job.recon));
        if (mb_info_pool.size() < MB_INFO_POOL_MAX) mb_info_pool.push_back(std::move(job.mb_info));
    }
    job.ref.reset();
    recycle_retired();

    std::int64_t dts = job.input.pts;
    if (!dts_queue.empty()) {
        auto smallest = std::min_element(dts_queue.begin(), dts_queue.end());
        dts = *smallest;
        dts_queue.erase(smallest);
    }
    coded_frames += 1;
    Packet p;
    p.data = std::move(au);
    p.pts = job.input.pts;
    p.dts = dts;
    p.keyframe = job.idr;
    p.picture_kind = job.idr ? 0 : job.slice_type == SliceType::I ? 1 : job.slice_type == SliceType::P ? 2 : 3;
    p.qp = static_cast<std::uint8_t>(job.pic_qp > 0 ? job.pic_qp : 0);
    out.push_back(std::move(p));
}

template <class T>
std::vector<Packet> Core<T>::release(std::vector<Packet> packets, bool flushing) {
    for (Packet& p : packets) held_packets.push_back(std::move(p));
    if (!dts_shift) {
        if (config.bframes == 0) {
            dts_shift = 0;
        } else if (first_pts.size() < 2) {
            if (!flushing) return {};
            dts_shift = 0;
        } else {
            dts_shift = std::max(first_pts[0], first_pts[1]) - std::min(first_pts[0], first_pts[1]);
        }
    }
    std::vector<Packet> out = std::exchange(held_packets, {});
    for (Packet& p : out) p.dts -= *dts_shift;
    return out;
}

template <class T>
void Core<T>::recycle_ref(std::shared_ptr<RefPic<T>> ref) {
    if (!ref || ref.use_count() != 1) return;
    RefPic<T>& r = *ref;
    if (hpel_pool.size() < HPEL_POOL_MAX) {
        hpel_pool.push_back(SpareHpel{std::move(r.hpel), std::move(r.frame)});
    } else {
        give_frame(std::move(r.frame));
    }
    if (mb_info_pool.size() < MB_INFO_POOL_MAX) mb_info_pool.push_back(std::move(r.mbinfo));
}

#define PLENK_BATCH_MEMBERS(T)                                                                \
    template Core<T>::~Core();                                                                 \
    template void Core<T>::encode_batch(std::vector<BatchEntry<T>>, std::vector<Packet>&);     \
    template void Core<T>::settle(std::size_t, std::vector<Packet>&);                          \
    template std::vector<MbInfo> Core<T>::take_records();                                      \
    template std::unique_ptr<Job<T>> Core<T>::plan(BatchEntry<T>);                             \
    template void Core<T>::start_tasks(Job<T>&);                                               \
    template void Core<T>::finish(Job<T>&, std::vector<Packet>&);                              \
    template void Core<T>::retire(std::shared_ptr<RefPic<T>>);                                 \
    template void Core<T>::recycle_retired();
PLENK_BATCH_MEMBERS(std::uint8_t)
PLENK_BATCH_MEMBERS(std::uint16_t)
#undef PLENK_BATCH_MEMBERS
template std::vector<Packet> Core<std::uint8_t>::release(std::vector<Packet>, bool);
template std::vector<Packet> Core<std::uint16_t>::release(std::vector<Packet>, bool);
template void Core<std::uint8_t>::recycle_ref(std::shared_ptr<RefPic<std::uint8_t>>);
template void Core<std::uint16_t>::recycle_ref(std::shared_ptr<RefPic<std::uint16_t>>);

}  // namespace plenk::video::encode
