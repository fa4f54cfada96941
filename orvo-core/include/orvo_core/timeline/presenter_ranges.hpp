#pragma once
// Presenter ranges: speech found in a microphone recording, the stretches in
// which the screen is still, the automatic ranges where both meet, and the
// envelope that turns a range into an enlargement.

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/timeline/voice_activity.hpp"
#include "orvo_time/tick.hpp"

#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::core::timeline {

struct CursorSample;

namespace presenter_ticks {
inline constexpr Tick k016{40'642'560'000};
inline constexpr Tick k024{60'963'840'000};
inline constexpr Tick k032{81'285'120'000};
inline constexpr Tick k042{106'686'720'000};
inline constexpr Tick k140{355'622'400'000};
inline constexpr Tick k476{1'209'116'160'000};
inline constexpr Tick kVadFrameTime{4'064'256'000};  // 256 samples at 16 kHz
}  // namespace presenter_ticks

// Speech ranges, in the time of the file, of 16-bit PCM WAV data (mono or
// stereo, 8 to 192 kHz) read from its start: averaged to mono, resampled to
// 16 kHz by area weighting, scored per 256-sample frame by the detector
// (speech above 0.5), frames merged across gaps up to 0.42 s, ranges under
// 0.24 s dropped. Holds one frame at a time.
std::expected<std::vector<Trim>, Error> speech_from_wav(BufferedReader& wav, VoiceActivityDetector& detector);
// The same with a fresh LevelVoiceDetector.
std::expected<std::vector<Trim>, Error> speech_from_wav(BufferedReader& wav);

// Ranges without pointer samples or activity intervals, from 1.4 s after the
// last of them; none without a camera track.
std::vector<Trim> quiet_ranges(const Manifest& manifest, std::span<const Tick> sample_times);
std::vector<Trim> quiet_ranges(const Manifest& manifest, std::span<const CursorSample> samples);

// Speech of the playing microphone tracks, mapped to source time and delayed by
// 0.32 s, inside the quiet ranges, each at most 4.76 s; sorted by start.
std::vector<Trim> automatic(const Manifest& manifest, std::span<const Trim> quiet);

// Rises over 0.32 s from start, 1 until end, falls to 0 over 0.24 s after it.
double envelope(Tick t, Tick start, Tick end);

// x * x * (3 - 2x).
inline double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

}  // namespace orvo::core::timeline
