// Whole pictures coded band by band with the slice encoder, deblocked as the stream layer does,
// wrapped in parameter sets: ffmpeg (-xerror) and our own decoder must both decode them to
// exactly the encoder's reconstruction, for an I picture, a P picture predicted from it and a B
// picture between the two.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "encoder/deblock.hpp"
#include "encoder/slice.hpp"
#include "plenk_media/nal.hpp"
#include "plenk_video/h264/decoder.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

using orvo::test_support::read_file;
using orvo::test_support::TempDir;
using orvo::test_support::write_file;
using testing::Random;
using u8 = std::uint8_t;

struct Case {
    const char* name;
    unsigned width, height;  // multiples of 16
    unsigned bands;
    std::uint8_t qp;  // slice QP'
    bool cabac;
    bool transform_8x8;
    unsigned preset;
    std::uint32_t seed;
    int aq = 0;  // per-macroblock QP offsets: 0 none, 1 random, 2 swings between QP' 0 and the top
    std::uint8_t bit_depth = 8;
};

CodingParams params_for(const Case& c) {
    CodingParams p;
    p.mb_width = c.width / 16;
    p.mb_height = c.height / 16;
    p.preset = static_cast<std::uint8_t>(c.preset);
    p.search_range = 8 + 8 * std::min(c.preset, 2u);
    p.cabac = c.cabac ? 1 : 0;
    p.transform_8x8 = c.transform_8x8 ? 1 : 0;
    p.intra_8x8 = c.preset >= 1 && c.transform_8x8 ? 1 : 0;
    p.transform_rd = p.intra_8x8;
    p.partitions = c.preset >= 1 ? 1 : 0;
    p.rd_decision = c.preset >= 2 ? 1 : 0;
    p.always_intra = p.rd_decision;
    p.extra_starts = 1;
    p.depth = SampleDepth::for_bit_depth(c.bit_depth);
    return p;
}

// Screen-like content: a gradient, text-like strokes, flat panels and a noisy patch; the P
// picture pans it by a fraction of a sample, moves a sprite and changes one panel.
template <class T>
void paint(Frame<T>& f, Random& rnd, double pan_x, double pan_y, int sprite_x, int sprite_y) {
    const int scale = sizeof(T) == 1 ? 1 : 4;  // 10-bit samples in 16-bit frames
    const auto put = [scale](int v) { return static_cast<T>(std::clamp(v * scale, 0, 255 * scale)); };
    const double t = 2 * std::numbers::pi;
    Random text(7);
    std::vector<int> strokes(64 * 64);
    for (auto& s : strokes) s = text.chance(30) ? 1 : 0;
    for (std::size_t y = 0; y < f.luma.height; ++y) {
        for (std::size_t x = 0; x < f.luma.width; ++x) {
            const double xs = static_cast<double>(x) + pan_x, ys = static_cast<double>(y) + pan_y;
            double v = 60 + 0.6 * xs + 0.3 * ys + 30 * std::sin(t * xs / 23) * std::cos(t * ys / 19);
            const int cx = static_cast<int>(std::floor(xs / 3)), cy = static_cast<int>(std::floor(ys / 4));
            if (y > f.luma.height / 2 && strokes[static_cast<std::size_t>(((cy & 63) << 6) | (cx & 63))] != 0) v = 20;
            const int sx = static_cast<int>(x) - sprite_x, sy = static_cast<int>(y) - sprite_y;
            if (sx >= 0 && sx < 12 && sy >= 0 && sy < 18 && sx <= sy) v = 250;
            if (x < 24 && y < 24) v += rnd.uniform(-40, 40);
            f.luma.data[f.luma.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] =
                put(static_cast<int>(std::lround(v)));
        }
    }
    for (auto* plane : {&f.cb, &f.cr}) {
        const double k = plane == &f.cb ? 1.0 : -1.0;
        for (std::size_t y = 0; y < plane->height; ++y) {
            for (std::size_t x = 0; x < plane->width; ++x) {
                const double v = 128 + k * (0.8 * (static_cast<double>(x) + pan_x / 2) - 20) +
                                 15 * std::sin(t * static_cast<double>(y) / 11);
                plane->data[plane->index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] =
                    put(static_cast<int>(std::lround(v)) + rnd.uniform(-2, 2));
            }
        }
    }
}

template <class T>
struct Coded {
    std::vector<std::vector<u8>> nal_units;
    std::shared_ptr<Frame<T>> recon;
    std::vector<MbInfo> infos;
    std::uint32_t intra = 0, skip = 0, inter = 0, mbs = 0;
    std::uint64_t bits = 0;
    unsigned wrapped = 0;  // macroblocks whose mb_qp_delta wrapped
};

// What the band's records say against the statistics and the QP rules: a macroblock that sends
// mb_qp_delta has its own QP', every other one keeps the previous macroblock's.
// Returns how many macroblocks sent an mb_qp_delta that wraps around the QP range.
template <class T>
unsigned check_records(const Case& c, const FrameEnc<T>& f, const SliceWork<T>& work, const SliceOut& so) {
    const int off = f.params->depth.qp_bd_offset;
    unsigned wrapped = 0;
    const std::size_t mbw = c.width / 16;
    std::uint64_t qp_sum = 0;
    std::uint32_t intra = 0, skip = 0;
    int last = c.qp;
    for (std::size_t i = 0; i < work.mbinfo.size(); ++i) {
        const MbInfo& m = work.mbinfo[i];
        const std::size_t addr = work.row0 * mbw + i;
        const int own = std::clamp(c.qp + (f.aq.empty() ? 0 : f.aq[addr]), 0, 51 + f.params->depth.qp_bd_offset);
        const bool sends = !is_skip(m.kind) && (m.cbp != 0 || m.kind == MbKind::I16x16);
        EXPECT_EQ(int{m.qp}, sends ? own : last) << "macroblock " << addr;
        if (sends && (own - last > 25 + off / 2 || own - last < -(26 + off / 2))) ++wrapped;
        last = m.qp;
        EXPECT_EQ(m.slice, work.slice_index + 1);
        if (is_skip(m.kind)) {
            EXPECT_EQ(m.cbp, 0);
        }
        if (is_intra(m.kind)) {
            EXPECT_EQ(m.ref_idx_l0, (std::array<std::int8_t, 4>{-1, -1, -1, -1}));
            EXPECT_EQ(m.mv_l0, (std::array<Mv, 16>{}));
        } else {
            EXPECT_EQ(m.intra_modes, (std::array<std::int8_t, 16>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
        }
        qp_sum += m.qp;
        intra += is_intra(m.kind) ? 1 : 0;
        skip += is_skip(m.kind) ? 1 : 0;
    }
    EXPECT_EQ(so.qp_sum, qp_sum);
    EXPECT_EQ(so.intra_count, intra);
    EXPECT_EQ(so.skip_count, skip);
    return wrapped;
}

// One picture: I without references, P with ref, B with ref and ref1.
template <class T>
struct PictureJob {
    std::shared_ptr<const RefPic<T>> ref, ref1;
    bool idr = false;
    std::uint32_t frame_num = 0;
    std::uint32_t poc = 0;
    std::uint8_t nal_ref_idc = 2;
    std::optional<SliceType> type;  // the type the references imply, unless given
};

template <class T>
Coded<T> encode_picture(const Case& c, const std::shared_ptr<const CodingParams>& params,
                        std::shared_ptr<const Frame<T>> source, const PictureJob<T>& job) {
    const auto& ref = job.ref;
    const bool idr = job.idr;
    const std::uint32_t frame_num = job.frame_num;
    static const CabacInitTables tables = CabacInitTables::build();
    static const auto quant = std::make_shared<const QuantTables>();
    static const auto costs = std::make_shared<const CostTable>(CostTable::make());
    static const auto lambdas = std::make_shared<const Lambdas>(Lambdas::make());
    const SliceType type = job.type ? *job.type : (job.ref1 ? SliceType::B : (ref ? SliceType::P : SliceType::I));

    auto f = std::make_shared<FrameEnc<T>>();
    f->params = params;
    f->quant = quant;
    f->costs = costs;
    f->lambdas = lambdas;
    f->source = source;
    f->cabac_init = std::shared_ptr<const CabacInitTable>(std::shared_ptr<const CabacInitTables>(), &tables.for_slice(type));
    f->ref_l0 = ref;
    f->ref_l1 = job.ref1;
    if (c.aq != 0) {
        Random rnd(c.seed * 31 + frame_num);
        f->aq.resize(std::size_t{c.width / 16} * (c.height / 16));
        const int top = 51 + params->depth.qp_bd_offset;
        for (std::size_t i = 0; i < f->aq.size(); ++i) {
            // The swing makes mb_qp_delta wrap: from 0 to the top is sent as -1.
            f->aq[i] = static_cast<std::int8_t>(c.aq == 1 ? rnd.uniform(-9, 9) : (i % 2 == 0 ? -c.qp : top - c.qp));
        }
    }
    f->slice_type = type;
    f->qp = c.qp;
    f->nal_ref_idc = job.nal_ref_idc;
    f->nal_unit_type = idr ? 5 : 1;
    f->header.idr = idr;
    f->header.frame_num = frame_num;
    f->header.frame_num_bits = 8;
    f->header.poc_lsb = job.poc;
    f->header.poc_lsb_bits = 8;
    f->header.qp = c.qp - params->depth.qp_bd_offset;  // SliceQPY
    f->header.pic_init_qp = 26;
    f->header.deblock_idc = c.bands > 1 ? 2 : 0;
    f->header.cabac = c.cabac;
    f->header.slice_type = type;
    f->header.nal_ref_idc = job.nal_ref_idc;

    Coded<T> out;
    out.recon = std::make_shared<Frame<T>>(c.width, c.height);
    Frame<T>& r = *out.recon;
    const std::size_t mbw = c.width / 16, mbh = c.height / 16;
    out.infos.assign(mbw * mbh, MbInfo{});
    DeblockParams dp;
    dp.depth = params->depth;
    dp.ref_l0 = ref ? static_cast<std::int32_t>(ref->ref_id) : -1;
    dp.ref_l1 = job.ref1 ? static_cast<std::int32_t>(job.ref1->ref_id) : -1;
    for (unsigned band = 0; band < c.bands; ++band) {
        const std::size_t row0 = mbh * band / c.bands, row_end = mbh * (band + 1) / c.bands;
        SliceWork<T> work;
        work.slice_index = static_cast<std::uint16_t>(band);
        work.row0 = row0;
        work.row_end = row_end;
        const auto view = [](Plane<T>& p, std::size_t first, std::size_t rows) {
            return std::span<T>(p.data).subspan((p.pad + first) * p.stride, rows * p.stride);
        };
        work.recon_y = view(r.luma, 16 * row0, 16 * (row_end - row0));
        work.recon_cb = view(r.cb, 8 * row0, 8 * (row_end - row0));
        work.recon_cr = view(r.cr, 8 * row0, 8 * (row_end - row0));
        work.stride_y = r.luma.stride;
        work.stride_c = r.cb.stride;
        work.mbinfo = std::span<MbInfo>(out.infos).subspan(row0 * mbw, (row_end - row0) * mbw);
        SliceEnc<T> enc(work, f);
        SliceOut so = std::move(enc).encode();
        deblock_band<T>({work.recon_y, work.stride_y, r.luma.pad}, {work.recon_cb, work.stride_c, r.cb.pad},
                         {work.recon_cr, work.stride_c, r.cr.pad}, work.mbinfo, mbw, row_end - row0, dp);
        EXPECT_EQ(so.mb_count, (row_end - row0) * mbw);
        EXPECT_EQ(so.intra_count + so.skip_count + so.inter_count, so.mb_count);
        // bits counts the RBSP before emulation prevention; the unit holds the escaped form.
        EXPECT_EQ(so.bits, 8 * media::unescape_rbsp(std::span<const u8>(so.nal_unit).subspan(1)).size());
        EXPECT_EQ(so.nal_unit[0], (job.nal_ref_idc << 5) | (idr ? 5 : 1));
        out.wrapped += check_records(c, *f, work, so);
        out.intra += so.intra_count;
        out.skip += so.skip_count;
        out.inter += so.inter_count;
        out.mbs += so.mb_count;
        out.bits += so.bits;
        out.nal_units.push_back(std::move(so.nal_unit));
    }
    return out;
}

template <class T>
std::shared_ptr<const RefPic<T>> as_reference(const Coded<T>& c, std::uint32_t id) {
    auto ref = std::make_shared<RefPic<T>>();
    ref->frame = *c.recon;
    ref->frame.luma.extend_edges();
    ref->frame.cb.extend_edges();
    ref->frame.cr.extend_edges();
    ref->hpel = build_hpel(ref->frame.luma, SampleDepth::for_bit_depth(sizeof(T) == 1 ? 8 : 10));
    ref->mbinfo = c.infos;
    ref->ref_id = id;
    return ref;
}

template <class T>
std::vector<u8> visible_yuv(const Frame<T>& f) {
    std::vector<u8> out;
    f.luma.copy_out(f.luma.width, f.luma.height, out);
    f.cb.copy_out(f.cb.width, f.cb.height, out);
    f.cr.copy_out(f.cr.width, f.cr.height, out);
    return out;
}

void append_unit(std::vector<u8>& out, const std::vector<u8>& unit) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}

// The first differing byte of two pictures as a readable place.
std::string first_difference(const std::vector<u8>& a, const std::vector<u8>& b, unsigned w, unsigned h,
                             std::size_t bytes = 1) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i]) continue;
        const std::size_t luma = std::size_t{w} * h * bytes;
        if (i < luma) return "luma (" + std::to_string(i / bytes % w) + "," + std::to_string(i / bytes / w) + ")";
        return "chroma byte " + std::to_string(i - luma);
    }
    return a.size() == b.size() ? "none" : "sizes differ";
}

template <class T>
void code_and_decode(const Case& c) {
    const bool deep = sizeof(T) > 1;
    const auto params = std::make_shared<const CodingParams>(params_for(c));
    Random rnd(c.seed);
    auto src_i = std::make_shared<Frame<T>>(c.width, c.height);
    paint(*src_i, rnd, 0, 0, 30, 10);
    auto src_p = std::make_shared<Frame<T>>(c.width, c.height);
    paint(*src_p, rnd, 1.25, -0.5, 34, 13);

    auto src_b = std::make_shared<Frame<T>>(c.width, c.height);
    paint(*src_b, rnd, 0.5, -0.25, 32, 11);

    // Coding order I, P, B; display order I, B, P.
    const Coded<T> pic_i = encode_picture<T>(c, params, src_i, {nullptr, nullptr, true, 0, 0, 2, {}});
    EXPECT_EQ(pic_i.intra, pic_i.mbs) << "an I picture is intra only";
    if (c.aq == 2) {
        EXPECT_GT(pic_i.wrapped, pic_i.mbs / 2);
    }
    const auto ref_i = as_reference(pic_i, 1);
    const Coded<T> pic_p = encode_picture<T>(c, params, src_p, {ref_i, nullptr, false, 1, 4, 2, {}});
    EXPECT_GT(pic_p.skip + pic_p.inter, pic_p.mbs / 2) << "most of a panned picture is predicted";
    const Coded<T> pic_b = encode_picture<T>(c, params, src_b, {ref_i, as_reference(pic_p, 2), false, 2, 2, 0, {}});
    EXPECT_GT(pic_b.skip + pic_b.inter, pic_b.mbs / 2) << "most of a picture between two is predicted";

    nal::Sps sps;
    sps.width_mbs = c.width / 16;
    sps.height_mbs = c.height / 16;
    sps.profile_idc = deep ? 110 : 100;
    sps.bit_depth = c.bit_depth;
    sps.level_idc = 40;
    sps.max_num_ref_frames = 2;
    sps.max_dec_frame_buffering = 2;
    sps.max_num_reorder_frames = 1;
    nal::Pps pps;
    pps.cabac = c.cabac;
    pps.transform_8x8_mode = pps.high_extension = c.transform_8x8;
    std::vector<u8> stream;
    append_unit(stream, nal::nal(3, 7, nal::Sps::rbsp(sps)));
    append_unit(stream, nal::nal(3, 8, nal::Pps::rbsp(pps)));
    for (const auto& u : pic_i.nal_units) append_unit(stream, u);
    const std::size_t first_au = stream.size();
    for (const auto& u : pic_p.nal_units) append_unit(stream, u);
    const std::size_t second_au = stream.size();
    for (const auto& u : pic_b.nal_units) append_unit(stream, u);

    const std::vector<std::vector<u8>> want{visible_yuv(*pic_i.recon), visible_yuv(*pic_b.recon),
                                            visible_yuv(*pic_p.recon)};
    const char* names[] = {"I", "B", "P"};

    // ffmpeg, stopping at the first error it finds.
    TempDir dir;
    write_file(dir / "slices.264", stream);
    const auto run = orvo::test_support::run({"ffmpeg", "-hide_banner", "-v", "error", "-xerror", "-i", dir.file("slices.264"), "-f",
                                              "rawvideo", "-pix_fmt", deep ? "yuv420p10le" : "yuv420p", "-y",
                                              dir.file("out.yuv")},
                                             orvo::test_support::Stderr::join);
    ASSERT_TRUE(run.ok()) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<u8> decoded = read_file(dir / "out.yuv");
    const std::size_t size = want[0].size();
    ASSERT_EQ(decoded.size(), 3 * size);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<u8> got(decoded.begin() + static_cast<std::ptrdiff_t>(k * size),
                                  decoded.begin() + static_cast<std::ptrdiff_t>((k + 1) * size));
        EXPECT_TRUE(got == want[k]) << "ffmpeg, " << names[k] << " picture, first difference at "
                                    << first_difference(got, want[k], c.width, c.height, sizeof(T));
    }

    // Our decoder, one access unit per call (it decodes 8-bit streams only).
    if (deep) return;
    auto decoder = h264::decode::Decoder::with_threads(1);
    std::vector<h264::decode::Picture> pictures;
    const std::array<std::size_t, 4> units{0, first_au, second_au, stream.size()};
    for (std::size_t k = 0; k < 3; ++k) {
        auto got = decoder.decode(std::span<const u8>(stream).subspan(units[k], units[k + 1] - units[k]),
                                  static_cast<std::int64_t>(k));
        ASSERT_TRUE(got.has_value()) << got.error().message();
        for (auto& p : *got) pictures.push_back(std::move(p));
    }
    for (auto& p : decoder.flush()) pictures.push_back(std::move(p));
    const auto error = decoder.take_error();
    ASSERT_FALSE(error.has_value()) << error->message();
    ASSERT_EQ(pictures.size(), 3u);
    const auto yuv = [](const h264::decode::Picture& p) {
        std::vector<u8> v(p.y);
        v.insert(v.end(), p.u.begin(), p.u.end());
        v.insert(v.end(), p.v.begin(), p.v.end());
        return v;
    };
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(yuv(pictures[k]) == want[k]) << "our decoder, " << names[k] << " picture, first difference at "
                                                 << first_difference(yuv(pictures[k]), want[k], c.width, c.height);
    }
}

class SliceEncode : public ::testing::TestWithParam<Case> {};

TEST_P(SliceEncode, DecodersReproduceTheReconstruction) {
    const Case& c = GetParam();
    if (c.bit_depth == 8) {
        code_and_decode<u8>(c);
    } else {
        code_and_decode<std::uint16_t>(c);
    }
}

// A P picture whose source is its reference's reconstruction: every macroblock is skipped, so a
// CAVLC band is its header, one mb_skip_run of the band's size and the trailing bits, and each
// band's header names its first macroblock.
TEST(SliceEncodeStatic, AllSkippedBands) {
    for (const bool cabac : {false, true}) {
        const Case c{"static", 1280, 96, 3, 26, cabac, true, 0, 21};
        const auto params = std::make_shared<const CodingParams>(params_for(c));
        Random rnd(c.seed);
        auto src = std::make_shared<Frame<u8>>(c.width, c.height);
        paint(*src, rnd, 0, 0, 30, 10);
        const Coded<u8> pic_i = encode_picture<u8>(c, params, src, {nullptr, nullptr, true, 0, 0, 2, {}});
        const Coded<u8> pic_p = encode_picture<u8>(c, params, std::make_shared<const Frame<u8>>(*pic_i.recon),
                                                   {as_reference(pic_i, 1), nullptr, false, 1, 2, 2, {}});
        EXPECT_EQ(pic_p.skip, pic_p.mbs);
        ASSERT_EQ(pic_p.nal_units.size(), 3u);
        for (unsigned band = 0; band < 3; ++band) {
            const std::size_t row0 = 6 * band / 3, rows = 6 * (band + 1) / 3 - row0;
            nal::SliceHeader h;
            h.first_mb = static_cast<std::uint32_t>(80 * row0);
            h.frame_num = 1;
            h.poc_lsb = 2;
            h.qp = c.qp;
            h.deblock_idc = 2;
            h.cabac = cabac;
            h.slice_type = SliceType::P;
            h.nal_ref_idc = 2;
            media::BitWriter w;
            nal::SliceHeader::write(h, w);
            const std::vector<u8> rbsp = media::unescape_rbsp(std::span<const u8>(pic_p.nal_units[band]).subspan(1));
            if (!cabac) {
                w.write_ue(static_cast<std::uint32_t>(80 * rows));
                w.rbsp_trailing();
                EXPECT_EQ(rbsp, w.finish()) << "band " << band;
            } else {
                // The header, its alignment ones, then the arithmetic-coded data.
                while (!w.is_aligned()) w.write_bit(true);
                const std::vector<u8> header = w.finish();
                ASSERT_GT(rbsp.size(), header.size());
                EXPECT_TRUE(std::equal(header.begin(), header.end(), rbsp.begin())) << "band " << band;
            }
        }
    }
}

// Inter slices without the references they need code every macroblock as intra.
TEST(SliceEncodeStatic, InterSlicesWithoutReferencesAreIntra) {
    const Case c{"no_refs", 64, 48, 2, 26, true, true, 0, 22};
    const auto params = std::make_shared<const CodingParams>(params_for(c));
    Random rnd(c.seed);
    auto src = std::make_shared<Frame<u8>>(c.width, c.height);
    paint(*src, rnd, 0, 0, 30, 10);
    const Coded<u8> pic_i = encode_picture<u8>(c, params, src, {nullptr, nullptr, true, 0, 0, 2, {}});
    const auto ref = as_reference(pic_i, 1);
    const std::vector<PictureJob<u8>> jobs{{nullptr, nullptr, false, 1, 2, 2, SliceType::P},
                                           {nullptr, nullptr, false, 1, 2, 0, SliceType::B},
                                           {ref, nullptr, false, 1, 2, 0, SliceType::B}};
    for (const auto& job : jobs) {
        const Coded<u8> pic = encode_picture<u8>(c, params, src, job);
        EXPECT_EQ(pic.intra, pic.mbs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SliceEncode,
    ::testing::Values(Case{"export_cabac_high", 176, 144, 1, 22, true, true, 0, 1},
                      Case{"cabac_high_bands", 176, 144, 3, 30, true, true, 0, 2},
                      Case{"cabac_4x4_only", 64, 48, 2, 18, true, false, 0, 3},
                      Case{"cavlc_high_bands", 176, 144, 3, 26, false, true, 0, 4},
                      Case{"cavlc_4x4_low_qp", 64, 48, 1, 12, false, false, 0, 5},
                      Case{"cabac_high_preset1", 176, 144, 2, 24, true, true, 1, 6},
                      Case{"cabac_high_preset2", 176, 144, 1, 28, true, true, 2, 7},
                      Case{"cavlc_high_preset2", 176, 144, 2, 34, false, true, 2, 8},
                      Case{"cabac_one_macroblock", 16, 16, 1, 26, true, true, 0, 9},
                      Case{"cavlc_one_macroblock", 16, 16, 1, 20, false, false, 0, 10},
                      Case{"cabac_high_aq", 176, 144, 2, 24, true, true, 0, 11, 1},
                      Case{"cavlc_high_aq_preset2", 176, 144, 3, 30, false, true, 2, 12, 1},
                      Case{"cabac_qp_swing", 64, 48, 1, 20, true, true, 0, 16, 2},
                      Case{"cavlc_qp_swing", 64, 48, 2, 20, false, false, 0, 17, 2},
                      Case{"cabac_high10", 176, 144, 2, 36, true, true, 0, 13, false, 10},
                      Case{"cabac_high10_aq_preset2", 176, 144, 1, 12, true, true, 2, 14, 1, 10},
                      Case{"cabac_high10_qp_swing", 64, 48, 1, 30, true, true, 0, 18, 2, 10},
                      Case{"cavlc_high10_preset1", 64, 48, 2, 40, false, true, 1, 15, 0, 10},
                      Case{"cabac_high10_slice_qp_10", 64, 48, 1, 10, true, true, 0, 19, 0, 10},
                      Case{"cabac_high10_slice_qp_63", 64, 48, 2, 63, true, true, 0, 20, 0, 10}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plenk::video::encode
