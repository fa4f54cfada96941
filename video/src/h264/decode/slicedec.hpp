#pragma once
// The working state of one picture job: planes, macroblock and slice records, and the row
// pipeline decode -> deblock -> publish. The slice decoders fill it macroblock by macroblock.

#include "h264/decode/frame.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace plenk::video::h264::decode {

struct PicState {
    // The frame's own planes, written in place up to each row's publication.
    PlaneViews planes;
    std::vector<MbState> mbs;
    std::vector<SliceInfo> slices;
    std::vector<std::uint16_t> row_counts;  // macroblocks decoded per row
    // The bottom lines of row rows_deblocked - 1 as they were before its deblocking (luma,
    // Cb, Cr): intra prediction of the row below reads them, so a row is filtered as soon as it
    // is complete and published one row sooner.
    std::vector<std::uint8_t> above_y, above_u, above_v;
    FrameRef frame;
    std::uint32_t mb_width = 0, mb_height = 0;
    std::uint32_t mbs_decoded = 0;
    std::uint32_t rows_complete = 0;   // rows 0 .. rows_complete - 1 fully decoded
    std::uint32_t rows_deblocked = 0;
    std::uint32_t rows_published = 0;
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::int32_t poc = 0;
    bool skip_deblock = false;

    // A fresh state for `frame`: its planes set to luma 0, chroma 128, every macroblock not
    // decoded.
    explicit PicState(FrameRef frame);
    // Reuse for a frame of the same size in macroblocks; the frame's samples are left as its
    // storage holds them (every one is written before its row is published).
    void reset(FrameRef frame);

    // Called after a macroblock completed row rows_complete: takes up every complete row and
    // advances the pipeline. Fails with "decoding cancelled" when the cancel flag is set.
    std::expected<void, Error> rows_done();
    // Deblocks and publishes every row that may be finished; with `final`, every row.
    void flush_rows(bool final);

    // Counts macroblock `mb_addr` as decoded and runs rows_done when it completes the row the
    // pipeline waits for. The slice decoders call it after every macroblock.
    std::expected<void, Error> mb_done(std::uint32_t mb_addr);

    // The unfiltered line above macroblock row `mb_y` of luma (plane 0), Cb (1) or Cr (2) when
    // the row above is deblocked already, else null (the plane's line is still unfiltered).
    const std::uint8_t* intra_above(unsigned plane, std::uint32_t mb_y) const {
        if (skip_deblock || mb_y == 0 || rows_deblocked != mb_y) return nullptr;
        return (plane == 0 ? above_y : plane == 1 ? above_u : above_v).data();
    }

    // The ref_id mapping of published rows: the frame id of a used reference index.
    static std::int32_t slice_ref_id(const void* pic_state, const MbState& mb, unsigned list, int ref_idx);
};

}  // namespace plenk::video::h264::decode
