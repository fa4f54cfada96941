#pragma once
// The state of one encoder over its sample type (8-bit, or 16-bit words for 9 and 10 bits):
// settings and shared tables, frame admission with the group-of-pictures structure, batch
// encoding into access units, reference pictures and the bounded buffer pools.

#include "encoder/cabac.hpp"
#include "encoder/data_pool.hpp"
#include "encoder/deblock.hpp"
#include "encoder/lookahead.hpp"
#include "encoder/nal.hpp"
#include "encoder/picture.hpp"
#include "encoder/ratecontrol.hpp"
#include "encoder/slice.hpp"
#include "encoder/task_graph.hpp"
#include "encoder/transform.hpp"

#include "plenk_video/h264/encoder.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plenk::video::encode {

// One admitted picture.
template <class T>
struct Input {
    Frame<T> frame;               // coded size
    std::vector<float> offsets;   // adaptive-quantisation offsets per macroblock; empty when off
    std::int64_t pts = 0;
    std::uint64_t display_index = 0;
    Complexity complexity{};
};

template <class T>
struct BatchEntry {
    Input<T> input;
    SliceType type = SliceType::P;
    bool idr = false;
};

// One picture from planning until its packet is made: its settings, its reconstruction (a
// reference picture from the start when it is one), the tasks coding it and their results.
template <class T>
struct Job {
    Input<T> input;
    std::shared_ptr<Frame<T>> source;            // the input frame while the tasks read it
    std::shared_ptr<const FrameEnc<T>> context;  // until the picture is finished
    std::shared_ptr<RefPic<T>> ref;              // set when the picture is a reference
    Frame<T> recon;                              // otherwise the reconstruction is here
    std::vector<MbInfo> mb_info;                 // and its records
    std::optional<Frame<T>> spare_source;        // the picture a reused half-sample set was made from
    bool spare_fits = false;
    std::vector<SliceOut> slices;                // one per band, written by its task
    std::vector<TaskGraph::Id> tasks;            // every task of the picture
    std::vector<TaskGraph::Id> hpel_tasks;       // per band: its half-sample rows are ready
    DeblockParams deblock{};
    nal::SliceHeader header{};
    double rc_qp = 0;
    double complexity = 0;
    std::int32_t poc = 0;
    std::int32_t pic_qp = 0;
    bool idr = false;
    SliceType slice_type = SliceType::I;
    std::uint8_t nal_ref_idc = 0;

    Frame<T>& recon_frame() { return ref ? ref->frame : recon; }
    std::vector<MbInfo>& records() { return ref ? ref->mbinfo : mb_info; }
};

// Bands of `rows` macroblock rows in `slices` slices: (first row, end row) pairs, none empty.
std::vector<std::pair<std::size_t, std::size_t>> slice_bands(std::size_t rows, std::size_t slices);

// The settings text sent in the first access unit.
std::string settings_text(const EncoderConfig& config, std::uint8_t level_idc, std::size_t refs,
                          std::size_t slices, const SampleDepth& depth);

// Picture QP from the rate controller's value: rounded half away from zero, clamped to
// -qp_bd_offset .. 51 (NaN gives 0).
std::int32_t picture_qp(double rc_qp, std::int32_t qp_bd_offset);
// Per-macroblock offsets relative to the picture QP.
std::vector<std::int8_t> mb_qp_offsets(std::span<const float> offsets, double rc_qp, std::int32_t pic_qp,
                                       std::int32_t qp_bd_offset);

template <class T>
class Core {
public:
    // Built by the encoder creation after every settings check.
    Core() = default;
    // Waits for the tasks still running.
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Admission of one picture of sample type S (8-bit, or 16-bit for the deep input).
    template <class S>
    std::expected<std::vector<Packet>, Error> try_encode(std::span<const S> y, std::span<const S> u,
                                                         std::span<const S> v, std::size_t y_stride,
                                                         std::size_t uv_stride, std::int64_t pts);
    void flush_minigop(std::vector<Packet>& out);
    // Plans the pictures of a batch (pictures that do not predict from each other), starts
    // their tasks and finishes the pictures beyond the ones allowed in flight.
    void encode_batch(std::vector<BatchEntry<T>> batch, std::vector<Packet>& out);
    // Finishes pictures in coding order until at most `keep` are in flight.
    void settle(std::size_t keep, std::vector<Packet>& out);
    std::vector<Packet> release(std::vector<Packet> packets, bool flushing);
    void recycle_ref(std::shared_ptr<RefPic<T>> ref);
    std::vector<Packet> flush();

    EncoderConfig config;
    std::shared_ptr<const CodingParams> settings;
    SampleDepth depth{};
    std::size_t max_ref_pics = 0;
    std::size_t slice_count = 1;
    bool collect_first_pass = false;
    nal::Sps sps{};
    std::vector<std::uint8_t> sps_nal, pps_nal;
    std::shared_ptr<const CabacInitTable> cabac_init_i, cabac_init_pb;
    std::shared_ptr<const QuantTables> quant;
    std::shared_ptr<const CostTable> costs;
    std::shared_ptr<const Lambdas> lambdas;
    std::unique_ptr<DataPool> pool;
    std::optional<RateControl> rc;
    std::string settings_sei_text;

    std::deque<Input<T>> minigop;
    std::optional<LowRes> prev_lowres;
    std::uint64_t admitted = 0;
    std::uint64_t idr_index = 0;
    std::optional<std::int64_t> last_pts;
    std::optional<std::int64_t> pts_step;
    std::deque<std::int64_t> dts_queue;
    std::vector<std::int64_t> first_pts;
    std::vector<Packet> held_packets;
    std::optional<std::int64_t> dts_shift;
    std::vector<std::shared_ptr<RefPic<T>>> ref_pics;
    std::vector<std::shared_ptr<RefPic<T>>> retired_refs;  // dropped, recycled once no picture reads them
    std::unique_ptr<TaskGraph> graph;
    std::deque<std::unique_ptr<Job<T>>> in_flight;  // planned and not yet finished, in coding order
    std::size_t flight_limit = 0;                   // pictures allowed in flight after each call
    std::uint32_t next_frame_num = 0, idr_count = 0, ref_serial = 0;
    std::uint64_t coded_frames = 0, planned_frames = 0;
    bool settings_sent = false;
    std::vector<Frame<T>> frame_pool;
    // Half-sample planes of dropped references, each with the picture it was made from.
    struct SpareHpel {
        HpelPlanes<T> planes;
        Frame<T> source;
    };
    std::vector<SpareHpel> hpel_pool;
    std::vector<std::vector<MbInfo>> mb_info_pool;
    std::vector<ReconFrame> recon;

    static constexpr std::size_t FRAME_POOL_MAX = 8, HPEL_POOL_MAX = 4, MB_INFO_POOL_MAX = 8;

private:
    Frame<T> take_frame();
    void give_frame(Frame<T> frame);
    std::vector<MbInfo> take_records();
    std::unique_ptr<Job<T>> plan(BatchEntry<T> entry);
    void start_tasks(Job<T>& job);
    void finish(Job<T>& job, std::vector<Packet>& out);
    void retire(std::shared_ptr<RefPic<T>> ref);
    void recycle_retired();
};

}  // namespace plenk::video::encode
