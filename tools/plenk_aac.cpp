// plenk-aac IN.wav OUT.aac|OUT.m4a [--bitrate BPS] [--vbr Q] [--tns]
// Encodes a 16-bit PCM WAV file to AAC-LC: with ADTS headers into a .aac file, or as an
// MP4 audio track into a .m4a file, whose edit list skips the encoder's 1024 samples of
// priming. The output is written to OUT.partial and renamed over OUT once complete.

#include "plenk_audio/encoder.hpp"
#include "plenk_audio/wav.hpp"
#include "plenk_media/mux.hpp"

#include "cli_text.hpp"

#include <charconv>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace aac = plenk::audio::aac;
namespace mux = plenk::media::isobmff::mux;
using plenk::media::isobmff::Error;
using plenk::media::isobmff::SampleEntry;

constexpr const char* USAGE =
    "usage: plenk-aac IN.wav OUT [--bitrate BPS] [--vbr Q] [--tns]\n"
    "  OUT ending in .aac: AAC-LC with ADTS headers\n"
    "  OUT ending in .m4a: an MP4 file with one AAC-LC track, the encoder's priming cut by an edit list\n";

// Samples of encoder delay at the start of every stream, and samples per access unit.
constexpr std::int64_t PRIMING = 1024;
constexpr std::uint32_t FRAME = 1024;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "plenk-aac: %s\n%s", message.c_str(), USAGE);
    return 2;
}

using plenk::tools::ends_with;
using plenk::tools::parse_number;

// Where the access units go: ADTS frames one after another, or MP4 samples.
class Output {
public:
    static std::expected<Output, Error> adts(mux::DiskFile& file) { return Output(file, std::nullopt, 0); }

    // One mp4a track at the sample rate's timescale; presentation starts after the priming.
    static std::expected<Output, Error> mp4(mux::DiskFile& file, const aac::Encoder& encoder) {
        const aac::EncoderSettings& s = encoder.settings();
        mux::WriterOptions options;
        options.timescale = s.sample_rate;
        auto writer = mux::Mp4Writer::create(file, std::move(options));
        if (!writer) return std::unexpected(writer.error());
        mux::TrackConfig track =
            mux::TrackConfig::make(SampleEntry::aac(encoder.audio_specific_config(), s.channels, s.sample_rate), s.sample_rate);
        track.media_start = PRIMING;
        // Decoding may start at any access unit, one earlier giving the overlap it needs.
        track.roll = -1;
        const auto index = writer->add_track(std::move(track));
        if (!index) return std::unexpected(index.error());
        return Output(file, std::move(*writer), *index);
    }

    std::expected<void, Error> put(const std::vector<aac::AccessUnit>& units) {
        for (const aac::AccessUnit& u : units) {
            if (writer_) {
                if (auto ok = writer_->write_sample(track_, {u, FRAME, 0, true}); !ok) return ok;
            } else {
                if (auto ok = file_->write_at(end_, u); !ok) return std::unexpected(Error::io(ok.error()));
                end_ += u.size();
            }
        }
        return {};
    }

    std::expected<void, Error> finish() {
        if (writer_) {
            if (auto ok = writer_->finish(); !ok) return ok;
        }
        if (auto ok = file_->sync(); !ok) return std::unexpected(Error::io(ok.error()));
        return {};
    }

private:
    Output(mux::DiskFile& file, std::optional<mux::Mp4Writer> writer, std::size_t track)
        : file_(&file), writer_(std::move(writer)), track_(track) {}

    mux::DiskFile* file_;
    std::optional<mux::Mp4Writer> writer_;
    std::size_t track_ = 0;
    std::uint64_t end_ = 0;
};

std::expected<void, std::string> encode(const plenk::audio::WavAudio& wav, aac::Encoder& encoder, Output& out) {
    auto failed = [](const auto& e) { return std::unexpected(e.to_string()); };
    const std::size_t frames = wav.frames();
    constexpr std::size_t BLOCK = 4096;
    std::vector<std::span<const float>> block(wav.channels.size());
    for (std::size_t s = 0; s < frames; s += BLOCK) {
        const std::size_t n = std::min(BLOCK, frames - s);
        for (std::size_t c = 0; c < block.size(); ++c) block[c] = std::span<const float>(wav.channels[c]).subspan(s, n);
        auto units = encoder.encode(block);
        if (!units) return failed(units.error());
        if (auto ok = out.put(*units); !ok) return failed(ok.error());
    }
    if (auto ok = out.put(encoder.flush()); !ok) return failed(ok.error());
    if (auto ok = out.finish(); !ok) return failed(ok.error());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> positional;
    aac::EncoderSettings settings;
    settings.rate = aac::RateMode::cbr(160000);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--tns") {
            settings.tns = true;
        } else if (arg == "--bitrate" || arg == "--vbr") {
            if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--bitrate") {
                std::uint32_t bps = 0;
                if (!parse_number(value, bps)) return usage_error("--bitrate takes a whole number of bit/s");
                settings.rate = aac::RateMode::cbr(bps);
            } else {
                float q = 0;
                if (!parse_number(value, q)) return usage_error("--vbr takes a number");
                settings.rate = aac::RateMode::vbr(q);
            }
        } else if (arg.starts_with("--")) {
            return usage_error("unknown option " + std::string(arg));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return usage_error("expected an input and an output file");
    const std::string in_path(positional[0]), out_path(positional[1]);
    const bool mp4 = ends_with(out_path, ".m4a");
    if (!mp4 && !ends_with(out_path, ".aac")) return usage_error("the output file must end in .aac or .m4a");
    settings.adts = !mp4;

    auto wav = plenk::audio::read_wav(in_path);
    if (!wav) {
        std::fprintf(stderr, "plenk-aac: %s: %s\n", in_path.c_str(), std::string(plenk::audio::wav_error_text(wav.error())).c_str());
        return 1;
    }
    settings.channels = static_cast<unsigned>(wav->channels.size());
    settings.sample_rate = wav->sample_rate;
    auto encoder = aac::Encoder::create(settings);
    if (!encoder) {
        std::fprintf(stderr, "plenk-aac: %s\n", encoder.error().to_string().c_str());
        return 1;
    }

    const std::string temp = out_path + ".partial";
    auto file = mux::DiskFile::create(temp);
    if (!file) {
        std::fprintf(stderr, "plenk-aac: %s: %s\n", temp.c_str(), file.error().to_string().c_str());
        return 1;
    }
    auto out = mp4 ? Output::mp4(*file, *encoder) : Output::adts(*file);
    std::expected<void, std::string> done = out ? encode(*wav, *encoder, *out) : std::unexpected(out.error().to_string());
    if (done && std::rename(temp.c_str(), out_path.c_str()) != 0) done = std::unexpected("cannot rename the written file");
    if (!done) {
        ::unlink(temp.c_str());
        std::fprintf(stderr, "plenk-aac: %s: %s\n", out_path.c_str(), done.error().c_str());
        return 1;
    }
    return 0;
}
