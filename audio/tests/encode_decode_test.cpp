// The plenk-aac tool end to end: generated signals encoded to ADTS, decoded by ffmpeg and
// faad, compared with the input and with ffmpeg's own AAC encoder at 160 kbit/s.

#include "plenk_audio/encoder.hpp"
#include "plenk_audio/wav.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"
#include "signals.hpp"
#include "tool_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace plenk::audio::testing {
namespace {

constexpr double SECONDS = 2.0;
constexpr std::uint32_t TARGET_BPS = 160000;
constexpr std::size_t DELAY = 1024;

struct Case {
    Signal signal;
    unsigned channels;
    std::uint32_t rate;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << signal_name(c.signal) << ", " << c.channels << " ch, " << c.rate << " Hz";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(signal_name(info.param.signal)) + (info.param.channels == 1 ? "_mono_" : "_stereo_") +
           std::to_string(info.param.rate);
}

// Quantised to 16 bits, as the WAV file carries it.
Planar as_16bit(Planar p) {
    for (auto& c : p) {
        for (float& v : c) v = std::clamp(std::round(v * 32768.0f), -32768.0f, 32767.0f) / 32768.0f;
    }
    return p;
}

std::optional<Planar> speech(const TempDir& dir, std::uint32_t rate, unsigned channels) {
    const std::string raw = dir.file("espeak.wav"), resampled = dir.file("speech.wav");
    if (run({"espeak-ng", "-w", raw, "Seven slow ships sailed past the harbour lights at dawn."}).status != 0) return std::nullopt;
    // -R: sox's dither is seeded the same on every run, so the input, and the result, repeat.
    if (run({"sox", "-R", raw, "-r", std::to_string(rate), "-b", "16", resampled}).status != 0) return std::nullopt;
    auto wav = read_wav(resampled);
    if (!wav || wav->channels.size() != 1) return std::nullopt;
    // Stereo speech is the voice in both channels, as a screen recording's microphone gives it.
    return Planar(channels, wav->channels[0]);
}

Planar make_signal(const TempDir& dir, const Case& c) {
    const std::size_t n = static_cast<std::size_t>(SECONDS * c.rate);
    switch (c.signal) {
    case Signal::Sweep: return sweep(c.rate, c.channels, n);
    case Signal::Tone: return tone(c.rate, c.channels, n);
    case Signal::Noise: return noise(c.rate, c.channels, n, c.rate + c.channels);
    case Signal::Clicks: return clicks(c.rate, c.channels, n);
    case Signal::Speech: return speech(dir, c.rate, c.channels).value_or(Planar{});
    case Signal::Silence: return Planar(c.channels, std::vector<float>(n, 0.0f));
    }
    return {};
}

std::optional<Planar> ffmpeg_decode(const std::string& file, unsigned channels) {
    const RunResult r = run({"ffmpeg", "-v", "error", "-i", file, "-f", "f32le", "-"});
    if (r.status != 0) return std::nullopt;
    return deinterleave(f32_samples(r.out), channels);
}

// faad writes a WAV header whose sizes it cannot fill in on a pipe; the samples run to the end.
std::optional<Planar> faad_decode(const std::string& file) {
    const RunResult r = run({"faad", "-w", file});
    if (r.status != 0) return std::nullopt;
    auto wav = parse_wav(r.out);
    if (!wav) return std::nullopt;
    return wav->channels;
}

// ffmpeg's own AAC encoder at the target rate on the same input, decoded by ffmpeg.
std::optional<Planar> reference_decode(const TempDir& dir, const std::string& wav, unsigned channels) {
    const std::string theirs = dir.file("ffmpeg.aac");
    if (run({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "160k", theirs}).status != 0) return std::nullopt;
    return ffmpeg_decode(theirs, channels);
}

// Gain and SNR of both decodes against the input: ffmpeg's with the given delay, faad's with
// none; the SNR against that of ffmpeg's own encoder (decoded with the ADTS delay).
void compare_with_input(const Case& c, const Planar& input, const Planar& by_ffmpeg, std::size_t ffmpeg_delay,
                        const Planar& by_faad, const std::optional<Planar>& reference) {
    ASSERT_TRUE(reference.has_value());
    const auto encoder = aac::Encoder::create({aac::RateMode::cbr(TARGET_BPS), std::nullopt, c.channels, c.rate});
    ASSERT_TRUE(encoder.has_value());
    const double bandwidth = encoder->bandwidth();
    // Gain: over the whole band for the tone and the speech, below the encoder's bandwidth for
    // the others. White noise is coded only 5 to 16 dB above its quantisation noise, where the
    // quantiser's rounding toward zero lowers the least-squares gain of the coded bands by
    // 0.17 to 0.25 dB (every band is coded); ffmpeg's own encoder loses 0.35 to 0.5 dB on mono
    // noise by the same measure.
    const bool whole_band = c.signal == Signal::Tone || c.signal == Signal::Speech;
    const double gain_tolerance = c.signal == Signal::Noise ? 0.3 : 0.1;
    const double snr_margin = 1.0;
    const double max_hz = whole_band ? 0.0 : bandwidth;
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const auto& x = input[ch];
        const double gain = gain_db(x, by_ffmpeg[ch], ffmpeg_delay, c.rate, max_hz);
        EXPECT_NEAR(gain, 0.0, gain_tolerance) << "ffmpeg";
        EXPECT_NEAR(gain_db(x, by_faad[ch], 0, c.rate, max_hz), 0.0, gain_tolerance) << "faad";
        const double snr = snr_db(x, by_ffmpeg[ch], ffmpeg_delay);
        const double snr_faad = snr_db(x, by_faad[ch], 0);
        const double reference_snr = snr_db(x, (*reference)[ch], DELAY);
        const double reference_gain = gain_db(x, (*reference)[ch], DELAY, c.rate, max_hz);
        EXPECT_GE(snr, reference_snr - snr_margin) << "ours " << snr << " dB, ffmpeg's encoder " << reference_snr << " dB";
        EXPECT_NEAR(snr_faad, snr, 0.5) << "the two decoders disagree";
        ::testing::Test::RecordProperty("snr_ch" + std::to_string(ch), std::to_string(snr) + " vs " + std::to_string(reference_snr));
        ::testing::Test::RecordProperty("gain_ch" + std::to_string(ch), std::to_string(gain) + " vs " + std::to_string(reference_gain));
    }
}

// Makes the case's signal at 16 bits, writes it to in.wav and encodes it with the tool into
// the named output; the input, or nothing after a failure.
std::optional<Planar> encode_case(const TempDir& dir, const Case& c, const std::string& out) {
    for (const char* tool : {"ffmpeg", "ffprobe", "faad", "espeak-ng", "sox"}) {
        if (!have_program(tool)) {
            ADD_FAILURE() << tool << " is not installed";
            return std::nullopt;
        }
    }
    Planar input = as_16bit(make_signal(dir, c));
    if (input.size() != c.channels || input[0].empty()) {
        ADD_FAILURE() << "no input signal";
        return std::nullopt;
    }
    const std::string wav = dir.file("in.wav");
    if (!write_wav(wav, {c.rate, input}) || run({PLENK_AAC_TOOL, wav, out}).status != 0) {
        ADD_FAILURE() << "encoding to " << out << " failed";
        return std::nullopt;
    }
    return input;
}

class EncodeDecode : public ::testing::TestWithParam<Case> {};

TEST_P(EncodeDecode, DecodersAgreeWithTheInputAndWithFfmpegsEncoder) {
    const Case c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav"), ours = dir.file("ours.aac");
    const auto encoded = encode_case(dir, c, ours);
    ASSERT_TRUE(encoded.has_value());
    const Planar& input = *encoded;
    const std::size_t n = input[0].size();
    const RunResult stream = run({"cat", ours});
    const auto frames = split_adts(stream.out);
    ASSERT_TRUE(frames.has_value());
    const std::size_t units = (n + 1023) / 1024 + 1;
    ASSERT_EQ(frames->size(), units);
    std::size_t payload = 0;
    for (const AdtsFrame& f : *frames) {
        payload += f.payload;
        EXPECT_EQ(f.channel_configuration, c.channels);
    }
    const double bps = 8.0 * static_cast<double>(payload) / (static_cast<double>(units) * 1024.0 / c.rate);
    EXPECT_NEAR(bps, TARGET_BPS, TARGET_BPS * 0.005) << "payload bit rate";

    const auto by_ffmpeg = ffmpeg_decode(ours, c.channels);
    const auto by_faad = faad_decode(ours);
    ASSERT_TRUE(by_ffmpeg && by_faad);
    ASSERT_EQ(by_ffmpeg->size(), c.channels);
    EXPECT_EQ((*by_ffmpeg)[0].size(), units * 1024);
    // faad drops the first frame and writes mono as two equal channels.
    ASSERT_EQ(by_faad->size(), 2u);
    EXPECT_EQ((*by_faad)[0].size(), (units - 1) * 1024);
    if (c.channels == 1) {
        EXPECT_EQ((*by_faad)[0], (*by_faad)[1]);
    }

    if (c.signal == Signal::Silence) {
        for (const auto* decoded : {&*by_ffmpeg, &*by_faad}) {
            for (const auto& ch : *decoded) {
                const auto loud = std::find_if(ch.begin(), ch.end(), [](float v) { return v != 0.0f; });
                ASSERT_EQ(loud, ch.end()) << "sample " << (loud - ch.begin()) << " is " << *loud;
            }
        }
        return;
    }

    compare_with_input(c, input, *by_ffmpeg, DELAY, *by_faad, reference_decode(dir, wav, c.channels));
}

// The same encoder into an .m4a: the edit list skips the priming, so ffmpeg decodes the input
// with no delay; faad ignores the edit and drops the first frame, as on ADTS.
class EncodeDecodeM4a : public ::testing::TestWithParam<Case> {};

std::map<std::string, std::string> ffprobe_fields(const std::string& file) {
    const RunResult r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,sample_rate,channels:format=duration", "-of", "default=nw=1", file});
    std::map<std::string, std::string> fields;
    if (r.status != 0) return fields;
    std::string text(r.out.begin(), r.out.end()), line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        line = text.substr(at, end - at);
        if (const std::size_t eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

TEST_P(EncodeDecodeM4a, TrackHoldsTheAccessUnitsAndDecodesWithoutDelay) {
    const Case c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav"), ours = dir.file("ours.m4a");
    const auto encoded = encode_case(dir, c, ours);
    ASSERT_TRUE(encoded.has_value());
    const Planar& input = *encoded;
    const std::size_t n = input[0].size();
    EXPECT_FALSE(std::filesystem::exists(ours + ".partial"));
    const std::size_t units = (n + 1023) / 1024 + 1;

    // The track as our reader sees it: the encoder's configuration, one sample per access unit.
    const auto encoder = aac::Encoder::create({aac::RateMode::cbr(TARGET_BPS), std::nullopt, c.channels, c.rate});
    ASSERT_TRUE(encoder.has_value());
    auto source = media::source::FileSource::open(ours);
    ASSERT_TRUE(source.has_value());
    const auto movie = media::isobmff::demux::open(*source);
    ASSERT_TRUE(movie.has_value()) << movie.error().to_string();
    ASSERT_EQ(movie->tracks.size(), 1u);
    const auto& track = movie->tracks[0];
    ASSERT_EQ(track.descriptions.size(), 1u);
    EXPECT_EQ(track.descriptions[0].fourcc.to_string(), "mp4a");
    const auto* config = track.descriptions[0].codec.get<media::isobmff::CodecConfig::Aac>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->asc, encoder->audio_specific_config());
    EXPECT_EQ(track.timescale, c.rate);
    ASSERT_EQ(track.samples.size(), units);
    for (const auto& s : track.samples) ASSERT_EQ(s.duration(), 1024u);
    const std::vector<media::isobmff::demux::Edit> edits = {{(units - 1) * 1024, 1024, 0x10000}};
    EXPECT_EQ(track.edits, edits);

    const auto probed = ffprobe_fields(ours);
    EXPECT_EQ(probed.count("codec_name") ? probed.at("codec_name") : "", "aac");
    EXPECT_EQ(probed.count("sample_rate") ? probed.at("sample_rate") : "", std::to_string(c.rate));
    EXPECT_EQ(probed.count("channels") ? probed.at("channels") : "", std::to_string(c.channels));
    ASSERT_TRUE(probed.count("duration"));
    EXPECT_NEAR(std::stod(probed.at("duration")), static_cast<double>(n) / c.rate, 1024.0 / c.rate);

    const auto by_ffmpeg = ffmpeg_decode(ours, c.channels);
    const auto by_faad = faad_decode(ours);
    ASSERT_TRUE(by_ffmpeg && by_faad);
    ASSERT_EQ(by_ffmpeg->size(), c.channels);
    EXPECT_GE((*by_ffmpeg)[0].size(), n);
    EXPECT_LT((*by_ffmpeg)[0].size(), n + 1024);
    ASSERT_EQ(by_faad->size(), 2u);
    EXPECT_EQ((*by_faad)[0].size(), (units - 1) * 1024);
    if (c.channels == 1) {
        EXPECT_EQ((*by_faad)[0], (*by_faad)[1]);
    }
    compare_with_input(c, input, *by_ffmpeg, 0, *by_faad, reference_decode(dir, wav, c.channels));
}

TEST(PlenkAacTool, WritesAdtsOrMp4FromWavInput) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    ASSERT_TRUE(write_wav(wav, {48000, tone(48000, 2, 4800)}));
    // Usage errors exit 2 and write nothing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{wav, dir.file("out.mp4")}, {wav}, {wav, dir.file("a.aac"), "--bitrate", "fast"},
          {wav, dir.file("a.aac"), "--loud"}}) {
        std::vector<std::string> argv = {PLENK_AAC_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(run(argv).status, 2) << args.back();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    EXPECT_EQ(run({PLENK_AAC_TOOL, dir.file("missing.wav"), dir.file("b.aac")}).status, 1);
    // Settings the encoder refuses: 1 kbit/s for two channels.
    EXPECT_EQ(run({PLENK_AAC_TOOL, wav, dir.file("c.aac"), "--bitrate", "1000"}).status, 1);
    // An output folder that does not exist.
    EXPECT_EQ(run({PLENK_AAC_TOOL, wav, dir.file("none/c.m4a")}).status, 1);
    // VBR and TNS streams decode with the expected length, in both containers; an existing
    // output is replaced.
    for (const std::string out : {"d.aac", "d.m4a"}) {
        const bool mp4 = out.ends_with(".m4a");
        ASSERT_TRUE(write_wav(dir.file(out), {48000, tone(48000, 1, 100)}));
        for (const std::vector<std::string>& opts : {std::vector<std::string>{"--vbr", "4"}, {"--tns"}}) {
            SCOPED_TRACE(out + " " + opts[0]);
            std::vector<std::string> argv = {PLENK_AAC_TOOL, wav, dir.file(out)};
            argv.insert(argv.end(), opts.begin(), opts.end());
            ASSERT_EQ(run(argv).status, 0);
            EXPECT_FALSE(std::filesystem::exists(dir.file(out) + ".partial"));
            const auto decoded = ffmpeg_decode(dir.file(out), 2);
            ASSERT_TRUE(decoded.has_value());
            // ADTS: every access unit including the priming; MP4: the priming is cut.
            EXPECT_EQ((*decoded)[0].size(), (4800 / 1024 + (mp4 ? 1 : 2)) * 1024u);
        }
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (Signal s : {Signal::Sweep, Signal::Tone, Signal::Noise, Signal::Clicks, Signal::Speech, Signal::Silence}) {
        for (unsigned ch : {1u, 2u}) {
            for (std::uint32_t rate : {44100u, 48000u}) out.push_back({s, ch, rate});
        }
    }
    return out;
}

std::vector<Case> m4a_cases() {
    std::vector<Case> out;
    for (Signal s : {Signal::Tone, Signal::Speech}) {
        for (unsigned ch : {1u, 2u}) {
            for (std::uint32_t rate : {44100u, 48000u}) out.push_back({s, ch, rate});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Signals, EncodeDecode, ::testing::ValuesIn(all_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Signals, EncodeDecodeM4a, ::testing::ValuesIn(m4a_cases()), case_name);

}  // namespace
}  // namespace plenk::audio::testing
