#include "orvo_encode/error.hpp"

#include "orvo_core/rule_messages.hpp"

#include <fmt/format.h>

namespace orvo::encode {

std::string_view fault_text(Fault fault) {
    switch (fault) {
        case Fault::OutputPath: return "expected an .mp4 or .gif output path";
        case Fault::LongEdge: return "output long edge must be even and between 2 and 4096 pixels";
        case Fault::SampleFormat: return "Expected mono or stereo signed 16-bit PCM WAV";
        case Fault::TruncatedPcm: return "Truncated PCM source";
        case Fault::IntegralRange: return "out of range integral type conversion attempted";
        case Fault::ExtraEncodedFrame: return "unexpected extra encoded frame";
        case Fault::EncoderReordering: return "unexpected encoder reordering";
        case Fault::IncompleteExport: return "incomplete export";
        case Fault::IncompleteAudio: return "incomplete audio export";
        case Fault::NotRegularFile: return "output must be a regular file";
        case Fault::OutputIsScreen: return "output points to the project's source video";
        case Fault::OutputIsSource: return "output points to a project source";
        case Fault::Quantizer: return "H.264 quantizer must be 10\u201340";
        case Fault::GifFps: return "GIF supports up to 50 fps";
        case Fault::Canceled: return "Export canceled";
        case Fault::ImportFormat: return "expected PCM16 mono or stereo WAV";
        case Fault::EmptyAudioTrack: return "empty audio track";
        case Fault::NoRecognizer: return "Install whisper.cpp (whisper-cli) first";
        case Fault::NoModel: return "Choose a local whisper.cpp model";
        case Fault::LanguageCode: return "Expected auto or a two-letter language code";
        case Fault::NoSuchAudioTrack: return "No such audio track";
        case Fault::SpeechFormat: return "Expected mono/stereo PCM16 audio";
        case Fault::TrackOutsideVideo: return "Selected audio track is outside the video";
        case Fault::TrackEmpty: return "Selected audio track is empty";
        case Fault::TruncatedAudio: return "Truncated audio";
        case Fault::RecognizerMissing: return "Install whisper.cpp to enable local transcription";
        case Fault::RecognizerFailed: return "whisper.cpp could not transcribe with the selected model";
        case Fault::TranscriptionTooLarge: return "Transcription exceeds 32 MiB";
        case Fault::WhisperTimestamp: return "Invalid Whisper timestamp";
        case Fault::TooManyCaptions: return "Too many captions";
        case Fault::TooManyCaptionFragments: return "Too many caption fragments";
        case Fault::SrtExtension: return "Choose an .srt file";
        case Fault::SubtitleFolder: return "Missing subtitle directory";
        case Fault::VoiceFormat: return "Expected a complete mono or stereo PCM16 WAV track";
        case Fault::VoiceTiming: return "Processed voice timing mismatch";
        case Fault::GuideExtension: return "expected an .html output file";
        case Fault::ChapterExtension: return "expected a .vtt output file";
        case Fault::GuideSourceTooLarge: return "guide supports up to 16 megapixel sources";
        case Fault::NoGuideSteps: return core::messages::no_guide_steps;
    }
    return "unknown export fault";
}

std::string Error::to_string() const {
    struct Text {
        std::string operator()(Fault f) const { return std::string(fault_text(f)); }
        std::string operator()(const orvo::Text& t) const { return std::string(t.get()); }
        std::string operator()(const FrameLength& e) const {
            return fmt::format("{} frame has {} bytes; expected {}", e.format, e.actual, e.expected);
        }
        std::string operator()(const Io& e) const { return e.source.message(); }
        std::string operator()(const core::Error& e) const { return e.to_string(); }
        std::string operator()(core::WavError e) const { return std::string(core::wav_error_text(e)); }
        std::string operator()(const core::JsonError& e) const { return e.to_string(); }
        std::string operator()(const plenk::gif::Error& e) const { return e.to_string(); }
        std::string operator()(const plenk::media::isobmff::Error& e) const { return e.to_string(); }
        std::string operator()(const plenk::video::encode::Error& e) const { return e.message(); }
        std::string operator()(const plenk::audio::aac::Error& e) const { return e.to_string(); }
        std::string operator()(const encode::MovieError& e) const { return e.message(); }
        std::string operator()(const render::Error& e) const { return e.message(); }
        std::string operator()(const render::CompositorError& e) const { return e.message(); }
        std::string operator()(const DrawError& e) const { return e.message(); }
    };
    return std::visit(Text{}, value);
}

std::string Error::chain() const { return app_error(*this).text(); }

const MovieError* Error::movie_error() const {
    if (const auto* movie = std::get_if<MovieError>(&value)) return movie;
    if (const auto* draw = std::get_if<DrawError>(&value)) return std::get_if<MovieError>(&draw->value);
    return nullptr;
}

Error&& Error::in_project(const std::filesystem::path& project) && {
    const MovieError* movie = movie_error();
    if (movie != nullptr && !movie->movie.empty())
        context.push_back(fmt::format(fmt::runtime(kReadingProjectMovie.get()), movie->movie, project.string()));
    return std::move(*this);
}

core::SystemCause Error::system_cause() const {
    std::error_code code;
    if (const auto* io = std::get_if<Io>(&value)) code = io->source;
    if (const auto* project = std::get_if<core::Error>(&value)) code = core::system_cause(*project).code;
    if (const auto* container = std::get_if<plenk::media::isobmff::Error>(&value)) {
        if (const auto* io = std::get_if<plenk::media::isobmff::Error::Io>(&container->value)) code = io->error.os;
    }
    if (const auto* gif = std::get_if<plenk::gif::Error>(&value)) {
        if (const auto* failed = std::get_if<plenk::gif::Error::Encode>(&gif->value)) code = failed->os;
    }
    if (!code) code = cause;
    if (!code) return {};
    return core::SystemCause{code, temporary_folder};
}

core::AppError app_error(const Error& error) {
    core::AppError app{error.to_string(), {}, error.system_cause()};
    if (const auto* project = std::get_if<core::Error>(&error.value)) {
        if (auto cause = core::cause_text(*project)) app.causes.push_back(std::move(*cause));
    }
    if (error.cause) app.causes.push_back(error.cause.message());
    for (const std::string& line : error.context) static_cast<void>(std::move(app).with_context(line));
    return app;
}

}  // namespace orvo::encode
