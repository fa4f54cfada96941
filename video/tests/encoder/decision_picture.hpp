#pragma once
// A small inter picture for the tests of the mode decision: a source frame, one or two reference
// pictures, a reconstruction and the records of one band, and its slice encoder. Macroblocks are
// coded one at a time with SliceEnc::encode_mb and read back from the band's records.

#include "encoder/slice.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace plenk::video::encode::testing {

// Luma of a picture as a function of the sample position; chroma is flat at 128.
using LumaPattern = std::function<int(int x, int y)>;

inline std::shared_ptr<Frame<std::uint8_t>> frame_of(std::size_t mb_width, std::size_t mb_height,
                                                     const LumaPattern& luma) {
    auto f = std::make_shared<Frame<std::uint8_t>>(16 * mb_width, 16 * mb_height);
    for (std::size_t y = 0; y < f->luma.height; ++y) {
        for (std::size_t x = 0; x < f->luma.width; ++x) {
            const auto px = static_cast<std::ptrdiff_t>(x), py = static_cast<std::ptrdiff_t>(y);
            f->luma.data[f->luma.index(px, py)] =
                static_cast<std::uint8_t>(std::clamp(luma(static_cast<int>(x), static_cast<int>(y)), 0, 255));
        }
    }
    for (auto* plane : {&f->cb, &f->cr}) std::fill(plane->data.begin(), plane->data.end(), std::uint8_t{128});
    return f;
}

// A reference picture of the frame, edges extended, with half-sample planes and `records`
// (one per macroblock; empty records when not given).
inline std::shared_ptr<const RefPic<std::uint8_t>> reference_of(const Frame<std::uint8_t>& frame,
                                                                std::vector<MbInfo> records = {}) {
    auto ref = std::make_shared<RefPic<std::uint8_t>>();
    ref->frame = frame;
    for (auto* plane : {&ref->frame.luma, &ref->frame.cb, &ref->frame.cr}) plane->extend_edges();
    ref->hpel = build_hpel(ref->frame.luma, SampleDepth::for_bit_depth(8));
    const std::size_t mbs = (frame.luma.width / 16) * (frame.luma.height / 16);
    ref->mbinfo = records.empty() ? std::vector<MbInfo>(mbs) : std::move(records);
    return ref;
}

struct DecisionPicture {
    std::shared_ptr<FrameEnc<std::uint8_t>> frame = std::make_shared<FrameEnc<std::uint8_t>>();
    Frame<std::uint8_t> recon;
    std::vector<MbInfo> infos;  // the band's records, all rows of the picture
    std::unique_ptr<SliceEnc<std::uint8_t>> enc;
    std::size_t mb_width;

    DecisionPicture(CodingParams p, SliceType type, std::uint8_t qp, std::shared_ptr<const Frame<std::uint8_t>> source,
                    std::shared_ptr<const RefPic<std::uint8_t>> ref0,
                    std::shared_ptr<const RefPic<std::uint8_t>> ref1 = nullptr)
        : recon(source->luma.width, source->luma.height), mb_width(source->luma.width / 16) {
        const std::size_t mb_height = source->luma.height / 16;
        p.mb_width = mb_width;
        p.mb_height = mb_height;
        frame->params = std::make_shared<const CodingParams>(p);
        frame->quant = std::make_shared<const QuantTables>();
        frame->costs = std::make_shared<const CostTable>(CostTable::make());
        frame->lambdas = std::make_shared<const Lambdas>(Lambdas::make());
        frame->source = std::move(source);
        frame->ref_l0 = std::move(ref0);
        frame->ref_l1 = std::move(ref1);
        frame->slice_type = type;
        frame->qp = qp;
        infos.assign(mb_width * mb_height, MbInfo{});
        SliceWork<std::uint8_t> work;
        work.row0 = 0;
        work.row_end = mb_height;
        const auto view = [](Plane<std::uint8_t>& plane) {
            return std::span<std::uint8_t>(plane.data).subspan(plane.pad * plane.stride, plane.height * plane.stride);
        };
        work.recon_y = view(recon.luma);
        work.recon_cb = view(recon.cb);
        work.recon_cr = view(recon.cr);
        work.stride_y = recon.luma.stride;
        work.stride_c = recon.cb.stride;
        work.mbinfo = infos;
        enc = std::make_unique<SliceEnc<std::uint8_t>>(work, frame);
        enc->last_qp = qp;
        if (p.cabac != 0) {
            const auto tables = CabacInitTables::build();
            enc->cabac.emplace(std::vector<std::uint8_t>{}, init_contexts(tables.for_slice(type), qp));
        } else {
            enc->cavlc.emplace();
        }
    }

    // Decides, codes and commits the macroblock; returns its stored record.
    const MbInfo& code(std::size_t mb_x, std::size_t mb_y) {
        enc->encode_mb(mb_x, mb_y);
        return infos[mb_y * mb_width + mb_x];
    }
};

}  // namespace plenk::video::encode::testing
