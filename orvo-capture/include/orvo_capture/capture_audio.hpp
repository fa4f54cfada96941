#pragma once
// One sound source of a take written to a WAV file in the take's staging
// folder: system audio to "system.wav", the microphone to "microphone.wav".
// Every buffer is turned into 16-bit PCM and placed by its presentation time:
// gaps become silence, overlaps are dropped. At the end the file becomes an
// audio track positioned against the take's first screen frame.

#include "orvo_capture/error.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_core/media.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/audio_buffer.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvo::capture::audio {

inline constexpr Text system_audio_name{"Системний звук", "System audio"};
inline constexpr Text microphone_name{"Мікрофон", "Microphone"};
// Added to the take's notes after the audio notes when a file reached its size limit.
inline constexpr Text size_limit_note{"Звуковий запис досяг межі розміру; подальший звук не збережено.",
                                      "The audio recording reached its size limit; later sound was not kept."};

class CaptureWav;

// The track of a sound file (shown under this name) whose first sample came at first_sample_ns, placed against the
// take's first screen frame and cut to the screen movie; none when nothing overlaps it.
std::optional<core::AudioTrack> placed_track(const std::filesystem::path& wav, std::string name,
                                             std::int64_t first_sample_ns, std::int64_t first_screen_ns,
                                             Tick source_length, Tick screen_duration);

// How large a sound file may grow. None: as large as its 32-bit sizes allow (about 6.2 hours
// of 48 kHz stereo); tests set a small size to reach the limit in a short take.
struct AudioLimits {
    std::optional<std::uint64_t> data_bytes;
};

class CaptureAudio {
public:
    // The writer of system audio (microphone false) or the microphone, its
    // handler added to the stream's sound outputs; failures of a buffer go to
    // the notice sender.
    static std::shared_ptr<CaptureAudio> attach(platform::AudioOutputs& outputs,
                                                const std::filesystem::path& staging_folder, bool microphone,
                                                NoticeSender notices, AudioLimits limits = {});

    // The writer without a stream, for callers that feed it themselves.
    static std::shared_ptr<CaptureAudio> create(const std::filesystem::path& staging_folder, bool microphone,
                                                NoticeSender notices, AudioLimits limits = {});

    ~CaptureAudio();

    // Writes one buffer; an error is also the one the handler reports.
    std::expected<void, Error> write(const platform::AudioBuffer& buffer);
    // The stream's handler: a failing buffer is reported as a failure notice and dropped.
    void handle(const platform::AudioBuffer& buffer);

    // The file's track, none when it holds nothing that overlaps the screen movie.
    std::expected<std::optional<core::AudioTrack>, Error> finish(std::int64_t first_screen_ns, Tick screen_duration);

    // The first buffer has arrived and no finish has run yet.
    bool has_writer() const;
    // Later sound was dropped because the file reached its 32-bit size limit.
    bool reached_size_limit() const;

    const std::filesystem::path& path() const { return path_; }
    const std::string& name() const { return name_; }

    CaptureAudio(std::filesystem::path path, std::string name, NoticeSender notices, AudioLimits limits = {});

private:
    std::expected<void, Error> write_locked(const platform::AudioBuffer& buffer);

    const std::filesystem::path path_;
    const std::string name_;
    NoticeSender notices_;
    const AudioLimits limits_;
    mutable std::mutex mutex_;
    std::unique_ptr<CaptureWav> writer_;
    std::int64_t first_sample_ns_ = 0;
    bool size_limit_ = false;
    bool finished_ = false;
};

}  // namespace orvo::capture::audio
