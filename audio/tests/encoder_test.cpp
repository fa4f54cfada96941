// The encoder's settings, input buffering and end of stream, window switching, the bit
// reservoir and access unit assembly.

#include "aac/encoder/state.hpp"
#include "bits.hpp"
#include "signals.hpp"

#include "plenk_media/bit_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plenk::audio::aac {
namespace {

using audio::testing::Planar;

EncoderSettings stereo_export() { return {RateMode::cbr(160000), std::nullopt, 2, 48000, false, true, true, false}; }

EncoderSettings with(EncoderSettings s, auto&& change) {
    change(s);
    return s;
}

std::vector<std::span<const float>> spans(const Planar& p, std::size_t from = 0, std::size_t n = SIZE_MAX) {
    std::vector<std::span<const float>> out;
    for (const auto& c : p) out.push_back(std::span<const float>(c).subspan(from, std::min(n, c.size() - from)));
    return out;
}

EncoderState open(const EncoderSettings& s) {
    auto st = open_encoder(s);
    if (!st) ADD_FAILURE() << st.error().to_string();
    return std::move(*st);
}

TEST(EncoderSettings, ValidationInOrderWithFixedTexts) {
    struct Row {
        EncoderSettings settings;
        std::string_view text;  // empty: opens
    };
    const std::string_view rate = "sample rate must be one of the 13 AAC rates (7350–96000 Hz)";
    const std::string_view bitrate = "bitrate out of range for the channel count and sample rate";
    const Row rows[] = {
        {stereo_export(), ""},
        {with(stereo_export(), [](auto& s) { s.sample_rate = 44100; }), ""},
        {with(stereo_export(), [](auto& s) { s.sample_rate = 7350; s.rate = RateMode::cbr(20000); }), ""},
        {with(stereo_export(), [](auto& s) { s.sample_rate = 44000; s.channels = 0; }), rate},
        {with(stereo_export(), [](auto& s) { s.channels = 0; }), "channels must be 1..=8"},
        {with(stereo_export(), [](auto& s) { s.channels = 9; }), "channels must be 1..=8"},
        {with(stereo_export(), [](auto& s) { s.rate = RateMode::vbr(std::nanf("")); }), "VBR quality must be a number"},
        {with(stereo_export(), [](auto& s) { s.rate = RateMode::vbr(INFINITY); }), ""},
        {with(stereo_export(), [](auto& s) { s.rate = RateMode::cbr(1000); }), bitrate},
        {with(stereo_export(), [](auto& s) { s.rate = RateMode::cbr(600000); s.channels = 1; s.sample_rate = 8000; }), bitrate},
    };
    for (const Row& row : rows) {
        const auto enc = Encoder::create(row.settings);
        if (row.text.empty()) {
            EXPECT_TRUE(enc.has_value()) << enc.error().to_string();
        } else {
            ASSERT_FALSE(enc.has_value()) << row.text;
            EXPECT_EQ(enc.error(), Error::invalid_settings(row.text));
        }
    }
}

TEST(EncoderSettings, BandwidthReservoirAndLayout) {
    const EncoderState st = open(stereo_export());
    EXPECT_EQ(st.bandwidth, 17500u);
    EXPECT_EQ(st.reservoir_max, 8875);
    EXPECT_EQ(st.max_frame_bits, 12288);
    EXPECT_EQ(st.config_bytes, (std::vector<std::uint8_t>{0x11, 0x90}));
    EXPECT_EQ(st.input[0].size(), 2048u);
    EXPECT_EQ(st.origin, -2048);

    EXPECT_EQ(open(with(stereo_export(), [](auto& s) { s.rate = RateMode::vbr(100); })).bandwidth, 20000u);
    EXPECT_EQ(open(with(stereo_export(), [](auto& s) { s.rate = RateMode::vbr(1.5f); })).bandwidth, 14000u);
    EXPECT_EQ(open(with(stereo_export(), [](auto& s) { s.bandwidth = 500; })).bandwidth, 1000u);
    EXPECT_EQ(open(with(stereo_export(), [](auto& s) { s.bandwidth = 30000; })).bandwidth, 23520u);
    // 6 channels: the LFE does not count toward the kilobits per channel.
    EXPECT_EQ(open(with(stereo_export(), [](auto& s) { s.channels = 6; s.rate = RateMode::cbr(400000); })).bandwidth, 17500u);

    const EncoderState seven = open(with(stereo_export(), [](auto& s) { s.channels = 7; s.rate = RateMode::cbr(500000); }));
    EXPECT_EQ(seven.config.channel_configuration, 0);
    ASSERT_TRUE(seven.config.program_config.has_value());
    EXPECT_GT(seven.config_bytes.size(), 2u);
    EXPECT_EQ(seven.config_bytes[0], 0x11);
    EXPECT_EQ(seven.config_bytes[1], 0x80);
    ASSERT_EQ(seven.elements.size(), 5u);
    EXPECT_EQ(seven.elements[3].kind, SCE);
    EXPECT_EQ(seven.elements[3].tag, 1);
    EXPECT_EQ(seven.elements[4].first_channel, 6u);
    const EncoderState eight = open(with(stereo_export(), [](auto& s) { s.channels = 8; s.rate = RateMode::cbr(500000); }));
    EXPECT_EQ(eight.config.channel_configuration, 7);
    EXPECT_EQ(eight.elements[3].kind, CPE);
}

TEST(EncoderInput, AccessUnitCountsAtTheEndOfStream) {
    const Planar tone = audio::testing::tone(48000, 2, 12000);
    {
        EncoderState st = open(stereo_export());
        EXPECT_EQ(encode_input(st, spans(tone, 0, 1663)).size(), 0u);
        EXPECT_EQ(encode_input(st, spans(tone, 1663, 1)).size(), 1u);
        EXPECT_EQ(flush_input(st).size(), (1664 + 1023) / 1024 + 1 - 1);
        EXPECT_TRUE(flush_input(st).empty());
        EXPECT_TRUE(encode_input(st, spans(tone)).empty());
    }
    for (std::size_t n : {1u, 1023u, 1024u, 1025u, 4096u, 11999u}) {
        EncoderState st = open(stereo_export());
        std::size_t units = 0;
        for (std::size_t s = 0; s < n; s += 700) units += encode_input(st, spans(tone, s, std::min<std::size_t>(700, n - s))).size();
        units += flush_input(st).size();
        EXPECT_EQ(units, (n + 1023) / 1024 + 1) << n << " samples";
        EXPECT_LE(st.input[0].size(), 3711u + 1024);
    }
    EncoderState empty = open(stereo_export());
    EXPECT_TRUE(flush_input(empty).empty());
    EXPECT_TRUE(empty.finished);
}

TEST(EncoderInput, BadSamplesAreRepaired) {
    EncoderState st = open(with(stereo_export(), [](auto& s) { s.channels = 1; }));
    const std::vector<float> samples = {INFINITY, std::nanf(""), 12.0f, -9.0f, 0.25f, -INFINITY};
    const std::span<const float> one[] = {samples};
    encode_input(st, one);
    const std::vector<float> kept(st.input[0].begin() + 2048, st.input[0].end());
    EXPECT_EQ(kept, (std::vector<float>{0.0f, 0.0f, 8.0f, -8.0f, 0.25f, 0.0f}));
}

TEST(EncoderInput, MismatchedArraysAreRefusedAndChangeNothing) {
    const Planar tone = audio::testing::tone(48000, 2, 5000);
    auto enc = Encoder::create(stereo_export());
    ASSERT_TRUE(enc.has_value());
    const Error refused = Error::invalid_settings("channel arrays must have equal length and match the channel count");
    const std::vector<std::span<const float>> unequal = {std::span<const float>(tone[0]).first(1000),
                                                         std::span<const float>(tone[1]).first(800)};
    const std::vector<std::span<const float>> single = {tone[0]};
    const std::vector<std::span<const float>> three = {tone[0], tone[1], tone[1]};
    for (const auto* bad : {&unequal, &single, &three}) {
        const auto r = enc->encode(*bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), refused);
        EXPECT_EQ(r.error().to_string(), "invalid encoder settings: channel arrays must have equal length and match the channel count");
    }
    EXPECT_EQ(enc->state().samples_in, 0u);
    EXPECT_EQ(enc->state().input[0].size(), 2048u);

    // The refused calls left nothing behind: the stream equals a fresh encoder's.
    auto fresh = Encoder::create(stereo_export());
    const auto a = enc->encode(spans(tone));
    const auto b = fresh->encode(spans(tone));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(enc->flush(), fresh->flush());
    EXPECT_FALSE(enc->audio_specific_config().empty());
}

// The window sequence of every frame of a stream.
std::vector<std::uint8_t> sequences(const EncoderSettings& s, const Planar& input, std::size_t element = 0) {
    EncoderState st = open(s);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < input[0].size(); i += 1024) {
        const std::size_t before = st.frames_out;
        encode_input(st, spans(input, i, 1024));
        if (st.frames_out != before) out.push_back(st.elements[element].prev_window_sequence);
    }
    return out;
}

// Clicks of rising loudness (each 4 times the one before) in one channel.
Planar clicks_at(unsigned channels, std::size_t n, std::vector<std::size_t> at, unsigned channel = 0) {
    Planar p(channels, std::vector<float>(n, 0.0f));
    float amplitude = 0.7f / std::pow(4.0f, static_cast<float>(at.size() - 1));
    for (std::size_t a : at) {
        for (std::size_t k = 0; k < 64; ++k) p[channel][a + k] = amplitude * std::exp(-0.05f * k) * (k % 2 ? 1.0f : -1.0f);
        amplitude *= 4.0f;
    }
    return p;
}

TEST(WindowSwitching, StartBeforeShortThenStop) {
    const auto seq = sequences(stereo_export(), clicks_at(2, 48000, {10000, 30000}));
    for (std::size_t f = 0; f < seq.size(); ++f) {
        if (seq[f] != EIGHT_SHORT_SEQUENCE) continue;
        ASSERT_GT(f, 0u);
        EXPECT_TRUE(seq[f - 1] == LONG_START_SEQUENCE || seq[f - 1] == EIGHT_SHORT_SEQUENCE) << "frame " << f;
        if (f + 1 < seq.size()) {
            EXPECT_TRUE(seq[f + 1] == LONG_STOP_SEQUENCE || seq[f + 1] == EIGHT_SHORT_SEQUENCE) << "frame " << f;
        }
    }
    // Frame f is centred on sample 1024 f: the click at 10000 falls in frame 10.
    EXPECT_EQ(seq[9], LONG_START_SEQUENCE);
    EXPECT_EQ(seq[10], EIGHT_SHORT_SEQUENCE);
    EXPECT_EQ(seq[11], LONG_STOP_SEQUENCE);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), LONG_START_SEQUENCE), 2);
    EXPECT_EQ(seq[0], ONLY_LONG_SEQUENCE);

    // Attacks in consecutive frames stay short; the second channel alone switches the pair.
    const auto both = sequences(stereo_export(), clicks_at(2, 20000, {10000, 11024}, 1));
    EXPECT_EQ(both[10], EIGHT_SHORT_SEQUENCE);
    EXPECT_EQ(both[11], EIGHT_SHORT_SEQUENCE);
    EXPECT_EQ(both[12], LONG_STOP_SEQUENCE);

    // Silence never switches; an LFE never leaves long blocks.
    const auto quiet = sequences(stereo_export(), Planar(2, std::vector<float>(20000, 0.0f)));
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), ONLY_LONG_SEQUENCE), static_cast<long>(quiet.size()));
    const auto six = with(stereo_export(), [](auto& s) { s.channels = 6; s.rate = RateMode::cbr(400000); });
    const auto lfe = sequences(six, clicks_at(6, 20000, {10000}, 5), 3);
    EXPECT_EQ(std::count(lfe.begin(), lfe.end(), ONLY_LONG_SEQUENCE), static_cast<long>(lfe.size()));
}

// An encoder whose input lists hold the signal at list positions 0 .. (frame 0 is analysed
// over positions 1024 .. 3071, with attack detection up to 3711).
EncoderState loaded(const EncoderSettings& s, const Planar& lists) {
    EncoderState st = open(s);
    for (unsigned c = 0; c < st.input.size(); ++c) st.input[c] = lists[c];
    return st;
}

TEST(FrameAnalysis, BandLimitsMidSideAndTns) {
    const auto tns_on = with(stereo_export(), [](auto& s) { s.tns = true; });
    const Planar tone = audio::testing::tone(48000, 2, 4000);
    Planar steady(2);
    for (unsigned c = 0; c < 2; ++c) steady[c].assign(tone[c].begin() + 100, tone[c].begin() + 3900);
    float pe = 0.0f;
    EncoderState st = loaded(tns_on, steady);
    const ElementFrame f = analyse_element(st, 0, 0, pe);
    EXPECT_EQ(f.ics.window_sequence, ONLY_LONG_SEQUENCE);
    EXPECT_EQ(f.ics.max_sfb, 43u);
    EXPECT_GT(pe, 0.0f);
    ASSERT_TRUE(f.ms_used.has_value());
    EXPECT_EQ(f.ms_used->size(), 43u);
    // White noise has no spectral correlation to predict.
    EncoderState flat = loaded(tns_on, audio::testing::noise(48000, 2, 3800, 3));
    EXPECT_FALSE(analyse_element(flat, 0, 0, pe).inputs[0].tns.has_value());

    EncoderState off = loaded(with(stereo_export(), [](auto& s) { s.mid_side = false; }), steady);
    EXPECT_EQ(analyse_element(off, 0, 0, pe).ms_mask_present, 0u);
    // Equal channels code as mid/side wherever the band holds the tone.
    EncoderState same = loaded(stereo_export(), Planar(2, steady[0]));
    const ElementFrame m = analyse_element(same, 0, 0, pe);
    EXPECT_NE(m.ms_mask_present, 0u);
    EXPECT_TRUE((*m.ms_used)[10]);  // lines 40 .. 47, 1 kHz
    EXPECT_EQ(m.inputs[1].coefs[43], 0.0f);  // the side spectrum of equal channels

    // A click: short blocks take 12 bands, group the quiet windows and never use TNS.
    Planar click = clicks_at(2, 3800, {2100});
    EncoderState shorts = loaded(tns_on, click);
    const ElementFrame h = analyse_element(shorts, 0, 0, pe);
    EXPECT_EQ(h.ics.window_sequence, EIGHT_SHORT_SEQUENCE);
    EXPECT_EQ(h.ics.max_sfb, 12u);
    EXPECT_FALSE(h.inputs[0].tns.has_value());
    unsigned windows = 0;
    for (unsigned k = 0; k < h.ics.num_window_groups; ++k) windows += h.ics.window_group_length[k];
    EXPECT_EQ(windows, 8u);
    EXPECT_GT(h.ics.num_window_groups, 1u);
    EXPECT_LT(h.ics.num_window_groups, 8u);

    // The same click inside a long block (no attack cached, the history already loud) gets TNS.
    EncoderState longs = loaded(tns_on, click);
    longs.elements[0].next_attack = 0;
    for (unsigned c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 1500; ++i) longs.input[c][i] = 0.5f * ((i * 7919) % 13 - 6.0f) / 6.0f;
    }
    const ElementFrame t = analyse_element(longs, 0, 0, pe);
    ASSERT_NE(t.ics.window_sequence, EIGHT_SHORT_SEQUENCE);
    ASSERT_TRUE(t.inputs[0].tns.has_value());
    const TnsFilter& filt = t.inputs[0].tns->windows[0].filters[0];
    EXPECT_EQ(filt.length, 49 - 13);
    EXPECT_GE(filt.order, 1);
    EXPECT_LE(filt.order, 8);

    // An LFE covers at most 240 Hz: at 48000 Hz the bands starting below line 11.
    EncoderState six = loaded(with(stereo_export(), [](auto& s) { s.channels = 6; s.rate = RateMode::cbr(400000); }),
                              Planar(6, std::vector<float>(3800, 0.1f)));
    EXPECT_EQ(analyse_element(six, 3, 0, pe).ics.max_sfb, 3u);
}

// The mid/side rule band by band on a long block at 48 kHz (bands 0 to 5 are 4 lines wide):
// each channel's energy E against the distortion scale s times its threshold T. With s = 1 equal
// channels go M/S only above E = 2T, so bands just above their threshold stay L/R; at the fine
// noise level of a small s they go M/S even below their threshold, while a band with one silent
// channel then stays L/R (mid and side would both carry it). The stored thresholds of an M/S
// band are the unscaled mid threshold whatever s is.
TEST(FrameAnalysis, MidSideRuleOnEqualOppositeAndOneSidedBands) {
    constexpr float V = 1000.0f, E = 4 * V * V;
    struct Row {
        float left, right;      // value of every line of the band in each channel
        float x_left, x_right;  // E / T of each channel
        bool ms_unscaled;       // the decision at s = 1
        bool ms_fine;           // the decision at s = 0.01
        float mid, side;        // the band's coefficients in M/S
    };
    const Row rows[] = {
        {V, V, 0.4f, 0.4f, false, true, V, 0.0f},   // masked at T; 2 log2 40 > log2 80 at 0.01 T
        {V, V, 1.9f, 1.9f, false, true, V, 0.0f},   // 2 log2 1.9 <= log2 3.8; 2 log2 190 > log2 380
        {V, V, 2.1f, 2.5f, true, true, V, 0.0f},    // log2 2.1 + log2 2.5 > log2 5 (the mid threshold takes the lower)
        {V, -V, 2.1f, 2.1f, true, true, 0.0f, V},   // opposite channels live in the side
        {V, 0.0f, 3.0f, 3.0f, true, false, V / 2, V / 2},  // log2 3 > 2 log2 1.5; log2 300 <= 2 log2 150
        {V, 0.0f, 8.0f, 8.0f, false, false, V / 2, V / 2}, // log2 8 <= 2 log2 4
    };
    const unsigned bands = std::size(rows);
    for (const bool on : {true, false}) {
        for (const float scale : {1.0f, 0.01f}) {
            SCOPED_TRACE(std::string(on ? "mid/side on" : "mid/side off") + ", scale " + std::to_string(scale));
            const EncoderState st = open(with(stereo_export(), [&](auto& s) { s.mid_side = on; }));
            ElementFrame f;
            f.ics.max_sfb = bands;
            std::vector<std::vector<float>> spectra(2, std::vector<float>(1024, 0.0f));
            std::vector<std::vector<std::vector<float>>> thresholds(2, {std::vector<float>(64, 0.0f)});
            for (unsigned b = 0; b < bands; ++b) {
                for (unsigned k = 4 * b; k < 4 * b + 4; ++k) {
                    spectra[0][k] = rows[b].left;
                    spectra[1][k] = rows[b].right;
                }
                thresholds[0][0][b] = E / rows[b].x_left;
                thresholds[1][0][b] = E / rows[b].x_right;
            }
            decide_mid_side(st, f, scale, spectra, thresholds);
            ASSERT_TRUE(f.ms_used.has_value());
            ASSERT_EQ(f.ms_used->size(), bands);
            EXPECT_EQ(f.ms_mask_present, on ? 1u : 0u);
            for (unsigned b = 0; b < bands; ++b) {
                SCOPED_TRACE("band " + std::to_string(b));
                const Row& r = rows[b];
                const bool ms = on && (scale == 1.0f ? r.ms_unscaled : r.ms_fine);
                EXPECT_EQ((*f.ms_used)[b], ms);
                EXPECT_EQ(spectra[0][4 * b + 1], ms ? r.mid : r.left);
                EXPECT_EQ(spectra[1][4 * b + 1], ms ? r.side : r.right);
                const float t_mid = 0.5f * std::min(E / r.x_left, E / r.x_right);
                EXPECT_FLOAT_EQ(thresholds[0][0][b], ms ? t_mid : E / r.x_left);
                EXPECT_FLOAT_EQ(thresholds[1][0][b], ms ? t_mid : E / r.x_right);
            }
        }
    }
}

// Eight short windows in two groups of four: each group sums its own windows' lines and
// compares them with its own thresholds; flags are group-major and all set gives mask 2.
TEST(FrameAnalysis, MidSidePerWindowGroup) {
    const EncoderState st = open(stereo_export());
    for (const float x_second : {1.5f, 10.0f}) {
        SCOPED_TRACE("second group E/T " + std::to_string(x_second));
        ElementFrame f;
        f.ics.window_sequence = EIGHT_SHORT_SEQUENCE;
        f.ics.max_sfb = 2;
        f.ics.num_window_groups = 2;
        f.ics.window_group_length = {4, 4, 0, 0, 0, 0, 0, 0};
        // Equal channels; band 0 (lines 0 .. 3) carries 1 in windows 0 .. 3 and 3 in 4 .. 7,
        // band 1 (lines 4 .. 7) is silent.
        std::vector<std::vector<float>> spectra(2, std::vector<float>(1024, 0.0f));
        for (unsigned w = 0; w < 8; ++w) {
            for (unsigned k = 0; k < 4; ++k) spectra[0][128 * w + k] = spectra[1][128 * w + k] = w < 4 ? 1.0f : 3.0f;
        }
        const float e0 = 16.0f, e1 = 16.0f * 9.0f;  // each group's band 0 energy per channel
        std::vector<std::vector<std::vector<float>>> thresholds(
            2, {std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)});
        for (unsigned c = 0; c < 2; ++c) {
            thresholds[c][0][0] = e0 / 10.0f;
            thresholds[c][1][0] = e1 / x_second;
            thresholds[c][0][1] = thresholds[c][1][1] = 1.0f;
        }
        decide_mid_side(st, f, 1.0f, spectra, thresholds);
        const bool second = x_second > 2.0f;
        EXPECT_EQ(*f.ms_used, (std::vector<bool>{true, false, second, false}));
        EXPECT_EQ(f.ms_mask_present, 1u);
        EXPECT_EQ(spectra[1][128 * 3 + 2], 0.0f);             // group 0: the side of equal channels
        EXPECT_EQ(spectra[1][128 * 4 + 2], second ? 0.0f : 3.0f);  // group 1
        EXPECT_EQ(spectra[0][128 * 7 + 2], 3.0f);
    }
    // Every band above twice its threshold: mask 2.
    ElementFrame f;
    f.ics.max_sfb = 1;
    std::vector<std::vector<float>> spectra(2, std::vector<float>(1024, 0.0f));
    for (unsigned k = 0; k < 4; ++k) spectra[0][k] = spectra[1][k] = 1.0f;
    std::vector<std::vector<std::vector<float>>> thresholds(2, {std::vector<float>(64, 0.5f)});
    decide_mid_side(st, f, 1.0f, spectra, thresholds);
    EXPECT_EQ(f.ms_mask_present, 2u);
}

// The scale the rate control quantised a frame with is what the next frame's mid/side decision
// weighs its bands at: 1 (constant bitrate) or the quality's scale (variable bitrate) before the
// first frame, then every frame's chosen scale, for every element of the layout.
TEST(FrameAnalysis, MidSideWeighsAtTheScaleOfThePreviousFrame) {
    const auto six = with(stereo_export(), [](auto& s) { s.channels = 6; s.rate = RateMode::cbr(400000); });
    const auto vbr = [](float q) { return with(stereo_export(), [q](auto& s) { s.rate = RateMode::vbr(q); }); };
    struct Row {
        const char* name;
        EncoderSettings settings;
        float first;  // before the first frame
        float gain;   // of the test noise, whose lines lie within +-0.3
    };
    const Row rows[] = {
        {"stereo cbr", stereo_export(), 1.0f, 0.3f},
        {"six channels cbr", six, 1.0f, 0.3f},
        {"vbr quality 1", vbr(1.0f), 0.6309573f, 0.3f},      // 10^-0.2
        {"vbr quality 6, loud", vbr(6.0f), 1.1220185e-4f, 3.0f},  // 10^-3.95, doubled while a frame is too long
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EncoderState st = open(row.settings);
        for (const ElementState& es : st.elements) EXPECT_NEAR(es.prev_scale, row.first, row.first * 1e-4f);
        Planar input = audio::testing::noise(48000, row.settings.channels, 12 * 1024, 5);
        for (auto& c : input) {
            for (float& v : c) v *= row.gain;
        }
        std::vector<float> chosen;
        for (std::size_t i = 0; i < input[0].size(); i += 1024) {
            for (std::size_t u = encode_input(st, spans(input, i, 1024)).size(); u > 0; --u) {
                const float s = st.elements[0].prev_scale;
                chosen.push_back(s);
                for (const ElementState& es : st.elements) EXPECT_EQ(es.prev_scale, s);
                if (row.settings.rate.kind == RateMode::Cbr) {
                    EXPECT_EQ(s, st.scale);
                }
            }
        }
        ASSERT_GE(chosen.size(), 8u);
        if (row.settings.rate.kind == RateMode::Cbr) {
            // Noise at this rate is coded well below its masking threshold.
            EXPECT_LT(*std::min_element(chosen.begin(), chosen.end()), 0.5f);
        } else {
            for (const float s : chosen) {
                const float doublings = std::log2(s / row.first);
                EXPECT_NEAR(doublings, std::round(doublings), 1e-3f) << s;
                EXPECT_GE(doublings, -1e-3f) << s;
                if (row.gain < 1.0f) {
                    EXPECT_NEAR(doublings, 0.0f, 1e-3f) << s;
                }
            }
            if (row.gain > 1.0f) {
                EXPECT_GE(*std::max_element(chosen.begin(), chosen.end()), 2.0f * row.first);
            }
        }
    }

    // One frame of equal channels analysed at the previous frame's scale 1 and 0.001: the finer
    // noise level sends every band as mid and side, the threshold itself fewer.
    const Planar quiet(2, audio::testing::noise(48000, 1, 3800, 9)[0]);
    std::vector<std::size_t> ms_bands;
    for (const float scale : {1.0f, 0.001f}) {
        EncoderState st = loaded(stereo_export(), quiet);
        st.elements[0].prev_scale = scale;
        float pe = 0.0f;
        const ElementFrame f = analyse_element(st, 0, 0, pe);
        ASSERT_TRUE(f.ms_used.has_value());
        ms_bands.push_back(static_cast<std::size_t>(std::count(f.ms_used->begin(), f.ms_used->end(), true)));
        if (scale < 1.0f) {
            EXPECT_EQ(f.ms_mask_present, 2u);
        }
    }
    EXPECT_LT(ms_bands[0], ms_bands[1]);
    EXPECT_GT(ms_bands[0], 0u);
}

TEST(RateControl, ReservoirStaysWithinBoundsAndTheMeanIsExact) {
    EncoderState st = open(stereo_export());
    Planar input = audio::testing::noise(48000, 2, 48000 * 2, 7);
    const Planar click = clicks_at(2, input[0].size(), {20000, 50000, 51000});
    for (unsigned c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < input[c].size(); ++i) input[c][i] = input[c][i] * (i < 48000 ? 1.0f : 0.05f) + click[c][i];
    }
    std::vector<std::int64_t> means;
    std::uint64_t remainder = 0;
    for (std::size_t i = 0; i < input[0].size(); i += 1024) {
        const std::int64_t before = st.reservoir;
        const auto units = encode_input(st, spans(input, i, 1024));
        for (const AccessUnit& u : units) {
            const std::uint64_t total = 160000ull * 1024 + remainder;
            const auto m = static_cast<std::int64_t>(total / 48000);
            remainder = total % 48000;
            means.push_back(m);
            // Never spends bits it does not have; only fill rounding is cut off at the top.
            const std::int64_t unclamped = before + m - 8 * static_cast<std::int64_t>(u.size());
            EXPECT_GE(unclamped, 0) << "frame " << means.size();
            EXPECT_LE(unclamped, st.reservoir_max + 16) << "frame " << means.size();
            EXPECT_GE(st.reservoir, 0);
            EXPECT_LE(st.reservoir, 8875);
            EXPECT_LE(u.size() * 8, 12288u);
        }
    }
    ASSERT_GE(means.size(), 3u);
    EXPECT_EQ(means[0] + means[1] + means[2], 10240);
    EXPECT_EQ(std::vector<std::int64_t>(means.begin(), means.begin() + 3), (std::vector<std::int64_t>{3413, 3413, 3414}));

    // The last frame of a flush spends what is left.
    flush_input(st);
    EXPECT_LT(st.reservoir, 16);
}

TEST(RateControl, FillElements) {
    struct Row {
        std::int64_t need;  // bits left for fill elements
        std::string prefix;
        std::uint64_t bits;
    };
    // need = target - written - 3; a need of 7 to 13 gives one empty element, 14 two.
    const Row rows[] = {
        {6, "", 0},
        {7, "110" "0000", 7},
        {13, "110" "0000", 7},
        {14, "110" "0000" "110" "0000", 14},
        {15, "110" "0001" "00000000", 15},
        {134, "110" "1110" "00000000" "10100101", 7 + 8 * 14},
    };
    for (const Row& row : rows) {
        media::BitWriter w;
        write_fill(w, row.need + 3);
        const std::string bits = testing::bit_string(w);
        EXPECT_EQ(bits.substr(0, row.prefix.size()), row.prefix) << row.need;
        EXPECT_LE(w.bit_len(), static_cast<std::uint64_t>(row.need)) << row.need;
        EXPECT_GE(w.bit_len(), row.bits) << row.need;
    }
    // The escape form: count 15, esc_count n - 14, then 0x00 and n - 1 bytes of 0xA5.
    media::BitWriter w;
    write_fill(w, 8 * 100 + 15 + 3);
    const std::string bits = testing::bit_string(w);
    testing::BitCursor cur{bits};
    EXPECT_EQ(cur.take(3), 6u);
    EXPECT_EQ(cur.take(4), 15u);
    EXPECT_EQ(cur.take(8), 100u - 14);
    EXPECT_EQ(cur.take(8), 0u);
    for (int i = 1; i < 100; ++i) ASSERT_EQ(cur.take(8), 0xA5u);
    EXPECT_TRUE(cur.done());
}

TEST(RateControl, SilencePadsToTheMeanAndVbrNeverFills) {
    const Planar silence(2, std::vector<float>(48000, 0.0f));
    EncoderState cbr = open(with(stereo_export(), [](auto& s) { s.adts = true; }));
    auto units = encode_input(cbr, spans(silence));
    const auto rest = flush_input(cbr);
    units.insert(units.end(), rest.begin(), rest.end());
    ASSERT_EQ(units.size(), 48000 / 1024 + 2);
    std::size_t total = 0;
    for (const AccessUnit& u : units) {
        const std::size_t length = (std::size_t{u[3]} & 3) << 11 | std::size_t{u[4]} << 3 | u[5] >> 5;
        EXPECT_EQ(length, u.size());
        total += u.size() - 7;
    }
    // Everything beyond the reservoir's capacity is spent as fill.
    EXPECT_NEAR(8.0 * total / units.size(), 160000 * 1024 / 48000.0, 20.0);

    EncoderState vbr = open(with(stereo_export(), [](auto& s) {
        s.adts = true;
        s.rate = RateMode::vbr(3);
    }));
    const Planar tone = audio::testing::tone(48000, 2, 20000);
    for (const AccessUnit& u : encode_input(vbr, spans(tone))) {
        EXPECT_EQ((std::uint32_t{u[5]} & 0x1F) << 6 | u[6] >> 2, 0x7FFu);
        EXPECT_LE((u.size() - 7) * 8, 12288u);
    }
    EXPECT_EQ(vbr.reservoir, 0);
    const auto quiet = encode_input(vbr, spans(silence));
    ASSERT_GT(quiet.size(), 10u);
    // Past the tone's last frames, silence costs a few bytes per frame.
    for (std::size_t i = 3; i < quiet.size(); ++i) EXPECT_LT(quiet[i].size(), 7u + 20) << i;
}

TEST(RateControl, SevenChannelsCarryTheProgramConfigOnlyInAdts) {
    const Planar tone = audio::testing::tone(48000, 7, 3000);
    for (bool adts : {false, true}) {
        EncoderState st = open(with(stereo_export(), [&](auto& s) {
            s.channels = 7;
            s.rate = RateMode::cbr(500000);
            s.adts = adts;
        }));
        const auto units = encode_input(st, spans(tone));
        ASSERT_FALSE(units.empty());
        for (const AccessUnit& u : units) {
            const std::uint8_t first = u[adts ? 7 : 0];
            EXPECT_EQ(first >> 5, adts ? 5u : 0u);  // ID_PCE, else the first SCE
        }
    }
}

}  // namespace
}  // namespace plenk::audio::aac
