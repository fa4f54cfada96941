// plenk-aac IN.wav OUT.aac [--bitrate BPS] [--vbr Q] [--tns]
// Encodes a 16-bit PCM WAV file to AAC-LC with ADTS headers.

#include "plenk_audio/encoder.hpp"
#include "plenk_audio/wav.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace aac = plenk::audio::aac;

constexpr const char* USAGE =
    "usage: plenk-aac IN.wav OUT.aac [--bitrate BPS] [--vbr Q] [--tns]\n"
    "  OUT must end in .aac (AAC-LC with ADTS headers)\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "plenk-aac: %s\n%s", message.c_str(), USAGE);
    return 2;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

template <typename T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> positional;
    aac::EncoderSettings settings;
    settings.rate = aac::RateMode::cbr(160000);
    settings.adts = true;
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
    if (!ends_with(out_path, ".aac")) return usage_error("the output file must end in .aac");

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

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "plenk-aac: cannot write %s\n", out_path.c_str());
        return 1;
    }
    auto put = [&](const std::vector<aac::AccessUnit>& units) {
        for (const aac::AccessUnit& u : units) out.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
    };
    const std::size_t frames = wav->frames();
    constexpr std::size_t BLOCK = 4096;
    std::vector<std::span<const float>> block(wav->channels.size());
    for (std::size_t s = 0; s < frames; s += BLOCK) {
        const std::size_t n = std::min(BLOCK, frames - s);
        for (std::size_t c = 0; c < block.size(); ++c) block[c] = std::span<const float>(wav->channels[c]).subspan(s, n);
        auto units = encoder->encode(block);
        if (!units) {
            std::fprintf(stderr, "plenk-aac: %s\n", units.error().to_string().c_str());
            return 1;
        }
        put(*units);
    }
    put(encoder->flush());
    out.close();
    if (!out) {
        std::fprintf(stderr, "plenk-aac: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
