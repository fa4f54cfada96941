#pragma once
// Captions from speech on this device: the choice of the source track, the
// spoken language, the model, the start of the "orvo-transcribe" worker and
// the poll at each preview draw that applies its captions only when the
// captions, the track and (for a track on the sequence) the kept spans are
// still the ones it started from.

#include "orvo_core/app_error.hpp"
#include "orvo_core/media.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/preferences.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::platform {
class FileDialog;
}
namespace orvo::ui::tk {
class Context;
}
namespace orvo::ui::clip {
class Clip;
}

namespace orvo::ui::captions {

inline constexpr Text kGenerate{"Згенерувати субтитри", "Generate captions"};
inline constexpr Text kRegenerate{"Згенерувати знову", "Regenerate captions"};
inline constexpr Text kReplaceHint{"Замінити наявні репліки й часові позначки результатом розпізнавання.",
                                   "Replace existing captions and timings with the new transcription."};
inline constexpr Text kNoTrack{"Додайте доріжку з мовленням у розділі «Звук».",
                               "Add a track with speech in the Audio panel."};
inline constexpr Text kRunning{"Розпізнаємо мовлення на пристрої…", "Transcribing on this device…"};
inline constexpr Text kInstallHint{"Для локальних субтитрів установіть whisper.cpp, потім виберіть модель GGML.",
                                   "Install whisper.cpp for on-device captions, then choose a GGML model."};
inline constexpr Text kInstallGuide{"Інструкція зі встановлення", "Installation guide"};
inline constexpr Text kDownloadModel{"Завантажити Whisper large-v3 · 3,1 ГБ", "Download Whisper large-v3 · 3.1 GB"};
inline constexpr Text kSettings{"Параметри розпізнавання", "Transcription settings"};
inline constexpr Text kSpokenLanguage{"Мова запису", "Spoken language"};
inline constexpr Text kAuto{"Авто", "Auto"};
inline constexpr Text kChangeModel{"Змінити модель…", "Change model…"};
inline constexpr Text kChooseModel{"Виберіть локальну модель whisper.cpp (.bin)", "Choose a local whisper.cpp model (.bin)"};
inline constexpr Text kFailed{"Не вдалося розпізнати мовлення", "Transcription failed"};
inline constexpr Text kTrackChanged{"Доріжку змінили під час розпізнавання. Запустіть розпізнавання знову.",
                                    "The track changed during transcription. Run transcription again."};
inline constexpr Text kNoSpeech{"У вибраній доріжці не знайдено мовлення", "No speech found on the selected track"};
inline constexpr std::string_view kInstallCommand = "brew install whisper-cpp";
inline constexpr std::string_view kModelFilter = "Whisper (GGML)";

// The code handed to the recogniser: "auto", "en" or "uk".
std::string_view language_code(SpeechLanguage language);
// The name shown for a language in the current interface language.
std::string_view language_label(SpeechLanguage language);

// Why the last start did not begin.
enum class MissingSetup : std::uint8_t { Tool, Model };

// Where the setup hint's links lead and where the recogniser is looked for.
struct SpeechSetup {
    std::string install_guide = "https://github.com/ggml-org/whisper.cpp#quick-start";
    std::string model_download = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin";
    encode::ProgramSearch search;
};

// The source track: a valid selection, else the audible, microphone, then
// system-audio track first (earliest on ties); none without tracks.
std::optional<std::size_t> source_track(std::span<const core::AudioTrack> tracks, std::optional<std::size_t> selection);

// Asks for a model file; none when cancelled.
std::expected<std::optional<std::filesystem::path>, core::AppError> pick_model(platform::FileDialog& dialog);

// The start procedure: the recogniser, the model (remembered in the
// preferences, asked for when none is known), then the worker; a missing
// piece is the value and nothing starts. Starting stops playback; the worker
// asks `repaint` (when given) for a frame once it ends.
std::expected<std::optional<MissingSetup>, core::AppError> start(clip::Clip& clip, bool& playing,
                                                                 Preferences& preferences,
                                                                 platform::FileDialog& dialog, const SpeechSetup& setup,
                                                                 tk::Context* repaint);

// Takes up a finished transcription: its captions replace the list as one
// edit, visible, when nothing they depend on changed.
std::expected<void, core::AppError> poll(clip::Clip& clip);

}  // namespace orvo::ui::captions
