// The encoder's neighbour motion, vector predictor and P_Skip vector against the decoder's own
// derivation, on random neighbour records: every availability (picture edges, a band that
// starts below the picture's top), every neighbour kind, every partition shape and every state
// of the partitions decided so far.

#include "encoder/slice.hpp"
#include "h264/decode/job.hpp"
#include "h264/decode/slice_decoder.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

namespace dec = h264::decode;
using testing::Random;

std::shared_ptr<const dec::LevelScale> flat_scale() {
    std::array<std::uint8_t, 480> m{};
    m.fill(16);
    return std::make_shared<const dec::LevelScale>(std::span<const std::uint8_t, 480>(m));
}

// A decoder slice over a picture, starting at macroblock first_mb, with one grey reference.
struct DecoderSide {
    std::shared_ptr<dec::params::Pps> pps = std::make_shared<dec::params::Pps>();
    std::shared_ptr<dec::params::Sps> sps = std::make_shared<dec::params::Sps>();
    dec::FrameRef frame;
    std::unique_ptr<dec::PicState> pic;
    dec::SliceJob job;
    std::unique_ptr<dec::SliceDecoder> sd;

    DecoderSide(std::uint32_t mbw, std::uint32_t mbh, std::uint32_t first_mb) {
        frame = std::make_shared<const dec::Frame>(50, 8, mbw, mbh);
        pic = std::make_unique<dec::PicState>(frame);
        job.header.slice_kind = dec::slice::P;
        job.header.first_mb_in_slice = first_mb;
        job.header.num_ref_idx_l0_active = 3;
        job.header.num_ref_idx_l1_active = 3;
        job.pps = pps;
        job.sps = sps;
        job.header.pps = pps;
        job.header.sps = sps;
        job.level_scale = flat_scale();
        dec::Planes p(mbw * 16, mbh * 16);
        std::fill(p.y.begin(), p.y.end(), std::uint8_t{90});
        job.ref_lists.list0.push_back({dec::Frame::from_planes(1, 0, p)});
        pic->slices.push_back(dec::slice_info(job));
        sd = std::make_unique<dec::SliceDecoder>(job, *pic, 0);
    }
};

struct EncoderSide {
    std::shared_ptr<FrameEnc<std::uint8_t>> frame = std::make_shared<FrameEnc<std::uint8_t>>();
    std::vector<MbInfo> infos;
    std::unique_ptr<SliceEnc<std::uint8_t>> enc;

    EncoderSide(std::size_t mbw, std::size_t mbh, std::size_t row0) {
        CodingParams p;
        p.mb_width = mbw;
        p.mb_height = mbh;
        frame->params = std::make_shared<const CodingParams>(p);
        frame->slice_type = SliceType::P;
        infos.assign((mbh - row0) * mbw, MbInfo{});
        SliceWork<std::uint8_t> work;
        work.row0 = row0;
        work.row_end = mbh;
        work.mbinfo = infos;
        enc = std::make_unique<SliceEnc<std::uint8_t>>(work, frame);
    }
};

Mv random_mv(Random& rnd) {
    // Many zero and small vectors, so that the zero rules of P_Skip and equal medians occur.
    const int kind = rnd.uniform(0, 3);
    if (kind == 0) return {};
    const int r = kind == 1 ? 2 : 80;
    return {static_cast<std::int16_t>(rnd.uniform(-r, r)), static_cast<std::int16_t>(rnd.uniform(-r, r))};
}

// Random motion for the blocks of `mask` (or all), written into both records.
void random_motion(Random& rnd, MbInfo& e, dec::MbState& d, std::uint16_t mask, bool intra) {
    for (unsigned list = 0; list < 2; ++list) {
        auto& erefs = list == 0 ? e.ref_idx_l0 : e.ref_idx_l1;
        auto& emvs = list == 0 ? e.mv_l0 : e.mv_l1;
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            const auto ref = static_cast<std::int8_t>(rnd.uniform(-1, 2));
            erefs[b8] = ref;
            d.ref_idx[list][b8] = intra ? std::int8_t{-1} : ref;
        }
        for (unsigned b = 0; b < 16; ++b) {
            if (((mask >> b) & 1u) == 0) continue;
            const unsigned b8 = 2 * (b / 8) + (b % 4) / 2;
            const Mv v = random_mv(rnd);
            // An intra record's motion is ignored; a block without the list holds (0, 0).
            const bool zero = !intra && erefs[b8] < 0;
            emvs[b] = zero ? Mv{} : v;
            d.mv[list][b] = intra || zero ? dec::Mv{} : dec::Mv{v.x, v.y};
        }
    }
}

void expect_same(const Neighbour& e, const dec::NbMotion& d, const std::string& what) {
    EXPECT_EQ(e.available, d.available) << what;
    EXPECT_EQ(int{e.ref_idx}, d.ref) << what;
    EXPECT_EQ(e.mv.x, d.mv.x) << what;
    EXPECT_EQ(e.mv.y, d.mv.y) << what;
}

TEST(MvPrediction, EqualsTheDecodersDerivationOnRandomNeighbours) {
    Random rnd(1506);
    const MbKind kinds[] = {MbKind::I4x4, MbKind::I16x16, MbKind::PInter, MbKind::PSkip, MbKind::BInter};
    int checked_skip = 0, nonzero_skip = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const auto mbw = static_cast<std::size_t>(rnd.uniform(1, 4));
        const auto mbh = static_cast<std::size_t>(rnd.uniform(1, 4));
        const auto row0 = static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(mbh) - 1));
        const auto cy = static_cast<std::size_t>(rnd.uniform(static_cast<int>(row0), static_cast<int>(mbh) - 1));
        const auto cx = static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(mbw) - 1));
        EncoderSide es(mbw, mbh, row0);
        DecoderSide ds(static_cast<std::uint32_t>(mbw), static_cast<std::uint32_t>(mbh),
                       static_cast<std::uint32_t>(row0 * mbw));
        const std::string where = "trial " + std::to_string(trial) + " picture " + std::to_string(mbw) + "x" +
                                  std::to_string(mbh) + " band from row " + std::to_string(row0) + " mb (" +
                                  std::to_string(cx) + "," + std::to_string(cy) + ")";

        // Every macroblock of the band before the current one, in decoding order.
        for (std::size_t y = row0; y <= cy; ++y) {
            for (std::size_t x = 0; x < mbw && (y < cy || x < cx); ++x) {
                const MbKind kind = kinds[rnd.uniform(0, 4)];
                MbInfo& e = es.infos[(y - row0) * mbw + x];
                e.kind = kind;
                ds.sd->start_mb(static_cast<std::uint32_t>(y * mbw + x));
                dec::MbState& d = ds.sd->cur();
                d.kind = is_intra(kind) ? dec::MB_I4x4 : (kind == MbKind::PSkip ? dec::MB_P_SKIP : dec::MB_INTER);
                random_motion(rnd, e, d, 0xFFFF, is_intra(kind));
            }
        }

        // The current macroblock, part way through each partition mode.
        const auto cur_addr = static_cast<std::uint32_t>(cy * mbw + cx);
        for (unsigned mode = 0; mode < 4; ++mode) {
            for (unsigned part = 0; part < part_count(mode); ++part) {
                ds.sd->start_mb(cur_addr);
                CurMb cur;
                cur.mb_x = cx;
                cur.mb_y = cy;
                std::uint16_t mask = 0;
                for (unsigned q = 0; q < part; ++q) {
                    const PartRect r = part_rect(mode, q);
                    for (unsigned by = r.y / 4u; by < (r.y + r.h) / 4u; ++by) {
                        for (unsigned bx = r.x / 4u; bx < (r.x + r.w) / 4u; ++bx) mask |= 1u << (bx + 4 * by);
                    }
                }
                random_motion(rnd, cur.info, ds.sd->cur(), mask, false);
                cur.done_mask = mask;
                ds.sd->done_4x4 = mask;
                const std::string at = where + " mode " + std::to_string(mode) + " part " + std::to_string(part);
                for (unsigned list = 0; list < 2; ++list) {
                    for (int y = -1; y <= 3; ++y) {
                        for (int x = -1; x <= 4; ++x) {
                            expect_same(es.enc->nb_part(cur, x, y, list), ds.sd->nb_motion(list, x, y),
                                        at + " list " + std::to_string(list) + " block (" + std::to_string(x) +
                                            "," + std::to_string(y) + ")");
                        }
                    }
                    const PartRect r = part_rect(mode, part);
                    const PartGeom g = part_geom(r);
                    const unsigned dec_shape = mode == 1 || mode == 2 ? mode : 0;
                    for (int ref = 0; ref < 3; ++ref) {
                        const Mv e = es.enc->mvp(cur, g, list, ref);
                        const dec::Mv d = ds.sd->mvp(list, g.x, g.y, g.w, ref, dec_shape, part == 1);
                        ASSERT_EQ(e.x, d.x) << at << " list " << list << " ref " << ref;
                        ASSERT_EQ(e.y, d.y) << at << " list " << list << " ref " << ref;
                    }
                }
            }
        }

        // P_Skip.
        ds.sd->start_mb(cur_addr);
        ASSERT_TRUE(ds.sd->decode_skip().has_value());
        const Mv skip = es.enc->pskip_mv(cx, cy);
        const dec::Mv want = ds.sd->cur().mv[0][0];
        ASSERT_EQ(skip.x, want.x) << where;
        ASSERT_EQ(skip.y, want.y) << where;
        ++checked_skip;
        if (!(skip == Mv{})) ++nonzero_skip;
    }
    // The random records reach both outcomes of the skip rules.
    EXPECT_GT(nonzero_skip, checked_skip / 40);
    EXPECT_LT(nonzero_skip, checked_skip);
}

}  // namespace
}  // namespace plenk::video::encode
