// Streams made of the encoder's CABAC and CAVLC macroblock writers, read by our own decoder:
// every macroblock's parsed syntax (type, QP, coded block pattern, transform size, chroma
// prediction mode, reference use, CABAC vector difference sizes) must be what was written, and
// the decoded pictures must equal ffmpeg's byte for byte.

#include "stream_builder.hpp"
#include "stream_configs.hpp"

#include "h264/decode/decoder_state.hpp"
#include "h264/decode/job.hpp"
#include "plenk_media/nal.hpp"
#include "plenk_video/h264/decoder.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

namespace dec = h264::decode;

// The macroblock records of every picture our decoder parsed, with their syntax records, by
// picture order count. The slice-data hook is a plain function pointer, so the records go to
// one guarded table.
struct ParsedMb {
    dec::MbState state;
    dec::MbSyntax syntax;
};
struct ParsedPictures {
    std::mutex mutex;
    std::map<std::int32_t, std::vector<ParsedMb>> by_poc;
};

ParsedPictures& parsed() {
    static ParsedPictures p;
    return p;
}

std::expected<void, dec::Error> recording_slice_data(dec::PicState& pic, const dec::SliceJob& slice,
                                                     std::uint32_t index) {
    std::vector<dec::MbSyntax> syntax(pic.mbs.size());
    auto r = dec::decode_slice_data_keeping(pic, slice, index, syntax);
    std::lock_guard lock(parsed().mutex);
    auto& mbs = parsed().by_poc[pic.poc];
    mbs.resize(pic.mbs.size());
    for (std::size_t a = 0; a < pic.mbs.size(); ++a)
        if (pic.mbs[a].slice == index) mbs[a] = {pic.mbs[a], syntax[a]};
    return r;
}

std::uint8_t decoder_kind(MbKind k) {
    switch (k) {
    case MbKind::I4x4: return dec::MB_I4x4;
    case MbKind::I8x8: return dec::MB_I8x8;
    case MbKind::I16x16: return dec::MB_I16x16;
    case MbKind::PSkip: return dec::MB_P_SKIP;
    case MbKind::BSkip: return dec::MB_B_SKIP;
    case MbKind::BDirect: return dec::MB_B_DIRECT;
    case MbKind::PInter:
    case MbKind::BInter: return dec::MB_INTER;
    default: return dec::MB_NOT_DECODED;
    }
}

// Compares one parsed macroblock with the code written for it.
void expect_same_syntax(const ParsedMb& parsed_mb, const MbCode& c, int qp, bool cabac) {
    const dec::MbState& got = parsed_mb.state;
    const dec::MbSyntax& syntax = parsed_mb.syntax;
    ASSERT_TRUE(got.decoded());
    ASSERT_EQ(got.kind, decoder_kind(c.kind));
    EXPECT_EQ(got.qp, qp);
    if (is_skip(c.kind)) return;
    if (c.kind == MbKind::I16x16) {
        EXPECT_EQ(syntax.cbp >> 4, c.cbp >> 4);
        EXPECT_EQ((syntax.cbp & 15) != 0, (c.cbp & 15) != 0);
    } else {
        EXPECT_EQ(syntax.cbp, c.cbp);
    }
    if (is_intra(c.kind)) {
        EXPECT_EQ(syntax.intra_chroma_pred_mode, c.chroma_mode);
        EXPECT_EQ(got.transform_8x8, c.kind == MbKind::I8x8);
        return;
    }
    if (c.kind == MbKind::BDirect) return;
    EXPECT_EQ(got.transform_8x8, c.transform_8x8 != 0);
    for (unsigned p = 0; p < mb::partitions(c); ++p) {
        SCOPED_TRACE("partition " + std::to_string(p));
        const unsigned corner = mb::partition_corner(c.part_mode, p);
        const unsigned b8 = (corner % 4) / 2 + 2 * (corner / 8);
        const bool use[2] = {mb::uses_l0(c, p), mb::uses_l1(c, p)};
        const Mv* mvd[2] = {c.mvd_l0.data(), c.mvd_l1.data()};
        for (unsigned l = 0; l < 2; ++l) {
            EXPECT_EQ(got.ref_idx[l][b8] >= 0, use[l]) << "list " << l;
            if (!cabac || !use[l]) continue;
            EXPECT_EQ(syntax.mvd_abs[l][corner][0], std::min(std::abs(int{mvd[l][p].x}), 127)) << "list " << l;
            EXPECT_EQ(syntax.mvd_abs[l][corner][1], std::min(std::abs(int{mvd[l][p].y}), 127)) << "list " << l;
        }
    }
}

TEST(EncoderStreamVsOwnDecoder, MacroblockSyntaxAndPictures) {
    orvo::test_support::TempDir dir;
    // Large random levels drive the inverse transforms outside the 16-bit range conforming
    // streams keep to, where decoders may differ: those streams check the parsed syntax only.
    constexpr int SMALL_LEVELS = 3;
    std::vector<testing::StreamConfig> cases;
    for (const testing::StreamConfig& base : testing::configs()) {
        if (base.sps.bit_depth != 8) continue;  // our decoder reads 8-bit streams only
        for (const int max_level : {100, SMALL_LEVELS}) {
            cases.push_back(base);
            cases.back().max_level = max_level;
            cases.back().name += "-levels" + std::to_string(max_level);
        }
    }
    for (const testing::StreamConfig& cfg : cases) {
        const int max_level = cfg.max_level;
        SCOPED_TRACE(cfg.name);
        const testing::BuiltStream bs = testing::build_stream(cfg, {'o', 'w', 'n'});
        const std::string path = (dir / (cfg.name + ".264")).string();
        orvo::test_support::write_file(path, bs.bytes);
        {
            std::lock_guard lock(parsed().mutex);
            parsed().by_poc.clear();
        }

        dec::Decoder d = dec::Decoder::with_threads(1);
        d.state().shared->slice_data = recording_slice_data;
        std::vector<dec::Picture> out;
        std::int64_t pts = 0;
        for (const auto nal : media::annexb_nals(bs.bytes)) {
            auto r = d.handle_nal(nal, pts++);
            ASSERT_TRUE(r.has_value()) << r.error().message();
        }
        for (dec::Picture& p : d.flush()) out.push_back(std::move(p));
        const auto err = d.take_error();
        ASSERT_FALSE(err.has_value()) << err->message();
        ASSERT_EQ(out.size(), bs.pictures.size());

        // Pictures in stream order have the order counts 0, 4 and (with a B picture) 2.
        const std::int32_t pocs[] = {0, 4, 2};
        std::lock_guard lock(parsed().mutex);
        for (std::size_t i = 0; i < bs.pictures.size(); ++i) {
            const testing::PictureExpect& pic = bs.pictures[i];
            SCOPED_TRACE(std::string("picture ") + pic.type);
            const auto it = parsed().by_poc.find(pocs[i]);
            ASSERT_NE(it, parsed().by_poc.end());
            ASSERT_EQ(it->second.size(), pic.codes.size());
            for (std::size_t a = 0; a < pic.codes.size(); ++a) {
                SCOPED_TRACE("macroblock " + std::to_string(a));
                expect_same_syntax(it->second[a], pic.codes[a], pic.qp[a], cfg.pps.cabac);
            }
        }

        if (max_level > SMALL_LEVELS) continue;
        std::string ours;
        for (const dec::Picture& p : out) {
            ours.append(p.y.begin(), p.y.end());
            ours.append(p.u.begin(), p.u.end());
            ours.append(p.v.begin(), p.v.end());
        }
        const auto ref = orvo::test_support::run({"ffmpeg", "-v", "error", "-flags", "unaligned", "-i", path, "-f", "rawvideo", "-"});
        ASSERT_TRUE(ref.ok()) << ref.out;
        if (const char* keep = std::getenv("PLENK_KEEP_STREAMS")) {
            orvo::test_support::write_file(std::string(keep) + "/" + cfg.name + ".ours.yuv", std::vector<std::uint8_t>(ours.begin(), ours.end()));
            orvo::test_support::write_file(std::string(keep) + "/" + cfg.name + ".ffmpeg.yuv", std::vector<std::uint8_t>(ref.out.begin(), ref.out.end()));
            orvo::test_support::write_file(std::string(keep) + "/" + cfg.name + ".264", bs.bytes);
        }
        EXPECT_TRUE(ours == ref.out) << "our pictures differ from ffmpeg's (" << ours.size() << " and "
                                        << ref.out.size() << " bytes)";
    }
}

}  // namespace
}  // namespace plenk::video::encode
