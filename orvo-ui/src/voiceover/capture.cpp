#include "orvo_ui/voiceover/input.hpp"

#include "orvo_encode/wav_writer.hpp"

#include <fmt/format.h>

#include <thread>

namespace orvo::ui::voiceover::input {
namespace {

core::AppError failure(const Text& text) { return core::AppError{std::string(text.get()), {}}; }
core::AppError failure(std::string text) { return core::AppError{std::move(text), {}}; }

// The take's file: samples gathered into 8,192-byte writes.
class TakeFile final : public SampleSink {
public:
    static constexpr std::size_t kBufferSamples = 4096;

    TakeFile(encode::NewFile file, encode::audio::WavWriter writer)
        : file_(std::move(file)), writer_(std::move(writer)) {
        buffer_.reserve(kBufferSamples);
    }

    std::expected<void, core::AppError> put_silence(std::uint64_t count) override {
        for (; count > 0; --count) {
            buffer_.push_back(0);
            if (buffer_.size() == kBufferSamples)
                if (auto r = flush(); !r) return r;
        }
        return {};
    }
    std::expected<void, core::AppError> put(std::span<const std::int16_t> samples) override {
        for (auto s : samples) {
            buffer_.push_back(s);
            if (buffer_.size() == kBufferSamples)
                if (auto r = flush(); !r) return r;
        }
        return {};
    }
    std::expected<void, core::AppError> finish() {
        if (auto r = flush(); !r) return r;
        if (auto r = writer_.finish(); !r) return std::unexpected(failure(r.error().to_string()));
        return {};
    }
    encode::FileGuard release() { return std::move(file_.guard); }

private:
    std::expected<void, core::AppError> flush() {
        if (buffer_.empty()) return {};
        auto r = writer_.write(buffer_);
        buffer_.clear();
        if (!r) return std::unexpected(failure(r.error().to_string()));
        return {};
    }

    encode::NewFile file_;
    encode::audio::WavWriter writer_;
    std::vector<std::int16_t> buffer_;
};

struct Device {
    std::string source;
};

std::expected<Device, core::AppError> choose(const std::optional<std::string>& microphone) {
    if (!microphone) {
        auto source = platform::default_audio_input();
        if (!source) return std::unexpected(failure(source.error()));
        if (!*source) return std::unexpected(failure(kDisconnected));
        return Device{**source};
    }
    auto listed = platform::list_audio_inputs();
    if (!listed) return std::unexpected(failure(listed.error().detail));
    const platform::AudioInputDevice* chosen = nullptr;
    for (const auto& d : *listed)
        if (d.id == *microphone) chosen = &d;
    if (!chosen) return std::unexpected(failure(kDisconnected));
    const platform::AudioInputDevice* named = nullptr;
    std::size_t same_name = 0;
    for (const auto& d : *listed) {
        if (d.name != chosen->name) continue;
        ++same_name;
        named = &d;
    }
    if (same_name == 0) return std::unexpected(failure(kDisconnected));
    if (same_name > 1) return std::unexpected(failure(fmt::format(fmt::runtime(kSharedName), chosen->name)));
    return Device{named->id};
}

}  // namespace

std::expected<Recorded, core::AppError> capture(const std::filesystem::path& folder,
                                                const std::optional<std::string>& microphone, Tick max_duration,
                                                const std::atomic<bool>& stop, const StartSender& started) {
    // Linux asks no permission for the microphone: the request stands when the server answers.
    if (auto answered = platform::list_audio_inputs(); !answered) return std::unexpected(failure(answered.error().detail));
    if (stop.load()) return std::unexpected(failure(kCancel));

    auto device = choose(microphone);
    if (!device) return std::unexpected(device.error());
    auto config = platform::audio_input_config(device->source);
    if (!config) return std::unexpected(failure(config.error()));
    if (config->channels < 1 || config->sample_rate < kMinRate || config->sample_rate > kMaxRate)
        return std::unexpected(failure(kUnsupportedFormat));
    const std::uint32_t rate = config->sample_rate;
    const std::int64_t rounded = max_duration.to_rational_round(1, rate);
    if (rounded < 1) return std::unexpected(failure(kNoAudio));
    const auto max_samples = static_cast<std::uint64_t>(rounded);

    auto created = encode::create_new_file(folder, "voiceover-", ".wav");
    if (!created) return std::unexpected(failure(created.error().to_string()));
    auto writer = encode::audio::WavWriter::create(created->fd.get(), rate, 1);
    if (!writer) return std::unexpected(failure(writer.error().to_string()));
    TakeFile file(std::move(*created), std::move(*writer));

    auto queue = std::make_shared<Queue>();
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    std::expected<platform::AudioInputStream, std::string> stream = std::unexpected(std::string());
    switch (config->format) {
        case platform::SampleFormat::i16: stream = input_i16(device->source, *config, queue, interrupted); break;
        case platform::SampleFormat::f32: stream = input_f32(device->source, *config, queue, interrupted); break;
        default:
            return std::unexpected(
                failure(fmt::format(fmt::runtime(kUnsupportedSampleFormat), platform::sample_format_name(config->format))));
    }
    if (!stream) return std::unexpected(failure(stream.error()));
    if (stop.load()) return std::unexpected(failure(kCancel));
    if (auto r = stream->start(); !r) return std::unexpected(failure(r.error()));

    auto written = record(*queue, *interrupted, stop, started, max_samples, file, [&] { stream->stop(); });
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return std::unexpected(failure(kNoAudio));
    if (auto r = file.finish(); !r) return std::unexpected(r.error());
    return Recorded{file.release(), Tick::from_units(static_cast<std::int64_t>(*written), rate)};
}

std::expected<std::uint64_t, core::AppError> record(Queue& queue, const std::atomic<bool>& interrupted,
                                                    const std::atomic<bool>& stop, const StartSender& started,
                                                    std::uint64_t max_samples, SampleSink& sink,
                                                    const std::function<void()>& end_stream) {
    std::uint64_t written = 0;
    bool first = true;
    auto last = Clock::now();
    // Writes up to `count` samples of the source, stopping at the take's maximum.
    const auto room = [&](std::uint64_t count) { return std::min(count, max_samples - written); };
    const auto counted = [&](std::uint64_t count) -> std::expected<void, core::AppError> {
        written += count;
        if (written > kMaxSamples) return std::unexpected(failure(kTooLong));
        return {};
    };
    while (written < max_samples) {
        if (stop.load()) break;
        if (interrupted.load()) return std::unexpected(failure(kInterrupted));
        auto chunk = queue.chunks.take();
        if (!chunk) {
            const auto waited_until = Clock::now() + kPoll;
            while (!chunk && Clock::now() < waited_until && !stop.load() && !interrupted.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                chunk = queue.chunks.take();
            }
        }
        if (!chunk) {
            const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last).count();
            if (quiet > kQuietSeconds) return std::unexpected(failure(kInterrupted));
            continue;
        }
        last = Clock::now();
        if (first) {
            first = false;
            if (!started(chunk->at)) return std::unexpected(failure(kStartGone));
        }
        // Frames the full queue dropped before this chunk keep their place as silence.
        const auto gap = room(chunk->silence_before);
        if (auto r = sink.put_silence(gap); !r) return std::unexpected(r.error());
        if (auto r = counted(gap); !r) return std::unexpected(r.error());
        const auto n = room(chunk->samples.size());
        if (auto r = sink.put(std::span<const std::int16_t>(chunk->samples.data(), n)); !r) return std::unexpected(r.error());
        if (auto r = counted(n); !r) return std::unexpected(r.error());
    }
    end_stream();
    if (interrupted.load()) return std::unexpected(failure(kInterrupted));
    // Frames the full queue dropped after the last queued chunk.
    if (written > 0) {
        const auto tail = room(queue.unsent_silence.load());
        if (auto r = sink.put_silence(tail); !r) return std::unexpected(r.error());
        if (auto r = counted(tail); !r) return std::unexpected(r.error());
    }
    return written;
}

}  // namespace orvo::ui::voiceover::input
