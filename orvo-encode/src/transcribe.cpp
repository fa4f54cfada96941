// The transcription job: checks, the speech excerpt in a private scratch
// folder, the recogniser run, and its words grouped into captions in source
// time.

#include "orvo_encode/transcribe.hpp"

#include "orvo_encode/scratch_files.hpp"
#include "orvo_platform/process.hpp"
#include "speech_excerpt.hpp"
#include "whisper_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace orvo::encode::transcribe {
namespace {

std::unexpected<Error> fail(Fault f) { return std::unexpected(Error{f}); }

// The lines above the recogniser's own failures: which program, and what to do about it.
constexpr Text kRecognizerNotOnPath{
    "Програми розпізнавання мовлення whisper-cli немає в PATH. Зберіть whisper.cpp із джерельного коду, "
    "скопіюйте build/bin/whisper-cli у теку з PATH (наприклад, ~/.local/bin), а модель GGML покладіть у "
    "OrvoPlenk/Models у теці даних (~/.local/share, якщо XDG_DATA_HOME не називає іншої)",
    "The speech recogniser whisper-cli is not on PATH. Build whisper.cpp from its source, copy "
    "build/bin/whisper-cli into a folder of PATH (such as ~/.local/bin), and put the GGML model in "
    "OrvoPlenk/Models in your data folder (~/.local/share unless XDG_DATA_HOME names another)"};
constexpr Text kRecognizerExited{"Розпізнавач мовлення {} завершився з кодом {}",
                                 "The speech recogniser {} exited with status {}"};
constexpr Text kRecognizerKilled{"Розпізнавач мовлення {} зупинено сигналом {}",
                                 "The speech recogniser {} was stopped by signal {}"};
constexpr Text kRecognizerWroteNothing{"Розпізнавач мовлення {} завершився, не записавши результату",
                                       "The speech recogniser {} finished without writing its output"};
constexpr Text kUnreadableOutput{"Не вдалося прочитати результат розпізнавача мовлення {}",
                                 "Cannot read the output of the speech recogniser {}"};
constexpr Text kNoTemporaryFolder{"Тимчасова тека {} (TMPDIR) недоступна",
                                  "The temporary folder {} (TMPDIR) cannot be used"};

std::string line(const Text& text, const auto&... args) {
    return fmt::format(fmt::runtime(text.get()), args...);
}

// The folder the system's temporary location comes from, as the user set it.
std::string temporary_folder_setting() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// "auto", or two lower-case ASCII letters.
bool language_code(std::string_view language) {
    if (language == "auto") return true;
    return language.size() == 2 && std::all_of(language.begin(), language.end(), [](char c) {
               return c >= 'a' && c <= 'z';
           });
}

// Captions made in output time (of a track laid on the sequence) moved to
// source time: one fragment per kept span each caption touches, in start order.
std::expected<std::vector<core::Caption>, Error> to_source_time(const core::Manifest& manifest,
                                                                const std::vector<core::Caption>& captions) {
    const core::Trim window = manifest.edit().window();
    auto spans = manifest.kept_spans_in(window.start, window.end);
    std::vector<core::Caption> fragments;
    Tick output_start = Tick::zero();
    while (auto span = spans.next()) {
        const Tick output_end = output_start + (span->range.end - span->range.start);
        auto caption = std::partition_point(captions.begin(), captions.end(),
                                            [&](const core::Caption& c) { return c.range.end <= output_start; });
        for (; caption != captions.end() && caption->range.start < output_end; ++caption) {
            if (fragments.size() >= kMaxCaptions) return fail(Fault::TooManyCaptionFragments);
            if (auto piece = caption->clipped(output_start, output_end, span->range.start)) {
                fragments.push_back(std::move(*piece));
            }
        }
        output_start = output_end;
    }
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const core::Caption& a, const core::Caption& b) { return a.range.start < b.range.start; });
    return fragments;
}

}  // namespace

std::optional<std::filesystem::path> whisper_cli() { return find_whisper_cli(); }

std::optional<std::filesystem::path> recommended_model() {
    std::filesystem::path data_home;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        data_home = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || !std::filesystem::path(home).is_absolute()) return std::nullopt;
        data_home = std::filesystem::path(home) / ".local/share";
    }
    std::filesystem::path model = data_home / "OrvoPlenk/Models/ggml-large-v3.bin";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) return std::nullopt;
    return model;
}

std::expected<std::vector<core::Caption>, Error> transcribe(const core::timeline::Project& project,
                                                            std::size_t track,
                                                            const std::filesystem::path& model,
                                                            std::string_view language,
                                                            const ProgramSearch& search) {
    const auto recognizer = find_whisper_cli(search);
    if (!recognizer) return std::unexpected(Error{Fault::NoRecognizer}.with_context(kRecognizerNotOnPath.get()));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec)) return fail(Fault::NoModel);
    if (!language_code(language)) return fail(Fault::LanguageCode);
    const core::Manifest& manifest = project.manifest;
    if (track >= manifest.audio.size()) return fail(Fault::NoSuchAudioTrack);
    const core::AudioTrack& audio = manifest.audio[track];

    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Error{Error::Io{ec}}.with_context(line(kNoTemporaryFolder, temporary_folder_setting())));
    auto scratch = ScratchFolder::create(temp, "captions", std::filesystem::path(audio.asset).filename().string());
    if (!scratch) {
        return std::unexpected(
            std::move(scratch.error()).with_context(line(kNoTemporaryFolder, temp.string())).in_temporary_folder(temp));
    }

    auto track_file = project.open_asset(audio.asset);
    if (!track_file) return std::unexpected(Error{std::move(track_file.error())});
    const std::filesystem::path voice = *scratch / "voice.wav";
    auto excerpt = write_speech_excerpt(std::move(*track_file), audio, manifest, voice);
    // The speech excerpt is the job's only file in the temporary folder that is written here.
    if (!excerpt) return std::unexpected(std::move(excerpt.error()).in_temporary_folder(temp));

    const std::filesystem::path resolved_model = std::filesystem::canonical(model, ec);
    if (ec) return std::unexpected(Error{Error::Io{ec}});
    const std::filesystem::path prefix = *scratch / "speech";
    platform::SpawnRequest request;
    request.program = *recognizer;
    request.args = {"-m", resolved_model.string(), "-f", voice.string(), "-l", std::string(language),
                    "-oj", "-ml", "1", "-sow", "-of", prefix.string()};
    auto status = platform::run(request);
    if (!status) {
        return std::unexpected(Error{Fault::RecognizerMissing}.with_cause(status.error()));
    }
    if (!status->success()) {
        const std::string why = status->signal != 0 ? line(kRecognizerKilled, recognizer->string(), status->signal)
                                                    : line(kRecognizerExited, recognizer->string(), status->code);
        return std::unexpected(Error{Fault::RecognizerFailed}.with_context(why));
    }

    std::filesystem::path output = prefix;
    output += ".json";
    if (!std::filesystem::exists(std::filesystem::symlink_status(output, ec))) {
        return std::unexpected(Error{Error::Io{std::make_error_code(std::errc::no_such_file_or_directory)}}.with_context(
            line(kRecognizerWroteNothing, recognizer->string())));
    }
    auto words = read_whisper_output(output);
    if (!words) return std::unexpected(std::move(words.error()).with_context(line(kUnreadableOutput, recognizer->string())));
    auto captions = group_words(words->transcription, audio.at, excerpt->available);
    if (!captions) return captions;
    if (audio.on_sequence) {
        captions = to_source_time(manifest, *captions);
        if (!captions) return captions;
    }
    if (auto valid = core::validate_captions(*captions, manifest.duration); !valid) {
        return std::unexpected(Error{std::move(valid.error())});
    }
    return captions;
}

}  // namespace orvo::encode::transcribe
