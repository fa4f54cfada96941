#pragma once
// The error of the capture library: its fixed texts, two-language messages,
// and the display server's own error texts passed on unchanged.

#include "orvo_core/app_error.hpp"
#include "orvo_core/error.hpp"
#include "orvo_i18n/text.hpp"

#include <concepts>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace orvo::capture {

enum class Fault : std::uint8_t {
    UnknownSource,         // "unknown capture source"
    DisplayUnavailable,    // "selected display is unavailable"
    WindowNotVisible,      // "selected window is no longer visible"
    RegionOutsideDisplay,  // "capture region is outside display"
    OverlayNotExcludable,  // "drawing overlay is not available for capture exclusion"
    InvalidFrameCount,     // "Invalid audio frame count"
    MissingPcmFormat,      // "Missing PCM format"
    MissingSampleRate,     // "Missing sample rate"
    MissingChannelCount,   // "Missing channel count"
    UnsupportedPcmFormat,  // "Unsupported recording device PCM format"
    InvalidAudioTimestamp, // "Invalid audio timestamp"
    AudioFormatChanged,    // "Audio format changed during recording"
    MissingAudioBuffer,    // "Missing audio buffer"
    InvalidPcmLayout,      // "Invalid PCM layout"
    ShortAudioBuffer,      // "Short audio buffer"
    AudioClockJump,        // "Audio clock discontinuity"
    NoScreenFrames,        // "the screen recording received no frame"
    ScreenFrameSize,       // "a screen frame's size differs from the recording's"
    SampleTooLong,         // "a screen sample lasts longer than the movie can store"
    CameraReadiness,       // "Invalid camera readiness response"
    CameraClosed,          // "Camera is closed"
    MissingCameraFrame,    // "Missing first camera frame"
    CameraTimestamp,       // "Invalid camera timestamp"
    // Takes.
    ExpectedBundle,         // "expected a .orvoplenk output directory"
    OutputExists,           // "output project already exists" (the path follows)
    DurationNotPositive,    // "duration must be positive"
    DurationTooLong,        // "duration is too long"
    ConflictingModifiers,   // "conflicting drawing modifiers"
    EmptyCaptureTarget,     // "empty capture target"
    NoSyncClock,            // "No screen synchronization clock"
    EndedUnexpectedly,      // "recording ended unexpectedly"
    DeadlineOverflow,       // "capture deadline overflow"
    NoFinalization,         // "waiting for MP4 finalization"
    MissingScreenHostTime,  // "missing screen host timestamp"
    NoFirstVideoFrame,      // "no first video frame"
    MissingInterval,        // "missing synchronized interval"
    // The drawing overlay.
    StartingDrawingPanel,   // "starting drawing panel"
    MissingDrawingPanel,    // "missing drawing panel"
    ClosedDrawingPanel,     // "closed drawing panel"
    DrawingPanelUnfinished, // "drawing panel did not finish"
    DrawingPanelStopped,    // "drawing panel stopped unexpectedly"
    DrawingDataTooLarge,    // "drawing data exceeds limit"
    // The typing-focus helper.
    IncompleteFocusPosition, // "incomplete focus position"
    InvalidFocusPosition,    // "invalid focus position"
    InvalidFocusTick,        // "invalid focus tick"
    InvalidFocusCoordinate,  // "invalid focus coordinate"
    FocusOutputNotText,      // "typing focus output is not UTF-8 text"
    FocusTrackTooLong,       // "typing focus track exceeds limit"
    FocusTimedOut,           // "typing focus helper timed out"
    FocusFailed,             // "typing focus helper failed"
    // Movie import.
    ChooseVideoFile,         // "Choose a local video file"
    ProjectExtension,        // "Project filename must end in .orvoplenk"
    ProjectExists,           // "A project with this name already exists"
    MissingProjectFolder,    // "Missing project directory"
    ConversionFailed,        // "ffmpeg could not convert this movie to H.264"
    ResolutionLimit,         // "Movie exceeds the editor resolution limit"
    EmptyPath,               // "cannot make an empty path absolute"
    // Appending a recording.
    RecordingOutsideProject, // "the recording is not inside the project folder"
    InvalidRecordingPath,    // "invalid recording path"
    RecordingNotSeparate,    // "expected a separate recording inside the project"
    ExpectedNewRecording,    // "expected a new recording"
    CombinedTooLong,         // "combined duration is too long"
    AlreadyAttached,         // "this recording is already attached"
    // Stitching.
    StitchCount,             // "Choose between two and 64 projects"
    StitchDestination,       // "Choose a new .orvoplenk project"
    MissingDestinationFolder,// "Missing destination folder"
    EmptyInputClip,          // "Input clip is empty"
    JoinedTiming,            // "Joined video timing mismatch"
    // Joining takes and the session.
    NoCompletedTakes,       // "no completed recording takes"
    EmptyTake,              // "empty recording take"
    MissingCameraTake,      // "missing camera take"
    DestinationExists,      // "recording destination already exists"
    MissingRecordingFolder, // "missing recording folder"
    ResultCollected,        // "recording result already collected"
};

// The fixed English text of a fault.
std::string_view fault_text(Fault fault);

struct Error {
    // A text from outside passed on unchanged: the display server's or the
    // sound server's description of a failure, a helper program's error
    // output, a notice of the capture callbacks.
    struct System {
        std::string text;
    };
    // An operating-system call failed.
    struct Io {
        std::error_code source;
    };

    std::variant<Fault, Text, System, Io, core::Error> value;
    // What the error is about (a path), shown after the text and ": ".
    std::string subject;
    // What was being done when the error happened, innermost first (constants of the program,
    // or texts made from them and a path).
    std::vector<std::string> context;
    // What the text carries under it, outermost first: the JSON reader's or
    // the system's description under a project error, the causes of an
    // export error passed on.
    std::vector<std::string> causes;
    // The operating system's error of an error passed on from a library below
    // as text (an export error), so the front ends can still tell a full disk.
    core::SystemCause passed_on;

    Error() = default;
    template <class T>
        requires std::constructible_from<decltype(value), T>
    explicit Error(T v) : value(std::move(v)) {}

    bool is(Fault f) const { return std::holds_alternative<Fault>(value) && std::get<Fault>(value) == f; }
    // The text shown to the user (a two-language message in the current
    // language), with its subject; without the context.
    std::string to_string() const;
    // The context lines, outermost first, each followed by ": ", then the text.
    std::string chain() const;

    Error&& about(std::string what) && {
        subject = std::move(what);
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
};

inline Error io_error(std::error_code code) { return Error(Error::Io{code}); }
inline Error io_error(int errno_value) { return io_error(std::error_code(errno_value, std::generic_category())); }

// For the front ends: the outermost context line is the message; the inner
// lines, then the error's own text, then what it carries are the causes.
core::AppError app_error(const Error& error);

}  // namespace orvo::capture
