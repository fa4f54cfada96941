#pragma once
// A one-band slice encoder over a small picture, for the tests of the band encoder's routines.

#include "encoder/cabac.hpp"
#include "encoder/slice.hpp"

#include <memory>
#include <vector>

namespace plenk::video::encode::testing {

template <class T = std::uint8_t>
struct SliceFixture {
    std::shared_ptr<FrameEnc<T>> frame = std::make_shared<FrameEnc<T>>();
    std::vector<MbInfo> infos;
    std::unique_ptr<SliceEnc<T>> enc;

    explicit SliceFixture(CodingParams p, SliceType type = SliceType::I, std::uint8_t qp = 26, bool cabac = true,
                          std::size_t mb_width = 4, std::size_t mb_height = 3) {
        p.mb_width = mb_width;
        p.mb_height = mb_height;
        p.cabac = cabac ? 1 : 0;
        frame->params = std::make_shared<const CodingParams>(p);
        frame->quant = std::make_shared<const QuantTables>();
        frame->costs = std::make_shared<const CostTable>(CostTable::make());
        frame->lambdas = std::make_shared<const Lambdas>(Lambdas::make());
        frame->slice_type = type;
        frame->qp = qp;
        infos.assign(mb_width * mb_height, MbInfo{});
        SliceWork<T> work;
        work.row0 = 0;
        work.row_end = mb_height;
        work.mbinfo = infos;
        enc = std::make_unique<SliceEnc<T>>(work, frame);
        if (cabac) {
            const auto tables = CabacInitTables::build();
            enc->cabac.emplace(std::vector<std::uint8_t>{}, init_contexts(tables.for_slice(type), qp));
        } else {
            enc->cavlc.emplace();
        }
    }
};

}  // namespace plenk::video::encode::testing
