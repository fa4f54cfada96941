// Picture start and submission: the memory budget, sequence activation, the IDR reset,
// frame_num gap filling, picture order counts, the decoding job and storing into the buffer.

#include "h264/decode/decoder_state.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <set>

namespace plenk::video::h264::decode {

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > U64_MAX - a ? U64_MAX : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > U64_MAX / a ? U64_MAX : a * b; }

// Frame ids skip the two values the deblocking filter reserves for "no reference" and
// "index out of range".
std::uint32_t take_frame_id(DecoderState& d) {
    const std::uint32_t id = d.next_frame_id;
    d.next_frame_id = id + 1 >= 0xFFFFFFFEu ? 1 : id + 1;
    return id;
}

FrameRef make_frame(DecoderState& d, const params::Sps& sps, std::int32_t poc) {
    return std::make_shared<const Frame>(take_frame_id(d), poc, sps.pic_width_in_mbs, sps.frame_height_in_mbs(),
                                         d.frame_pool);
}

// A complete frame for a missing frame_num: a copy of `source` when it has the same size,
// else mid-grey.
FrameRef make_gap_frame(DecoderState& d, const params::Sps& sps, const FrameRef& source) {
    const std::uint32_t id = take_frame_id(d);
    const std::uint32_t mbw = sps.pic_width_in_mbs, mbh = sps.frame_height_in_mbs();
    Planes planes(mbw * 16, mbh * 16);
    if (source && source->mb_width == mbw && source->mb_height() == mbh) {
        CroppedPlanes c = copy_cropped(*source, {0, 0, source->width, source->height});
        planes.y = std::move(c.y);
        planes.u = std::move(c.u);
        planes.v = std::move(c.v);
    } else {
        std::fill(planes.y.begin(), planes.y.end(), std::uint8_t{128});
    }
    return Frame::from_planes(id, 0, planes);
}

// The reorder depth of a newly activated sequence.
unsigned reorder_limit(const params::Sps& sps) {
    const unsigned frames = sps.max_dpb_frames();
    unsigned r = frames;
    if (sps.vui && sps.vui->bitstream_restriction) {
        r = sps.vui->bitstream_restriction->max_num_reorder_frames;
    } else if (sps.constraint_set3_flag()) {
        switch (sps.profile_idc) {
            case 44: case 86: case 100: case 110: case 122: case 244: r = 0; break;
            default: break;
        }
    }
    return std::min(frames, r);
}

// The bytes the decoder would hold with one more picture of this sequence.
std::uint64_t memory_need(const DecoderState& d, const params::Sps& sps) {
    const std::uint64_t w = 16ull * sps.pic_width_in_mbs, h = 16ull * sps.frame_height_in_mbs();
    const std::uint64_t p = sat_add(sat_mul(w, h), sat_mul(2, sat_mul(w / 2, h / 2)));
    std::uint64_t dpb_bytes = 0;
    std::set<std::pair<std::uint32_t, std::uint64_t>> distinct;
    for (const auto& e : d.dpb.entries) {
        const std::uint64_t size = e.frame->byte_size();
        dpb_bytes = sat_add(dpb_bytes, size);
        distinct.insert({e.frame->id, size});
    }
    std::uint64_t shared_with_dpb = 0;
    for (const auto& [id, size] : distinct) {
        if (const auto it = d.frame_refs.find(id); it != d.frame_refs.end()) {
            shared_with_dpb = sat_add(shared_with_dpb, sat_mul(it->second, size));
        }
    }
    const std::uint64_t queued_only = d.output_bytes > shared_with_dpb ? d.output_bytes - shared_with_dpb : 0;
    const std::uint64_t dpb_need =
        std::max(sat_mul(p, std::max<std::uint64_t>(sps.max_dpb_frames(), d.dpb.entries.size())), dpb_bytes);
    const std::uint64_t frames = sat_add(sat_add(p, dpb_need), std::max(sat_mul(p, d.max_in_flight), queued_only));
    if (!d.pool) return frames;
    // With a pool every picture has an output copy from its submission until it is handed
    // out: the pictures in flight and those the buffer holds back for output (finished
    // pictures leave the output queue in the call that queues them).
    const std::uint64_t held = std::max<std::uint64_t>(sps.max_dpb_frames(), d.dpb.entries.size());
    return sat_add(frames, sat_mul(p, sat_add(d.max_in_flight, held)));
}

}  // namespace

OutputMeta output_meta(const params::Sps& sps, std::int64_t pts, bool keyframe) {
    OutputMeta m;
    m.crop = sps.crop_rect();
    m.pts = pts;
    m.keyframe = keyframe;
    if (sps.vui) {
        m.sar_width = sps.vui->sar_width;
        m.sar_height = sps.vui->sar_height;
        m.colour_primaries = sps.vui->colour_primaries;
        m.transfer_characteristics = sps.vui->transfer_characteristics;
        m.matrix_coefficients = sps.vui->matrix_coefficients;
        m.full_range = sps.vui->video_full_range_flag;
    }
    return m;
}

FrameRef newest_decoded_frame(const DecoderDpb& dpb) {
    const DecoderDpb::Entry* best = nullptr;
    for (const auto& e : dpb.entries) {
        if (!e.non_existing && (!best || e.frame->id >= best->frame->id)) best = &e;
    }
    return best ? best->frame : nullptr;
}

LevelScaleRef level_scale(DecoderState& d, const std::shared_ptr<const params::Pps>& pps) {
    for (const auto& [p, table] : d.level_scales) {
        if (p == pps) return table;
    }
    auto table = std::make_shared<const LevelScale>(std::span<const std::uint8_t, 480>(pps->scaling_matrices));
    std::erase_if(d.level_scales, [&](const auto& entry) {
        return std::none_of(d.pps_table.begin(), d.pps_table.end(), [&](const auto& slot) { return slot == entry.first; });
    });
    d.level_scales.emplace_back(pps, table);
    return table;
}

std::expected<void, Error> start_picture(DecoderState& d, const slice::SliceHeader& first,
                                         std::shared_ptr<const params::Sps> sps, std::int64_t pts) {
    const std::uint64_t need = memory_need(d, *sps);
    if (need > d.memory_budget) {
        return std::unexpected(error::invalid(
            fmt::format("{}x{} pictures with {} bytes in the decoder exceed the memory budget",
                        16 * sps->pic_width_in_mbs, 16 * sps->frame_height_in_mbs(), need)));
    }
    if (++d.pictures_this_call > DecoderState::MAX_PICTURES_PER_CALL) {
        return std::unexpected(error::invalid("too many pictures in one chunk"));
    }
    std::vector<DecoderOutput> released;
    if (d.active_sps) {
        const auto& a = *d.active_sps;
        if (a.pic_width_in_mbs != sps->pic_width_in_mbs || a.frame_height_in_mbs() != sps->frame_height_in_mbs() ||
            a.max_dpb_frames() != sps->max_dpb_frames()) {
            while (d.dpb.bump(released)) {
            }
            d.dpb.prune();
            emit(d, released);
            d.dpb.entries.clear();
        }
    }
    d.active_sps = sps;
    d.dpb.capacity = sps->max_dpb_frames();
    d.dpb.reorder_limit = reorder_limit(*sps);

    const std::uint32_t max_frame_num = sps->max_frame_num();
    if (first.idr) {
        d.dpb.idr(first.no_output_of_prior_pics_flag, released);
        emit(d, released);
        d.prev_ref_frame_num = 0;
    } else if (first.frame_num != d.prev_ref_frame_num &&
               first.frame_num != (d.prev_ref_frame_num + 1) % max_frame_num) {
        const std::uint32_t distance = (first.frame_num + max_frame_num - d.prev_ref_frame_num) % max_frame_num;
        if (distance > 17) {
            return std::unexpected(error::invalid("frame number gap exceeds the supported reference limit"));
        }
        const auto gap_meta = std::make_shared<const OutputMeta>(output_meta(*sps, pts, false));
        const FrameRef source = newest_decoded_frame(d.dpb);
        const auto make = [&](std::uint32_t) {
            return GapFrame<FrameRef, MetaRef>{make_gap_frame(d, *sps, source), 0, gap_meta};
        };
        const auto advance = [&](std::uint32_t v) { return d.poc_state.advance(v, max_frame_num); };
        d.dpb.fill_frame_num_gap(d.prev_ref_frame_num, first.frame_num, max_frame_num, sps->max_num_ref_frames, make,
                                 advance);
        d.prev_ref_frame_num = (first.frame_num + max_frame_num - 1) % max_frame_num;
    }

    const Poc poc = d.poc_state.compute(first, *sps);
    const std::int32_t out_poc = first.has_mmco5() ? 0 : poc.min();
    PendingPic pic;
    pic.header = first;
    pic.frame = make_frame(d, *sps, out_poc);
    pic.sps = std::move(sps);
    pic.poc = poc;
    pic.pts = pts;
    pic.idr = first.idr;
    d.pending = std::move(pic);
    return {};
}

std::expected<void, Error> submit_pending(DecoderState& d) {
    if (!d.pending) return {};
    PendingPic pic = std::move(*d.pending);
    d.pending.reset();
    const slice::SliceHeader& h = pic.header;

    JobInput job;
    job.frame = pic.frame;
    job.skip_deblock = h.nal_ref_idc == 0 && d.skip_nonref_deblock;
    job.refused = pic.refused;
    // Concealment source: RefPicList0[0] of the first slice when it has the frame's size,
    // else the newest decoded frame of the buffer (before this picture enters it).
    const auto same_size = [&](const FrameRef& f) {
        return f && f->mb_width == pic.frame->mb_width && f->mb_height() == pic.frame->mb_height();
    };
    if (!pic.slices.empty() && !pic.slices.front().ref_lists.list0.empty() &&
        same_size(pic.slices.front().ref_lists.list0.front().frame)) {
        job.conceal_source = pic.slices.front().ref_lists.list0.front().frame;
    } else if (FrameRef n = newest_decoded_frame(d.dpb); same_size(n)) {
        job.conceal_source = std::move(n);
    }
    job.slices = std::move(pic.slices);
    const bool slices_in_order = set_slice_ends(job.slices);
    OutputMeta meta = output_meta(*pic.sps, pic.pts, pic.idr);
    if (d.pool) {
        // The job copies the picture out as it finishes, on its worker, with buffers given
        // back by the caller.
        const Crop crop = clamp_crop(*pic.frame, {meta.crop.x, meta.crop.y, meta.crop.width, meta.crop.height});
        meta.copy = std::make_shared<OutputCopy>(crop, output_buffers(crop, &d.spare_planes));
        job.output = meta.copy;
    }

    d.shared->job_submitted();
    if (!d.pool) {
        const std::uint64_t start = wait_clock_ns();
        run_job(std::move(job), *d.shared);
        d.shared->job_finished();
        WaitTimes::add(d.caller_times.job_ns, wait_clock_ns() - start);
    } else {
        const auto drop_finished = [&d] {
            std::erase_if(d.in_flight, [](const FrameRef& f) { return f->last_row_published(); });
        };
        drop_finished();
        if (d.in_flight.size() >= d.max_in_flight) {
            // Whichever picture finishes first makes room, not only the oldest: a later one
            // that finishes while the oldest still waits on its references frees a worker.
            d.shared->wait_for_jobs_below(d.max_in_flight, d.caller_times);
            drop_finished();
        }
        d.in_flight.push_back(pic.frame);
        submit_job(*d.pool, d.shared, std::move(job), d.pool->size(), slices_in_order);
    }

    d.poc_state.update(h, pic.poc);
    if (h.nal_ref_idc != 0) d.prev_ref_frame_num = h.has_mmco5() ? 0 : h.frame_num;

    std::vector<DecoderOutput> released;
    auto stored = d.dpb.store_picture(h, pic.frame, pic.frame->poc, pic.sps->max_frame_num(),
                                      pic.sps->max_num_ref_frames,
                                      std::make_shared<const OutputMeta>(std::move(meta)), released);
    if (!stored) return stored;
    emit(d, released);
    return {};
}

}  // namespace plenk::video::h264::decode
