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

#include <array>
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
// How whisper.cpp gets onto this system: built from its source with the commands below (typed
// in its source folder as they are), whisper-cli copied into a folder of PATH, the model put
// where the recommended one is looked for.
inline constexpr Text kBuildHint{
    "У Linux whisper.cpp збирають із джерельного коду: виконайте в його теці команди нижче, скопіюйте "
    "build/bin/whisper-cli у теку з PATH (наприклад, ~/.local/bin), а модель GGML покладіть у OrvoPlenk/Models у "
    "теці даних (~/.local/share, якщо XDG_DATA_HOME не називає іншої).",
    "On Linux, whisper.cpp is built from its source: run the commands below in its folder, copy "
    "build/bin/whisper-cli into a folder of PATH (such as ~/.local/bin), and put the GGML model in OrvoPlenk/Models "
    "in your data folder (~/.local/share unless XDG_DATA_HOME names another)."};
inline constexpr std::array<std::string_view, 2> kBuildCommands = {"cmake -B build", "cmake --build build -j"};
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
