// The output queue: accounting, the hold-back rule of decode, conversion and flushing.

#include "h264/decode/decoder_state.hpp"

#include <limits>

namespace plenk::video::h264::decode {

void emit(DecoderState& d, std::vector<DecoderOutput>& released) {
    for (auto& o : released) {
        ++d.frame_refs[o.frame->id];
        const std::uint64_t size = o.frame->byte_size();
        d.output_bytes = size > std::numeric_limits<std::uint64_t>::max() - d.output_bytes
                             ? std::numeric_limits<std::uint64_t>::max()
                             : d.output_bytes + size;
        d.output_queue.push_back(std::move(o));
    }
    released.clear();
}

std::optional<DecoderOutput> pop_out(DecoderState& d) {
    if (d.output_queue.empty()) return std::nullopt;
    DecoderOutput o = std::move(d.output_queue.front());
    d.output_queue.pop_front();
    if (const auto it = d.frame_refs.find(o.frame->id); it != d.frame_refs.end()) {
        if (it->second <= 1) d.frame_refs.erase(it);
        else --it->second;
    }
    const std::uint64_t size = o.frame->byte_size();
    d.output_bytes = d.output_bytes > size ? d.output_bytes - size : 0;
    return o;
}

Picture to_picture(DecoderState& d, const DecoderOutput& out) {
    const OutputMeta& m = *out.meta;
    const Crop crop = clamp_crop(*out.frame, {m.crop.x, m.crop.y, m.crop.width, m.crop.height});
    std::optional<CroppedPlanes> made;
    if (m.copy && m.copy->crop() == crop) made = m.copy->take();
    CroppedPlanes planes = made ? std::move(*made) : copy_cropped(*out.frame, crop, &d.spare_planes);
    Picture p;
    p.y = std::move(planes.y);
    p.u = std::move(planes.u);
    p.v = std::move(planes.v);
    p.width = static_cast<std::uint32_t>(crop.width);
    p.height = static_cast<std::uint32_t>(crop.height);
    p.chroma_width = p.width - p.width / 2;
    p.chroma_height = p.height - p.height / 2;
    p.y_stride = p.width;
    p.uv_stride = p.chroma_width;
    p.pts = m.pts;
    p.full_range = m.full_range ? 1 : 0;
    p.colour_primaries = m.colour_primaries;
    p.transfer_characteristics = m.transfer_characteristics;
    p.matrix_coefficients = m.matrix_coefficients;
    p.sar_width = m.sar_width;
    p.sar_height = m.sar_height;
    p.keyframe = m.keyframe;
    p.poc = out.poc;
    return p;
}

std::vector<Picture> collect_ready(DecoderState& d) {
    std::vector<Picture> out;
    const std::size_t hold_limit = 2 * std::size_t{d.max_in_flight};
    while (!d.output_queue.empty()) {
        const DecoderOutput& front = d.output_queue.front();
        const bool done = front.meta->copy ? front.meta->copy->finished() : front.frame->last_row_published();
        if (!done && d.output_queue.size() <= hold_limit) break;
        out.push_back(to_picture(d, *pop_out(d)));
    }
    return out;
}

std::vector<Picture> flush(DecoderState& d) {
    // An error of this last submission is kept for take_error; flush itself returns pictures.
    if (auto r = submit_pending(d); !r) d.shared->record_error(std::move(r).error());
    std::vector<DecoderOutput> released;
    while (d.dpb.bump(released)) {
    }
    d.dpb.prune();
    emit(d, released);
    std::vector<Picture> out;
    while (auto o = pop_out(d)) out.push_back(to_picture(d, *o));
    while (!d.in_flight.empty()) {
        const FrameRef f = std::move(d.in_flight.front());
        d.in_flight.pop_front();
        f->wait_all_rows();
    }
    // Every job has also recorded its error and returned its state.
    d.shared->wait_for_jobs();
    return out;
}

}  // namespace plenk::video::h264::decode
