// plenk-decode [--threads N] [--times] IN OUT.yuv
//
// The options may stand before, between or after the two file names, each once.
// Decodes the first video track of an MP4 movie, or an Annex B stream, and writes every
// picture in display order, cropped, as raw planar 8-bit 4:2:0 (Y, then U, then V). Any error
// the decoder reports (after every sample and after the final flush) is printed and ends the
// run with status 1. With --times, where the decoder's threads spent their time is printed on
// the standard error at the end, as one line of name=seconds fields.

#include "h264_input.hpp"
#include "plenk_video/h264/decoder.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using plenk::video::h264::decode::Decoder;
using plenk::video::h264::decode::Error;
using plenk::video::h264::decode::Picture;

int usage() {
    fmt::print(stderr, "usage: plenk-decode [--threads N] [--times] IN OUT.yuv\n");
    return 2;
}

int fail(const Error& e) {
    fmt::print(stderr, "plenk-decode: {}\n", e.message());
    return 1;
}

// Writes the pictures and gives their buffers back to the decoder for the next ones.
bool write_pictures(std::FILE* out, std::vector<Picture>& pictures, Decoder& decoder) {
    for (Picture& p : pictures) {
        for (const auto* plane : {&p.y, &p.u, &p.v}) {
            if (std::fwrite(plane->data(), 1, plane->size(), out) != plane->size()) return false;
        }
        decoder.recycle(std::move(p));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> files;
    std::optional<unsigned> threads;
    bool times = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--times") {
            if (times) return usage();
            times = true;
            continue;
        }
        if (std::string_view(argv[i]) != "--threads") {
            files.push_back(argv[i]);
            continue;
        }
        if (threads || i + 1 == argc) return usage();
        const char* value = argv[++i];
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        if (end == value || *end != '\0' || n == 0 || n > 64) return usage();
        threads = static_cast<unsigned>(n);
    }
    if (files.size() != 2) return usage();
    const char* in_path = files[0];
    const char* out_path = files[1];
    auto input = plenk::tools::read_h264_input(in_path);
    if (!input) {
        fmt::print(stderr, "plenk-decode: {}\n", input.error());
        return 2;
    }
    std::optional<Decoder> decoder;
    if (input->avcc) {
        if (threads) {
            decoder.emplace(Decoder::with_threads(*threads));
            if (auto r = decoder->configure_avcc(*input->avcc); !r) return fail(r.error());
        } else {
            auto d = Decoder::from_avcc(*input->avcc);
            if (!d) return fail(d.error());
            decoder.emplace(std::move(*d));
        }
    } else {
        const unsigned hw = std::thread::hardware_concurrency();
        decoder.emplace(Decoder::with_threads(threads ? *threads : (hw == 0 ? 1 : std::min(hw, 16u))));
    }
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out) {
        fmt::print(stderr, "plenk-decode: cannot write {}\n", out_path);
        return 2;
    }
    const auto finish = [&](int status) {
        if (std::fclose(out) != 0 && status == 0) {
            fmt::print(stderr, "plenk-decode: cannot write {}\n", out_path);
            return 2;
        }
        return status;
    };
    for (const auto& sample : input->samples) {
        auto pictures = decoder->decode(sample.bytes, sample.pts);
        if (!pictures) {
            decoder->flush();
            return finish(fail(pictures.error()));
        }
        if (auto e = decoder->take_error()) {
            decoder->flush();
            return finish(fail(*e));
        }
        if (!write_pictures(out, *pictures, *decoder)) return finish(2);
    }
    auto rest = decoder->flush();
    if (auto e = decoder->take_error()) return finish(fail(*e));
    if (!write_pictures(out, rest, *decoder)) return finish(2);
    if (times) {
        const auto t = decoder->thread_times();
        fmt::print(stderr, "times: workers={} jobs={:.3f} row_waits={:.3f} queue={:.3f} idle={:.3f} "
                           "caller_row_waits={:.3f} caller_queue={:.3f}\n",
                   t.workers, t.jobs, t.row_waits, t.queue, t.idle, t.caller_row_waits, t.caller_queue);
    }
    return finish(0);
}
