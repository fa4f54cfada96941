#include "orvo_capture/recording_output.hpp"

#include "orvo_capture/error.hpp"
#include "orvo_capture/interrupted.hpp"
#include "orvo_encode/fd_file.hpp"
#include "orvo_encode/mp4_encoder.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/yuv.hpp"
#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <unistd.h>

namespace orvo::capture {

namespace mux = plenk::media::isobmff::mux;
namespace venc = plenk::video::encode;

std::int64_t grid_ticks(std::int64_t ns) {
    const __int128 scaled = static_cast<__int128>(ns) * RecordingOutput::kTimescale;
    const __int128 half = 500'000'000;
    // Rounded half away from zero.
    const __int128 ticks = scaled >= 0 ? (scaled + half) / 1'000'000'000 : (scaled - half) / 1'000'000'000;
    return static_cast<std::int64_t>(ticks);
}

namespace {

// Everything the writing thread alone touches.
struct Movie {
    int fd = -1;
    encode::FdFile file;
    venc::Encoder encoder;
    std::optional<mux::Mp4Writer> writer;
    std::size_t track = 0;
    encode::YuvPicture picture;
    std::optional<std::int64_t> origin_ns;  // host time of the first sample
    std::optional<std::int64_t> last_tick;  // of the last frame encoded
    std::optional<std::int64_t> last_point; // of the frame grid nearest the last camera picture encoded
    std::int64_t last_length_ns = 0;        // the last frame's own length
    std::optional<venc::Packet> held;       // the last packet, until its length is known
    std::uint64_t written = 0;
    std::optional<std::int64_t> indexed_tick;  // the last sample's time when the index was last written

    Movie(int fd, venc::Encoder e, std::uint32_t width, std::uint32_t height)
        : fd(fd), file(fd), encoder(std::move(e)), picture(encode::YuvPicture::with_size(width, height)) {}
    ~Movie() {
        writer.reset();
        if (fd >= 0) ::close(fd);
    }
};

std::string text(Fault f) { return std::string(fault_text(f)); }

// The point of the frame grid (a frame every `length_ns` from the first) nearest `since_ns`
// after the first frame; of two equally near, the later.
std::int64_t frame_grid_point(std::int64_t since_ns, std::int64_t length_ns) {
    if (since_ns <= 0 || length_ns <= 0) return 0;
    return static_cast<std::int64_t>((static_cast<__int128>(since_ns) + length_ns / 2) / length_ns);
}

}  // namespace

struct RecordingOutput::State {
    RecordingSettings settings;
    NoticeSender notices;
    std::unique_ptr<Movie> movie;

    mutable std::mutex mutex;
    std::condition_variable wake;
    using Item = std::variant<platform::ScreenFrame, std::shared_ptr<const platform::CameraPicture>>;
    std::deque<Item> queue;
    bool stopped = false;
    std::optional<std::int64_t> stop_ns;
    bool abandon = false;
    std::atomic<std::uint64_t> dropped = 0;
    std::atomic<std::uint64_t> refused = 0;
    std::atomic<std::uint64_t> written = 0;
    std::thread thread;

    void run();
    // The frame's sample; an error text ends the recording.
    std::expected<void, std::string> encode(Item item);
    bool enqueue(Item item);
    std::expected<void, std::string> take(venc::Packet packet);
    std::expected<void, std::string> write_held(std::int64_t end_tick);
    std::expected<void, std::string> finish(std::optional<std::int64_t> stop_ns);
    std::expected<void, std::string> index_idle();
};

// No frame came for a while (a still screen): the pictures the encoder still codes are
// settled and the index takes the last one too, lasting until now, so a kill loses no more
// of a still screen than of a moving one. The samples written stay exactly as they would be.
std::expected<void, std::string> RecordingOutput::State::index_idle() {
    Movie& m = *movie;
    if (!m.origin_ns) return {};
    for (venc::Packet& p : m.encoder.flush()) {
        if (auto ok = take(std::move(p)); !ok) return ok;
    }
    if (!m.held) return {};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t now_tick = grid_ticks(std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec - *m.origin_ns);
    const std::int64_t length = std::clamp<std::int64_t>(now_tick - m.held->pts, 1, std::numeric_limits<std::uint32_t>::max());
    const mux::SampleData sample{m.held->data, static_cast<std::uint32_t>(length), 0, m.held->keyframe};
    auto index = m.writer->index_with(m.track, sample);
    if (!index) return std::unexpected(index.error().to_string());
    m.indexed_tick = m.held->pts;
    if (auto ok = interrupted::write_movie_index(settings.file, *m.origin_ns, *index); !ok)
        return std::unexpected(ok.error().to_string());
    return {};
}

std::expected<void, std::string> RecordingOutput::State::write_held(std::int64_t end_tick) {
    Movie& m = *movie;
    if (!m.held) return {};
    // At least one tick, so a stop at the last frame's own time still shows it.
    const std::int64_t length = std::max<std::int64_t>(end_tick - m.held->pts, 1);
    if (length > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(text(Fault::SampleTooLong));
    const mux::SampleData sample{m.held->data, static_cast<std::uint32_t>(length), 0, m.held->keyframe};
    if (auto ok = m.writer->write_sample(m.track, sample); !ok) return std::unexpected(ok.error().to_string());
    const std::int64_t at = m.held->pts;
    m.held.reset();
    ++m.written;
    written.store(m.written);
    if (settings.recoverable && (!m.indexed_tick || at - *m.indexed_tick >= kIndexTicks)) {
        m.indexed_tick = at;
        auto index = m.writer->index_so_far();
        if (!index) return std::unexpected(index.error().to_string());
        if (auto ok = interrupted::write_movie_index(settings.file, *m.origin_ns, *index); !ok)
            return std::unexpected(ok.error().to_string());
    }
    return {};
}

std::expected<void, std::string> RecordingOutput::State::take(venc::Packet packet) {
    // Without B-frames packets come in input order with their own input times.
    if (auto ok = write_held(packet.pts); !ok) return ok;
    movie->held = std::move(packet);
    return {};
}

std::expected<void, std::string> RecordingOutput::State::encode(Item item) {
    Movie& m = *movie;
    auto* frame = std::get_if<platform::ScreenFrame>(&item);
    const platform::CameraPicture* picture =
        frame ? nullptr : std::get<std::shared_ptr<const platform::CameraPicture>>(item).get();
    const std::uint32_t width = frame ? frame->width : picture->width;
    const std::uint32_t height = frame ? frame->height : picture->height;
    const std::int64_t host_ns = frame ? frame->host_time_ns : picture->host_time_ns;
    if (width != settings.width || height != settings.height) {
        return std::unexpected(text(Fault::ScreenFrameSize));
    }
    if (!m.origin_ns) {
        m.origin_ns = host_ns;
        if (settings.recoverable)
            if (auto ok = interrupted::write_start(settings.file, host_ns); !ok) return std::unexpected(ok.error().to_string());
    }
    const std::int64_t tick = grid_ticks(host_ns - *m.origin_ns);
    // A camera's pictures come at its frame rate, timed by its clock or by their arrival: one
    // nearer the point of the frame grid of the picture before than its own would share that
    // picture's frame time in a player that counts the movie in frames at its rate. (The
    // screen stream times its frames on its own tick grid.)
    const std::int64_t length_ns = picture && picture->duration_ns > 0 ? picture->duration_ns : 0;
    const std::optional<std::int64_t> point =
        length_ns > 0 ? std::optional(frame_grid_point(host_ns - *m.origin_ns, length_ns)) : std::nullopt;
    if (m.last_tick && (tick <= *m.last_tick || (point && m.last_point && *point <= *m.last_point))) {
        // A frame not after the one before has no time of its own in the movie.
        dropped.fetch_add(1);
        return {};
    }
    venc::InputFrame input;
    if (frame) {
        if (auto ok = encode::bgrx_to_yuv420(frame->pixels, frame->stride, m.picture); !ok) {
            return std::unexpected(ok.error().to_string());
        }
        // The pixels are copied out: the pool slot goes back to the stream now.
        frame->slot.reset();
        input = {m.picture.y, m.picture.u, m.picture.v, m.picture.width, m.picture.chroma_width};
        m.last_length_ns = 1'000'000'000 / settings.frame_rate;
    } else {
        input = {picture->y, picture->u, picture->v, picture->width, picture->chroma_width()};
        m.last_length_ns = picture->duration_ns;
    }
    m.last_tick = tick;
    m.last_point = point;
    auto packets = m.encoder.encode(input, tick);
    if (!packets) return std::unexpected(packets.error().message());
    for (venc::Packet& p : *packets) {
        if (auto ok = take(std::move(p)); !ok) return ok;
    }
    return {};
}

std::expected<void, std::string> RecordingOutput::State::finish(std::optional<std::int64_t> at_ns) {
    Movie& m = *movie;
    for (venc::Packet& p : m.encoder.flush()) {
        if (auto ok = take(std::move(p)); !ok) return ok;
    }
    if (!m.origin_ns) return std::unexpected(text(Fault::NoScreenFrames));
    const std::int64_t own_end = *m.last_tick + std::max<std::int64_t>(grid_ticks(m.last_length_ns), 1);
    const std::int64_t end_tick = at_ns ? grid_ticks(*at_ns - *m.origin_ns) : own_end;
    // Samples written before the stop came may lie after it: they keep their own
    // lengths and the track's edit ends the movie at the stop.
    const bool trim = end_tick > 0 && m.held && m.held->pts > end_tick;
    if (auto ok = write_held(trim ? own_end : end_tick); !ok) return ok;
    if (trim) {
        const auto edit = mux::EditEntry{static_cast<std::uint64_t>(end_tick), 0};
        if (auto ok = m.writer->set_edits(m.track, {edit}); !ok) return std::unexpected(ok.error().to_string());
    }
    if (auto ok = m.writer->finish_after_media(); !ok) return std::unexpected(ok.error().to_string());
    if (::fdatasync(m.fd) != 0) return std::unexpected(encode::os_error().to_string());
    if (settings.recoverable) {
        std::filesystem::path index = settings.file;
        index += interrupted::kIndexSuffix;
        if (::unlink(index.c_str()) != 0 && errno != ENOENT) return std::unexpected(encode::os_error().to_string());
    }
    return {};
}

void RecordingOutput::State::run() {
    bool failed = false;
    for (;;) {
        std::unique_lock lock(mutex);
        const auto ready = [&] { return abandon || stopped || !queue.empty(); };
        if (!settings.recoverable) {
            wake.wait(lock, ready);
        } else if (!wake.wait_for(lock, std::chrono::milliseconds(1000 * kIndexTicks / kTimescale), ready)) {
            lock.unlock();
            if (!failed)
                if (auto ok = index_idle(); !ok) {
                    failed = true;
                    notices.send(Notice::writer_failed(ok.error()));
                }
            continue;
        }
        if (abandon) return;
        if (queue.empty()) break;  // stopped, and every frame written
        Item item = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        if (failed) continue;  // frames after a failure are let go
        if (auto ok = encode(std::move(item)); !ok) {
            failed = true;
            notices.send(Notice::writer_failed(ok.error()));
        }
    }
    if (failed) return;
    std::optional<std::int64_t> at;
    {
        std::lock_guard lock(mutex);
        at = stop_ns;
    }
    if (auto ok = finish(at); !ok) {
        notices.send(Notice::writer_failed(ok.error()));
        return;
    }
    notices.send(Notice::finished());
}

std::expected<std::unique_ptr<RecordingOutput>, encode::Error> RecordingOutput::start(const RecordingSettings& settings,
                                                                                    NoticeSender notices,
                                                                                    MovieCoding coding) {
    venc::EncoderConfig config = encode::Mp4Encoder::video_config(settings.width, settings.height, settings.frame_rate,
                                                                  1, 0);
    if (coding.bitrate_kbps) config.rate_control = venc::Cbr{*coding.bitrate_kbps};
    else config.rate_control = venc::Crf{kRateFactor};
    config.colour_primaries = coding.colour.primaries;
    config.transfer_characteristics = coding.colour.transfer;
    config.matrix_coefficients = coding.colour.matrix;
    config.full_range = coding.colour.full_range;
    // Counted in frames at the stream's rate: ticks that add no sample stretch the interval.
    config.keyint = kKeySeconds * settings.frame_rate;
    // Taken by the rate-factor coding only; packets still come in input order.
    config.frames_in_flight = kFramesInFlight;
    auto encoder = venc::Encoder::make(config);
    if (!encoder) return std::unexpected(encode::Error{encoder.error()});

    const int fd = ::open(settings.file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(encode::os_error());
    auto movie = std::make_unique<Movie>(fd, std::move(*encoder), settings.width, settings.height);

    mux::WriterOptions options;
    options.timescale = kTimescale;
    auto writer = mux::Mp4Writer::create(movie->file, std::move(options));
    if (!writer) return std::unexpected(encode::Error{writer.error()});
    movie->writer.emplace(std::move(*writer));
    auto track_config =
        encode::Mp4Encoder::video_track(movie->encoder, settings.width, settings.height, kTimescale, coding.colour);
    if (!track_config) return std::unexpected(track_config.error());
    auto track = movie->writer->add_track(std::move(*track_config));
    if (!track) return std::unexpected(encode::Error{track.error()});
    movie->track = *track;

    auto state = std::make_unique<State>(settings, std::move(notices), std::move(movie));
    State* s = state.get();
    s->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<RecordingOutput>(new RecordingOutput(std::move(state)));
}

RecordingOutput::RecordingOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}

RecordingOutput::~RecordingOutput() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopped) state_->abandon = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
}

bool RecordingOutput::State::enqueue(Item item) {
    {
        std::lock_guard lock(mutex);
        if (!stopped && queue.size() < settings.queue_frames) {
            queue.push_back(std::move(item));
            wake.notify_one();
            return true;
        }
    }
    dropped.fetch_add(1);
    refused.fetch_add(1);
    return false;
}

bool RecordingOutput::push(platform::ScreenFrame frame) {
    using platform::FrameStatus;
    if (frame.status != FrameStatus::complete && frame.status != FrameStatus::started) return true;
    return state_->enqueue(std::move(frame));
}

bool RecordingOutput::push(std::shared_ptr<const platform::CameraPicture> picture) {
    return state_->enqueue(std::move(picture));
}

void RecordingOutput::stop(std::optional<std::int64_t> host_time_ns) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return;
        state_->stopped = true;
        state_->stop_ns = host_time_ns;
    }
    state_->wake.notify_all();
}

RecordingCounts RecordingOutput::counts() const {
    return {state_->written.load(), state_->dropped.load(), state_->refused.load()};
}

std::string counter_lines(const RecordingCounts& counts) {
    return fmt::format("written {}\nqueue_dropped {}\nqueue_refused {}\n", counts.written, counts.dropped, counts.refused);
}

}  // namespace orvo::capture
