// What the item shows in each phase of a recording: which menu items, their
// texts, the status and time texts and the title.

#include "orvo_ui/status_item/status_item.hpp"

#include <fmt/format.h>

namespace orvo::ui::status_item {

namespace {

using Kind = capture::session::Phase::Kind;
using shell::Command;

constexpr Text kRecord{"Записати екран…", "Record screen…"};
constexpr Text kPause{"Призупинити запис", "Pause recording"};
constexpr Text kResume{"Продовжити запис", "Resume recording"};
constexpr Text kStop{"Зупинити запис", "Stop recording"};
constexpr Text kCancelCountdown{"Скасувати відлік", "Cancel countdown"};
constexpr Text kShowEditor{"Показати редактор", "Show editor"};
constexpr Text kShowMiniPanel{"Показати мініпанель", "Show mini panel"};
constexpr Text kSettings{"Налаштування…", "Settings…"};
constexpr Text kQuit{"Завершити OrvoPlenk", "Quit OrvoPlenk"};

constexpr Text kReady{"Готово до запису", "Ready to record"};
constexpr Text kCountdown{"Запис через {} с", "Recording in {} s"};
constexpr Text kStarting{"Підготовка до запису екрана…", "Preparing screen recording…"};
constexpr Text kRecording{"Запис", "Recording"};
constexpr Text kPausing{"Призупиняємо…", "Pausing…"};
constexpr Text kPaused{"Запис призупинено", "Recording paused"};
constexpr Text kOpening{"Відкриваємо запис…", "Opening recording…"};
constexpr Text kAdding{"Додавання сцени…", "Adding scene…"};
constexpr Text kSaving{"Зберігаємо запис…", "Saving recording…"};

constexpr std::string_view kTitlePrefix = "OrvoPlenk · ";

Text text_of(Command c) {
    switch (c) {
        case Command::RecordScreen: return kRecord;
        case Command::PauseRecording: return kPause;
        case Command::ResumeRecording: return kResume;
        case Command::StopRecording: return kStop;
        case Command::ShowEditor: return kShowEditor;
        case Command::ShowMiniPanel: return kShowMiniPanel;
        case Command::Settings: return kSettings;
        default: return kQuit;
    }
}

// Whether Record, Pause, Resume and Stop are shown in a phase (none: no recording).
std::array<bool, 4> recording_items(const std::optional<Recording>& recording) {
    if (!recording) return {true, false, false, false};
    switch (recording->phase) {
        case Kind::Countdown:
        case Kind::Starting:
        case Kind::PauseRequested: return {false, false, false, true};
        case Kind::Recording: return {false, true, false, true};
        case Kind::Paused: return {false, false, true, true};
        case Kind::Stopping: return {false, false, false, false};
    }
    return {false, false, false, false};
}

}  // namespace

std::string minutes_seconds(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

View view_of(const std::optional<Recording>& recording) {
    View v;
    const bool countdown = recording && recording->phase == Kind::Countdown;
    const std::array<bool, 4> shown = recording_items(recording);
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const Command c = kItems[i];
        const Text text = c == Command::StopRecording && countdown ? kCancelCountdown : text_of(c);
        v.items[i] = Item{c, std::string(text.get()), i < shown.size() ? shown[i] : true, true};
    }
    if (!recording) {
        v.status = std::string(kReady.get());
    } else {
        switch (recording->phase) {
            case Kind::Countdown: {
                const std::int64_t n = recording->countdown_seconds > 0 ? recording->countdown_seconds : 1;
                v.status = fmt::format(fmt::runtime(kCountdown.get()), n);
                v.time = minutes_seconds(n);
                break;
            }
            case Kind::Starting: v.status = std::string(kStarting.get()); v.time = recording->elapsed; break;
            case Kind::Recording: v.status = std::string(kRecording.get()); v.time = recording->elapsed; break;
            case Kind::PauseRequested: v.status = std::string(kPausing.get()); v.time = recording->elapsed; break;
            case Kind::Paused: v.status = std::string(kPaused.get()); v.time = recording->elapsed; break;
            case Kind::Stopping:
                v.status = std::string(recording->opening == Recording::Opening::Open  ? kOpening.get()
                                       : recording->opening == Recording::Opening::Add ? kAdding.get()
                                                                                       : kSaving.get());
                break;
        }
    }
    if (!v.time || countdown) {
        v.title = fmt::format("{}{}", kTitlePrefix, v.status);
    } else {
        v.title = fmt::format("{}{} {}", kTitlePrefix, v.status, *v.time);
    }
    return v;
}

}  // namespace orvo::ui::status_item
