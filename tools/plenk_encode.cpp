// plenk-encode: raw planar 8-bit 4:2:0 pictures to H.264, as an Annex B stream (.264) or an
// MP4 movie (.mp4), optionally writing the reconstructed pictures in display order.

#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include "cli_text.hpp"
#include "h264_movie.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace enc = plenk::video::encode;
namespace mux = plenk::media::isobmff::mux;

constexpr const char* USAGE =
    "usage: plenk-encode --size WxH --fps N [--qp Q | --crf C | --bitrate KBPS] [--aq STRENGTH] [--slices N]\n"
    "                    [--preset speed|balanced|quality] [--bframes N] [--profile baseline|main|high|high10]\n"
    "                    [--bit-depth 8|9|10] [--threads N] [--in-flight N] [--recon R.yuv] IN.yuv OUT\n"
    "OUT ending in .264 is an Annex B stream, in .mp4 an MP4 movie.\n";

using plenk::tools::ends_with;
using plenk::tools::parse_number;

struct Options {
    std::uint32_t width = 0, height = 0, fps = 0;
    std::optional<std::uint32_t> qp, bitrate;
    std::optional<float> crf, aq;
    std::size_t slices = 0, threads = 0, in_flight = 0;
    enc::SpeedPreset preset = enc::SpeedPreset::Speed;
    std::uint32_t bframes = 0;
    enc::Profile profile = enc::Profile::High;
    std::uint32_t bit_depth = 8;
    std::string recon, in, out;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    std::vector<std::string_view> positional;
    int rate_modes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.size() < 2 || a.substr(0, 2) != "--") {
            positional.push_back(a);
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view v = argv[++i];
        bool ok = true;
        if (a == "--size") {
            const auto x = v.find('x');
            ok = x != std::string_view::npos && parse_number(v.substr(0, x), o.width) &&
                 parse_number(v.substr(x + 1), o.height);
        } else if (a == "--fps") {
            ok = parse_number(v, o.fps);
        } else if (a == "--qp" || a == "--crf" || a == "--bitrate") {
            ok = a == "--qp" ? parse_number(v, o.qp) : a == "--crf" ? parse_number(v, o.crf) : parse_number(v, o.bitrate);
            ++rate_modes;
        } else if (a == "--aq") {
            ok = parse_number(v, o.aq);
        } else if (a == "--slices") {
            ok = parse_number(v, o.slices);
        } else if (a == "--threads") {
            ok = parse_number(v, o.threads);
        } else if (a == "--in-flight") {
            ok = parse_number(v, o.in_flight);
        } else if (a == "--bframes") {
            ok = parse_number(v, o.bframes);
        } else if (a == "--bit-depth") {
            ok = parse_number(v, o.bit_depth);
        } else if (a == "--preset") {
            static const std::map<std::string_view, enc::SpeedPreset> presets{
                {"speed", enc::SpeedPreset::Speed}, {"balanced", enc::SpeedPreset::Balanced},
                {"quality", enc::SpeedPreset::Quality}};
            const auto it = presets.find(v);
            ok = it != presets.end();
            if (ok) o.preset = it->second;
        } else if (a == "--profile") {
            static const std::map<std::string_view, enc::Profile> profiles{{"baseline", enc::Profile::Baseline},
                                                                            {"main", enc::Profile::Main},
                                                                            {"high", enc::Profile::High},
                                                                            {"high10", enc::Profile::High10}};
            const auto it = profiles.find(v);
            ok = it != profiles.end();
            if (ok) o.profile = it->second;
        } else if (a == "--recon") {
            o.recon = v;
        } else {
            return std::nullopt;
        }
        if (!ok) return std::nullopt;
    }
    if (positional.size() != 2 || o.width == 0 || o.height == 0 || o.fps == 0 || rate_modes > 1) return std::nullopt;
    if (o.bframes > 255 || o.bit_depth > 255) return std::nullopt;
    o.in = positional[0];
    o.out = positional[1];
    if (!ends_with(o.out, ".264") && !ends_with(o.out, ".mp4")) return std::nullopt;
    return o;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "plenk-encode: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    if (!parsed) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const Options& o = *parsed;
    const bool mp4 = ends_with(o.out, ".mp4");

    enc::EncoderConfig config = enc::EncoderConfig::make(o.width, o.height, o.fps, 1);
    config.rate_control = enc::Cqp{17};
    if (o.qp) config.rate_control = enc::Cqp{static_cast<std::uint8_t>(std::min<std::uint32_t>(*o.qp, 255))};
    if (o.crf) config.rate_control = enc::Crf{*o.crf};
    if (o.bitrate) config.rate_control = enc::Cbr{*o.bitrate};
    if (o.aq) config.aq_strength = *o.aq;
    config.slices = o.slices;
    config.threads = o.threads;
    config.frames_in_flight = o.in_flight;
    config.preset = o.preset;
    config.bframes = static_cast<std::uint8_t>(o.bframes);
    config.profile = o.profile;
    config.bit_depth = static_cast<std::uint8_t>(o.bit_depth);
    config.length_prefixed = mp4;
    config.recon = !o.recon.empty();
    auto encoder = enc::Encoder::make(config);
    if (!encoder) return fail(encoder.error().message());

    std::ifstream in(o.in, std::ios::binary);
    if (!in) return fail("cannot open " + o.in);
    std::ofstream annexb;
    std::optional<mux::DiskFile> file;
    std::vector<enc::Packet> packets;  // MP4: kept until the decoding-time shift is known
    if (mp4) {
        auto f = mux::DiskFile::create(o.out);
        if (!f) return fail("cannot create " + o.out);
        file.emplace(std::move(*f));
    } else {
        annexb.open(o.out, std::ios::binary | std::ios::trunc);
        if (!annexb) return fail("cannot create " + o.out);
    }

    const std::size_t luma = std::size_t{o.width} * o.height, chroma = luma / 4;
    std::vector<std::uint8_t> picture(luma + 2 * chroma);
    std::vector<enc::ReconFrame> recon;
    const auto take = [&](std::vector<enc::Packet> made) {
        for (enc::Packet& p : made) {
            if (mp4) {
                packets.push_back(std::move(p));
            } else {
                annexb.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
            }
        }
        for (enc::ReconFrame& r : encoder->take_recon()) recon.push_back(std::move(r));
    };
    for (std::int64_t index = 0;; ++index) {
        in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        if (in.gcount() == 0) break;
        if (static_cast<std::size_t>(in.gcount()) != picture.size()) return fail("IN ends inside a picture");
        const std::span<const std::uint8_t> all(picture);
        const enc::InputFrame frame{all.first(luma), all.subspan(luma, chroma), all.subspan(luma + chroma, chroma),
                                    o.width, o.width / 2};
        auto made = encoder->encode(frame, index);
        if (!made) return fail(made.error().message());
        take(std::move(*made));
    }
    take(encoder->flush());

    if (mp4) {
        if (auto ok = plenk::tools::write_h264_movie(*file, encoder->avcc(), packets, o.width, o.height, o.fps); !ok) {
            return fail(ok.error());
        }
        if (auto ok = file->sync(); !ok) return fail("cannot write " + o.out);
    } else if (!annexb.flush()) {
        return fail("cannot write " + o.out);
    }

    if (!o.recon.empty()) {
        std::stable_sort(recon.begin(), recon.end(), [](const auto& a, const auto& b) { return a.pts < b.pts; });
        std::ofstream r(o.recon, std::ios::binary | std::ios::trunc);
        for (const enc::ReconFrame& f : recon) {
            for (const auto* plane : {&f.y, &f.u, &f.v}) {
                r.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
            }
        }
        if (!r.flush()) return fail("cannot write " + o.recon);
    }
    return 0;
}
