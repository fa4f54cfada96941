#pragma once
// The working state of one picture job: planes, macroblock and slice records, and the row
// pipeline decode -> deblock -> publish. The slice decoders fill it macroblock by macroblock.

#include "h264/decode/frame.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace plenk::video::h264::decode {

struct PicState {
    // The frame's own planes, written in place up to each row's publication.
    PlaneViews planes;
    std::vector<MbState> mbs;
    std::vector<SliceInfo> slices;
    // Macroblocks decoded per row; the slices of a picture may be decoded on several threads
    // at once, so these and mbs_decoded change only through atomic operations.
    std::vector<std::uint16_t> row_counts;
    FrameRef frame;
    std::uint32_t mb_width = 0, mb_height = 0;
    std::uint32_t mbs_decoded = 0;
    std::uint32_t macroblocks_decoded() const {
        return std::atomic_ref(const_cast<std::uint32_t&>(mbs_decoded)).load(std::memory_order_relaxed);
    }
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::int32_t poc = 0;
    bool skip_deblock = false;
    // Given each row as it is published, when set: only for a picture of one run, whose rows
    // are published in order by one thread at a time.
    OutputCopy* output = nullptr;

    // A fresh state for `frame`: its planes set to luma 0, chroma 128, every macroblock not
    // decoded.
    explicit PicState(FrameRef frame);
    // Reuse for a frame of the same size in macroblocks; the frame's samples are left as its
    // storage holds them (every one is written before its row is published).
    void reset(FrameRef frame);

    // Splits the row pipeline into runs starting at `starts` (increasing, each above 0): rows
    // whose filtering leaves the row above as it is, so that each run is deblocked and
    // published on its own, whichever thread completes its rows. Before any row is counted.
    void split_rows(std::span<const std::uint32_t> starts);
    // Whether row `mb_y` starts a run: its filtering does not reach into the row above.
    bool starts_run(std::uint32_t mb_y) const { return mb_y < run_of_row_.size() && runs_[run_of_row_[mb_y]].start == mb_y; }
    bool one_run() const { return runs_.size() == 1; }

    // Called when a macroblock completed row `row`: takes up every complete row of its run and
    // advances it, unless another thread is advancing that run already (that one takes the
    // row up before it stops). Fails with "decoding cancelled" when the cancel flag is set.
    std::expected<void, Error> rows_done(std::uint32_t row);
    // Rows from the top fully decoded, deblocked and published (for tests and checks; exact
    // only while no slice is being decoded).
    std::uint32_t rows_complete() const;
    std::uint32_t rows_deblocked() const;
    std::uint32_t rows_published() const;
    // Deblocks and publishes every row that may be finished; with `final`, every row. Only
    // while no slice of the picture is being decoded.
    void flush_rows(bool final);

    // Counts macroblock `mb_addr` as decoded and runs rows_done when it completes its row.
    std::expected<void, Error> mb_done(std::uint32_t mb_addr) { return mbs_done(mb_addr / mb_width, 1); }
    // Counts `count` more macroblocks of row `row` as decoded and runs rows_done when they
    // complete the row, which may then be filtered at once: whatever the decoding of the row
    // below needs of the unfiltered samples its slice decoder has kept (SliceDecoder::line_above).
    // Slices of one picture may call it from several threads at once; the slice decoders call
    // it once per row.
    std::expected<void, Error> mbs_done(std::uint32_t row, std::uint32_t count);

private:
    // A run of rows deblocked in order: rows start .. end - 1; complete and deblocked count
    // from start (rows start .. complete - 1 fully decoded).
    struct RowRun {
        std::uint32_t start = 0, end = 0, complete = 0, deblocked = 0;
        bool advancing = false;  // a thread is in advance() for rows_done
    };
    // Deblocks the rows of `run` up to `deblock_target` and publishes what that finishes (the
    // picture's last row only with `final`); the calling thread is the only one advancing it.
    void advance(RowRun& run, std::uint32_t deblock_target, bool final);
    void take_up_complete_rows(RowRun& run) const;
    void reset_runs();
    // Publishes row `row` and hands it to the output copy.
    void publish(std::uint32_t row);

    std::vector<RowRun> runs_;
    std::vector<std::uint32_t> run_of_row_;
    struct Pipeline {
        std::mutex mutex;  // guards the runs' advancing flags
    };
    std::unique_ptr<Pipeline> pipeline_ = std::make_unique<Pipeline>();

public:
    // The ref_id mapping of published rows: the frame id of a used reference index.
    static std::int32_t slice_ref_id(const void* pic_state, const MbState& mb, unsigned list, int ref_idx);
};

}  // namespace plenk::video::h264::decode
