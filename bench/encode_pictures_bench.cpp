// Wall time of each picture through the H.264 encoder in the export's configuration (constant
// QP 17, the speed preset, no B-frames, one picture at a time), with the clip held in memory so
// that reading it is not timed.
//
//     plenk_encode_pictures_bench CLIP.yuv [THREADS [SLICES]]
//
// CLIP.yuv: raw 1920x1080 8-bit 4:2:0 pictures. THREADS and SLICES go to EncoderConfig (0, the
// default, lets the encoder choose). Prints the pictures, the coded bytes, the wall and CPU
// seconds of the whole run, and the median, 10th and 90th percentile of the wall time of one
// `Encoder::encode` call, the first picture left out.

#include "plenk_video/h264/encoder.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace venc = plenk::video::encode;

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plenk_encode_pictures_bench CLIP.yuv [THREADS [SLICES]]\n");
        return 2;
    }
    constexpr unsigned width = 1920, height = 1080;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t luma = std::size_t{width} * height, chroma = luma / 4, picture = luma + 2 * chroma;
    const std::size_t count = clip.size() / picture;
    if (count < 2) {
        std::fprintf(stderr, "%s: fewer than two 1920x1080 pictures\n", argv[1]);
        return 1;
    }

    venc::EncoderConfig config = venc::EncoderConfig::make(width, height, 30, 1);
    config.rate_control = venc::Cqp{17};
    config.preset = venc::SpeedPreset::Speed;
    config.bframes = 0;
    config.threads = argc > 2 ? std::stoul(argv[2]) : 0;
    config.slices = argc > 3 ? std::stoul(argv[3]) : 0;
    auto encoder = venc::Encoder::make(config);
    if (!encoder) {
        std::fprintf(stderr, "%s\n", encoder.error().message().c_str());
        return 1;
    }

    std::vector<double> ms;
    std::size_t bytes = 0;
    const double cpu0 = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> p(clip.data() + i * picture, picture);
        const venc::InputFrame frame{p.first(luma), p.subspan(luma, chroma), p.subspan(luma + chroma, chroma), width,
                                     width / 2};
        const auto before = std::chrono::steady_clock::now();
        auto made = encoder->encode(frame, static_cast<std::int64_t>(i));
        const auto after = std::chrono::steady_clock::now();
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().message().c_str());
            return 1;
        }
        for (const venc::Packet& packet : *made) bytes += packet.data.size();
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(after - before).count());
    }
    for (const venc::Packet& packet : encoder->flush()) bytes += packet.data.size();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu0;

    std::sort(ms.begin(), ms.end());
    std::printf("pictures %zu bytes %zu wall_s %.3f cpu_s %.3f picture_ms median %.2f p10 %.2f p90 %.2f\n", count, bytes,
                wall, cpu, ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10]);
    return 0;
}
