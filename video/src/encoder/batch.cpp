// Batch encoding: planning each picture (references, order count, QP, offsets, buffers,
// header), coding every (picture, band) pair on the pool with the band's deblocking fused in,
// then per picture the access unit, rate-control update, reference filing and packet; and the
// release of packets once the decoding-time shift is known.

#include "encoder/core.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>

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

template <class T>
struct Job {
    std::optional<std::size_t> l0, l1;
    Input<T> input;
    std::vector<std::int8_t> qp_offsets;
    std::vector<MbInfo> mb_info;
    std::vector<SliceOut> slices;
    Frame<T> recon;
    nal::SliceHeader header{};
    double rc_qp = 0;
    double complexity = 0;
    std::int32_t poc = 0;
    std::int32_t pic_qp = 0;
    bool idr = false;
    SliceType slice_type = SliceType::I;
    std::uint8_t qp_prime = 0;
    std::uint8_t nal_ref_idc = 0;
};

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

}  // namespace

template <class T>
void Core<T>::encode_batch(std::vector<BatchEntry<T>> batch, std::vector<Packet>& out) {
    const std::size_t mb_w = settings->mb_width, mb_h = settings->mb_height;
    std::vector<Job<T>> jobs;
    jobs.reserve(batch.size());

    // 1. Planning, every picture before any is coded.
    for (std::size_t pos = 0; pos < batch.size(); ++pos) {
        BatchEntry<T>& entry = batch[pos];
        Job<T> job;
        if (entry.idr) {
            for (auto& r : ref_pics) recycle_ref(std::move(r));
            ref_pics.clear();
            next_frame_num = 0;
        }
        job.poc = static_cast<std::int32_t>(static_cast<std::uint32_t>(2 * (entry.input.display_index - idr_index)));
        const auto most_recent = [&]() -> std::optional<std::size_t> {
            std::optional<std::size_t> best;
            for (std::size_t r = 0; r < ref_pics.size(); ++r) {
                if (!best || ref_pics[r]->ref_id > ref_pics[*best]->ref_id) best = r;
            }
            return best;
        };
        if (ref_pics.empty() || entry.type == SliceType::I) {
            job.slice_type = SliceType::I;
        } else if (entry.type == SliceType::P) {
            job.slice_type = SliceType::P;
            job.l0 = most_recent();
        } else {
            std::optional<std::size_t> before, after;
            for (std::size_t r = 0; r < ref_pics.size(); ++r) {
                const std::int32_t p = ref_pics[r]->poc;
                if (p < job.poc && (!before || p > ref_pics[*before]->poc)) before = r;
                if (p > job.poc && (!after || p < ref_pics[*after]->poc)) after = r;
            }
            if (before && after) {
                job.slice_type = SliceType::B;
                job.l0 = before;
                job.l1 = after;
            } else {
                job.slice_type = SliceType::P;
                job.l0 = most_recent();
            }
        }
        job.idr = entry.idr;
        job.nal_ref_idc = job.idr ? 3 : job.slice_type == SliceType::B ? 0 : 2;
        job.complexity = static_cast<double>(job.slice_type == SliceType::I ? entry.input.complexity.intra
                                                                              : entry.input.complexity.best);
        job.rc_qp = rc->frame_qp(job.slice_type, static_cast<std::size_t>(coded_frames + pos), job.complexity);
        job.pic_qp = picture_qp(job.rc_qp, depth.qp_bd_offset);
        job.qp_offsets = mb_qp_offsets(entry.input.offsets, job.rc_qp, job.pic_qp, depth.qp_bd_offset);
        job.recon = take_frame();
        if (!mb_info_pool.empty()) {
            job.mb_info = std::move(mb_info_pool.back());
            mb_info_pool.pop_back();
            std::fill(job.mb_info.begin(), job.mb_info.end(), MbInfo{});
        } else {
            job.mb_info.assign(mb_w * mb_h, MbInfo{});
        }
        nal::SliceHeader& hd = job.header;
        hd.reorder.reset();
        hd.first_mb = 0;
        hd.idr_pic_id = idr_count % 2;
        hd.frame_num = next_frame_num % 256;
        hd.frame_num_bits = 8;
        hd.poc_lsb = static_cast<std::uint32_t>(job.poc) & 0xFE;
        hd.poc_lsb_bits = 8;
        hd.qp = job.pic_qp;
        hd.pic_init_qp = 26;
        hd.deblock_idc = slice_count >= 2 ? 2 : 0;
        hd.alpha_offset_div2 = 0;
        hd.beta_offset_div2 = 0;
        hd.idr = job.idr;
        hd.cabac = settings->cabac != 0;
        hd.slice_type = job.slice_type;
        hd.nal_ref_idc = job.nal_ref_idc;
        job.qp_prime = static_cast<std::uint8_t>(job.pic_qp + depth.qp_bd_offset);
        job.input = std::move(entry.input);
        jobs.push_back(std::move(job));
    }

    // 2-4. Per-job contexts and the band tasks.
    const auto bands = slice_bands(mb_h, slice_count);
    std::vector<std::shared_ptr<Frame<T>>> sources;
    std::vector<std::shared_ptr<const FrameEnc<T>>> contexts;
    std::vector<DeblockParams> deblock;
    std::vector<bool> deblock_on;
    for (Job<T>& job : jobs) {
        auto source = std::make_shared<Frame<T>>(std::move(job.input.frame));
        auto f = std::make_shared<FrameEnc<T>>();
        f->header = job.header;
        f->params = settings;
        f->quant = quant;
        f->costs = costs;
        f->source = source;
        f->aq = job.qp_offsets;
        f->cabac_init = job.slice_type == SliceType::I ? cabac_init_i : cabac_init_pb;
        f->lambdas = lambdas;
        if (job.l0) f->ref_l0 = ref_pics[*job.l0];
        if (job.l1) f->ref_l1 = ref_pics[*job.l1];
        f->slice_type = job.slice_type;
        f->qp = job.qp_prime;
        f->nal_ref_idc = job.nal_ref_idc;
        f->nal_unit_type = job.idr ? 5 : 1;
        DeblockParams d;
        d.ref_l0 = job.l0 ? static_cast<std::int32_t>(ref_pics[*job.l0]->ref_id) : -1;
        d.ref_l1 = job.l1 ? static_cast<std::int32_t>(ref_pics[*job.l1]->ref_id) : -1;
        d.offset_a = 0;
        d.offset_b = 0;
        d.chroma_qp_offset = 0;
        d.depth = depth;
        sources.push_back(std::move(source));
        contexts.push_back(std::move(f));
        deblock.push_back(d);
        deblock_on.push_back(job.slice_type != SliceType::B || config.recon);
    }

    const std::size_t task_count = jobs.size() * bands.size();
    std::vector<SliceOut> results(task_count);
    const auto run_task = [&](std::size_t t) {
        const std::size_t j = t / bands.size(), b = t % bands.size();
        const auto [start, end] = bands[b];
        Job<T>& job = jobs[j];
        Frame<T>& recon = job.recon;
        const std::size_t sy = recon.luma.stride, sc = recon.cb.stride;
        SliceWork<T> work;
        work.job = j;
        work.slice_index = static_cast<std::uint16_t>(b);
        work.row0 = start;
        work.row_end = end;
        work.recon_y = std::span<T>(recon.luma.data).subspan((64 + 16 * start) * sy, 16 * (end - start) * sy);
        work.recon_cb = std::span<T>(recon.cb.data).subspan((32 + 8 * start) * sc, 8 * (end - start) * sc);
        work.recon_cr = std::span<T>(recon.cr.data).subspan((32 + 8 * start) * sc, 8 * (end - start) * sc);
        work.stride_y = sy;
        work.stride_c = sc;
        work.mbinfo = std::span<MbInfo>(job.mb_info).subspan(start * mb_w, (end - start) * mb_w);
        results[t] = SliceEnc<T>(work, contexts[j]).encode();
        if (deblock_on[j]) {
            deblock_band<T>(BandView<T>{work.recon_y, sy, 64}, BandView<T>{work.recon_cb, sc, 32},
                            BandView<T>{work.recon_cr, sc, 32}, work.mbinfo, mb_w, end - start, deblock[j]);
        }
    };
    if (task_count < 2) {
        for (std::size_t t = 0; t < task_count; ++t) run_task(t);
    } else {
        pool->parallel_for(task_count, run_task);
    }
    for (std::size_t t = 0; t < task_count; ++t) jobs[t / bands.size()].slices.push_back(std::move(results[t]));
    contexts.clear();
    for (std::size_t j = 0; j < jobs.size(); ++j) jobs[j].input.frame = std::move(*sources[j]);
    sources.clear();

    // 5-8. Per picture in batch order: access unit, rate control, references, packet.
    for (Job<T>& job : jobs) {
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
            job.recon.luma.copy_out(config.width, config.height, rf.y);
            job.recon.cb.copy_out(config.width / 2, config.height / 2, rf.u);
            job.recon.cr.copy_out(config.width / 2, config.height / 2, rf.v);
            recon.push_back(std::move(rf));
        }

        if (job.slice_type != SliceType::B && max_ref_pics > 0) {
            std::optional<HpelPlanes<T>> reuse;
            std::optional<Frame<T>> reuse_source;
            if (!hpel_pool.empty()) {
                reuse = std::move(hpel_pool.back().planes);
                reuse_source = std::move(hpel_pool.back().source);
                hpel_pool.pop_back();
            }
            Frame<T>& f = job.recon;
            pool->parallel_for(3, [&](std::size_t p) { (p == 0 ? f.luma : p == 1 ? f.cb : f.cr).extend_edges(); });
            HpelPlanes<T> hpel;
            pool->parallel_for(1, [&](std::size_t) {
                hpel = build_hpel(f.luma, depth, std::move(reuse), reuse_source ? &reuse_source->luma : nullptr);
            });
            if (reuse_source) give_frame(std::move(*reuse_source));
            ref_serial += 1;
            auto ref = std::make_shared<RefPic<T>>();
            ref->frame = std::move(job.recon);
            ref->hpel = std::move(hpel);
            ref->mbinfo = std::move(job.mb_info);
            ref->poc = job.poc;
            ref->ref_id = ref_serial;
            if (ref_pics.size() >= max_ref_pics) {
                std::size_t oldest = 0;
                for (std::size_t r = 1; r < ref_pics.size(); ++r) {
                    if (ref_pics[r]->ref_id < ref_pics[oldest]->ref_id) oldest = r;
                }
                auto dropped = std::move(ref_pics[oldest]);
                ref_pics.erase(ref_pics.begin() + static_cast<std::ptrdiff_t>(oldest));
                recycle_ref(std::move(dropped));
            }
            ref_pics.push_back(std::move(ref));
            next_frame_num = (next_frame_num + 1) % 256;
        } else {
            give_frame(std::move(job.recon));
            if (mb_info_pool.size() < MB_INFO_POOL_MAX) mb_info_pool.push_back(std::move(job.mb_info));
        }
        if (job.idr) idr_count += 1;

        std::int64_t dts = job.input.pts;
        if (!dts_queue.empty()) {
            auto smallest = std::min_element(dts_queue.begin(), dts_queue.end());
            dts = *smallest;
            dts_queue.erase(smallest);
        }
        coded_frames += 1;
        const std::int64_t pts = job.input.pts;
        give_frame(std::move(job.input.frame));
        Packet p;
        p.data = std::move(au);
        p.pts = pts;
        p.dts = dts;
        p.keyframe = job.idr;
        p.picture_kind = job.idr ? 0 : job.slice_type == SliceType::I ? 1 : job.slice_type == SliceType::P ? 2 : 3;
        p.qp = static_cast<std::uint8_t>(job.pic_qp > 0 ? job.pic_qp : 0);
        out.push_back(std::move(p));
    }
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

template void Core<std::uint8_t>::encode_batch(std::vector<BatchEntry<std::uint8_t>>, std::vector<Packet>&);
template void Core<std::uint16_t>::encode_batch(std::vector<BatchEntry<std::uint16_t>>, std::vector<Packet>&);
template std::vector<Packet> Core<std::uint8_t>::release(std::vector<Packet>, bool);
template std::vector<Packet> Core<std::uint16_t>::release(std::vector<Packet>, bool);
template void Core<std::uint8_t>::recycle_ref(std::shared_ptr<RefPic<std::uint8_t>>);
template void Core<std::uint16_t>::recycle_ref(std::shared_ptr<RefPic<std::uint16_t>>);

}  // namespace plenk::video::encode
