#include "orvo_platform/audio_output.hpp"

#include "pulse_connection.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <optional>

namespace orvo::platform {
namespace {

using pulse::Connection;
using pulse::Lock;
using pulse::finish;
using pulse::server_error;

// How much sound the server is asked to keep queued ahead of the speaker.
constexpr pa_usec_t kTargetLatencyUs = 40'000;

struct SinkInfo {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    bool found = false;
};

// The default sink's name, or none; the loop is locked.
std::optional<std::string> default_sink_name(Connection& c) {
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<std::string> name;
    } q{c.loop(), {}};
    finish(c.loop(), pa_context_get_server_info(
                         c.context(),
                         [](pa_context*, const pa_server_info* info, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (info && info->default_sink_name && *info->default_sink_name)
                                 q->name = info->default_sink_name;
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    return q.name;
}

SinkInfo sink_info(Connection& c, const std::string& name) {
    struct Query {
        pa_threaded_mainloop* loop;
        SinkInfo info;
    } q{c.loop(), {}};
    finish(c.loop(), pa_context_get_sink_info_by_name(
                         c.context(), name.c_str(),
                         [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (eol == 0 && info) {
                                 q->info = {info->sample_spec.channels, info->sample_spec.rate, true};
                                 return;
                             }
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    return q.info;
}

// One playback stream on its own connection. The callbacks run on the
// connection's loop thread.
class PulseStream final : public AudioOutputStream {
public:
    static std::expected<std::unique_ptr<PulseStream>, std::string> build(const std::string& sink,
                                                                           const AudioOutputConfig& config,
                                                                           OutputDataHandler data,
                                                                           OutputErrorHandler error) {
        auto connection = Connection::open("OrvoPlenk playback");
        if (!connection) return std::unexpected(connection.error().detail);
        auto s = std::unique_ptr<PulseStream>(new PulseStream);
        s->connection_ = std::move(*connection);
        s->data_ = std::move(data);
        s->error_ = std::move(error);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("sound server: unsupported output configuration"));
        s->frame_samples_ = config.channels;
        pa_threaded_mainloop* loop = s->connection_->loop();
        pa_context* context = s->connection_->context();
        Lock lock(loop);
        s->stream_ = pa_stream_new(context, "preview sound", &spec, nullptr);
        if (!s->stream_) return std::unexpected(server_error(context, "creating a playback stream"));
        pa_stream_set_state_callback(s->stream_, on_state, s.get());
        pa_stream_set_write_callback(s->stream_, on_write, s.get());
        pa_context_set_state_callback(context, on_context_state, s.get());
        pa_context_set_subscribe_callback(context, on_event, s.get());
        finish(loop, pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, on_done, loop));
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
        attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(s->stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0)
            return std::unexpected(server_error(context, "starting a playback stream"));
        for (;;) {
            const auto st = pa_stream_get_state(s->stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) return std::unexpected(server_error(context, "starting a playback stream"));
            pa_threaded_mainloop_wait(loop);
        }
        s->sink_index_ = pa_stream_get_device_index(s->stream_);
        s->ready_ = true;
        return s;
    }

    ~PulseStream() override {
        if (!connection_) return;
        {
            Lock lock(connection_->loop());
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
            pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
            if (stream_) {
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
        }
        connection_.reset();
    }

    std::expected<void, std::string> play() override {
        pa_threaded_mainloop* loop = connection_->loop();
        Lock lock(loop);
        struct Done {
            pa_threaded_mainloop* loop;
            int success = 0;
        } done{loop};
        finish(loop, pa_stream_cork(
                         stream_, 0,
                         [](pa_stream*, int success, void* user) {
                             auto* d = static_cast<Done*>(user);
                             d->success = success;
                             pa_threaded_mainloop_signal(d->loop, 0);
                         },
                         &done));
        if (!done.success) return std::unexpected(server_error(connection_->context(), "starting playback"));
        return {};
    }

private:
    PulseStream() = default;

    static void on_done(pa_context*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    static void on_write(pa_stream* stream, std::size_t bytes, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        while (bytes > 0) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size == 0) return;
            const std::size_t samples = size / sizeof(float) / self->frame_samples_ * self->frame_samples_;
            if (samples == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            self->data_(std::span<float>(static_cast<float*>(data), samples));
            pa_stream_write(stream, data, samples * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= std::min(bytes, samples * sizeof(float));
        }
    }

    void lost() {
        if (lost_.exchange(true)) return;
        if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
        error_(kDeviceGone);
    }

    static void on_state(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->lost();
    }

    static void on_context_state(pa_context* context, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
        if (self->ready_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->lost();
    }

    static void on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE && index == self->sink_index_)
            self->lost();
    }

    std::unique_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
    OutputDataHandler data_;
    OutputErrorHandler error_;
    std::uint32_t frame_samples_ = 2;
    std::uint32_t sink_index_ = PA_INVALID_INDEX;
    bool ready_ = false;
    std::atomic<bool> lost_{false};
};

class PulseDevice final : public AudioOutputDevice {
public:
    explicit PulseDevice(std::string sink) : sink_(std::move(sink)) {}

    std::expected<AudioOutputConfig, std::string> default_config() override {
        auto connection = Connection::open("OrvoPlenk playback");
        if (!connection) return std::unexpected(connection.error().detail);
        Lock lock((*connection)->loop());
        const auto info = sink_info(**connection, sink_);
        if (!info.found) return std::unexpected(std::string(kDeviceGone));
        return AudioOutputConfig{info.channels, info.rate, SampleFormat::f32};
    }

    std::expected<std::unique_ptr<AudioOutputStream>, std::string> build_stream(const AudioOutputConfig& config,
                                                                                OutputDataHandler data,
                                                                                OutputErrorHandler error) override {
        if (config.format != SampleFormat::f32)
            return std::unexpected(std::string("sound server: output streams carry 32-bit float samples"));
        auto s = PulseStream::build(sink_, config, std::move(data), std::move(error));
        if (!s) return std::unexpected(s.error());
        return std::unique_ptr<AudioOutputStream>(std::move(*s));
    }

private:
    std::string sink_;
};

class PulseHost final : public AudioOutputHost {
public:
    std::expected<std::unique_ptr<AudioOutputDevice>, std::string> default_output() override {
        auto connection = Connection::open("OrvoPlenk playback");
        if (!connection) return std::unique_ptr<AudioOutputDevice>();
        Lock lock((*connection)->loop());
        auto name = default_sink_name(**connection);
        if (!name || !sink_info(**connection, *name).found) return std::unique_ptr<AudioOutputDevice>();
        return std::unique_ptr<AudioOutputDevice>(std::make_unique<PulseDevice>(*name));
    }
};

}  // namespace

AudioOutputHost& pulse_audio_output_host() {
    static PulseHost host;
    return host;
}

}  // namespace orvo::platform
