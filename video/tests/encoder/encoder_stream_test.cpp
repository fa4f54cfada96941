// The encoder end to end through its interface: input checks, presentation times, the
// group-of-pictures structure, decoding times, access units, picture QPs and bitrate.

#include "plenk_video/h264/encoder.hpp"

#include "encoder_clip.hpp"

#include "plenk_media/nal.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Content;
using testing::picture;

EncoderConfig small_config(std::uint32_t w = 64, std::uint32_t h = 48) {
    EncoderConfig c = EncoderConfig::make(w, h, 30, 1);
    c.preset = SpeedPreset::Speed;
    c.rate_control = Cqp{26};
    c.bframes = 0;
    c.threads = 2;
    return c;
}

Encoder make(const EncoderConfig& c) {
    auto e = Encoder::make(c);
    if (!e) ADD_FAILURE() << e.error().message();
    return std::move(*e);
}

void append(std::vector<Packet>& all, std::vector<Packet> more) {
    for (Packet& p : more) all.push_back(std::move(p));
}

// Encodes n pictures with presentation times 0, 1, 2, ... and flushes.
std::vector<Packet> encode_clip(const EncoderConfig& c, Content content, std::uint32_t n,
                                std::vector<ReconFrame>* recon = nullptr) {
    Encoder e = make(c);
    std::vector<Packet> all;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto pic = picture(content, c.width, c.height, i);
        auto made = e.encode(pic.view(), i);
        EXPECT_TRUE(made.has_value());
        if (made) append(all, std::move(*made));
    }
    append(all, e.flush());
    if (recon) *recon = e.take_recon();
    return all;
}

std::vector<std::uint8_t> nal_types(const Packet& p, bool length_prefixed) {
    std::vector<std::uint8_t> types;
    if (length_prefixed) {
        const auto units = media::length_prefixed_nals(p.data, 4);
        EXPECT_TRUE(units.has_value());
        if (units) {
            for (auto u : *units) types.push_back(u[0] & 0x1F);
        }
    } else {
        for (auto u : media::annexb_nals(p.data)) types.push_back(u[0] & 0x1F);
    }
    return types;
}

TEST(EncoderInputTest, PlaneSizesAreChecked) {
    const EncoderConfig c = small_config(1280, 720);
    const std::vector<std::uint8_t> y(921600, 90), uv(230400, 128);
    struct Case {
        const char* name;
        std::size_t y_len, u_len, v_len, y_stride, uv_stride;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", 921600, 230400, 230400, 1280, 640, true},
        {"cr one short", 921600, 230400, 230399, 1280, 640, false},
        {"cb one short", 921600, 230399, 230400, 1280, 640, false},
        {"luma one short", 921599, 230400, 230400, 1280, 640, false},
        {"luma stride 1279", 921600, 230400, 230400, 1279, 640, false},
        {"chroma stride 639", 921600, 230400, 230400, 1280, 639, false},
        {"overflowing stride", 921600, 230400, 230400, std::numeric_limits<std::size_t>::max() / 2, 640, false},
    };
    Encoder e = make(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const InputFrame f{std::span(y).first(k.y_len), std::span(uv).first(k.u_len), std::span(uv).first(k.v_len),
                           k.y_stride, k.uv_stride};
        auto r = e.encode(f, 0);
        if (k.accepted) {
            ASSERT_TRUE(r.has_value());
            ASSERT_EQ(r->size(), 1u);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, Error::Kind::BadFrame);
        }
    }
    // 16-bit input to the 8-bit encoder: sizes first, then the depth.
    const std::vector<std::uint16_t> y16(921600), uv16(230400);
    auto deep = e.encode_deep(y16, uv16, uv16, 1280, 640, 1);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().kind, Error::Kind::DeepInput);
    auto short16 = e.encode_deep(std::span(y16).first(100), uv16, uv16, 1280, 640, 1);
    ASSERT_FALSE(short16.has_value());
    EXPECT_EQ(short16.error().kind, Error::Kind::BadFrame);
}

TEST(EncoderInputTest, PresentationTimesWithAndWithoutBFrames) {
    struct Case {
        const char* name;
        std::uint8_t bframes;
        std::vector<std::pair<std::int64_t, bool>> times;  // pts, accepted
    };
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min() / 2 - 10;
    const Case cases[] = {
        {"constant step", 2, {{0, true}, {1000, true}, {2000, true}, {2500, false}, {3000, true}}},
        {"repeated time", 2, {{0, true}, {0, false}, {7, true}, {14, true}, {20, false}}},
        {"falling time", 3, {{50, true}, {40, false}, {60, true}}},
        {"overflowing difference", 2, {{lo, true}, {std::numeric_limits<std::int64_t>::max(), false}}},
        {"no B-frames: anything goes", 0, {{0, true}, {5, true}, {3, true}, {100, true}, {100, true}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EncoderConfig c = small_config();
        c.bframes = k.bframes;
        Encoder e = make(c);
        std::uint32_t index = 0;
        for (const auto& [pts, ok] : k.times) {
            const auto pic = picture(Content::Texture, c.width, c.height, index);
            auto r = e.encode(pic.view(), pts);
            EXPECT_EQ(r.has_value(), ok) << pts;
            if (!r) {
                EXPECT_EQ(r.error().kind, Error::Kind::BadTimestamp);
            }
            if (ok) ++index;
        }
    }
}

TEST(EncoderInputTest, RefusedPictureChangesNothing) {
    // The same pictures with and without a refused picture in between give the same stream.
    EncoderConfig c = small_config();
    c.bframes = 2;
    c.rate_control = Crf{23.0f};
    std::vector<std::vector<Packet>> runs;
    for (bool with_refusal : {false, true}) {
        Encoder e = make(c);
        std::vector<Packet> all;
        const std::int64_t times[] = {0, 1000, 2000, 3000, 4000, 5000};
        for (std::uint32_t i = 0; i < 6; ++i) {
            if (with_refusal && i == 3) {
                const auto odd = picture(Content::Noise, c.width, c.height, 99);
                EXPECT_FALSE(e.encode(odd.view(), 2500).has_value());
            }
            auto r = e.encode(picture(Content::Pan, c.width, c.height, i).view(), times[i]);
            ASSERT_TRUE(r.has_value());
            append(all, std::move(*r));
        }
        append(all, e.flush());
        runs.push_back(std::move(all));
    }
    ASSERT_EQ(runs[0].size(), 6u);
    ASSERT_EQ(runs[1].size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(runs[0][i].data, runs[1][i].data) << i;
        EXPECT_EQ(runs[0][i].pts, runs[1][i].pts);
        EXPECT_EQ(runs[0][i].dts, runs[1][i].dts);
    }
}

using Order = std::vector<std::pair<std::int64_t, int>>;  // (pts, picture kind) in output order

Order order_of(const std::vector<Packet>& packets) {
    Order o;
    for (const Packet& p : packets) o.emplace_back(p.pts, p.picture_kind);
    return o;
}

TEST(EncoderGopTest, PictureStructure) {
    struct Case {
        const char* name;
        std::function<void(EncoderConfig&)> change;
        Content content;
        std::uint32_t pictures;
        Order expected;
    };
    const auto kinds_at = [](std::uint32_t n, std::vector<std::uint32_t> idr) {
        Order o;
        for (std::uint32_t i = 0; i < n; ++i) {
            o.emplace_back(i, std::find(idr.begin(), idr.end(), i) != idr.end() ? 0 : 2);
        }
        return o;
    };
    const std::vector<Case> cases = {
        {"P after P", [](EncoderConfig& c) { c.scenecut = false; }, Content::Pan, 4, {{0, 0}, {1, 2}, {2, 2}, {3, 2}}},
        {"two B-frames, a keyint boundary closes a group early",
         [](EncoderConfig& c) {
             c.bframes = 2;
             c.keyint = 6;
             c.scenecut = false;
         },
         Content::Pan, 8, {{0, 0}, {3, 2}, {1, 3}, {2, 3}, {5, 2}, {4, 3}, {6, 0}, {7, 2}}},
        {"three B-frames",
         [](EncoderConfig& c) {
             c.bframes = 3;
             c.scenecut = false;
         },
         Content::Pan, 9, {{0, 0}, {4, 2}, {1, 3}, {2, 3}, {3, 3}, {8, 2}, {5, 3}, {6, 3}, {7, 3}}},
        {"flush codes the later queued picture as P",
         [](EncoderConfig& c) { c.bframes = 2; }, Content::Pan, 3, {{0, 0}, {2, 2}, {1, 3}}},
        {"keyint 250", [](EncoderConfig& c) { c.scenecut = false; c.width = 32; c.height = 32; }, Content::Flat, 501,
         kinds_at(501, {0, 250, 500})},
        {"scene cuts no closer than half a second", [](EncoderConfig&) {}, Content::Noise, 40,
         kinds_at(40, {0, 15, 30})},
        {"intra only", [](EncoderConfig& c) { c.intra_only = true; }, Content::Pan, 3, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EncoderConfig c = small_config();
        k.change(c);
        EXPECT_EQ(order_of(encode_clip(c, k.content, k.pictures)), k.expected);
    }
}

TEST(EncoderGopTest, DecodingTimes) {
    EncoderConfig c = small_config();
    c.bframes = 2;
    c.scenecut = false;
    {
        Encoder e = make(c);
        std::vector<Packet> all;
        auto first = e.encode(picture(Content::Pan, 64, 48, 0).view(), 0);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(first->empty());  // held until the second time is known
        auto second = e.encode(picture(Content::Pan, 64, 48, 1).view(), 1);
        ASSERT_TRUE(second.has_value());
        ASSERT_EQ(second->size(), 1u);
        append(all, std::move(*second));
        for (std::int64_t i = 2; i < 4; ++i) append(all, *e.encode(picture(Content::Pan, 64, 48, 2).view(), i));
        append(all, e.flush());
        std::vector<std::pair<std::int64_t, std::int64_t>> times;
        for (const Packet& p : all) times.emplace_back(p.pts, p.dts);
        EXPECT_EQ(times, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, -1}, {3, 0}, {1, 1}, {2, 2}}));
        EXPECT_TRUE(all[0].keyframe);
        EXPECT_FALSE(all[1].keyframe);
    }
    {
        // A flush after a single picture: no shift.
        Encoder e = make(c);
        EXPECT_TRUE(e.encode(picture(Content::Pan, 64, 48, 0).view(), 500)->empty());
        const auto out = e.flush();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].dts, 500);
    }
    {
        // Without B-frames every packet leaves at once with its own time.
        c.bframes = 0;
        Encoder e = make(c);
        for (std::int64_t pts : {10, 20, 15}) {
            auto r = e.encode(picture(Content::Pan, 64, 48, 0).view(), pts);
            ASSERT_EQ(r->size(), 1u);
            EXPECT_EQ((*r)[0].dts, pts);
        }
    }
}

TEST(EncoderGopTest, AccessUnitLayout) {
    std::array<std::uint8_t, 24> mastering{};
    mastering[0] = 0x12;
    struct Case {
        const char* name;
        std::function<void(EncoderConfig&)> change;
        bool length_prefixed;
        std::vector<std::vector<std::uint8_t>> expected;  // NAL unit types per access unit
    };
    const std::vector<Case> cases = {
        {"start codes", [](EncoderConfig&) {}, false, {{9, 7, 8, 6, 5}, {9, 1}, {9, 1}, {9, 7, 8, 5}, {9, 1}}},
        {"no delimiters", [](EncoderConfig& c) { c.aud = false; }, false, {{7, 8, 6, 5}, {1}, {1}, {7, 8, 5}, {1}}},
        {"length prefixes", [](EncoderConfig& c) { c.length_prefixed = true; }, true, {{6, 5}, {1}, {1}, {5}, {1}}},
        {"four slices",
         [](EncoderConfig& c) {
             c.slices = 4;
             c.length_prefixed = true;
         },
         true, {{6, 5, 5, 5}, {1, 1, 1}, {1, 1, 1}, {5, 5, 5}, {1, 1, 1}}},
        {"HDR SEI in every IDR access unit",
         [&](EncoderConfig& c) {
             c.mastering_display = mastering;
             c.content_light = std::pair<std::uint16_t, std::uint16_t>{1000, 400};
         },
         false, {{9, 7, 8, 6, 6, 5}, {9, 1}, {9, 1}, {9, 7, 8, 6, 5}, {9, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EncoderConfig c = small_config();
        c.keyint = 3;
        c.scenecut = false;
        k.change(c);
        const auto packets = encode_clip(c, Content::Pan, 5);
        ASSERT_EQ(packets.size(), k.expected.size());
        for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(nal_types(packets[i], k.length_prefixed), k.expected[i]) << i;
        if (!k.length_prefixed && c.aud) {
            EXPECT_EQ(std::vector<std::uint8_t>(packets[0].data.begin(), packets[0].data.begin() + 6),
                      (std::vector<std::uint8_t>{0, 0, 0, 1, 0x09, 0x10}));
            EXPECT_EQ(packets[1].data[5], 0x30);
        }
    }
    // The settings text of the first access unit.
    EncoderConfig c = small_config();
    c.rate_control = Cqp{20};
    const auto packets = encode_clip(c, Content::Pan, 2);
    const std::string text = "plenk-h264enc 0.1.0 - clean-room H.264 encoder - options: rc=cqp qp=20 profile=high "
                             "level=1.0 preset=speed keyint=250 bframes=0 refs=1 cabac=1 8x8dct=1 slices=1 aq=0.60 "
                             "scenecut=1";
    const std::string au0(packets[0].data.begin(), packets[0].data.end());
    const std::string au1(packets[1].data.begin(), packets[1].data.end());
    EXPECT_NE(au0.find(text), std::string::npos);
    EXPECT_EQ(au1.find("plenk-h264enc"), std::string::npos);
}

// The picture QP the rate controller's value becomes: crf plus the slice type's offset, rounded
// half away from zero and clamped to 0 .. 51 at 8 bits.
int expected_crf_qp(float crf, int kind) {
    const double offset = kind <= 1 ? -2.0 : kind == 3 ? 1.5 : 0.0;
    const double v = std::round(std::clamp(static_cast<double>(crf), 0.0, 51.0) + offset);
    return static_cast<int>(std::clamp(v, 0.0, 51.0));
}

TEST(EncoderRateTest, CrfPacketsCarryTheRatesQp) {
    struct Case {
        float crf;
        float aq;
        std::uint8_t bframes;
    };
    const Case cases[] = {{18.0f, 0.0f, 0}, {18.0f, 0.6f, 2}, {30.0f, 0.0f, 2}, {30.0f, 0.6f, 0},
                          {23.5f, 0.6f, 3}, {0.4f, 1.0f, 2},  {50.7f, 0.6f, 2}, {-4.0f, 0.6f, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.crf);
        EncoderConfig c = small_config();
        c.rate_control = Crf{k.crf};
        c.aq_strength = k.aq;
        c.bframes = k.bframes;
        c.keyint = 7;
        c.scenecut = false;
        const auto packets = encode_clip(c, Content::Pan, 12);
        ASSERT_EQ(packets.size(), 12u);
        std::array<int, 4> seen{};
        for (const Packet& p : packets) {
            EXPECT_EQ(p.qp, expected_crf_qp(k.crf, p.picture_kind)) << "kind " << int{p.picture_kind};
            seen[p.picture_kind] = 1;
        }
        EXPECT_EQ(seen[0], 1);
        EXPECT_EQ(seen[3], k.bframes > 0 ? 1 : 0);
    }
}

TEST(EncoderRateTest, DeepPicturesBelowQpZeroReportZero) {
    EncoderConfig c = small_config();
    c.profile = Profile::High10;
    c.bit_depth = 10;
    c.rate_control = Crf{-12.0f};
    c.bframes = 2;
    for (const Packet& p : encode_clip(c, Content::Pan, 4)) EXPECT_EQ(p.qp, 0);
    c.rate_control = Crf{4.0f};
    for (const Packet& p : encode_clip(c, Content::Pan, 4)) EXPECT_EQ(p.qp, p.picture_kind == 0 ? 2 : p.picture_kind == 3 ? 6 : 4);
}

TEST(EncoderRateTest, AdaptiveQuantisationOnlyOutsideConstantQp) {
    // Texture with a flat band: macroblocks of very different energy. The slices are compared
    // (the settings text names the strength).
    const auto stream = [](RateControlMode mode, float aq) {
        EncoderConfig c = small_config(96, 64);
        c.rate_control = mode;
        c.aq_strength = aq;
        std::vector<std::vector<std::uint8_t>> out;
        Encoder e = make(c);
        for (std::uint32_t i = 0; i < 3; ++i) {
            auto pic = picture(Content::Texture, 96, 64, i);
            std::fill(pic.y.begin(), pic.y.begin() + 96 * 32, std::uint8_t{90});
            std::fill(pic.u.begin(), pic.u.begin() + 48 * 16, std::uint8_t{128});
            std::fill(pic.v.begin(), pic.v.begin() + 48 * 16, std::uint8_t{128});
            auto made = e.encode(pic.view(), i);
            EXPECT_TRUE(made.has_value());
            if (made) {
                for (const Packet& p : *made) {
                    for (auto u : media::annexb_nals(p.data)) {
                        if ((u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5) out.emplace_back(u.begin(), u.end());
                    }
                }
            }
        }
        return out;
    };
    EXPECT_EQ(stream(Cqp{26}, 0.6f), stream(Cqp{26}, 0.0f));
    EXPECT_EQ(stream(Crf{26.0f}, 0.0f), stream(Crf{26.0f}, -1.0f));
    EXPECT_EQ(stream(Crf{26.0f}, 0.0f), stream(Crf{26.0f}, std::nanf("")));
    EXPECT_NE(stream(Crf{26.0f}, 0.6f), stream(Crf{26.0f}, 0.0f));
}

TEST(EncoderRateTest, ConstantQpOffsetsBPictures) {
    EncoderConfig c = small_config();
    c.rate_control = Cqp{50};
    c.bframes = 2;
    for (const Packet& p : encode_clip(c, Content::Pan, 6)) EXPECT_EQ(p.qp, p.picture_kind == 3 ? 51 : 50);
}

TEST(EncoderRateTest, BitrateLandsNearTheTarget) {
    // Ten seconds at 30 pictures a second, larger at QP 1 than every target.
    constexpr std::uint32_t PICTURES = 300;
    EncoderConfig base = small_config(176, 144);
    base.threads = 4;
    const auto total_bits = [](const std::vector<Packet>& ps) {
        std::uint64_t b = 0;
        for (const Packet& p : ps) b += 8 * std::uint64_t{p.data.size()};
        return static_cast<double>(b);
    };
    EncoderConfig qp1 = base;
    qp1.rate_control = Cqp{1};
    const double lossless_kbps = total_bits(encode_clip(qp1, Content::Pan, PICTURES)) / 10.0 / 1000.0;
    struct Case {
        RateControlMode mode;
        std::uint8_t bframes;
        double target_kbps;
    };
    const Case cases[] = {{Cbr{300}, 0, 300}, {Cbr{900}, 2, 900}, {Vbr{600, 1200}, 0, 600}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target_kbps);
        ASSERT_GT(lossless_kbps, k.target_kbps);
        EncoderConfig c = base;
        c.rate_control = k.mode;
        c.bframes = k.bframes;
        const double kbps = total_bits(encode_clip(c, Content::Pan, PICTURES)) / 10.0 / 1000.0;
        EXPECT_NEAR(kbps, k.target_kbps, 0.05 * k.target_kbps);
    }
}

TEST(EncoderRateTest, SecondPassPlansFromTheFirstPassRecords) {
    constexpr std::uint32_t PICTURES = 300;
    EncoderConfig first = small_config(176, 144);
    first.threads = 4;
    first.rate_control = Cbr{500};
    first.pass.kind = Pass::Kind::First;
    Encoder a = make(first);
    for (std::uint32_t i = 0; i < PICTURES; ++i) ASSERT_TRUE(a.encode(picture(Content::Pan, 176, 144, i).view(), i));
    a.flush();
    const std::vector<FrameStat> stats = a.first_pass_stats();
    ASSERT_EQ(stats.size(), PICTURES);
    EXPECT_EQ(stats[0].slice_type, 2);
    for (const FrameStat& s : stats) {
        EXPECT_GT(s.qscale, 0.0);
        EXPECT_GT(s.bits, 0u);
    }
    EncoderConfig second = first;
    second.pass.kind = Pass::Kind::Second;
    second.pass.stats = stats;
    second.pass.fps = 30.0;
    std::uint64_t bits = 0;
    for (const Packet& p : encode_clip(second, Content::Pan, PICTURES)) bits += 8 * std::uint64_t{p.data.size()};
    EXPECT_NEAR(static_cast<double>(bits) / 10.0 / 1000.0, 500.0, 25.0);
}

TEST(EncoderThreadsTest, OutputDoesNotDependOnTheThreadCount) {
    for (std::size_t slices : {1u, 4u}) {
        SCOPED_TRACE(slices);
        std::vector<std::vector<Packet>> runs;
        std::vector<std::vector<ReconFrame>> recons;
        for (std::size_t threads : {1u, 8u}) {
            EncoderConfig c = small_config(176, 144);
            c.threads = threads;
            c.slices = slices;
            c.bframes = 2;
            c.rate_control = Crf{26.0f};
            c.recon = true;
            std::vector<ReconFrame> recon;
            runs.push_back(encode_clip(c, Content::Pan, 8, &recon));
            recons.push_back(std::move(recon));
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(runs[0][i].data, runs[1][i].data) << i;
        ASSERT_EQ(recons[0].size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(recons[0][i].y, recons[1][i].y);
            EXPECT_EQ(recons[0][i].y.size(), 176u * 144u);
            EXPECT_EQ(recons[0][i].u.size(), 88u * 72u);
        }
    }
}

// Pictures in flight: packets leave later but in order, and the stream and the reconstruction
// are those of the encoder that finishes every picture before the next (the slices of a tall
// picture wait only for the reference rows their vectors may reach), whatever the thread count;
// our decoder's pictures equal the encoder's reconstruction.
TEST(EncoderInFlightTest, SameStreamAsOnePictureAtATime) {
    struct Case {
        const char* name;
        RateControlMode rate;
        std::size_t slices;
        Content content;
    };
    const std::vector<Case> cases{
        {"constant QP, 8 slices, pan", Cqp{26}, 8, Content::Pan},
        {"CRF, 8 slices, pan", Crf{24.0f}, 8, Content::Pan},
        {"CRF, 1 slice, pan", Crf{24.0f}, 1, Content::Pan},
        {"CRF, 8 slices, noise", Crf{30.0f}, 8, Content::Noise},
    };
    constexpr std::uint32_t PICTURES = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EncoderConfig c = small_config(96, 512);  // 32 macroblock rows: bands of 4 rows
        c.rate_control = k.rate;
        c.slices = k.slices;
        c.keyint = 5;
        c.recon = true;
        std::vector<ReconFrame> reference_recon;
        const std::vector<Packet> reference = encode_clip(c, k.content, PICTURES, &reference_recon);
        ASSERT_EQ(reference.size(), PICTURES);
        for (const auto& [threads, in_flight] : {std::pair<std::size_t, std::size_t>{4, 2}, {1, 1}, {8, 5}}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << in_flight << " in flight");
            c.threads = threads;
            c.frames_in_flight = in_flight;
            Encoder e = make(c);
            std::vector<Packet> all;
            for (std::uint32_t i = 0; i < PICTURES; ++i) {
                auto made = e.encode(picture(k.content, c.width, c.height, i).view(), i);
                ASSERT_TRUE(made.has_value());
                // Picture i - in_flight is the one finished by this call.
                ASSERT_EQ(made->size(), i >= in_flight ? 1u : 0u);
                if (!made->empty()) {
                    EXPECT_EQ((*made)[0].pts, static_cast<std::int64_t>(i - in_flight));
                }
                append(all, std::move(*made));
            }
            append(all, e.flush());
            ASSERT_EQ(all.size(), PICTURES);
            for (std::size_t i = 0; i < PICTURES; ++i) {
                EXPECT_EQ(all[i].pts, static_cast<std::int64_t>(i));
                EXPECT_EQ(all[i].dts, static_cast<std::int64_t>(i));
                EXPECT_EQ(all[i].keyframe, reference[i].keyframe);
                EXPECT_EQ(all[i].data, reference[i].data) << "picture " << i;
            }
            const std::vector<ReconFrame> recon = e.take_recon();
            ASSERT_EQ(recon.size(), PICTURES);
            auto decoder = h264::decode::Decoder::with_threads(1);
            std::vector<h264::decode::Picture> decoded;
            for (const Packet& p : all) {
                auto out = decoder.decode(p.data, p.pts);
                ASSERT_TRUE(out.has_value()) << out.error().message();
                for (auto& d : *out) decoded.push_back(std::move(d));
            }
            for (auto& d : decoder.flush()) decoded.push_back(std::move(d));
            EXPECT_FALSE(decoder.take_error().has_value());
            ASSERT_EQ(decoded.size(), PICTURES);
            for (std::size_t i = 0; i < PICTURES; ++i) {
                EXPECT_EQ(recon[i].y, reference_recon[i].y) << "picture " << i;
                EXPECT_EQ(decoded[i].y, recon[i].y) << "picture " << i;
                EXPECT_EQ(decoded[i].u, recon[i].u) << "picture " << i;
                EXPECT_EQ(decoded[i].v, recon[i].v) << "picture " << i;
            }
        }
    }
}

// A bitrate mode sizes each picture from the ones before, and B-frames wait for their
// anchors: there the setting changes nothing and every packet leaves as before.
TEST(EncoderInFlightTest, UnusedWhereRateControlOrBFramesNeedTheLastPicture) {
    for (const bool bframes : {false, true}) {
        SCOPED_TRACE(bframes ? "B-frames" : "bitrate");
        EncoderConfig c = small_config(96, 128);
        if (bframes) {
            c.bframes = 2;
            c.rate_control = Crf{24.0f};
        } else {
            c.rate_control = Cbr{400};
        }
        c.slices = 4;
        // Packets handed out by each call, then by the flush, and their bytes.
        const auto run = [&](std::size_t in_flight) {
            c.frames_in_flight = in_flight;
            Encoder e = make(c);
            std::vector<std::size_t> counts;
            std::vector<Packet> all;
            for (std::uint32_t i = 0; i < 6; ++i) {
                auto made = e.encode(picture(Content::Pan, c.width, c.height, i).view(), i);
                EXPECT_TRUE(made.has_value());
                if (!made) return std::pair{counts, all};
                counts.push_back(made->size());
                append(all, std::move(*made));
            }
            auto rest = e.flush();
            counts.push_back(rest.size());
            append(all, std::move(rest));
            return std::pair{counts, all};
        };
        const auto [reference_counts, reference] = run(0);
        const auto [counts, all] = run(3);
        EXPECT_EQ(counts, reference_counts);
        if (!bframes) {
            EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 0}));
        }
        ASSERT_EQ(all.size(), reference.size());
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].data, reference[i].data) << i;
    }
}

}  // namespace
}  // namespace plenk::video::encode
