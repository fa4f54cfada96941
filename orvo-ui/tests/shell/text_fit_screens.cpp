// The text-fit scenes of the screens around the editing ones: the recording
// set-up in each mode with its disclosures open and on the road that records
// at the end of the project, the permission guide in each state and the
// privacy page while checking, every card of the tour, the element tools'
// drawing hints and the element limit, the scene settings with their
// transitions, and the offers of an unsaved draft and of a cut-short take.

#include "text_fit.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/captions/captions.hpp"
#include "orvo_ui/sequence/transition.hpp"

#include "orvo_core/graphics.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
using permissions::Access;
using permissions::Status;

// The set-up sheet's disclosures, by their titles.
constexpr Text kDevicesTitle{"Пристрої та фон камери", "Devices and camera background"};
constexpr Text kMoreTitle{"Якість, таймер та ефекти", "Quality, timers and effects"};
constexpr Text kStart{"Почати запис", "Start recording"};
constexpr Text kStepWord{"Крок", "Step"};  // an untitled step's row, with its number
constexpr Text kEnterBounds{"Задати межі…", "Enter bounds…"};
constexpr Text kWidthField{"Ш ", "W "};

// The sheet of this command with its sources listed, in this mode, both disclosures open.
void open_setup(FitEditor& f, Command command, capture_setup::Mode mode) {
    Editor& e = f.e();
    ASSERT_TRUE(e.run(Command::Save).has_value());
    ASSERT_TRUE(e.run(command).has_value());
    ASSERT_TRUE(e.setup.has_value());
    ASSERT_TRUE(f.h.frames_within([&] { return e.setup && e.setup->catalog && !e.setup->loading(); }, 20s))
        << (e.setup ? e.setup->editor.error : "no sheet");
    e.setup->options.mode = mode;
    f.h.frames(4);
    // The sheet sizes itself to its content and centres itself over the next frames.
    for (const Text& title : {kDevicesTitle, kMoreTitle}) {
        if (!f.find(std::string(title.get()))) f.h.frames(4);
        f.open_disclosure(title);
    }
    // The device lists come from a helper process.
    f.h.frames_within([] { return false; }, 300ms);
}

void close_setup(FitEditor& f) {
    f.e().setup.reset();
    f.e().sync_region_guide();
}

Access all(Status s) { return {s, s, s, s, s}; }

// The start-up guide open over the editor with these states (`restart`: the system granted
// screen recording and input monitoring to a fresh copy, this one still sees them denied).
std::function<void(FitEditor&)> guide(Access access, bool restart) {
    return [access, restart](FitEditor& f) {
        Editor& e = f.e();
        // No check answers while the scene is shown, so the states stay as set.
        ASSERT_TRUE(f.h.frames_within([&] { return !e.permissions->checking(); }, 5s));
        f.access->hold(true);
        f.access->set(access);
        e.defaults.capture.recording.devices.typing_zoom = true;
        e.permissions->access = access;
        e.permissions->helper_grants = {restart, restart};
        e.permissions->requested.insert(permissions::kAll.begin(), permissions::kAll.end());
        e.permissions->guide = permissions::Guide::open;
    };
}

// Lets the held check answer, with every permission granted.
void release_checks(FitEditor& f) {
    f.access->set(all(Status::granted));
    f.access->hold(false);
    ASSERT_TRUE(f.h.frames_within([&] { return !f.e().permissions->checking(); }, 5s));
    f.e().permissions->access = all(Status::granted);
}

void close_guide(FitEditor& f) {
    release_checks(f);
    f.e().permissions->guide = permissions::Guide::dismissed;
    f.e().permissions->helper_grants = {false, false};
}

// An element tool armed over the preview.
std::function<void(FitEditor&)> armed(core::GraphicKind kind) {
    return [kind](FitEditor& f) {
        f.e().clip->placement = elements::placement::Placement{kind, {}, false, 1.0f, false, {}};
        f.e().inspector_visible = false;
    };
}

// Three scenes, the playhead in the second (whose incoming transition the settings show).
void three_scenes(FitEditor& f) {
    Editor& e = f.e();
    const Tick end = e.clip->project.manifest.duration;
    const Tick a = Tick::from_seconds(0.7), b = Tick::from_seconds(1.4);
    std::vector<core::Scene> scenes(3);
    scenes[0].bounds = scenes[0].range = {Tick::zero(), a};
    scenes[1].bounds = scenes[1].range = {a, b};
    scenes[2].bounds = scenes[2].range = {b, end};
    scenes[1].transition = core::Transition::cross_dissolve;
    scenes[2].transition = core::Transition::fade_black;
    ASSERT_TRUE(e.clip->set_scenes(scenes, Tick::from_seconds(1.0)).has_value());
    e.clip->section = inspector::Section::Clip;
    e.inspector_visible = true;
}

// Whether each of these texts lies inside the window.
void inside_window(FitEditor& f, const std::vector<Text>& texts) {
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    for (const Text& t : texts) {
        if (const auto at = f.find(std::string(t.get()))) {
            EXPECT_TRUE(at->min.y >= 0 && at->max.y <= window.y && at->max.x <= window.x)
                << t.en << " at " << at->min.y << ".." << at->max.y << " of " << window.y;
        }
    }
}

}  // namespace

void open_dropdown(FitEditor& f, const Text& caption, bool at_end, const std::vector<Text>& entries,
                   std::optional<tk::Vec2> scroll_at) {
    float field_before = -1;
    const auto field = [&]() -> std::optional<tk::Rect> {
        for (const tk::AccessInfo& a : f.h.rt->context().access_records())
            if (a.label == caption.get() && a.role != tk::AccessRole::Toggle) return tk::Rect{a.min, a.max};
        return std::nullopt;
    };
    // In sight: below a sheet's header and in the upper part of the window, or where the area
    // stops scrolling (it keeps where it was scrolled to the last time).
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    for (int turn = 0; turn < 16; ++turn) {
        const auto at = field();
        const bool above = !at_end && at && at->min.y < 110;
        if (!at_end && at && !above && at->max.y < window.y * 0.6f) break;
        if (turn > 0 && at && at->min.y == field_before) break;
        field_before = at ? at->min.y : -1;
        f.h.rt->inject(tk::PointerMoved{scroll_at.value_or(tk::Vec2{window.x / 2, window.y / 2})});
        f.h.frame();
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, above ? 3.0f : -3.0f}, {}});
        f.h.frames(4);
    }
    const auto at = field();
    ASSERT_TRUE(at.has_value()) << caption.en;
    f.h.click(at->center());
    f.h.frames(4);
    inside_window(f, entries);
}

namespace {

// The settings open on this page with the drop-down of this select field open.
std::function<void(FitEditor&)> settings_dropdown(settings::Section page, Text caption, bool at_end,
                                                  std::vector<Text> entries) {
    return [page, caption, at_end, entries](FitEditor& f) {
        Editor& e = f.e();
        ASSERT_TRUE(e.run(Command::Settings).has_value());
        ASSERT_TRUE(e.settings_dialog.has_value());
        e.settings_dialog->section = page;
        f.h.frames(6);
        open_dropdown(f, caption, at_end, entries);
    };
}

// An edit not saved yet: the first element's colour, one no earlier scene gave it.
void unsaved_edit(Editor& e) {
    static std::uint8_t edits = 0;
    auto graphics = e.clip->project.manifest.graphics;
    ASSERT_FALSE(graphics.empty());
    graphics[0].color = {255, 255, ++edits};
    ASSERT_TRUE(e.clip->graphics(std::move(graphics)).has_value());
    ASSERT_TRUE(e.clip->dirty);
}

}  // namespace

std::vector<Scene> screen_scenes() {
    std::vector<Scene> out;
    const auto inspector = [](FitEditor& f) { return f.e().editor_geometry.inspector.center(); };
    // The recording set-up.
    using capture_setup::Mode;
    for (const Mode mode : {Mode::display, Mode::window, Mode::region})
        out.push_back({"recording set-up", [mode](FitEditor& f) { open_setup(f, Command::RecordScreen, mode); },
                       {kStart, kDevicesTitle, kMoreTitle}, true, true, {}, close_setup});
    // A window search that finds nothing.
    out.push_back({"recording set-up, no window found",
                   [](FitEditor& f) {
                       open_setup(f, Command::RecordScreen, Mode::window);
                       f.e().setup->window_search = "no window has this title";
                   },
                   {{"Вікон не знайдено.", "No windows found."}}, true, false, {}, close_setup});
    // A region entered by its bounds.
    out.push_back({"recording set-up, region bounds",
                   [](FitEditor& f) {
                       open_setup(f, Command::RecordScreen, Mode::region);
                       // The bounds stay entered from the last time the sheet was open; a display
                       // not restored as the source is chosen again.
                       if (f.find(std::string(kWidthField.get()))) return;
                       if (!f.find(std::string(kEnterBounds.get()))) {
                           const auto sources = f.e().setup->visible_sources();
                           ASSERT_FALSE(sources.empty());
                           f.e().setup->select(sources.front());
                           f.h.frames(4);
                           if (f.find(std::string(kWidthField.get()))) return;
                       }
                       for (int i = 0; i < 8 && !f.find(std::string(kEnterBounds.get())); ++i) {
                           const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
                           f.h.rt->inject(tk::PointerMoved{{window.x / 2, window.y / 2}});
                           f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, 3}, {}});
                           f.h.frames(4);
                       }
                       ASSERT_TRUE(f.click(kEnterBounds));
                   },
                   {kWidthField}, true, true, {}, close_setup});
    // The practice recording the tour asks for.
    out.push_back({"practice recording set-up",
                   [](FitEditor& f) {
                       open_setup(f, Command::RecordScreen, Mode::display);
                       f.e().setup->practice = true;
                   },
                   {{"Пробний запис", "Practice recording"}}, true, false, {}, close_setup});
    out.push_back({"recording set-up at the end of the project",
                   [](FitEditor& f) { open_setup(f, Command::RecordAtEnd, Mode::display); },
                   {{"Записати в кінець проєкту", "Record at end of project"}}, true, true, {}, close_setup});
    out.push_back({"recording set-up with a countdown",
                   [](FitEditor& f) {
                       open_setup(f, Command::RecordScreen, Mode::display);
                       f.e().setup->options.start_delay = 10;
                   },
                   {kStart}, false, true, {}, close_setup});

    // The permission guide in each state.
    Access missing = all(Status::granted);
    missing.screen = missing.input = missing.accessibility = Status::not_requested;
    out.push_back({"permission guide, not requested", guide(missing, false), {{"Ще не запитували", "Not requested yet"}},
                   true, true, {}, close_guide});
    missing.screen = missing.input = missing.accessibility = Status::denied;
    out.push_back({"permission guide, denied", guide(missing, false), {{"Відмовлено", "Denied"}}, true, true, {},
                   close_guide});
    missing.screen = missing.input = missing.accessibility = Status::restricted;
    out.push_back({"permission guide, restricted", guide(missing, false),
                   {{"Обмежено системою", "Restricted by the system"}}, true, true, {}, close_guide});
    missing.screen = missing.input = Status::denied;
    missing.accessibility = Status::granted;
    out.push_back({"permission guide, granted after a restart", guide(missing, true),
                   {{"Після перезапуску", "Available after restart"}}, true, true, {}, close_guide});
    out.push_back({"permission guide, all granted", guide(all(Status::granted), false), {{"Готово", "Done"}}, true, true,
                   {}, close_guide});
    // The privacy page while the first check has not answered.
    out.push_back({"privacy settings, checking",
                   [](FitEditor& f) {
                       ASSERT_TRUE(f.h.frames_within([&] { return !f.e().permissions->checking(); }, 5s));
                       f.access->hold(true);
                       ASSERT_TRUE(f.e().run(Command::Settings).has_value());
                       f.e().settings_dialog->section = settings::Section::Permissions;
                       f.e().permissions->access.reset();
                   },
                   {{"Перевіряємо дозволи…", "Checking permissions…"}}, true, false, {}, release_checks});

    // Every card of the tour, the capture card in each of its modes.
    for (const std::uint64_t step : {1, 2, 7, 3, 4, 8, 5, 9, 6})
        for (std::uint64_t mode = 0; mode < (step == 2 ? 3u : 1u); ++mode)
            out.push_back({"tour card",
                           [step, mode](FitEditor& f) {
                               f.e().tour.step = step;
                               f.e().tour.capture_mode = mode;
                           },
                           {tour_body_text(step)}, true, false, {}, [](FitEditor& f) { f.e().tour.step = 0; },
                           // The drawing gesture named by its key here.
                           as_ink_text});

    // The element tools' drawing hints over the preview.
    const std::pair<core::GraphicKind, Text> tools[] = {
        {core::GraphicKind{core::GraphicKind::Line{}},
         {"Протягніть, щоб провести лінію · Shift — горизонтально чи вертикально · Esc — вказівник",
          "Drag to draw a line · Shift for horizontal or vertical · Esc for selection"}},
        {core::GraphicKind{core::GraphicKind::Rectangle{}},
         {"Протягніть, щоб намалювати прямокутник · Shift — квадрат · Esc — вказівник",
          "Drag to draw a rectangle · Shift for a square · Esc for selection"}},
        {core::GraphicKind{core::GraphicKind::Ellipse{}},
         {"Протягніть, щоб намалювати овал · Shift — коло · Esc — вказівник",
          "Drag to draw an oval · Shift for a circle · Esc for selection"}},
        {core::GraphicKind{core::GraphicKind::Arrow{}},
         {"Протягніть мишкою, щоб намалювати · Esc — вказівник", "Drag to draw · Esc for selection"}},
    };
    for (const auto& [kind, hint] : tools)
        out.push_back({"element tool armed", armed(kind), {hint}, true, false, {},
                       [](FitEditor& f) { f.e().clip->placement.reset(); }});
    const auto kept = std::make_shared<core::Manifest>();
    // The zoom section with two keyframes, the first selected, its auto zoom settings open.
    out.push_back({"zoom section with keyframes",
                   [kept](FitEditor& f) {
                       Editor& e = f.e();
                       *kept = e.clip->project.manifest;
                       const core::ZoomKeyframe near{false, Tick::from_seconds(0.5), 2.0, core::ZoomTarget::point({0.3, 0.4})};
                       const core::ZoomKeyframe jump{true, Tick::from_seconds(1.5), 1.5, core::ZoomTarget::point({0.6, 0.5})};
                       const auto set = e.clip->zoom({near, jump}, 0);
                       ASSERT_TRUE(set.has_value()) << set.error().text();
                       e.clip->section = inspector::Section::Zoom;
                       e.inspector_visible = true;
                       f.h.frames(6);
                       // In the narrow window the inspector is a sheet in the middle of the window.
                       const std::optional<tk::Vec2> panel =
                           e.narrow_layout == true ? std::nullopt
                                                   : std::optional<tk::Vec2>(e.editor_geometry.inspector.center());
                       f.open_disclosure({"Параметри автозуму", "Auto zoom settings"}, panel);
                   },
                   {{"Ключові кадри", "Keyframes"}}, true, true, inspector,
                   [kept](FitEditor& f) { ASSERT_TRUE(f.e().clip->zoom(kept->zoom, std::nullopt).has_value()); }});

    // The scene settings with the incoming transition, in the inspector.
    out.push_back({"scene settings",
                   [kept](FitEditor& f) {
                       *kept = f.e().clip->project.manifest;
                       three_scenes(f);
                   },
                   {{"Перехід у сцену", "Incoming transition"}}, true, true, inspector,
                   [kept](FitEditor& f) { ASSERT_TRUE(f.e().clip->set_scenes(kept->scenes, Tick::zero()).has_value()); }});

    // The transition pop-up of the marker between scenes 1 and 2 on the sequence lane.
    out.push_back({"transition pop-up",
                   [kept](FitEditor& f) {
                       *kept = f.e().clip->project.manifest;
                       three_scenes(f);
                       f.e().inspector_visible = false;
                       f.h.frames(4);
                       const auto marker = f.find(sequence::transition::title(1));
                       ASSERT_TRUE(marker.has_value());
                       f.h.click(marker->center());
                   },
                   {{"Склейка", "Cut"}, {"Через білий", "Fade through white"}, {"Дзвін", "Chime"}}, true, false, {},
                   [kept](FitEditor& f) {
                       f.press(tk::Key::Escape);
                       ASSERT_TRUE(f.e().clip->set_scenes(kept->scenes, Tick::zero()).has_value());
                   }});

    // The offers at start: an unsaved draft of the project, a recording cut short.
    out.push_back({"recovery offer",
                   [](FitEditor& f) {
                       Editor& e = f.e();
                       ASSERT_TRUE(e.run(Command::Save).has_value());
                       auto slot = recovery::Slot::create(f.folder.parent_path() / "Recovery");
                       ASSERT_TRUE(slot.has_value()) << slot.error().text();
                       std::ofstream(slot->draft_path()) << "{}";
                       e.recovery.offers.push_back({std::move(*slot), f.folder});
                   },
                   {{"Відновити незбережений монтаж?", "Recover unsaved edits?"}, {"Видалити чернетку", "Delete draft"}},
                   true, false, {}, [](FitEditor& f) { f.e().recovery.offers.clear(); }});
    out.push_back({"recovered take offer",
                   [](FitEditor& f) {
                       Editor& e = f.e();
                       ASSERT_TRUE(e.run(Command::Save).has_value());
                       const auto staging = f.folder.parent_path() / "take-20261229-101500";
                       std::filesystem::create_directories(staging);
                       e.interrupted_takes.push_back(staging);
                   },
                   {{"Відновити перерваний запис?", "Recover the interrupted recording?"},
                    {"Видалити запис", "Delete recording"}},
                   true, false, {}, [](FitEditor& f) { f.e().interrupted_takes.clear(); }});
    // The settings' drop-downs, each open with its entries listed.
    using settings::Section;
    const std::tuple<Section, Text, std::vector<Text>, bool> dropdowns[] = {
        {Section::General, {"Колірний режим", "Color mode"}, {{"Світлий", "Light"}, {"Темний", "Dark"}}, false},
        {Section::Recording, {"Якість запису", "Recording quality"},
         {{"Retina · 30 fps", "Retina · 30 fps"}, {"Retina · 60 fps", "Retina · 60 fps"}}, false},
        {Section::Recording, {"Таймер початку запису", "Recording start timer"},
         {{"Одразу", "Immediately"}, {"Власний час", "Custom delay"}}, false},
        {Section::Recording, {"Автозупинка", "Auto-stop"}, {{"5 с", "5 s"}, {"120 с", "120 s"}}, false},
        {Section::Recording, {"Автозупинка", "Auto-stop"}, {{"3 с", "3 s"}, {"120 с", "120 s"}}, true},
        {Section::Recording, {"Екран для глобальної комбінації", "Display for the global shortcut"},
         {{"Екран під курсором", "Display under the pointer"}}, false},
        {Section::Camera, {"Положення камери біля мініпанелі", "Camera position around mini panel"},
         {{"Під панеллю", "Below panel"}, {"Ліворуч від панелі", "Left of panel"},
          {"Праворуч від панелі", "Right of panel"}}, true},
        {Section::Export, {"Якість MP4", "MP4 quality"},
         {{"Менший файл", "Smaller file"}, {"Висока деталізація", "High detail"}}, false},
    };
    // A list opened near the window's bottom edge opens upwards: every entry inside the window.
    for (const auto& [page, caption, entries, at_end] : dropdowns)
        out.push_back({"settings drop-down", settings_dropdown(page, caption, at_end, entries), entries, true, false,
                       {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    // The caption templates' drop-down in the Captions section.
    const std::vector<Text> templates{captions::kHype, captions::kWordFocus, captions::kNeoMinimal};
    out.push_back({"caption style drop-down",
                   [templates](FitEditor& f) {
                       Editor& e = f.e();
                       const std::vector<core::Caption> lines{
                           core::Caption{{}, core::Trim{Tick::from_seconds(0), Tick::from_seconds(1.5)}, "Hello Linux"}};
                       ASSERT_TRUE(e.clip->captions(lines, false).has_value());
                       e.clip->section = inspector::Section::Captions;
                       e.inspector_visible = true;
                       f.h.frames(6);
                       const std::optional<tk::Vec2> panel =
                           e.narrow_layout == true ? std::nullopt
                                                   : std::optional<tk::Vec2>(e.editor_geometry.inspector.center());
                       open_dropdown(f, captions::kCaptionStyle, false, templates, panel);
                   },
                   templates, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});

    // The sheets the editor opens by itself: a save that found the project changed on disk,
    // the question before recording over unsaved edits, the stitch list with two projects.
    out.push_back({"save conflict", [](FitEditor& f) { f.e().save_conflict = true; },
                   {{"Проєкт змінився на диску", "Project changed on disk"},
                    {"Зберегти копію правок", "Save a copy of my edits"},
                    {"Продовжити монтаж", "Keep editing"}},
                   true, false, {}, [](FitEditor& f) { f.e().save_conflict = false; }});
    out.push_back({"unsaved edits before recording",
                   [](FitEditor& f) {
                       unsaved_edit(f.e());
                       f.e().pending_destination = Destination::record(f.folder.parent_path() / "New.orvoplenk");
                   },
                   {{"Зберегти поточний монтаж?", "Save the current edit?"},
                    {"Зберегти й записати", "Save and record"},
                    {"Записати без збереження", "Record without saving"},
                    {"Після зупинки запису редактор відкриє новий проєкт.",
                     "The new recording will open in the editor when you stop."}},
                   true, false, {}, [](FitEditor& f) {
                       f.e().pending_destination.reset();
                       ASSERT_TRUE(f.e().run(Command::Save).has_value());
                   }});
    out.push_back({"stitch list",
                   [](FitEditor& f) {
                       ASSERT_TRUE(f.e().run(Command::Save).has_value());
                       f.e().stitch = std::vector<std::filesystem::path>{f.folder, f.folder};
                   },
                   {{"Порядок проєктів", "Project order"},
                    {"Кожен проєкт стане сценою. Оформлення збережеться у відео, субтитри можна буде редагувати.",
                     "Each project becomes a scene. Visual edits are rendered into the video and captions stay editable."},
                    {"Створити проєкт…", "Create project…"}},
                   true, false, {}, [](FitEditor& f) { f.e().stitch.reset(); }});
    // A sound track selected in the Audio section and a guide step in the Steps section (a second
    // step without a title is listed by its number).
    out.push_back({"sound track",
                   [kept](FitEditor& f) {
                       Editor& e = f.e();
                       *kept = e.clip->project.manifest;
                       const auto wav = f.folder / "tone.wav";
                       if (!std::filesystem::exists(wav)) {
                           ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16",
                                                        wav.string(), "synth", "2", "sine", "440"})
                                         .status,
                                     0);
                       }
                       core::AudioTrack tone = core::testing::audio_track("tone.wav", 2);
                       tone.on_sequence = true;
                       const auto set = e.clip->audio({tone});
                       ASSERT_TRUE(set.has_value()) << set.error().text();
                       e.clip->selected_audio = 0;
                       e.clip->section = inspector::Section::Audio;
                       e.inspector_visible = true;
                   },
                   {{"Мікшування доріжки", "Track mix"}}, true, true, inspector,
                   [kept](FitEditor& f) {
                       f.e().clip->selected_audio.reset();
                       ASSERT_TRUE(f.e().clip->audio(kept->audio).has_value());
                   }});
    out.push_back({"guide step",
                   [kept](FitEditor& f) {
                       Editor& e = f.e();
                       *kept = e.clip->project.manifest;
                       const Tick at = Tick::from_seconds(0.5);
                       const auto set = e.clip->steps({core::GuideStep{at, "Open the menu", "Click File, then Open."},
                                                       core::GuideStep{Tick::from_seconds(1), "", ""}});
                       ASSERT_TRUE(set.has_value()) << set.error().text();
                       e.clip->selected_step = at;
                       e.clip->section = inspector::Section::Steps;
                       e.inspector_visible = true;
                   },
                   {{"Назва кроку", "Step title"}, {"Замінити кадр поточним", "Use current frame"}, kStepWord}, true, true,
                   inspector,
                   [kept](FitEditor& f) {
                       f.e().clip->selected_step.reset();
                       ASSERT_TRUE(f.e().clip->steps(kept->steps).has_value());
                   },
                   // The untitled step's row: its timecode, then the word and its number.
                   [](FitEditor& f, const Text& t) {
                       if (&t.uk[0] != &kStepWord.uk[0]) return std::string(t.get());
                       for (const tk::AccessInfo& a : f.h.rt->context().access_records())
                           if (a.label.ends_with("   " + std::string(t.get()) + " 2")) return a.label;
                       return std::string(t.get());
                   }});
    return out;
}

}  // namespace orvo::ui::shell::testing
