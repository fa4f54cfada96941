#pragma once
// The decoder's state and the records its stream layer passes around.

#include "h264/decode/dpb.hpp"
#include "h264/decode/frame.hpp"
#include "h264/decode/job.hpp"
#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"
#include "h264/decode/transform.hpp"
#include "h264/decode/wait_times.hpp"
#include "h264/decode/worker_pool.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plenk::video::h264::decode {

// What output needs of a picture besides its samples.
struct OutputMeta {
    params::CropRect crop;
    std::int64_t pts = 0;
    std::uint16_t sar_width = 0, sar_height = 0;
    std::uint8_t colour_primaries = 2, transfer_characteristics = 2, matrix_coefficients = 2;
    bool keyframe = false;
    bool full_range = false;
    // The output copy the decoding job makes (with a worker pool), else null.
    std::shared_ptr<OutputCopy> copy;
};
using MetaRef = std::shared_ptr<const OutputMeta>;

OutputMeta output_meta(const params::Sps& sps, std::int64_t pts, bool keyframe);

using DecoderDpb = Dpb<FrameRef, MetaRef>;
using DecoderOutput = Output<FrameRef, MetaRef>;

struct PendingPic {
    slice::SliceHeader header;
    std::vector<SliceJob> slices;
    FrameRef frame;
    std::shared_ptr<const params::Sps> sps;
    Poc poc;
    std::int64_t pts = 0;
    bool idr = false;
    bool refused = false;  // a slice of this picture was refused at dispatch
};

struct DecoderState {
    static constexpr std::uint64_t MAX_LUMA_SAMPLES = 33'554'432;
    static constexpr std::uint64_t MAX_PICTURES_PER_CALL = 64;
    static constexpr std::uint64_t MEMORY_BUDGET = 4'294'967'296;

    DecoderState() = default;
    // Sets the cancel flag and ends the worker pool once the queued jobs have run (cancelled
    // jobs skip their slices and publish their rows at once).
    ~DecoderState();
    DecoderState(const DecoderState&) = delete;
    DecoderState& operator=(const DecoderState&) = delete;

    std::optional<std::uint32_t> nal_length_size;  // absent: Annex B input
    params::SpsTable sps_table{};
    std::array<std::shared_ptr<const params::Pps>, 256> pps_table{};
    // The pair the last slice header resolved.
    slice::ParamSets active_pair;
    DecoderDpb dpb;
    PocState poc_state;
    // Dequantisation tables by parameter-set object.
    std::vector<std::pair<std::shared_ptr<const params::Pps>, LevelScaleRef>> level_scales;

    std::optional<PendingPic> pending;
    std::uint64_t pictures_this_call = 0;
    std::shared_ptr<const params::Sps> active_sps;
    std::uint32_t prev_ref_frame_num = 0;
    std::uint32_t next_frame_id = 1;
    unsigned threads = 1;
    unsigned max_in_flight = 3;
    std::uint64_t memory_budget = MEMORY_BUDGET;
    std::uint64_t max_luma_samples = MAX_LUMA_SAMPLES;
    bool skip_nonref_deblock = false;

    // Pictures released by the buffer, in output order, with their accounting.
    std::deque<DecoderOutput> output_queue;
    std::unordered_map<std::uint32_t, std::uint64_t> frame_refs;
    std::uint64_t output_bytes = 0;
    // Output buffers given back by the caller (Decoder::recycle), at most max_spare_planes:
    // with a pool, the three planes of every picture that may be in flight, so that pictures
    // handed out several at a time serve as many later ones.
    static constexpr std::size_t MIN_SPARE_PLANES = 12;
    std::size_t max_spare_planes = MIN_SPARE_PLANES;
    SparePlanes spare_planes;

    // Storage of dropped frames for the next pictures: as many sets as pictures may be in
    // flight, so a steady stream allocates none.
    std::shared_ptr<FramePool> frame_pool = std::make_shared<FramePool>(4);
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // The calling thread's times inside decode and flush (the workers keep their own).
    WaitTimes caller_times;
    std::deque<FrameRef> in_flight;  // submitted frames that may still be decoding (pool only)
    std::unique_ptr<WorkerPool> pool;
};

// Picture start and submission.
std::expected<void, Error> start_picture(DecoderState& d, const slice::SliceHeader& first,
                                         std::shared_ptr<const params::Sps> sps, std::int64_t pts);
std::expected<void, Error> submit_pending(DecoderState& d);
// The cached dequantisation tables of a parameter-set object.
LevelScaleRef level_scale(DecoderState& d, const std::shared_ptr<const params::Pps>& pps);
// The newest decoded (not gap) frame of the buffer, the source of gap frames and of
// concealment; null when there is none.
FrameRef newest_decoded_frame(const DecoderDpb& dpb);

// The output queue.
void emit(DecoderState& d, std::vector<DecoderOutput>& released);
std::optional<DecoderOutput> pop_out(DecoderState& d);
// The output copy of `out`, into buffers the caller gave back when there are any.
Picture to_picture(DecoderState& d, const DecoderOutput& out);
// Pictures that decode may hand out now: finished ones at the front, unfinished ones only
// when the queue is longer than twice the in-flight limit.
std::vector<Picture> collect_ready(DecoderState& d);
std::vector<Picture> flush(DecoderState& d);

}  // namespace plenk::video::h264::decode
