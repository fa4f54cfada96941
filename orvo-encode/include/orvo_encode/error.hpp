#pragma once
// The error of the export library: its own fixed texts, and the errors of the
// layers below it, passed on unchanged.

#include "orvo_core/app_error.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/json_error.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_encode/draw_error.hpp"
#include "orvo_render/compositor_error.hpp"
#include "orvo_render/error.hpp"
#include "orvo_encode/movie_error.hpp"
#include "orvo_i18n/text.hpp"
#include "plenk_audio/error.hpp"
#include "plenk_gif/write.hpp"
#include "plenk_media/container_error.hpp"
#include "plenk_video/h264/encoder.hpp"

#include <concepts>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace orvo::encode {

enum class Fault : std::uint8_t {
    OutputPath,         // "expected an .mp4 or .gif output path"
    LongEdge,           // "output long edge must be even and between 2 and 4096 pixels"
    SampleFormat,       // "Expected mono or stereo signed 16-bit PCM WAV"
    TruncatedPcm,       // "Truncated PCM source"
    IntegralRange,      // "out of range integral type conversion attempted"
    ExtraEncodedFrame,  // "unexpected extra encoded frame"
    EncoderReordering,  // "unexpected encoder reordering"
    IncompleteExport,   // "incomplete export"
    IncompleteAudio,    // "incomplete audio export"
    NotRegularFile,     // "output must be a regular file"
    OutputIsScreen,     // "output points to the project's source video"
    OutputIsSource,     // "output points to a project source"
    Quantizer,          // "H.264 quantizer must be 10–40"
    GifFps,             // "GIF supports up to 50 fps"
    Canceled,           // "Export canceled"
    // Audio import.
    ImportFormat,       // "expected PCM16 mono or stereo WAV"
    EmptyAudioTrack,    // "empty audio track"
    // Transcription.
    NoRecognizer,             // "Install whisper.cpp (whisper-cli) first"
    NoModel,                  // "Choose a local whisper.cpp model"
    LanguageCode,             // "Expected auto or a two-letter language code"
    NoSuchAudioTrack,         // "No such audio track"
    SpeechFormat,             // "Expected mono/stereo PCM16 audio"
    TrackOutsideVideo,        // "Selected audio track is outside the video"
    TrackEmpty,               // "Selected audio track is empty"
    TruncatedAudio,           // "Truncated audio"
    RecognizerMissing,        // "Install whisper.cpp to enable local transcription"
    RecognizerFailed,         // "whisper.cpp could not transcribe with the selected model"
    TranscriptionTooLarge,    // "Transcription exceeds 32 MiB"
    WhisperTimestamp,         // "Invalid Whisper timestamp"
    TooManyCaptions,          // "Too many captions"
    TooManyCaptionFragments,  // "Too many caption fragments"
    SrtExtension,             // "Choose an .srt file"
    SubtitleFolder,           // "Missing subtitle directory"
    // Voice processing.
    VoiceFormat,  // "Expected a complete mono or stereo PCM16 WAV track"
    VoiceTiming,  // "Processed voice timing mismatch"
    // Illustrated guides and chapter files.
    GuideExtension,       // "expected an .html output file"
    ChapterExtension,     // "expected a .vtt output file"
    GuideSourceTooLarge,  // "guide supports up to 16 megapixel sources"
    NoGuideSteps,         // "no guide steps in the current edit" (the project model's text)
};

// The fixed English text of a fault.
std::string_view fault_text(Fault fault);

// The line above a reading error of one of a project's movies: the movie's name in the project,
// then the project.
inline constexpr Text kReadingProjectMovie{"Не вдалося прочитати відео {} проєкту {}", "Cannot read movie {} of project {}"};

struct Error {
    // A frame buffer of the wrong length for its picture (too short, for a
    // frame whose rows lie a stride apart).
    struct FrameLength {
        std::uint64_t actual = 0, expected = 0;
        std::string_view format = "RGBA";
    };
    // A Text alternative is a two-language message, picked by the language
    // current when the error is shown.
    // A read or seek on an open media file failed, or an operating-system call.
    struct Io {
        std::error_code source;
    };

    std::variant<Fault, Text, FrameLength, Io, core::Error, core::WavError, core::JsonError, plenk::gif::Error,
                 plenk::media::isobmff::Error, plenk::video::encode::Error, plenk::audio::aac::Error,
                 encode::MovieError, render::Error, render::CompositorError, DrawError>
        value;
    // What was being done when the error happened, innermost first (constants
    // of the program, or a verb and the path of the file it was done to).
    std::vector<std::string> context;
    // The operating system's error under the error's own text, when that text
    // says what could not be done and this says why (a program that could not
    // be started); empty otherwise.
    std::error_code cause;
    // The system's temporary folder (TMPDIR) when the failing call was made
    // on this job's files there; empty otherwise.
    std::filesystem::path temporary_folder;

    Error() = default;
    template <class T>
        requires std::constructible_from<decltype(value), T>
    explicit Error(T v) : value(std::move(v)) {}

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    // The error's own text, without its context.
    std::string to_string() const;
    // The context lines, outermost first, each followed by ": ", then the
    // error's own text, then ": " and the cause when there is one.
    std::string chain() const;
    Error&& with_cause(std::error_code why) && {
        cause = why;
        return std::move(*this);
    }
    Error&& with_context(std::string_view line) && {
        context.emplace_back(line);
        return std::move(*this);
    }
    // The context line of an I/O error on a file: "{doing} {path}".
    Error&& on_path(std::string_view doing, const std::filesystem::path& path) && {
        context.push_back(core::path_context(doing, path));
        return std::move(*this);
    }
    // Marks an error of a call made on this job's files in the system's
    // temporary folder (named as the user set it).
    Error&& in_temporary_folder(std::filesystem::path folder) && {
        temporary_folder = std::move(folder);
        return std::move(*this);
    }
    // The operating system's error this comes down to, when it does.
    core::SystemCause system_cause() const;
    // The reading error of a movie, when this is one (a camera's too, under a drawing error).
    const MovieError* movie_error() const;
    // A reading error that names its movie gets, as its outermost line, that movie and the
    // project it belongs to (kReadingProjectMovie); any other error is left as it is.
    Error&& in_project(const std::filesystem::path& project) &&;
};

// For the front ends: the outermost context line is the message; the inner
// lines, then the error's own text, then its cause are the causes.
core::AppError app_error(const Error& error);

}  // namespace orvo::encode
