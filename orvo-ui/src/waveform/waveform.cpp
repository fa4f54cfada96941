#include "orvo_ui/waveform/waveform.hpp"

#include "orvo_core/wav_stream.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

namespace orvo::ui::waveform {

namespace {

constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 192'000;
constexpr std::uint64_t kPeaksPerSecond = 400;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

std::uint16_t magnitude(std::int16_t s) {
    return static_cast<std::uint16_t>(s < 0 ? -static_cast<std::int32_t>(s) : static_cast<std::int32_t>(s));
}

// The loader's work: the file's outline, or none for any failure.
std::optional<Waveform> load(std::expected<core::UniqueFd, core::Error> opened) {
    if (!opened) return std::nullopt;
    core::FdInput input(std::move(*opened));
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    auto read = Waveform::read(reader);
    if (!read) return std::nullopt;
    return std::move(*read);
}

}  // namespace

std::expected<Waveform, std::string> Waveform::read(core::BufferedReader& reader) {
    auto stream = core::WavStream::open(reader);
    if (!stream) return std::unexpected(std::string(core::wav_error_text(stream.error())));
    const core::WavFormat& format = stream->format();
    const bool accepted = format.is_pcm16() && (format.channels == 1 || format.channels == 2) &&
                          format.sample_rate >= kMinRate && format.sample_rate <= kMaxRate;
    if (!accepted) return std::unexpected(std::string(kNotMonoOrStereo));
    const std::uint64_t channels = format.channels;

    Waveform w;
    w.sample_rate = format.sample_rate;
    // The declared size gives the reservation and the bucket size; a stream
    // that runs to the end of its input is read first and bucketed after.
    std::vector<std::uint16_t> magnitudes;
    std::optional<std::uint64_t> declared_frames;
    if (const auto bytes = stream->data_bytes_left()) declared_frames = *bytes / 2 / channels;

    std::array<std::int16_t, 4096> block{};
    std::uint64_t bucket_samples = 0, in_bucket = 0;
    std::uint16_t running = 0;
    if (declared_frames) {
        if (*declared_frames == 0) return std::unexpected(std::string(kNotMonoOrStereo));
        w.frames_per_peak = static_cast<std::uint32_t>(
            std::max<std::uint64_t>(w.sample_rate / kPeaksPerSecond, ceil_div(*declared_frames, kMaxPeaks)));
        w.peaks.reserve(ceil_div(*declared_frames, w.frames_per_peak));
        bucket_samples = channels * w.frames_per_peak;
    }
    std::uint64_t samples = 0;
    for (;;) {
        auto got = stream->read_samples(block);
        if (!got) return std::unexpected(std::string(core::wav_error_text(got.error())));
        if (*got == 0) break;
        samples += *got;
        for (std::size_t i = 0; i < *got; ++i) {
            const std::uint16_t m = magnitude(block[i]);
            if (!declared_frames) {
                magnitudes.push_back(m);
                continue;
            }
            running = std::max(running, m);
            if (++in_bucket == bucket_samples) {
                w.peaks.push_back(running);
                running = 0;
                in_bucket = 0;
            }
        }
    }
    if (samples < channels) return std::unexpected(std::string(kNotMonoOrStereo));
    if (declared_frames) {
        if (in_bucket > 0) w.peaks.push_back(running);
        return w;
    }
    const std::uint64_t frames = samples / channels;
    w.frames_per_peak = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(w.sample_rate / kPeaksPerSecond, ceil_div(frames, kMaxPeaks)));
    bucket_samples = channels * w.frames_per_peak;
    w.peaks.reserve(ceil_div(frames, w.frames_per_peak));
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        running = std::max(running, magnitudes[i]);
        if (++in_bucket == bucket_samples) {
            w.peaks.push_back(running);
            running = 0;
            in_bucket = 0;
        }
    }
    if (in_bucket > 0) w.peaks.push_back(running);
    return w;
}

void Cache::update(const core::timeline::Project& project, const Repaint& repaint) {
    if (pending) {
        std::optional<std::optional<Waveform>> got;
        const Poll poll = pending->second.try_receive(got);
        if (poll == Poll::Empty) return;
        waveforms.insert_or_assign(pending->first, poll == Poll::Value ? std::move(*got) : std::nullopt);
        pending.reset();
    }
    const auto& tracks = project.manifest.audio;
    std::erase_if(waveforms, [&](const auto& entry) {
        return std::none_of(tracks.begin(), tracks.end(), [&](const auto& t) { return t.asset == entry.first; });
    });
    const auto next = std::find_if(tracks.begin(), tracks.end(),
                                   [&](const auto& t) { return !waveforms.contains(t.asset); });
    if (next == tracks.end()) return;
    auto opened = project.open_asset(next->asset);
    auto [sender, receiver] = channel<std::optional<Waveform>>();
    pending.emplace(next->asset, std::move(receiver));
    try {
        std::thread([opened = std::move(opened), sender = std::move(sender), repaint]() mutable {
            sender.send(load(std::move(opened)));
            // Closing the channel before the wake-up lets the next frame collect the result.
            { auto closing = std::move(sender); }
            if (repaint) repaint();
        }).detach();
    } catch (const std::system_error&) {
        // No loader: the closed channel records the path as failed at the next update.
    }
}

const Waveform* Cache::find(const std::string& asset) const {
    const auto it = waveforms.find(asset);
    if (it == waveforms.end() || !it->second) return nullptr;
    return &*it->second;
}

}  // namespace orvo::ui::waveform
