#pragma once
// The loudness outline of a 16-bit PCM WAV file: the largest absolute sample
// of every bucket of frames, at most 32,768 values per file. The cache keeps
// one outline per audio file of the open project, loaded by one background
// thread at a time; the GUI thread polls it once per frame.

#include "orvo_ui/channel.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/timeline/project.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvo::ui::waveform {

inline constexpr std::string_view kNotMonoOrStereo = "Expected mono or stereo PCM16 WAV";
inline constexpr std::size_t kMaxPeaks = 32'768;

struct Waveform {
    std::vector<std::uint16_t> peaks;  // 0..32,768; the most negative sample counts as 32,768
    std::uint32_t sample_rate = 0;
    std::uint32_t frames_per_peak = 0;

    // Errors of the WAV reader by their text, or kNotMonoOrStereo.
    static std::expected<Waveform, std::string> read(core::BufferedReader& reader);
};

// Wakes the GUI thread; called from any thread.
using Repaint = std::function<void()>;

struct Cache {
    // By the asset path exactly as an audio track names it; none records a failed load.
    std::unordered_map<std::string, std::optional<Waveform>> waveforms;
    std::optional<std::pair<std::string, Receiver<std::optional<Waveform>>>> pending;

    // Once per frame on the GUI thread: collects a finished load, drops the
    // entries of paths no audio track uses, and starts loading the first path
    // of the track list without an entry.
    void update(const core::timeline::Project& project, const Repaint& repaint);

    // The waveform of an asset path; none while it is missing or failed.
    const Waveform* find(const std::string& asset) const;
};

}  // namespace orvo::ui::waveform
