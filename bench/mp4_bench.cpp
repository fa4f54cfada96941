// The movie reader and writer at the size of a long recording:
// - open and index a synthetic two-hour 60 fps recording (432,000 video and 337,500 audio
//   samples) and its fragmented twin (one fragment per two seconds), against
//   `ffprobe -show_packets` on the same files;
// - peak memory of an index at the full sample budget (67,108,864 samples), from sample
//   tables and from fragments, each measured in a child process;
// - the writer's finish time (moving the media behind the movie box) by media size, against
//   `ffmpeg -c copy -movflags +faststart` on the same file;
// - what keeping a recording recoverable costs: the movie box of the samples so far, built and
//   written beside the movie as its index (as the recording output does about once a second),
//   after 1, 10, 60 and 120 minutes of a 30 fps screen movie (a key frame every 2 s), against
//   writing that one second's 30 samples.
#include "orvo_capture/interrupted.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/mux.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace plenk::media;
using isobmff::BoxBuf;
using isobmff::FourCc;
using isobmff::SampleEntry;
namespace mux = isobmff::mux;

constexpr std::uint32_t kVideoTimescale = 15360, kFrameTicks = 256;  // 60 fps
constexpr std::uint32_t kAudioRate = 48000, kAudioTicks = 1024;
constexpr std::uint64_t kVideoSamples = 432'000, kAudioSamples = 337'500;
constexpr std::uint64_t kGop = 120;

void fail(const char* what) {
    std::fprintf(stderr, "mp4_bench: %s\n", what);
    std::exit(1);
}

// Runs a program with its standard output discarded; true when it exits with 0.
bool succeeds(const std::vector<std::string>& argv) {
    return orvo::test_support::run_shell("exec \"$@\" > /dev/null", argv).ok();
}

struct Media {
    SampleEntry video, audio;
    std::vector<std::uint8_t> key, delta, sound;  // a real IDR frame, P frame and AAC frame
};

// Real codec records and frames from a tiny ffmpeg encode, so that ffprobe parses our files.
const Media& media(const orvo::test_support::TempDir& dir) {
    static const Media m = [&] {
        const std::string path = (dir / "seed.mp4").string();
        if (!succeeds({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=60", "-f",
                       "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.2", "-c:v", "libx264", "-bf", "0", "-g", "600",
                       "-c:a", "aac", "-shortest", path})) {
            fail("ffmpeg failed");
        }
        auto src = source::FileSource::open(path);
        auto movie = isobmff::demux::open(*src);
        if (!movie) fail("seed movie does not open");
        Media out;
        out.video = movie->tracks[0].descriptions[0];
        out.audio = movie->tracks[1].descriptions[0];
        out.key = *movie->read_sample(*src, 0, 0);
        out.delta = *movie->read_sample(*src, 0, 1);
        out.sound = *movie->read_sample(*src, 1, 2);
        return out;
    }();
    return m;
}

// Audio sample a belongs after video sample v when its start is before the next frame's.
bool audio_first(std::uint64_t a, std::uint64_t v) {
    return a * kAudioTicks * kVideoTimescale < (v + 1) * kFrameTicks * kAudioRate;
}

std::string write_plain(const orvo::test_support::TempDir& dir) {
    const Media& m = media(dir);
    const std::string path = (dir / "two-hours.mp4").string();
    auto file = mux::DiskFile::create(path);
    mux::WriterOptions options;
    options.timescale = kVideoTimescale;
    auto w = mux::Mp4Writer::create(*file, options);
    const std::size_t v = *w->add_track(mux::TrackConfig::make(m.video, kVideoTimescale));
    const std::size_t a = *w->add_track(mux::TrackConfig::make(m.audio, kAudioRate));
    std::uint64_t next_audio = 0;
    for (std::uint64_t i = 0; i < kVideoSamples; ++i) {
        const bool key = i % kGop == 0;
        if (!w->write_sample(v, {key ? m.key : m.delta, kFrameTicks, 0, key})) fail("write failed");
        for (; next_audio < kAudioSamples && audio_first(next_audio, i); ++next_audio) {
            if (!w->write_sample(a, {m.sound, kAudioTicks, 0, true})) fail("write failed");
        }
    }
    if (!w->finish()) fail("finish failed");
    return path;
}

// The fragmented twin: a movie box with empty tables and the track defaults, then one movie
// fragment and media data box per two seconds.
std::string write_fragmented(const orvo::test_support::TempDir& dir) {
    const Media& m = media(dir);
    const std::string path = (dir / "two-hours-fragmented.mp4").string();
    auto file = mux::DiskFile::create(path);
    // The movie box of an empty writer, with an mvex added.
    BoxBuf head;
    mux::write_ftyp(head, false);
    std::vector<mux::WTrack> tracks(2);
    tracks[0].config = mux::TrackConfig::make(m.video, kVideoTimescale);
    tracks[0].track_id = 1;
    tracks[1].config = mux::TrackConfig::make(m.audio, kAudioRate);
    tracks[1].track_id = 2;
    tracks[1].kind = mux::WriterTrackKind::Audio;
    const std::size_t moov = head.start("moov");
    mux::write_mvhd(head, kVideoTimescale, 0, 3);
    for (const auto& t : tracks) (void)mux::write_trak(head, t, kVideoTimescale, false, 0, false);
    const std::size_t mvex = head.start("mvex");
    for (const std::uint32_t id : {1u, 2u}) {
        const std::size_t trex = head.start_full("trex", 0, 0);
        head.u32(id);
        head.u32(1);
        head.u32(id == 1 ? kFrameTicks : kAudioTicks);
        head.u32(0);
        head.u32(id == 1 ? 0x01010000 : 0);
        head.end(trex);
    }
    head.end(mvex);
    head.end(moov);
    auto bytes = *head.take();
    std::uint64_t pos = bytes.size();
    (void)file->write_at(0, bytes);

    std::uint64_t next_audio = 0, sequence = 1;
    for (std::uint64_t first = 0; first < kVideoSamples; first += kGop, ++sequence) {
        const std::uint64_t frames = std::min(kGop, kVideoSamples - first);
        const std::uint64_t audio_from = next_audio;
        while (next_audio < kAudioSamples && audio_first(next_audio, first + frames - 1)) ++next_audio;
        const std::uint64_t sounds = next_audio - audio_from;
        BoxBuf f;
        const std::size_t moof = f.start("moof");
        const std::size_t mfhd = f.start_full("mfhd", 0, 0);
        f.u32(static_cast<std::uint32_t>(sequence));
        f.end(mfhd);
        std::size_t data_offset_at[2];
        for (const std::uint32_t id : {1u, 2u}) {
            const std::size_t traf = f.start("traf");
            const std::size_t tfhd = f.start_full("tfhd", 0, 0x020000);
            f.u32(id);
            f.end(tfhd);
            const std::size_t tfdt = f.start_full("tfdt", 1, 0);
            f.u64(id == 1 ? first * kFrameTicks : audio_from * kAudioTicks);
            f.end(tfdt);
            const std::size_t trun = f.start_full("trun", 0, id == 1 ? 0x000205 : 0x000201);
            f.u32(static_cast<std::uint32_t>(id == 1 ? frames : sounds));
            data_offset_at[id - 1] = f.size();
            f.u32(0);
            if (id == 1) {
                f.u32(0x02000000);  // the first frame is the key frame
                for (std::uint64_t i = 0; i < frames; ++i) f.u32(static_cast<std::uint32_t>(i == 0 ? m.key.size() : m.delta.size()));
            } else {
                for (std::uint64_t i = 0; i < sounds; ++i) f.u32(static_cast<std::uint32_t>(m.sound.size()));
            }
            f.end(trun);
            f.end(traf);
        }
        f.end(moof);
        const std::uint64_t video_bytes = m.key.size() + (frames - 1) * m.delta.size();
        const std::uint64_t audio_bytes = sounds * m.sound.size();
        auto frag = *f.take();
        const auto patch = [&](std::size_t at, std::uint64_t v) {
            for (int k = 0; k < 4; ++k) frag[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
        };
        patch(data_offset_at[0], frag.size() + 8);
        patch(data_offset_at[1], frag.size() + 8 + video_bytes);
        std::vector<std::uint8_t> mdat;
        mdat.reserve(8 + video_bytes + audio_bytes);
        const std::uint64_t mdat_size = 8 + video_bytes + audio_bytes;
        for (int k = 0; k < 4; ++k) mdat.push_back(static_cast<std::uint8_t>(mdat_size >> (24 - 8 * k)));
        for (const char c : std::string("mdat")) mdat.push_back(static_cast<std::uint8_t>(c));
        mdat.insert(mdat.end(), m.key.begin(), m.key.end());
        for (std::uint64_t i = 1; i < frames; ++i) mdat.insert(mdat.end(), m.delta.begin(), m.delta.end());
        for (std::uint64_t i = 0; i < sounds; ++i) mdat.insert(mdat.end(), m.sound.begin(), m.sound.end());
        (void)file->write_at(pos, frag);
        pos += frag.size();
        (void)file->write_at(pos, mdat);
        pos += mdat.size();
    }
    return path;
}

const orvo::test_support::TempDir& bench_dir() {
    static const orvo::test_support::TempDir dir;
    return dir;
}

const std::string& recording(bool fragmented) {
    static const std::string plain = write_plain(bench_dir());
    static const std::string frag = write_fragmented(bench_dir());
    return fragmented ? frag : plain;
}

void BM_OpenAndIndex(benchmark::State& state) {
    const std::string& path = recording(state.range(0) != 0);
    std::size_t samples = 0;
    for (auto _ : state) {
        auto src = source::FileSource::open(path);
        auto movie = isobmff::demux::open(*src);
        if (!movie) fail("open failed");
        samples = movie->tracks[0].samples.size() + movie->tracks[1].samples.size();
        benchmark::DoNotOptimize(movie->tracks[0].display_order.data());
    }
    if (samples != kVideoSamples + kAudioSamples) fail("wrong sample count");
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenAndIndex)->ArgName("fragmented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FfprobeShowPackets(benchmark::State& state) {
    const std::string& path = recording(state.range(0) != 0);
    for (auto _ : state) {
        if (!succeeds({"ffprobe", "-v", "quiet", "-show_packets", "-of", "compact", path})) fail("ffprobe failed");
    }
    // That ffprobe saw every packet, outside the timing.
    const auto count = orvo::test_support::run(
        {"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    std::uint64_t total = 0;
    std::istringstream counts(count.out);
    for (std::uint64_t n = 0; counts >> n;) total += n;
    state.counters["ffprobe_packets"] = static_cast<double>(total);
}
BENCHMARK(BM_FfprobeShowPackets)->ArgName("fragmented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A movie that claims 256 MiB but holds only its movie box (the rest reads as zeros).
class ClaimedSource final : public source::ByteSource {
public:
    ClaimedSource(std::vector<std::uint8_t> head, std::uint64_t length) : head_(std::move(head)), length_(length) {}
    std::uint64_t len() const override { return length_; }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        std::fill(buf.begin(), buf.end(), 0);
        if (offset < head_.size()) {
            const std::size_t n = std::min<std::size_t>(buf.size(), head_.size() - offset);
            std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(offset), n, buf.begin());
        }
        return {};
    }

private:
    std::vector<std::uint8_t> head_;
    std::uint64_t length_;
};

constexpr std::uint64_t kFullBudget = 67'108'864;
constexpr std::uint64_t kBudgetFile = 268'435'456;

// One track of kFullBudget one-byte samples, from sample tables or from 64 fragments.
ClaimedSource full_budget_movie(bool fragmented) {
    BoxBuf b;
    const std::size_t moov = b.start("moov");
    isobmff::mux::write_mvhd(b, 1000, 0, 2);
    mux::WTrack t;
    SampleEntry entry;
    entry.fourcc = "data";
    entry.codec.value = isobmff::CodecConfig::Unknown{"data", {0, 0, 0, 0, 0, 0, 0, 1}};
    t.config = mux::TrackConfig::make(entry, 1000);
    t.track_id = 1;
    t.kind = mux::WriterTrackKind::Metadata;
    if (!fragmented) {
        t.tables.times = {{static_cast<std::uint32_t>(kFullBudget), 1}};
        t.tables.sizes = {1};
        t.tables.sample_count = kFullBudget;
        t.tables.chunks = {{4096, static_cast<std::uint32_t>(kFullBudget)}};
    }
    (void)mux::write_trak(b, t, 1000, false, 0, false);
    if (fragmented) {
        const std::size_t mvex = b.start("mvex");
        const std::size_t trex = b.start_full("trex", 0, 0);
        for (const std::uint32_t v : {1u, 1u, 1u, 1u, 0u}) b.u32(v);
        b.end(trex);
        b.end(mvex);
    }
    b.end(moov);
    if (fragmented) {
        for (int f = 0; f < 64; ++f) {
            const std::size_t moof = b.start("moof");
            const std::size_t traf = b.start("traf");
            const std::size_t tfhd = b.start_full("tfhd", 0, 0x020000);
            b.u32(1);
            b.end(tfhd);
            const std::size_t trun = b.start_full("trun", 0, 0);
            b.u32(static_cast<std::uint32_t>(kFullBudget / 64));
            b.end(trun);
            b.end(traf);
            b.end(moof);
        }
    }
    return ClaimedSource(*b.take(), kBudgetFile);
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Opens the movie in a child process and reports the child's peak memory per sample.
void BM_PeakMemoryAtFullBudget(benchmark::State& state) {
    const bool fragmented = state.range(0) != 0;
    double per_sample = 0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) fail("pipe failed");
        const pid_t child = ::fork();
        if (child == 0) {
            const ClaimedSource src = full_budget_movie(fragmented);
            const long before = peak_rss_kib();
            const auto movie = isobmff::demux::open(src);
            double result = -1;
            if (!movie) std::fprintf(stderr, "mp4_bench: %s\n", movie.error().to_string().c_str());
            if (movie && movie->tracks[0].samples.size() == kFullBudget) {
                result = static_cast<double>(peak_rss_kib() - before) * 1024.0 / static_cast<double>(kFullBudget);
            }
            (void)!::write(pipe_fds[1], &result, sizeof result);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        if (::read(pipe_fds[0], &per_sample, sizeof per_sample) != sizeof per_sample) fail("no result from the child");
        ::close(pipe_fds[0]);
        ::waitpid(child, nullptr, 0);
        if (per_sample < 0) fail("the full-budget movie did not open");
    }
    state.counters["samples"] = static_cast<double>(kFullBudget);
    state.counters["peak_bytes_per_sample"] = per_sample;
    state.counters["sample_record_bytes"] = sizeof(isobmff::demux::Sample);
}
BENCHMARK(BM_PeakMemoryAtFullBudget)->ArgName("fragmented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A writer over path holding bytes of video in 64 KiB samples, not yet finished.
struct VideoMovie {
    mux::DiskFile file;
    std::optional<mux::Mp4Writer> writer;  // over file
};

std::unique_ptr<VideoMovie> video_movie(const std::string& path, std::uint64_t bytes) {
    const Media& m = media(bench_dir());
    // A real frame padded to 64 KiB with one filler NAL unit (0xFF bytes, then the stop bit).
    const auto padded = [](const std::vector<std::uint8_t>& frame) {
        std::vector<std::uint8_t> out = frame;
        const std::uint32_t filler = static_cast<std::uint32_t>(65'536 - frame.size() - 4);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(filler >> (24 - 8 * k)));
        out.push_back(0x0C);
        out.resize(65'535, 0xFF);
        out.push_back(0x80);
        return out;
    };
    const std::vector<std::uint8_t> key = padded(m.key), delta = padded(m.delta);
    auto file = mux::DiskFile::create(path);
    if (!file) fail("cannot create the file");
    auto movie = std::make_unique<VideoMovie>(VideoMovie{std::move(*file), std::nullopt});
    mux::WriterOptions options;
    options.timescale = kVideoTimescale;
    auto w = mux::Mp4Writer::create(movie->file, options);
    if (!w) fail("cannot start the writer");
    movie->writer.emplace(std::move(*w));
    const std::size_t v = *movie->writer->add_track(mux::TrackConfig::make(m.video, kVideoTimescale));
    for (std::uint64_t done = 0; done < bytes; done += key.size()) {
        if (!movie->writer->write_sample(v, {done == 0 ? key : delta, kFrameTicks, 0, done == 0})) fail("write failed");
    }
    return movie;
}

// Writes size MiB of video, then times finishing alone.
void BM_WriterFinish(benchmark::State& state) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::string path = (bench_dir() / "finish.mp4").string();
    for (auto _ : state) {
        state.PauseTiming();
        auto movie = video_movie(path, bytes);
        state.ResumeTiming();
        if (!movie->writer->finish()) fail("finish failed");
    }
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_WriterFinish)->ArgName("MiB")->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ffmpeg copying a movie of that size and moving its index to the front.
void BM_FfmpegFaststart(benchmark::State& state) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::string in = (bench_dir() / "faststart-in.mp4").string(), out = (bench_dir() / "faststart-out.mp4").string();
    if (!video_movie(in, bytes)->writer->finish()) fail("finish failed");
    for (auto _ : state) {
        if (!succeeds({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", in, "-c", "copy", "-movflags", "+faststart", out}))
            fail("ffmpeg failed");
    }
    // ffmpeg runs in a child process: the rate is of the wall time.
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_bytes"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(BM_FfmpegFaststart)->ArgName("MiB")->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A screen movie being recorded at 30 fps: `minutes` of samples of the sizes a 1080p
// recording of a typing scene writes (a key frame of 150 KiB every 2 s, 12 KiB between).
struct Recording {
    mux::DiskFile file;
    std::optional<mux::Mp4Writer> writer;
    std::size_t track = 0;
    std::vector<std::uint8_t> key, delta;
};

constexpr std::uint32_t kScreenFrameTicks = 512;  // 30 fps at the 15360 timescale

std::unique_ptr<Recording> recording(const std::string& path, std::uint64_t minutes) {
    const Media& m = media(bench_dir());
    auto file = mux::DiskFile::create(path);
    if (!file) fail("cannot create the file");
    auto r = std::make_unique<Recording>(Recording{std::move(*file), std::nullopt, 0, m.key, m.delta});
    r->key.resize(150 << 10, 0xFF);
    r->delta.resize(12 << 10, 0xFF);
    mux::WriterOptions options;
    options.timescale = kVideoTimescale;
    auto w = mux::Mp4Writer::create(r->file, options);
    if (!w) fail("cannot start the writer");
    r->writer.emplace(std::move(*w));
    r->track = *r->writer->add_track(mux::TrackConfig::make(m.video, kVideoTimescale));
    for (std::uint64_t i = 0; i < minutes * 60 * 30; ++i) {
        const bool key = i % 60 == 0;
        if (!r->writer->write_sample(r->track, {key ? r->key : r->delta, kScreenFrameTicks, 0, key})) fail("write failed");
    }
    return r;
}

// One rewrite of the index after `minutes` of recording.
void BM_RecoveryIndexRewrite(benchmark::State& state) {
    const std::string path = (bench_dir() / "recording.mp4").string();
    auto r = recording(path, static_cast<std::uint64_t>(state.range(0)));
    std::size_t moov = 0;
    for (auto _ : state) {
        auto index = r->writer->index_so_far();
        if (!index) fail("no index");
        moov = index->moov.size();
        if (!orvo::capture::interrupted::write_movie_index(path, 0, *index)) fail("index not written");
    }
    state.counters["index_bytes"] = static_cast<double>(moov);
}
BENCHMARK(BM_RecoveryIndexRewrite)->ArgName("minutes")->Arg(1)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

// The peer: one second of the same recording's samples written (30, one of them a key frame).
void BM_RecordingOneSecond(benchmark::State& state) {
    const std::string path = (bench_dir() / "recording-second.mp4").string();
    auto r = recording(path, 1);
    std::uint64_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 30; ++k, ++i) {
            const bool key = i % 60 == 0;
            if (!r->writer->write_sample(r->track, {key ? r->key : r->delta, kScreenFrameTicks, 0, key}))
                fail("write failed");
        }
    }
}
BENCHMARK(BM_RecordingOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
