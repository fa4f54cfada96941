#pragma once
// The decoder's state and the records its stream layer passes around.

#include "h264/decode/dpb.hpp"
#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plenk::video::h264::decode {

// A picture the decoder is building: its identity, size and output order count. The sample
// rows are the macroblock layer's and are attached there.
struct Frame {
    std::uint32_t id = 0;
    std::uint32_t width_mbs = 0;
    std::uint32_t luma_width = 0, luma_height = 0;
    std::uint32_t chroma_width = 0, chroma_height = 0;
    std::int32_t poc = 0;
    bool non_existing = false;  // a placeholder made for a gap in frame_num
};
using FrameRef = std::shared_ptr<const Frame>;

// What output needs of a picture besides its samples.
struct OutputMeta {
    params::CropRect crop;
    std::int64_t pts = 0;
    std::uint16_t sar_width = 0, sar_height = 0;
    std::uint8_t colour_primaries = 2, transfer_characteristics = 2, matrix_coefficients = 2;
    bool keyframe = false;
    bool full_range = false;
};
using MetaRef = std::shared_ptr<const OutputMeta>;

OutputMeta output_meta(const params::Sps& sps, std::int64_t pts, bool keyframe);

using DecoderDpb = Dpb<FrameRef, MetaRef>;
using DecoderOutput = Output<FrameRef, MetaRef>;

struct SliceJob {
    slice::SliceHeader header;
    std::vector<std::uint8_t> rbsp;
    RefLists<FrameRef> ref_lists;
    std::shared_ptr<const params::Pps> pps;
    std::shared_ptr<const params::Sps> sps;
};

struct PendingPic {
    slice::SliceHeader header;
    std::vector<SliceJob> slices;
    FrameRef frame;
    std::shared_ptr<const params::Sps> sps;
    Poc poc;
    std::int64_t pts = 0;
    bool idr = false;
};

struct DecoderState {
    static constexpr std::uint64_t MAX_LUMA_SAMPLES = 33'554'432;
    static constexpr std::uint64_t MAX_PICTURES_PER_CALL = 64;

    std::optional<std::uint32_t> nal_length_size;  // absent: Annex B input
    params::SpsTable sps_table{};
    std::array<std::shared_ptr<const params::Pps>, 256> pps_table{};
    // The pair the last slice header resolved.
    slice::ParamSets active_pair;
    DecoderDpb dpb;
    PocState poc_state;

    std::optional<PendingPic> pending;
    std::uint64_t pictures_this_call = 0;
    std::shared_ptr<const params::Sps> active_sps;
    std::uint32_t prev_ref_frame_num = 0;
    std::uint32_t next_frame_id = 1;
    unsigned threads = 1;
    unsigned max_in_flight = 3;
    std::uint64_t max_luma_samples = MAX_LUMA_SAMPLES;

    // Pictures released by the buffer, in output order, waiting to be handed out.
    std::vector<DecoderOutput> output_queue;
};

// Picture start and submission: the steps of the stream layer. start_picture makes the new
// pending picture; submit_pending stores the pending picture, if any, in the buffer.
std::expected<void, Error> start_picture(DecoderState& d, const slice::SliceHeader& first,
                                         std::shared_ptr<const params::Sps> sps, std::int64_t pts);
std::expected<void, Error> submit_pending(DecoderState& d);

}  // namespace plenk::video::h264::decode
