// The macroblock engine on one 1920x1088 screen-like picture at the export settings (fastest
// preset, CABAC, 8x8 transform, constant QP' 17): an I picture and a P picture panned from it,
// each coded as one band on the calling thread. Reports macroblocks per second.

#include "encoder/deblock.hpp"
#include "encoder/slice.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace {

using namespace plenk::video::encode;
using u8 = std::uint8_t;

constexpr std::size_t W = 1920, H = 1088;

std::shared_ptr<Frame<u8>> screen(double pan) {
    auto f = std::make_shared<Frame<u8>>(W, H);
    std::mt19937 rng(5);
    std::vector<u8> glyphs(64 * 64);
    for (auto& g : glyphs) g = rng() % 3 == 0 ? 1 : 0;
    for (std::size_t y = 0; y < H; ++y) {
        for (std::size_t x = 0; x < W; ++x) {
            const double xs = static_cast<double>(x) + pan;
            int v = 235;  // a light page
            if (y < 80) v = 60 + static_cast<int>(y / 4);  // title bar gradient
            const auto cx = static_cast<std::size_t>(xs / 7), cy = y / 12;
            if (y > 120 && (y % 12) < 9 && glyphs[(cy % 64) * 64 + cx % 64] != 0 && static_cast<std::size_t>(xs) % 7 < 5) v = 30;
            if (x > 1400 && y > 600) v = static_cast<int>(128 + 60 * std::sin(2 * std::numbers::pi * xs / 90));  // a photo
            f->luma.data[f->luma.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] = static_cast<u8>(v);
        }
    }
    for (auto* p : {&f->cb, &f->cr}) {
        for (std::size_t y = 0; y < H / 2; ++y) {
            for (std::size_t x = 0; x < W / 2; ++x) p->data[p->index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] = 128;
        }
    }
    return f;
}

struct Engine {
    std::shared_ptr<const CodingParams> params;
    CabacInitTables tables = CabacInitTables::build();
    std::shared_ptr<const QuantTables> quant = std::make_shared<const QuantTables>();
    std::shared_ptr<const CostTable> costs = std::make_shared<const CostTable>(CostTable::make());
    std::shared_ptr<const Lambdas> lambdas = std::make_shared<const Lambdas>(Lambdas::make());

    Engine() {
        CodingParams p;
        p.mb_width = W / 16;
        p.mb_height = H / 16;
        p.preset = 0;
        p.search_range = 8;
        p.transform_8x8 = 1;
        p.extra_starts = 1;
        params = std::make_shared<const CodingParams>(p);
    }

    // Codes one picture as one band and deblocks it; returns the reconstruction as a reference.
    std::shared_ptr<RefPic<u8>> code(std::shared_ptr<const Frame<u8>> source, std::shared_ptr<const RefPic<u8>> ref,
                                     std::uint64_t& bytes) const {
        const SliceType type = ref ? SliceType::P : SliceType::I;
        auto f = std::make_shared<FrameEnc<u8>>();
        f->params = params;
        f->quant = quant;
        f->costs = costs;
        f->lambdas = lambdas;
        f->source = std::move(source);
        f->cabac_init = std::shared_ptr<const CabacInitTable>(std::shared_ptr<const CabacInitTables>(), &tables.for_slice(type));
        f->ref_l0 = ref;
        f->slice_type = type;
        f->qp = 17;
        f->header.qp = 17;
        f->header.idr = !ref;
        f->header.slice_type = type;
        auto out = std::make_shared<RefPic<u8>>();
        out->frame = Frame<u8>(W, H);
        out->mbinfo.assign(params->mb_width * params->mb_height, MbInfo{});
        Frame<u8>& r = out->frame;
        SliceWork<u8> work;
        work.row0 = 0;
        work.row_end = params->mb_height;
        work.recon_y = std::span<u8>(r.luma.data).subspan(r.luma.pad * r.luma.stride, H * r.luma.stride);
        work.recon_cb = std::span<u8>(r.cb.data).subspan(r.cb.pad * r.cb.stride, H / 2 * r.cb.stride);
        work.recon_cr = std::span<u8>(r.cr.data).subspan(r.cr.pad * r.cr.stride, H / 2 * r.cr.stride);
        work.stride_y = r.luma.stride;
        work.stride_c = r.cb.stride;
        work.mbinfo = out->mbinfo;
        SliceEnc<u8> enc(work, f);
        bytes += std::move(enc).encode().nal_unit.size();
        DeblockParams dp;
        dp.ref_l0 = ref ? 0 : -1;
        deblock_band<u8>({work.recon_y, work.stride_y, r.luma.pad}, {work.recon_cb, work.stride_c, r.cb.pad},
                         {work.recon_cr, work.stride_c, r.cr.pad}, work.mbinfo, params->mb_width, params->mb_height, dp);
        r.luma.extend_edges();
        r.cb.extend_edges();
        r.cr.extend_edges();
        out->hpel = build_hpel(r.luma, params->depth);
        return out;
    }
};

void BM_SlicePicture(benchmark::State& state) {
    const bool p_picture = state.range(0) != 0;
    const Engine engine;
    const auto first = screen(0), second = screen(3.25);
    std::uint64_t bytes = 0;
    const auto ref = engine.code(first, nullptr, bytes);
    bytes = 0;
    std::uint64_t pictures = 0;
    for (auto _ : state) {
        auto coded = engine.code(p_picture ? second : first, p_picture ? ref : nullptr, bytes);
        benchmark::DoNotOptimize(coded);
        ++pictures;
    }
    const double mbs = static_cast<double>(engine.params->mb_width * engine.params->mb_height);
    state.counters["mb/s"] = benchmark::Counter(mbs * static_cast<double>(pictures), benchmark::Counter::kIsRate);
    state.counters["bytes/picture"] = static_cast<double>(bytes) / static_cast<double>(pictures);
}
BENCHMARK(BM_SlicePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
