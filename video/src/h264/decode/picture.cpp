// Picture start and submission, as far as the stream layer goes: sequence activation, the
// IDR reset, frame_num gap filling, picture order counts and storing into the buffer.

#include "h264/decode/decoder_state.hpp"

#include <algorithm>

namespace plenk::video::h264::decode {

namespace {

void emit(DecoderState& d, std::vector<DecoderOutput>& released) {
    for (auto& o : released) d.output_queue.push_back(std::move(o));
    released.clear();
}

FrameRef make_frame(DecoderState& d, const params::Sps& sps, std::int32_t poc, bool non_existing) {
    auto f = std::make_shared<Frame>();
    f->id = d.next_frame_id++;
    f->width_mbs = sps.pic_width_in_mbs;
    f->luma_width = 16 * sps.pic_width_in_mbs;
    f->luma_height = 16 * sps.frame_height_in_mbs();
    f->chroma_width = f->luma_width / 2;
    f->chroma_height = f->luma_height / 2;
    f->poc = poc;
    f->non_existing = non_existing;
    return f;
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

std::expected<void, Error> start_picture(DecoderState& d, const slice::SliceHeader& first,
                                         std::shared_ptr<const params::Sps> sps, std::int64_t pts) {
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
        const auto make = [&](std::uint32_t) {
            return GapFrame<FrameRef, MetaRef>{make_frame(d, *sps, 0, true), 0, gap_meta};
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
    pic.frame = make_frame(d, *sps, out_poc, false);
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

    d.poc_state.update(h, pic.poc);
    if (h.nal_ref_idc != 0) d.prev_ref_frame_num = h.has_mmco5() ? 0 : h.frame_num;

    const auto meta = std::make_shared<const OutputMeta>(output_meta(*pic.sps, pic.pts, pic.idr));
    std::vector<DecoderOutput> released;
    auto stored = d.dpb.store_picture(h, pic.frame, pic.frame->poc, pic.sps->max_frame_num(),
                                      pic.sps->max_num_ref_frames, meta, released);
    if (!stored) return stored;
    emit(d, released);
    return {};
}

}  // namespace plenk::video::h264::decode
