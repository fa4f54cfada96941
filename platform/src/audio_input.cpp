#include "orvo_platform/audio_input.hpp"

#include "pulse_connection.hpp"
#include "pulse_default_monitor.hpp"

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace orvo::platform {
namespace {

using pulse::Connection;
using pulse::Lock;
using pulse::finish;
using pulse::server_failure;

constexpr std::int64_t kReadLatencyUs = 10'000;  // asked of the server per fragment
// A stream's samples are stamped by their count from one anchor: the time of the
// first sample the server's latency gives once the stream runs. The latency
// estimate jumps by tens of milliseconds while a stream starts and jitters by a
// few frames from read to read, so it is followed again only where it leaves
// the count this far behind or ahead: samples the server lost (an overflow it
// also reports), or clocks that drifted apart over a long take.
constexpr std::int64_t kDiscontinuityNs = 200'000'000;
// Samples are left with the server's stream until its timing answers have settled,
// so that the first anchor is a measured one: an anchor guessed from the read time
// alone can be a fragment off, and moving it later leaves a hole (or an overlap) of
// that size. The first answers of a new stream are not yet right (its source's
// latency still unknown, the sink's queue not yet counted): they have put a monitor's
// sound from 1 to 75 ms too early. While nothing is read, every answer dates the
// same oldest waiting sample; two answers in a row that agree this closely on it
// are taken. The answers are asked for here, one after the other from the moment
// the stream is ready: the server's own schedule of them doubles its interval from
// 10 ms on, so that by the time sound first comes (PulseAudio serves a monitor only
// once its sink has played what it rendered ahead, up to two seconds) the next one
// can be more than a second away. Past `kUntimedHoldNs` of waiting sound, the latest
// answer (or the guess, without one) is taken.
constexpr std::int64_t kSettledNs = 500'000;
constexpr std::int64_t kUntimedHoldNs = 250'000'000;

}  // namespace

std::int64_t host_time_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::expected<std::vector<AudioInputDevice>, SoundServerError> list_audio_inputs() {
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error());
    struct Listing {
        pa_threaded_mainloop* loop;
        std::vector<AudioInputDevice> devices;
    } listing{(*connection)->loop(), {}};
    Lock lock((*connection)->loop());
    finish(listing.loop,
           pa_context_get_source_info_list(
               (*connection)->context(),
               [](pa_context*, const pa_source_info* info, int eol, void* user) {
                   auto* l = static_cast<Listing*>(user);
                   if (eol != 0 || !info) {
                       pa_threaded_mainloop_signal(l->loop, 0);
                       return;
                   }
                   if (info->monitor_of_sink != PA_INVALID_INDEX) return;
                   l->devices.push_back({info->name ? info->name : "", info->description ? info->description : ""});
               },
               &listing));
    return std::move(listing.devices);
}

struct AudioCapture::State {
    struct Stream {
        pa_stream* stream = nullptr;
        AudioHandler handler;
        pa_threaded_mainloop* loop = nullptr;
        std::optional<std::int64_t> anchor_ns;  // the time of the sample counted from
        std::int64_t frames = 0;                // samples delivered since the anchor
        bool anchor_timed = false;              // the anchor came from the server's timing
        bool overflowed = false;                // the server dropped samples: anchor again
        bool timing_asked = false;              // a timing answer asked for has not come yet
        // Before the anchor: the time of the server's last timing answer, and when it
        // said the oldest waiting sample was taken.
        std::optional<std::int64_t> answer_us, oldest_ns;
    };
    std::unique_ptr<Connection> connection;
    std::vector<std::unique_ptr<Stream>> streams;

    void close() {
        if (!connection) return;
        {
            Lock lock(connection->loop());
            for (auto& s : streams) {
                pa_stream_set_read_callback(s->stream, nullptr, nullptr);
                pa_stream_set_overflow_callback(s->stream, nullptr, nullptr);
                pa_stream_set_state_callback(s->stream, nullptr, nullptr);
                pa_stream_disconnect(s->stream);
                pa_stream_unref(s->stream);
            }
        }
        connection.reset();
        streams.clear();
    }
};

namespace {

// Asks the server for a fresh timing answer unless one is on its way.
void ask_timing(AudioCapture::State::Stream& stream) {
    if (stream.timing_asked) return;
    pa_operation* asked = pa_stream_update_timing_info(
        stream.stream,
        [](pa_stream*, int, void* user) { static_cast<AudioCapture::State::Stream*>(user)->timing_asked = false; },
        &stream);
    if (asked == nullptr) return;
    stream.timing_asked = true;
    pa_operation_unref(asked);
}

// Whether the server's timing answers on a stream that nothing has been read from yet
// have settled (see `kSettledNs`).
bool timing_settled(pa_stream* s, AudioCapture::State::Stream& stream) {
    pa_usec_t latency = 0;
    int negative = 0;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (info == nullptr || pa_stream_get_latency(s, &latency, &negative) != 0) return false;
    const std::int64_t answer = std::int64_t{info->timestamp.tv_sec} * 1'000'000 + info->timestamp.tv_usec;
    if (stream.answer_us == answer) return false;  // no new answer since the last look
    const std::int64_t oldest = host_time_ns() - (negative ? -1 : 1) * static_cast<std::int64_t>(latency) * 1000;
    const bool agree = stream.oldest_ns && std::llabs(oldest - *stream.oldest_ns) <= kSettledNs;
    stream.answer_us = answer;
    stream.oldest_ns = oldest;
    return agree;
}

void deliver(pa_stream* s, std::size_t, void* user) {
    auto* stream = static_cast<AudioCapture::State::Stream*>(user);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
    const std::size_t frame_bytes = spec ? pa_frame_size(spec) : 0;
    if (!stream->anchor_ns && spec && frame_bytes > 0) {
        const std::size_t waiting = pa_stream_readable_size(s);
        const auto waiting_ns = static_cast<std::int64_t>(waiting / frame_bytes) * 1'000'000'000 / spec->rate;
        if (waiting != static_cast<std::size_t>(-1) && waiting_ns < kUntimedHoldNs &&
            !timing_settled(s, *stream)) {
            ask_timing(*stream);
            return;
        }
    }
    for (std::size_t waiting = pa_stream_readable_size(s); waiting > 0 && waiting != static_cast<std::size_t>(-1);
         waiting = pa_stream_readable_size(s)) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        const std::int64_t read_at = host_time_ns();
        const auto frames = frame_bytes > 0 ? static_cast<std::int64_t>(bytes / frame_bytes) : 0;
        pa_usec_t latency = 0;
        int negative = 0;
        // Without the server's timing answer, the oldest waiting sample was taken at
        // least as long ago as all the waiting sound lasts.
        const bool timed = pa_stream_get_latency(s, &latency, &negative) == 0;
        const std::int64_t rate = spec ? spec->rate : 0;
        const auto waiting_frames = frame_bytes > 0 ? static_cast<std::int64_t>(waiting / frame_bytes) : 0;
        const std::int64_t latency_ns = timed ? (negative ? -1 : 1) * static_cast<std::int64_t>(latency) * 1000
                                              : (rate > 0 ? waiting_frames * 1'000'000'000 / rate : 0);
        const std::int64_t estimate = read_at - latency_ns;
        std::int64_t at = estimate;
        bool counted = false;
        const bool first_timing = timed && !stream->anchor_timed;  // a better anchor than the guess
        if (stream->anchor_ns && !first_timing && !stream->overflowed && rate > 0) {
            at = *stream->anchor_ns +
                 static_cast<std::int64_t>(static_cast<__int128>(stream->frames) * 1'000'000'000 / rate);
            counted = estimate - at < kDiscontinuityNs && at - estimate < kDiscontinuityNs;
            if (!counted) at = estimate;
        }
        if (counted) {
            stream->frames += frames;
        } else {
            stream->anchor_ns = estimate;
            stream->anchor_timed = timed;
            stream->frames = frames;
            stream->overflowed = false;
        }
        if (data && frame_bytes > 0) {
            AudioFormat format;
            format.sample_rate = spec->rate;
            format.channels = spec->channels;
            format.bits_per_channel = static_cast<std::uint32_t>(pa_sample_size(spec) * 8);
            format.is_float = spec->format == PA_SAMPLE_FLOAT32LE || spec->format == PA_SAMPLE_FLOAT32BE;
            format.big_endian = pa_sample_format_is_be(spec->format) == 1;
            AudioBuffer buffer;
            buffer.frames = frames;
            buffer.format = format;
            buffer.time = MediaTime{at, 1'000'000'000};
            buffer.blocks.emplace();
            buffer.blocks->emplace_back(static_cast<const std::uint8_t*>(data), bytes);
            stream->handler(buffer);
        }
        // A hole (no data) is left to the consumer's alignment by time.
        pa_stream_drop(s);
    }
}

}  // namespace

AudioCapture::AudioCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioCapture::AudioCapture(AudioCapture&&) noexcept = default;
AudioCapture& AudioCapture::operator=(AudioCapture&&) noexcept = default;
AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::drain(std::int64_t host_ns, std::chrono::milliseconds limit) {
    if (!state_ || !state_->connection) return;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool behind = false;
        {
            Lock lock(state_->connection->loop());
            for (const auto& s : state_->streams) {
                const pa_sample_spec* spec = pa_stream_get_sample_spec(s->stream);
                if (!s->anchor_ns || spec == nullptr || spec->rate == 0) continue;  // no sound: nothing to wait for
                const auto covered = static_cast<std::int64_t>(static_cast<__int128>(s->frames) * 1'000'000'000 / spec->rate);
                behind = behind || *s->anchor_ns + covered < host_ns;
            }
        }
        if (!behind || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool AudioCapture::server_lost() const { return state_ && state_->connection && state_->connection->lost(); }

void AudioCapture::stop() {
    if (state_) state_->close();
}

std::expected<AudioCapture, SoundServerError> AudioCapture::start(const AudioOutputs& outputs) {
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error());
    auto state = std::make_unique<State>();
    state->connection = std::move(*connection);
    pa_threaded_mainloop* loop = state->connection->loop();
    pa_context* context = state->connection->context();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48'000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kReadLatencyUs, &spec));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    std::optional<SoundServerError> failure;
    {
        Lock lock(loop);
        for (const auto& output : outputs.outputs) {
            auto stream = std::make_unique<State::Stream>();
            stream->handler = output.handler;
            stream->loop = loop;
            const bool system = output.kind == AudioSourceKind::system;
            stream->stream = pa_stream_new(context, system ? "system audio" : "microphone", &spec, nullptr);
            if (!stream->stream) {
                failure = server_failure(context, "creating a record stream");
                break;
            }
            pa_stream_set_state_callback(
                stream->stream, [](pa_stream*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
                loop);
            pa_stream_set_read_callback(stream->stream, deliver, stream.get());
            pa_stream_set_overflow_callback(
                stream->stream, [](pa_stream*, void* user) { static_cast<State::Stream*>(user)->overflowed = true; },
                stream.get());
            // PipeWire's pulse server takes "@DEFAULT_MONITOR@" for the default source (the
            // microphone): the default sink's monitor is named by its own name where it has one.
            const std::optional<std::string> monitor =
                system ? pulse::default_sink_monitor(*state->connection) : std::nullopt;
            const char* device = system ? (monitor ? monitor->c_str() : "@DEFAULT_MONITOR@")
                                        : (outputs.microphone_id ? outputs.microphone_id->c_str() : nullptr);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                              PA_STREAM_INTERPOLATE_TIMING);
            auto* raw = stream.get();
            state->streams.push_back(std::move(stream));
            // A source that does not exist is the output's monitor or the microphone asked for.
            const auto missing = system ? SoundServerFault::no_output : SoundServerFault::no_microphone;
            if (pa_stream_connect_record(raw->stream, device, &attr, flags) < 0) {
                failure = server_failure(context, "starting a record stream", missing);
                break;
            }
            for (;;) {
                const auto st = pa_stream_get_state(raw->stream);
                if (st == PA_STREAM_READY) {
                    ask_timing(*raw);
                    break;
                }
                if (!PA_STREAM_IS_GOOD(st)) {
                    failure = server_failure(context, "starting a record stream", missing);
                    break;
                }
                pa_threaded_mainloop_wait(loop);
            }
            if (failure) break;
        }
    }
    if (failure) {
        state->close();
        return std::unexpected(std::move(*failure));
    }
    return AudioCapture(std::move(state));
}

}  // namespace orvo::platform
