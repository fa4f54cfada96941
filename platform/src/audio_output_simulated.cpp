#include "orvo_platform/audio_output.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace orvo::platform {
namespace {

using Record = SimulatedAudioOutputHost::Record;

class SimulatedStream final : public AudioOutputStream {
public:
    SimulatedStream(SimulatedAudioOutput device, AudioOutputConfig config, OutputDataHandler data,
                    OutputErrorHandler error, std::shared_ptr<Record> record)
        : device_(device), config_(config), data_(std::move(data)), error_(std::move(error)), record_(std::move(record)) {}

    ~SimulatedStream() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::expected<void, std::string> play() override {
        if (thread_.joinable()) return {};
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            return std::unexpected(std::string("simulated output: ") + e.what());
        }
        return {};
    }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto frames = std::max<std::uint32_t>(1, device_.buffer_frames);
        std::vector<float> buffer(static_cast<std::size_t>(frames) * config_.channels);
        const auto start = clock::now();
        std::int64_t played = 0;
        while (!stop_) {
            if (device_.lose_after_frames >= 0 && played >= device_.lose_after_frames) {
                error_(kDeviceGone);
                return;
            }
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            data_(buffer);
            played += frames;
            {
                std::lock_guard lock(record_->mutex);
                record_->samples.insert(record_->samples.end(), buffer.begin(), buffer.end());
                ++record_->buffers;
            }
            const auto due = start + std::chrono::nanoseconds(played * 1'000'000'000 / config_.sample_rate);
            std::this_thread::sleep_until(due);
        }
    }

    SimulatedAudioOutput device_;
    AudioOutputConfig config_;
    OutputDataHandler data_;
    OutputErrorHandler error_;
    std::shared_ptr<Record> record_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SimulatedDevice final : public AudioOutputDevice {
public:
    SimulatedDevice(SimulatedAudioOutput device, std::shared_ptr<Record> record)
        : device_(device), record_(std::move(record)) {}

    std::expected<AudioOutputConfig, std::string> default_config() override { return device_.config; }

    std::expected<std::unique_ptr<AudioOutputStream>, std::string> build_stream(const AudioOutputConfig& config,
                                                                                OutputDataHandler data,
                                                                                OutputErrorHandler error) override {
        if (config.format != SampleFormat::f32 || config.channels == 0 || config.sample_rate == 0)
            return std::unexpected(std::string("simulated output: unsupported stream configuration"));
        return std::unique_ptr<AudioOutputStream>(
            std::make_unique<SimulatedStream>(device_, config, std::move(data), std::move(error), record_));
    }

private:
    SimulatedAudioOutput device_;
    std::shared_ptr<Record> record_;
};

}  // namespace

SimulatedAudioOutputHost::SimulatedAudioOutputHost(SimulatedAudioOutput device)
    : device_(device), record_(std::make_shared<Record>()) {}

std::expected<std::unique_ptr<AudioOutputDevice>, std::string> SimulatedAudioOutputHost::default_output() {
    if (!device_.present) return std::unique_ptr<AudioOutputDevice>();
    return std::unique_ptr<AudioOutputDevice>(std::make_unique<SimulatedDevice>(device_, record_));
}

std::vector<float> SimulatedAudioOutputHost::played() const {
    std::lock_guard lock(record_->mutex);
    return record_->samples;
}

std::uint64_t SimulatedAudioOutputHost::buffers() const {
    std::lock_guard lock(record_->mutex);
    return record_->buffers;
}

}  // namespace orvo::platform
