// The text fit of the editing screen's states, reached as a user reaches them: the
// zoom section with its keys, auto zoom settings changed and the cursor options open,
// a voice-over track with its timing, re-record and voice processing, the timeline's
// zoom menu, recorded annotations, the backdrop's own image with the crop edges and
// the style presets, the trim of the whole recording, a caption added, the Steps
// section's steps outside the edit and its notes, the tour's jumps to the first click
// and stroke, and the voice-over panel while preparing, recording and adding the take.

#include "text_fit.hpp"

#include "orvo_ui/voice/voice.hpp"
#include "orvo_ui/voiceover/take.hpp"
#include "orvo_ui/voiceover/view.hpp"

#include "orvo_core/ink.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;

// The texts these scenes click or look for, as the editor writes them.
constexpr Text kAutoZoomSettings{"Параметри автозуму", "Auto zoom settings"};
constexpr Text kCursorAndClicks{"Курсор і кліки", "Cursor and clicks"};
constexpr Text kUseDefaults{"Використати типові параметри", "Use recording defaults"};
constexpr Text kSelectKeyframe{"Вибрати ключ", "Select keyframe"};
constexpr Text kJump{"Миттєвий перехід до ключа", "Jump to this keyframe"};
constexpr Text kHideCursor{"Приховати курсор", "Hide cursor"};
constexpr Text kHideIdle{"Ховати після 1,5 с без руху", "Hide after 1.5 s of inactivity"};
constexpr Text kRawMotion{"Відтворювати рух без згладжування", "Use original pointer motion"};
constexpr Text kTouch{"Круглий вказівник дотику", "Round touch pointer"};
constexpr Text kCursorSize{"Розмір курсора", "Cursor size"};
constexpr Text kButtonLabels{"Позначки кнопок миші (L/R)", "Mouse button labels (L/R)"};
constexpr Text kTiming{"Час на доріжці", "Timing"};
constexpr Text kTimelinePosition{"На таймлайні", "Timeline position"};
constexpr Text kSourceOffset{"Відступ файлу", "Source offset"};
constexpr Text kLength{"Довжина", "Length"};
constexpr Text kSelectTrack{"Вибрати доріжку", "Select a track"};
constexpr Text kRerecord{"Перезаписати озвучення", "Re-record voiceover"};
constexpr Text kVoiceEnhancement{"Обробка голосу", "Voice enhancement"};
constexpr Text kTimelineMenu{"Таймлайн", "Timeline"};
constexpr Text kZoomIn{"Збільшити масштаб таймлайну", "Zoom in on timeline"};
constexpr Text kZoomOut{"Зменшити масштаб таймлайну", "Zoom out on timeline"};
constexpr Text kFitAll{"Вмістити все", "Fit all"};
constexpr Text kRecordedAnnotation{"Анотація запису", "Recorded annotation"};
constexpr Text kSelectAnnotation{"Виберіть анотацію", "Select an annotation"};
constexpr Text kDeleteAnnotation{"Видалити анотацію", "Delete annotation"};
constexpr Text kAddImage{"Додати зображення…", "Add image…"};
constexpr Text kCustomImage{"Моє зображення", "Custom image"};
constexpr Text kCrop{"Кадрування екрана", "Crop recording"};
constexpr Text kPresets{"Шаблони оформлення", "Style presets"};
constexpr Text kOutsideEdit{"Додайте кроки у доступну частину монтажу.", "Add steps to the visible edit."};
constexpr Text kTrimAll{"Обрізка всього запису", "Trim entire recording"};
constexpr Text kStart{"Початок", "Start"};
constexpr Text kEnd{"Кінець", "End"};
constexpr Text kAddCaptionHere{"Додати субтитр тут", "Add caption here"};
constexpr Text kYourText{"Ваш текст", "Your text"};
constexpr Text kFindSteps{"Знайти кроки в записі", "Find steps in recording"};
constexpr Text kAlreadyListed{"Знайдені кадри вже є у списку.", "The suggested frames are already in the list."};
constexpr Text kCopyTimestamps{"Скопіювати таймкоди", "Copy timestamps"};
constexpr Text kCopied{"Таймкоди скопійовано", "Timestamps copied"};
constexpr Text kJumpToClick{"До першого кліку", "Jump to first click"};
constexpr Text kJumpToStroke{"До першого штриха", "Jump to first stroke"};
constexpr Text kScreenVideo{"Відео екрана", "Screen video"};

// The fixture's recorded annotations: a pen, a highlighter, a rounded rectangle and an oval.
std::vector<core::InkStroke> fixture_ink() {
    std::vector<core::InkStroke> out;
    const core::InkTool tools[] = {core::InkTool::pen, core::InkTool::marker, core::InkTool::rounded_rectangle,
                                   core::InkTool::oval};
    for (std::size_t i = 0; i < std::size(tools); ++i) {
        core::InkStroke s;
        s.tool = tools[i];
        s.color = {220, 40, 40};
        const double from = 0.2 + 0.3 * double(i), release = from + 0.4;
        s.points = std::vector<core::InkPoint>{{Tick::from_seconds(from), 0.2f, 0.2f, false},
                                               {Tick::from_seconds(release), 0.6f, 0.5f, false}};
        s.released_at = Tick::from_seconds(release);
        s.end = Tick::from_seconds(release + 0.5);
        out.push_back(std::move(s));
    }
    return out;
}

// The captions-and-elements bundle with a click and a key press in its telemetry, the four
// recorded annotations, a backdrop image beside it to pick and a voice take of 2 s.
void write_editing_project(const std::filesystem::path& folder) {
    write_bundle(folder);
    std::ofstream(folder / "telemetry.jsonl") << core::testing::event_line("click", 0.4, 0.3, 0.3) << "\n"
                                              << core::testing::event_line("click", 1.2, 0.6, 0.4) << "\n";
    core::Manifest m = core::testing::plain_manifest(2);
    m.captions = fixture_captions();
    m.graphics = fixture_elements();
    m.ink = fixture_ink();
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
    ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", (folder / "voiceover-1.wav").string(),
                                 "synth", "2", "sine", "220"})
                  .status,
              0);
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90", "-frames:v",
                                 "1", (folder.parent_path() / "backdrop.png").string()})
                  .status,
              0);
}


// Scrolls the inspector, as a user does, until this text is in sight (below a sheet's
// header, above the panel's bottom edge), then opens it when it is a disclosure's title.
void reveal(FitEditor& f, const Text& text, bool disclosure = true) {
    const std::string wanted(text.get());
    for (int turn = 0; turn < 24; ++turn) {
        const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
        const float bottom = f.e().narrow_layout == true ? window.y : std::min(window.y, f.e().editor_geometry.inspector.max.y);
        const auto at = f.find(wanted);
        const float step = !at || at->max.y > bottom - 24 ? -3.0f : at->min.y < 110 ? 3.0f : 0.0f;
        if (step == 0) break;
        f.h.rt->inject(tk::PointerMoved{inspector_scroll_point(f)});
        f.h.frame();
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, step}, {}});
        f.h.frames(3);
    }
    ASSERT_TRUE(f.find(wanted).has_value()) << text.en;
    if (disclosure) f.open_disclosure(text, inspector_middle(f));
}

void open_section(FitEditor& f, inspector::Section s) {
    f.e().clip->section = s;
    f.e().inspector_visible = true;
    f.h.frames(6);
}

// The voice take of the fixture as a take adds it: its file, named in this language.
core::AudioTrack voice_track() {
    core::AudioTrack t = core::testing::audio_track("voiceover-1.wav", 2);
    t.name = std::string(voiceover::kTrackName.get());
    t.on_sequence = true;
    return t;
}

// The project's only track the voice take, chosen in the Audio section.
void choose_voice_track(FitEditor& f) {
    ASSERT_TRUE(f.e().clip->audio({voice_track()}).has_value());
    f.e().clip->selected_audio = 0;
    open_section(f, inspector::Section::Audio);
}

// Set when a scene's take may end: a stopped stand-in microphone of a held take goes on adding
// until then, so that the panel shows its adding state however slowly the frames come.
std::shared_ptr<std::atomic<bool>> take_released = std::make_shared<std::atomic<bool>>(true);

// A stand-in for the microphone: nothing is recorded; it reports its start at once when
// `starts`, and when stopped and `held` adds until the scene's end lets it go (at most 30 s,
// so that a failing scene still ends) before it ends without a recording.
voiceover::Capture stand_in_microphone(bool starts, bool held) {
    take_released = std::make_shared<std::atomic<bool>>(!held);
    return [starts, released = take_released](const std::filesystem::path&, const std::optional<std::string>&, Tick,
                                              const std::atomic<bool>& stop, const voiceover::input::StartSender& started)
               -> std::expected<voiceover::input::Recorded, core::AppError> {
        if (starts) started(voiceover::input::Clock::now());
        while (!stop.load()) std::this_thread::sleep_for(5ms);
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!released->load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
        return std::unexpected(core::AppError{"stand-in microphone recorded nothing", {}});
    };
}

// The voice-over panel opened from the transport's record button, the take in this state.
std::function<void(FitEditor&)> voiceover_panel(bool starts, bool finish) {
    return [starts, finish](FitEditor& f) {
        Editor& e = f.e();
        e.voiceover_capture = stand_in_microphone(starts, finish);
        f.h.frames(2);
        ASSERT_TRUE(e.editor_geometry.record_voiceover_enabled);
        f.h.click(e.editor_geometry.record_voiceover.center());
        ASSERT_TRUE(f.h.frames_within([&] { return e.take.has_value(); }, 2s));
        if (starts) {
            ASSERT_TRUE(f.h.frames_within([&] { return e.take && e.take->recording(); }, 3s));
        }
        if (finish) {
            ASSERT_TRUE(f.click(voiceover::kFinish));
            f.h.frames(2);
        }
    };
}

// Ends the take as Escape (Cancel) does, waiting for the stand-in to stop.
void end_take(FitEditor& f) {
    Editor& e = f.e();
    take_released->store(true);
    if (e.take) e.take->finish();
    f.h.frames_within([&] { return !e.take.has_value(); }, 5s);
    e.voiceover_capture = voiceover::input::capture;
    e.status.clear();
}

// The voice clean-up's ffmpeg held until the scene that started it lets it go: the stand-in
// that waits on a pipe, as "ffmpeg" in a folder put first on the search path while the scene
// shows (the editor looks ffmpeg up on PATH when it starts the job).
struct HeldFfmpeg {
    test_support::TempDir dir;
    std::optional<test_support::ScopedEnv> path, hold;
    std::filesystem::path pipe() const { return dir.path() / "hold.fifo"; }

    void put_first() {
        if (!std::filesystem::exists(pipe())) {
            std::filesystem::create_directories(dir.path() / "bin");
            std::filesystem::create_symlink(ORVO_FFMPEG_HELD_STAND_IN, dir.path() / "bin" / "ffmpeg");
            ASSERT_EQ(::mkfifo(pipe().c_str(), 0600), 0);
        }
        const char* old = std::getenv("PATH");
        path.emplace("PATH", (dir.path() / "bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
        hold.emplace("ORVO_FFMPEG_HOLD", pipe().string());
    }
    // Lets a waiting stand-in go on to the real ffmpeg; false when none waits.
    bool release() const {
        const int fd = ::open(pipe().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    }
    void take_away() {
        hold.reset();
        path.reset();
    }
};

// The Steps section's notes last 2 s, fewer than the runner's frames take to settle the screen:
// each is checked as it shows, right after the click that shows it (laid out, not cut), its
// window kept in a contact sheet of its own and its text in a laid-out file of its own.
void check_note(FitEditor& f, const Text& click, const Text& note) {
    reveal(f, click, false);
    ASSERT_TRUE(f.click(click)) << click.en;
    const std::string wanted(note.get());
    ASSERT_TRUE(f.find(wanted).has_value()) << "not laid out: " << wanted;
    for (const std::string& cut : f.h.rt->context().cut_texts()) EXPECT_NE(cut, wanted) << "cut text";
    static test_support::ContactSheet sheet{"editor-text-fit-editing-notes"};
    const tk::Vec2 size = f.h.rt->context().viewport().inner_size;
    sheet.add(fmt::format("{}x{} {}", size.x, size.y, wanted), f.h.rt->last_frame());
    static std::set<std::string> notes;
    notes.insert(wanted);
    write_laid_out("editing-notes", notes);
}

std::vector<Scene> editing_scenes() {
    std::vector<Scene> out;
    const auto kept = std::make_shared<core::Manifest>();
    const auto restore = [kept](FitEditor& f) {
        Editor& e = f.e();
        e.clip->selected_audio.reset();
        e.clip->selected_annotation.reset();
        e.clip->selected_key.reset();
        const auto back = e.clip->recover_edits(*kept);
        ASSERT_TRUE(back.has_value()) << back.error().text();
    };
    const auto keep = [kept](FitEditor& f) { *kept = f.e().clip->project.manifest; };

    // The zoom section: the second of two keys selected, the auto zoom settings changed from
    // the recording's, the settings and the cursor options open.
    out.push_back({"zoom keys, auto zoom and cursor options",
                   [keep](FitEditor& f) {
                       keep(f);
                       Editor& e = f.e();
                       const core::ZoomKeyframe near{false, Tick::from_seconds(0.5), 2.0, core::ZoomTarget::point({0.3, 0.4})};
                       const core::ZoomKeyframe jump{true, Tick::from_seconds(1.5), 1.5, core::ZoomTarget::point({0.6, 0.5})};
                       ASSERT_TRUE(e.clip->zoom({near, jump}, 1).has_value());
                       core::AutoZoomSettings changed;
                       changed.max_scale_percent = 300;
                       ASSERT_TRUE(e.clip->set_auto_zoom_settings(changed).has_value());
                       open_section(f, inspector::Section::Zoom);
                       reveal(f, kAutoZoomSettings);
                       reveal(f, kCursorAndClicks);
                   },
                   {kUseDefaults, kJump, kHideCursor, kHideIdle, kRawMotion, kTouch, kCursorSize, kButtonLabels},
                   true, true, inspector_scroll_point, restore});
    // Keys, none chosen.
    out.push_back({"zoom keys, none chosen",
                   [keep](FitEditor& f) {
                       keep(f);
                       const core::ZoomKeyframe near{false, Tick::from_seconds(0.5), 2.0, core::ZoomTarget::point({0.3, 0.4})};
                       ASSERT_TRUE(f.e().clip->zoom({near}, std::nullopt).has_value());
                       f.e().clip->selected_key.reset();
                       open_section(f, inspector::Section::Zoom);
                   },
                   {kSelectKeyframe}, true, false, {}, restore});

    // A voice-over track selected in the Audio section, its timing and voice processing open.
    out.push_back({"voice-over track",
                   [keep](FitEditor& f) {
                       keep(f);
                       choose_voice_track(f);
                       reveal(f, kTiming);
                       reveal(f, kVoiceEnhancement);
                   },
                   {kRerecord, kTimelinePosition, kSourceOffset, kLength, voice::kExplanation, voiceover::kTrackName},
                   true, true, inspector_scroll_point, restore});
    // The voice of that track being cleaned up: ffmpeg held until the scene ends.
    const auto held = std::make_shared<HeldFfmpeg>();
    out.push_back({"voice-over track, voice being cleaned up",
                   [keep, held](FitEditor& f) {
                       keep(f);
                       Editor& e = f.e();
                       choose_voice_track(f);
                       reveal(f, kVoiceEnhancement);
                       held->put_first();
                       reveal(f, encode::voice::kReduceNoiseLabel, false);
                       ASSERT_TRUE(f.click(encode::voice::kReduceNoiseLabel));
                       ASSERT_TRUE(e.clip->voice_job.has_value()) << e.status;
                   },
                   {voice::kRunning}, true, false, {},
                   [restore, held](FitEditor& f) {
                       Editor& e = f.e();
                       // Let the held ffmpeg go (each run of it); the job then ends with the real one's
                       // clean-up.
                       bool released = false;
                       EXPECT_TRUE(f.h.frames_within(
                           [&] {
                               released = held->release() || released;
                               return !e.clip->voice_job.has_value();
                           },
                           20s));
                       EXPECT_TRUE(released);
                       held->take_away();
                       e.status.clear();
                       restore(f);
                   }});
    // A track, none chosen.
    out.push_back({"audio section, no track chosen",
                   [keep](FitEditor& f) {
                       keep(f);
                       ASSERT_TRUE(f.e().clip->audio({voice_track()}).has_value());
                       f.e().clip->selected_audio.reset();
                       open_section(f, inspector::Section::Audio);
                   },
                   {kSelectTrack}, true, false, {}, restore});

    // The timeline's zoom menu (in the narrow window inside the toolbar's overflow menu).
    out.push_back({"timeline zoom menu",
                   [](FitEditor& f) {
                       if (!f.find(std::string(kTimelineMenu.get()))) {
                           ASSERT_TRUE(f.click({"\u00B7\u00B7\u00B7", "\u00B7\u00B7\u00B7"}));
                       }
                       ASSERT_TRUE(f.click(kTimelineMenu));
                   },
                   {kZoomIn, kZoomOut, kFitAll}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});

    // The recorded annotations: none chosen, then one chosen, its list open.
    out.push_back({"annotations, none chosen",
                   [](FitEditor& f) {
                       f.e().clip->selected_annotation.reset();
                       open_section(f, inspector::Section::Annotations);
                   },
                   {kSelectAnnotation}, true, false});
    out.push_back({"annotation chosen, list open",
                   [](FitEditor& f) {
                       f.e().clip->selected_annotation = 2;
                       open_section(f, inspector::Section::Annotations);
                       // The narrow window's sheet sizes itself and centres itself over the next frames.
                       f.h.frames(8);
                       // The list is open when its entry of the first stroke, the pen, is laid out.
                       const auto listed = [&] {
                           for (const auto& p : f.h.rt->context().placed_texts())
                               if (p.text.starts_with(std::string(Text{"Олівець", "Pen"}.get()) + " · ")) return true;
                           return false;
                       };
                       for (int turn = 0; turn < 4 && !listed(); ++turn) {
                           // The field itself, not its caption above it.
                           std::optional<tk::Rect> field;
                           for (const tk::AccessInfo& a : f.h.rt->context().access_records())
                               if (a.label == kRecordedAnnotation.get() && a.role == tk::AccessRole::Button) field = tk::Rect{a.min, a.max};
                           ASSERT_TRUE(field.has_value());
                           f.h.click(field->center());
                           f.h.frames(3);
                       }
                       EXPECT_TRUE(listed());
                   },
                   {kDeleteAnnotation, {"Олівець", "Pen"}, {"Маркер", "Highlighter"},
                    {"Заокруглений прямокутник", "Rounded rectangle"}, {"Овал", "Oval"}},
                   true, false, {},
                   [](FitEditor& f) {
                       f.press(tk::Key::Escape);
                       f.e().clip->selected_annotation.reset();
                   },
                   // The list's entries: the tool and its start.
                   [](FitEditor& f, const Text& t) {
                       if (&t.uk[0] == &kDeleteAnnotation.uk[0]) return std::string(t.get());
                       for (const auto& p : f.h.rt->context().placed_texts())
                           if (p.text.starts_with(std::string(t.get()) + " · ")) return p.text;
                       return std::string(t.get());
                   }});

    // The backdrop's own image, picked from a file, then the crop edges and the style presets.
    out.push_back({"backdrop image, crop and presets",
                   [keep](FitEditor& f) {
                       keep(f);
                       open_section(f, inspector::Section::Background);
                       if (!f.find(std::string(kCustomImage.get()))) {
                           f.h.dialog->answer(std::vector<std::filesystem::path>{f.folder.parent_path() / "backdrop.png"});
                           reveal(f, kAddImage, false);
                           ASSERT_TRUE(f.click(kAddImage));
                           f.h.frames(4);
                       }
                       ASSERT_TRUE(f.e().clip->project.manifest.style.wallpaper.has_value()) << f.e().status;
                       reveal(f, kCrop);
                       reveal(f, kPresets);
                   },
                   {kCustomImage, {"Ліворуч", "Left edge"}, {"Зверху", "Top edge"}, {"Праворуч", "Right edge"},
                    {"Знизу", "Bottom edge"}, {"Скинути кадрування", "Reset crop"}, {"Зберегти стиль…", "Save style preset…"},
                    {"Застосувати стиль…", "Apply style preset…"}},
                   true, true, inspector_scroll_point, restore});

    // The trim of the whole recording in the Clip section.
    out.push_back({"trim of the whole recording",
                   [](FitEditor& f) {
                       open_section(f, inspector::Section::Clip);
                       reveal(f, kTrimAll);
                   },
                   {kStart, kEnd}, true, true, inspector_scroll_point});

    // A caption added where there was none: its text is the placeholder, listed beside the
    // caption the playhead is moved to.
    out.push_back({"caption added",
                   [keep](FitEditor& f) {
                       keep(f);
                       Editor& e = f.e();
                       ASSERT_TRUE(e.clip->captions({fixture_captions()[1]}, false).has_value());
                       e.clip->seek_output(Tick::zero());
                       open_section(f, inspector::Section::Captions);
                       reveal(f, kAddCaptionHere, false);
                       ASSERT_TRUE(f.click(kAddCaptionHere));
                       ASSERT_EQ(e.clip->project.manifest.captions.size(), 2u) << e.status;
                       e.clip->seek_output(Tick::from_seconds(1.7));
                   },
                   {kYourText}, true, false, {}, restore});

    // Steps all in a part of the recording cut out of the edit.
    out.push_back({"steps outside the edit",
                   [keep](FitEditor& f) {
                       keep(f);
                       Editor& e = f.e();
                       const auto set = e.clip->steps({core::GuideStep{Tick::from_seconds(1.7), "Late", ""}});
                       ASSERT_TRUE(set.has_value()) << set.error().text();
                       const auto trimmed = e.clip->trim(Tick::zero(), Tick::from_seconds(1.2));
                       ASSERT_TRUE(trimmed.has_value()) << trimmed.error().text();
                       open_section(f, inspector::Section::Steps);
                   },
                   {kOutsideEdit}, true, false, {}, restore});

    // The steps found in the recording found again, and their timestamps copied.
    out.push_back({"steps found again and copied",
                   [keep](FitEditor& f) {
                       keep(f);
                       open_section(f, inspector::Section::Steps);
                       reveal(f, kFindSteps, false);
                       ASSERT_TRUE(f.click(kFindSteps));
                       ASSERT_FALSE(f.e().clip->project.manifest.steps.empty());
                       check_note(f, kFindSteps, kAlreadyListed);
                       check_note(f, kCopyTimestamps, kCopied);
                   },
                   {kFindSteps, kCopyTimestamps}, true, true, inspector_scroll_point, restore});

    // The source view: the screen's lane with its title.
    out.push_back({"source view",
                   [](FitEditor& f) { f.e().clip->source_view = true; },
                   {kScreenVideo}, true, false, {}, [](FitEditor& f) { f.e().clip->source_view = false; }});

    // The tour's step of the editor, with a click and a stroke in the recording.
    out.push_back({"tour jumps",
                   [](FitEditor& f) { f.e().tour.step = 3; },
                   {kJumpToClick, kJumpToStroke}, true, false, {}, [](FitEditor& f) { f.e().tour.step = 0; }});

    // The voice-over panel: preparing the microphone, recording, adding the take.
    out.push_back({"voice-over preparing", voiceover_panel(false, false),
                   {voiceover::kPreparing, voiceover::kFinish}, true, false, {}, end_take});
    out.push_back({"voice-over recording", voiceover_panel(true, false),
                   {voiceover::kRecording, voiceover::kFinish}, true, false, {}, end_take});
    out.push_back({"voice-over adding", voiceover_panel(true, true), {voiceover::kAdding}, true, false, {}, end_take});
    return out;
}

TEST(TextFitEditing, EveryTextOfTheEditingStatesPlacedWholeWrappedOrEllipsizedInBothLanguagesAtBothSizes) {
    check_scenes("editing", editing_scenes(), write_editing_project);
}

}  // namespace
}  // namespace orvo::ui::shell::testing
