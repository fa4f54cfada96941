#include "orvo_platform/audio_input.hpp"

#include "pulse_connection.hpp"
#include "pulse_default_monitor.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>

namespace orvo::platform {
namespace {

using pulse::Connection;
using pulse::Lock;
using pulse::finish;
using pulse::server_error;

constexpr pa_usec_t kFragmentUs = 10'000;

SampleFormat format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_FLOAT32NE: return SampleFormat::f32;
        case PA_SAMPLE_S16NE: return SampleFormat::i16;
        case PA_SAMPLE_S24NE: return SampleFormat::i24;
        case PA_SAMPLE_S32NE: return SampleFormat::i32;
        case PA_SAMPLE_U8: return SampleFormat::u8;
        default: return SampleFormat::other;
    }
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::i16: return PA_SAMPLE_S16NE;
        case SampleFormat::i24: return PA_SAMPLE_S24NE;
        case SampleFormat::i32: return PA_SAMPLE_S32NE;
        case SampleFormat::u8: return PA_SAMPLE_U8;
        case SampleFormat::other: break;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> default_audio_input() {
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error().detail);
    Connection& c = **connection;
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<std::string> name;
        bool monitor = false;
    } q{c.loop(), {}};
    Lock lock(c.loop());
    finish(c.loop(), pa_context_get_server_info(
                         c.context(),
                         [](pa_context*, const pa_server_info* info, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (info && info->default_source_name && *info->default_source_name)
                                 q->name = info->default_source_name;
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    if (!q.name) return std::optional<std::string>();
    finish(c.loop(), pa_context_get_source_info_by_name(
                         c.context(), q.name->c_str(),
                         [](pa_context*, const pa_source_info* info, int eol, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (eol == 0 && info) {
                                 q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                                 return;
                             }
                             if (eol < 0) q->name.reset();
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    if (q.monitor) return std::optional<std::string>();
    return q.name;
}

std::expected<std::optional<std::string>, std::string> system_audio_source() {
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error().detail);
    Lock lock((*connection)->loop());
    return pulse::default_sink_monitor(**connection);
}

std::expected<AudioInputConfig, std::string> audio_input_config(const std::string& source) {
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error().detail);
    Connection& c = **connection;
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<AudioInputConfig> config;
    } q{c.loop(), {}};
    Lock lock(c.loop());
    finish(c.loop(), pa_context_get_source_info_by_name(
                         c.context(), source.c_str(),
                         [](pa_context*, const pa_source_info* info, int eol, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (eol == 0 && info) {
                                 q->config = AudioInputConfig{info->sample_spec.channels, info->sample_spec.rate,
                                                              format_of(info->sample_spec.format)};
                                 return;
                             }
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    if (!q.config) return std::unexpected("sound server: no source " + source);
    return *q.config;
}

struct AudioInputStream::State {
    std::unique_ptr<Connection> connection;
    pa_stream* stream = nullptr;
    RawInputHandler data;
    InputLostHandler lost;
    std::uint32_t source_index = PA_INVALID_INDEX;
    bool ready = false;
    std::atomic<bool> gone{false};

    void report_lost() {
        if (!gone.exchange(true) && lost) lost();
    }

    static void on_read(pa_stream* s, std::size_t, void* user) {
        auto* self = static_cast<State*>(user);
        while (pa_stream_readable_size(s) > 0) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(s, &bytes, &size) < 0 || size == 0) return;
            if (bytes) {
                auto at = std::chrono::steady_clock::now();
                pa_usec_t latency = 0;
                int negative = 0;
                if (pa_stream_get_latency(s, &latency, &negative) == 0 && !negative)
                    at -= std::chrono::microseconds(latency);
                self->data(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), size), at);
            }
            pa_stream_drop(s);
        }
    }
    static void on_state(pa_stream* s, void* user) {
        auto* self = static_cast<State*>(user);
        pa_threaded_mainloop_signal(self->connection->loop(), 0);
        if (self->ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->report_lost();
    }
    static void on_context(pa_context* c, void* user) {
        auto* self = static_cast<State*>(user);
        pa_threaded_mainloop_signal(self->connection->loop(), 0);
        if (self->ready && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->report_lost();
    }
    static void on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
        auto* self = static_cast<State*>(user);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE && index == self->source_index) {
            if (pa_stream_get_state(self->stream) == PA_STREAM_READY)
                pa_operation_unref(pa_stream_cork(self->stream, 1, nullptr, nullptr));
            self->report_lost();
        }
    }

    void close() {
        if (!connection) return;
        {
            Lock lock(connection->loop());
            pa_context_set_subscribe_callback(connection->context(), nullptr, nullptr);
            pa_context_set_state_callback(connection->context(), nullptr, nullptr);
            if (stream) {
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                stream = nullptr;
            }
        }
        connection.reset();
    }
};

AudioInputStream::AudioInputStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioInputStream::AudioInputStream(AudioInputStream&&) noexcept = default;
AudioInputStream& AudioInputStream::operator=(AudioInputStream&&) noexcept = default;
AudioInputStream::~AudioInputStream() { stop(); }

void AudioInputStream::stop() {
    if (state_) state_->close();
}

std::expected<AudioInputStream, std::string> AudioInputStream::open(const std::string& source,
                                                                    const AudioInputConfig& config,
                                                                    RawInputHandler data, InputLostHandler lost) {
    const auto format = pulse_format(config.format);
    if (!format) return std::unexpected(std::string("sound server: unsupported input sample format"));
    const pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("sound server: unsupported input configuration"));
    auto connection = Connection::open("OrvoPlenk capture");
    if (!connection) return std::unexpected(connection.error().detail);
    auto state = std::make_unique<State>();
    state->connection = std::move(*connection);
    state->data = std::move(data);
    state->lost = std::move(lost);
    State* st = state.get();
    pa_threaded_mainloop* loop = st->connection->loop();
    pa_context* context = st->connection->context();
    std::string failure;
    {
        Lock lock(loop);
        st->stream = pa_stream_new(context, "voice-over", &spec, nullptr);
        if (!st->stream) {
            failure = server_error(context, "creating a record stream");
        } else {
            pa_stream_set_state_callback(st->stream, State::on_state, st);
            pa_stream_set_read_callback(st->stream, State::on_read, st);
            pa_context_set_state_callback(context, State::on_context, st);
            pa_context_set_subscribe_callback(context, State::on_event, st);
            finish(loop, pa_context_subscribe(
                             context, PA_SUBSCRIPTION_MASK_SOURCE,
                             [](pa_context*, int, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
                             loop));
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUs, &spec));
            attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                              PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE |
                                                              PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_record(st->stream, source.c_str(), &attr, flags) < 0) {
                failure = server_error(context, "starting a record stream");
            } else {
                for (;;) {
                    const auto s = pa_stream_get_state(st->stream);
                    if (s == PA_STREAM_READY) break;
                    if (!PA_STREAM_IS_GOOD(s)) {
                        failure = server_error(context, "starting a record stream");
                        break;
                    }
                    pa_threaded_mainloop_wait(loop);
                }
            }
            if (failure.empty()) {
                st->source_index = pa_stream_get_device_index(st->stream);
                st->ready = true;
            }
        }
    }
    if (!failure.empty()) {
        state->close();
        return std::unexpected(failure);
    }
    return AudioInputStream(std::move(state));
}

std::expected<void, std::string> AudioInputStream::start() {
    if (!state_ || !state_->connection) return std::unexpected(std::string("sound server: the stream is closed"));
    pa_threaded_mainloop* loop = state_->connection->loop();
    Lock lock(loop);
    struct Done {
        pa_threaded_mainloop* loop;
        int success = 0;
    } done{loop};
    finish(loop, pa_stream_cork(
                     state_->stream, 0,
                     [](pa_stream*, int success, void* user) {
                         auto* d = static_cast<Done*>(user);
                         d->success = success;
                         pa_threaded_mainloop_signal(d->loop, 0);
                     },
                     &done));
    if (!done.success) return std::unexpected(server_error(state_->connection->context(), "starting a record stream"));
    return {};
}

}  // namespace orvo::platform
