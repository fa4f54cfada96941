#pragma once
// Picture jobs: one per picture, decoding its slices into a pooled PicState, concealing what
// no slice decoded, and publishing every row of the frame whatever happens.

#include "h264/decode/dpb.hpp"
#include "h264/decode/frame.hpp"
#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"
#include "h264/decode/slicedec.hpp"
#include "h264/decode/transform.hpp"
#include "h264/decode/wait_times.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plenk::video::h264::decode {

// One slice to decode.
struct SliceJob {
    slice::SliceHeader header;
    std::vector<std::uint8_t> rbsp;
    RefLists<FrameRef> ref_lists;
    std::shared_ptr<const params::Pps> pps;
    std::shared_ptr<const params::Sps> sps;
    LevelScaleRef level_scale;
    // The first macroblock past the slice: the next slice's first one when the picture's
    // slices come in order of their first macroblocks. Decoding it fails as an overlap.
    std::uint32_t mb_end = 0xFFFFFFFF;
};

// Decodes the data of one slice into the picture state; slice_index is the slice's SliceInfo.
using SliceDataDecoder = std::expected<void, Error> (*)(PicState& pic, const SliceJob& slice,
                                                         std::uint32_t slice_index);

// The macroblock layer's decoder of one slice's data (CAVLC or CABAC by the PPS).
std::expected<void, Error> decode_slice_data(PicState& pic, const SliceJob& slice, std::uint32_t slice_index);
// The same, keeping the syntax records of the slice's macroblocks in `every_mb` (one per
// macroblock of the picture, by address) for the caller to inspect.
std::expected<void, Error> decode_slice_data_keeping(PicState& pic, const SliceJob& slice, std::uint32_t slice_index,
                                                     std::span<MbSyntax> every_mb);

struct DecodeStats {
    std::uint64_t pictures = 0;            // jobs finished
    std::uint64_t pictures_with_errors = 0;
    std::uint64_t macroblocks_concealed = 0;  // filled from a source frame or grey
    std::uint64_t internal_faults = 0;
};

// What the decoder shares with its jobs; each member group has its own lock, and no two are
// held together.
struct Shared {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // The macroblock layer's slice data decoder (tests put stand-ins here).
    SliceDataDecoder slice_data = decode_slice_data;

    std::mutex pic_states_mutex;
    std::vector<std::unique_ptr<PicState>> pic_states;  // at most max_idle_states idle states
    // One per worker, so that no job of a full pool builds (and faults in) a fresh state.
    std::size_t max_idle_states = 4;

    std::mutex error_mutex;
    std::optional<Error> first_error;

    std::mutex stats_mutex;
    DecodeStats stats;

    std::mutex jobs_mutex;
    std::condition_variable jobs_done;
    std::uint64_t jobs_unfinished = 0;

    // Stores `e` when the slot is empty.
    void record_error(Error e);
    std::optional<Error> take_error();
    DecodeStats stats_snapshot();
    void job_submitted();
    void job_finished();
    // Blocks until every submitted job has finished, error recorded and state returned.
    void wait_for_jobs();
    // Blocks until fewer than `limit` submitted jobs are unfinished; the time blocked counts
    // as a row wait of `times`.
    void wait_for_jobs_below(std::uint64_t limit, WaitTimes& times);
};

struct JobInput {
    FrameRef frame;
    std::vector<SliceJob> slices;
    bool skip_deblock = false;
    // Where macroblocks that no slice decoded take their samples from (same size), or null
    // for mid-grey; chosen at submission.
    FrameRef conceal_source;
    // The picture already reported a refusal of one of its slices to the caller.
    bool refused = false;
    // Made once every row is published, when set.
    std::shared_ptr<OutputCopy> output;
};

// Decodes one picture; never fails (errors go to shared.first_error). Every row of the frame
// is published, and its output copy made, when it returns.
void run_job(JobInput job, Shared& shared);

// Sets each slice's mb_end to the next slice's first macroblock when the slices come in
// increasing order of their first macroblocks, and says whether they do.
bool set_slice_ends(std::vector<SliceJob>& slices);

// The rows whose filtering leaves the row above as it is (PicState::split_rows): a slice
// starts the row, and no slice with macroblocks in the row filters across the edges between
// slices. None unless each slice ends where the next begins (set_slice_ends).
std::vector<std::uint32_t> independent_rows(const std::vector<SliceJob>& slices, std::uint32_t mb_width,
                                            std::uint32_t mb_height);

class WorkerPool;

// Queues the picture on `pool` as run_job does, calling shared->job_finished() after it. A
// picture of several slices in order (set_slice_ends) is split into up to `tasks` runs of
// consecutive slices that any worker may decode at the same time as the others: slices share
// no samples or records but through the row pipeline, which the last run to end finishes.
void submit_job(WorkerPool& pool, const std::shared_ptr<Shared>& shared, JobInput job, std::size_t tasks,
                bool slices_in_order);

// The SliceInfo of a slice: the frame ids of its reference lists and its filter settings.
SliceInfo slice_info(const SliceJob& slice);

}  // namespace plenk::video::h264::decode
