// The text fit of the sheets and menus around the editing screen: the export sheet with
// its drop-downs, upscale warning and size estimates, the review page's options and links,
// the bar of an open review session, the About sheet, the MCP set-up in each of its
// states, a movie import in progress, the stitch list's row buttons, the project menu and
// its submenus, the command menu's search, the status line's reveal button, the tour's
// skip note, and the settings' search without a match, folder reset, drop-downs and the
// shortcuts page with each of its key-combination errors.

#include "text_fit.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;

// The export sheet's texts.
constexpr Text kRate{"Кадрів за секунду", "Frames per second"};
constexpr Text kQuality{"Якість MP4", "MP4 quality"};
constexpr Text kLongestEdge{"Довга сторона", "Longest edge"};
constexpr Text kGifDefaultRate{"15 (типово)", "15 (default)"};
constexpr Text kUpscale{"Експорт збільшить зображення джерела.", "Export will upscale the source image."};
constexpr Text kVideoKind{"Відео H.264", "H.264 video"};
constexpr Text kGifKind{"Анімація без звуку", "Silent animation"};
constexpr Text kEstimateFile{"Орієнтовний розмір", "Estimated file size"};
constexpr Text kEstimateVideo{"Орієнтовний розмір відео", "Estimated video size"};
constexpr Text kCreatePage{"Створити сторінку…", "Create review page…"};
constexpr Text kAllowFeedback{"Дозволити коментарі й реакції", "Allow comments and reactions"};
constexpr Text kShareOnNetwork{"Доступ у локальній мережі", "Share on the local network"};
constexpr Text kNetworkOn{"Люди у вашій мережі з посиланням зможуть переглядати відео, поки сеанс відкритий.",
                          "People on your network with the link can watch while the session is open."};
constexpr Text kNetworkOff{"Посилання відкриватиметься на цьому комп’ютері.", "The link will open on this computer."};
constexpr Text kLinkText{"Текст посилання", "Link text"};
constexpr Text kAddLink{"Додати посилання на матеріал", "Add a resource link"};
constexpr Text kInvalidLinks{"Введіть назву й повну адресу з http:// або https://.",
                             "Enter a label and a full http:// or https:// address."};
constexpr Text kSessionOpen{"Перегляд відкрито", "Review session open"};
constexpr Text kOpenPage{"Відкрити сторінку", "Open page"};
constexpr Text kCopyLink{"Копіювати посилання", "Copy link"};
constexpr Text kStopSharing{"Закрити доступ", "Stop sharing"};
// The About sheet's.
constexpr Text kAbout{"Про OrvoPlenk", "About OrvoPlenk"};
constexpr Text kRelease{"Версія {} ({})", "Version {} ({})"};
// The MCP set-up's.
constexpr Text kNoProject{"Виберіть проєкт .orvoplenk для підключення.", "Choose a .orvoplenk project to connect."};
constexpr Text kNotAProject{"Виберіть папку проєкту OrvoPlenk із файлом project.json.",
                            "Choose a OrvoPlenk project folder containing project.json."};
constexpr Text kExportFile{"Файл експорту", "Export file"};
constexpr Text kNotUtf8{"Шляхи до сервера, проєкту й файлу експорту мають бути у форматі UTF-8.",
                        "The server, project and export paths must use UTF-8."};
constexpr Text kViewConfig{"Переглянути конфігурацію", "View configuration"};
constexpr Text kCopyJson{"Скопіювати JSON", "Copy JSON"};
constexpr Text kCopied{"Скопійовано", "Copied"};
// The editor's sheets, header and menus.
constexpr Text kPreparing{"Готуємо відео для монтажу…", "Preparing video for editing…"};
constexpr Text kRemove{"Вилучити зі списку", "Remove from list"};
constexpr Text kMoveDown{"Перемістити нижче", "Move down"};
constexpr Text kMoveUp{"Перемістити вище", "Move up"};
constexpr Text kInspector{"Інспектор", "Inspector"};
constexpr Text kRecordImport{"Запис та імпорт", "Record & import"};
constexpr Text kCurrentFrame{"Поточний кадр", "Current frame"};
constexpr Text kToolsHelp{"Інструменти й довідка", "Tools & help"};
constexpr Text kSearchCommands{"Знайти команду", "Search commands"};
constexpr Text kNoCommands{"Команд не знайдено", "No matching commands"};
constexpr Text kShowInFolder{"Показати в теці", "Show in folder"};
constexpr Text kSkipTour{"Пропустити тур", "Skip tour"};
constexpr Text kReplayTour{"Тур можна знову відкрити в меню «Проєкт».", "You can replay the tour from the Project menu."};
constexpr Text kEnableTrack{"Увімкнути доріжку", "Enable track"};
// The settings'.
constexpr Text kClearSearch{"Очистити пошук", "Clear search"};
constexpr Text kNoSettings{"Параметрів не знайдено", "No matching settings"};
constexpr Text kUseDefaultFolder{"Повернути типову папку", "Use default folder"};
constexpr Text kInkDisappearance{"Зникнення анотацій", "Annotation disappearance"};
constexpr Text kInstant{"Миттєво", "Instant"};
constexpr Text kWebcamBackground{"Фон вебкамери", "Webcam background"};
constexpr Text kTransparent{"Прозорий фон", "Transparent background"};
constexpr Text kChooseImage{"Вибрати зображення…", "Choose image…"};
constexpr Text kAssign{"Призначити", "Assign"};
constexpr Text kUnassign{"Прибрати", "Unassign"};
constexpr Text kOwnWindows{
    "Цей робочий стіл не пропонує глобальних комбінацій: комбінація запису працює, поки вікно OrvoPlenk у фокусі. "
    "Запис почнеться з останніми параметрами.",
    "This desktop offers no global shortcuts: the record shortcut works while an OrvoPlenk window has the focus. "
    "Recording uses your last settings."};
constexpr Text kDistinct{"Для малювання, маркера та стрілки виберіть три різні клавіші.",
                         "Choose three different modifiers for drawing, highlighting and arrows."};
constexpr Text kUnsupported{"Непідтримувана комбінація клавіш.", "Unsupported key combination."};
constexpr Text kNeedsModifier{"Додайте Ctrl, Alt або Super чи виберіть функціональну клавішу.",
                              "Add Ctrl, Alt or Super, or choose a function key."};
constexpr Text kNavigationKey{"Для навігації виберіть Tab, Enter, Esc, функціональну клавішу або комбінацію з Super чи Ctrl.",
                              "For navigation, choose Tab, Enter, Esc, a function key or a combination with Super or Ctrl."};
constexpr Text kResultKey{"Виберіть стрілку вгору або вниз, функціональну клавішу чи комбінацію з Super або Ctrl.",
                          "Choose an up or down arrow, a function key, or a shortcut with Super or Ctrl."};
constexpr Text kHoldOption{"Утримувати Option", "Hold Option"};

// The laid-out text that shows this one: itself, a line it begins or ends (an estimate's
// label before its sizes, a kind after the length, a message after the action it names),
// or, for a text with "{}" places, a line that starts as it does; else the text itself.
std::string in_line(FitEditor& f, const Text& text) {
    const std::string t(text.get());
    const std::size_t field = t.find('{');
    const auto shows = [&](const std::string& s) {
        if (field != std::string::npos) return field > 0 && s.starts_with(t.substr(0, field));
        return s == t || s.starts_with(t + " ") || s.ends_with(" " + t);
    };
    const tk::Context& c = f.h.rt->context();
    for (const tk::AccessInfo& a : c.access_records())
        if (a.label == t) return t;
    for (const auto& p : c.placed_texts())
        if (p.text == t) return t;
    for (const auto& p : c.placed_texts())
        if (shows(p.text)) return p.text;
    for (const tk::AccessInfo& a : c.access_records())
        if (shows(a.label)) return a.label;
    return t;
}

// Scrolls the area under `at` down to its end, as a user does with the wheel.
void scroll_to_end(FitEditor& f, tk::Vec2 at) {
    for (int turn = 0; turn < 30; ++turn) {
        f.h.rt->inject(tk::PointerMoved{at});
        f.h.frame();
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -10}, {}});
        f.h.frames(2);
    }
}

// The pointer on the middle of this laid-out text, still there when the scene is looked at.
void hover(FitEditor& f, const Text& text) {
    const auto at = f.find(std::string(text.get()));
    ASSERT_TRUE(at.has_value()) << text.en;
    f.h.rt->inject(tk::PointerMoved{at->center()});
    f.h.frames(3);
}

// The pointer away from the window's widgets again.
void pointer_away(FitEditor& f) {
    f.h.rt->inject(tk::PointerMoved{{1, 1}});
    f.h.frames(2);
}

// ---- Export ------------------------------------------------------------------

// The export sheet open, as GIF or MP4, for the review page or not, asking for this longest edge.
std::function<void(FitEditor&)> export_sheet(bool gif, bool review, std::optional<std::uint32_t> long_edge = {}) {
    return [=](FitEditor& f) {
        Editor& e = f.e();
        ASSERT_TRUE(e.run(Command::Export).has_value());
        e.exporter.gif = gif;
        e.exporter.review = review;
        e.exporter.options.long_edge = long_edge;
        if (gif) export_::choose_gif(true, e.exporter.options);
        f.h.frames(4);
    };
}

// The export sheet with the drop-down of this field open.
std::function<void(FitEditor&)> export_dropdown(bool gif, Text caption, std::vector<Text> entries) {
    return [=](FitEditor& f) {
        export_sheet(gif, false)(f);
        open_dropdown(f, caption, false, entries);
    };
}

void reset_review(FitEditor& f) {
    f.e().exporter.review = false;
    f.e().exporter.share_on_network = false;
    f.e().exporter.resources.clear();
}

// A review folder served on the loopback address, as an export leaves it.
std::function<void(FitEditor&)> review_session() {
    return [](FitEditor& f) {
        const auto folder = f.folder.parent_path() / "Fit.orvoview";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << "<!doctype html><title>Fit</title>";
        std::ofstream(folder / "review.json") << share::page_json(share::Page{}).value();
        std::ofstream(folder / "video.mp4");
        auto session = share::Session::start(folder, *share::http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(session.has_value()) << session.error().to_string();
        f.e().exporter.session = std::move(*session);
    };
}

// ---- MCP set-up --------------------------------------------------------------

// The set-up sheet with this project (none: none chosen) and an orvo-mcp found.
std::function<void(FitEditor&)> mcp(std::function<void(FitEditor&, mcp_help::Dialog&)> set) {
    return [set = std::move(set)](FitEditor& f) {
        ASSERT_TRUE(f.e().run(Command::McpSetup).has_value());
        ASSERT_TRUE(f.e().mcp_dialog.has_value());
        f.e().mcp_dialog->server = "/opt/orvo/orvo-mcp";
        set(f, *f.e().mcp_dialog);
        f.h.frames(4);
    };
}

// ---- Settings ----------------------------------------------------------------

// The settings open on this page, changed by `set` before they are shown.
std::function<void(FitEditor&)> settings_page(settings::Section page,
                                              std::function<void(settings::Dialog&)> set = {}) {
    return [page, set = std::move(set)](FitEditor& f) {
        ASSERT_TRUE(f.e().run(Command::Settings).has_value());
        ASSERT_TRUE(f.e().settings_dialog.has_value());
        f.e().settings_dialog->section = page;
        if (set) set(*f.e().settings_dialog);
        f.h.frames(6);
    };
}

// The shortcuts page with the bindings changed by `set`, scrolled to its end where the
// check's message shows.
std::function<void(FitEditor&)> shortcuts_error(std::function<void(Bindings&)> set) {
    return [set = std::move(set)](FitEditor& f) {
        settings_page(settings::Section::KeyboardShortcuts,
                      [&](settings::Dialog& d) { set(d.pending.shortcuts); })(f);
        scroll_to_end(f, f.e().settings_dialog->geometry.page.center());
    };
}

// Whether a row's label runs under the control beside it: each laid-out text left of a
// widget recorded under a row's title, on the same line, ends before the widget starts.
void labels_clear_of_their_controls(FitEditor& f, const std::vector<Text>& titles) {
    const tk::Context& c = f.h.rt->context();
    for (const Text& title : titles) {
        for (const tk::AccessInfo& control : c.access_records()) {
            if (control.label != title.get()) continue;
            const float middle = (control.min.y + control.max.y) / 2;
            for (const auto& t : c.placed_texts()) {
                const float line = (t.min.y + t.max.y) / 2;
                if (std::abs(line - middle) > 4 || t.min.x >= control.min.x || t.max.y - t.min.y > 40) continue;
                EXPECT_LE(t.max.x, control.min.x + 0.5f) << "“" << t.text << "” runs under the control of “" << title.get() << "”";
            }
        }
    }
}

std::vector<Scene> sheet_scenes() {
    std::vector<Scene> out;
    const auto line = [](FitEditor& f, const Text& t) { return in_line(f, t); };
    // The export sheet: an MP4 with its estimate, a GIF at its default rate, an upscale.
    out.push_back({"export, MP4", export_sheet(false, false), {kVideoKind, kEstimateFile}, true, true, {}, {}, line});
    out.push_back({"export, GIF at the default rate", export_sheet(true, false), {kGifKind, kGifDefaultRate}, true,
                   false, {}, {}, line});
    out.push_back({"export, upscaled", export_sheet(false, false, 3840), {kUpscale}, true, false});
    out.push_back({"export, quality drop-down", export_dropdown(false, kQuality, {{"Менший файл", "Smaller file"}}),
                   {{"Висока деталізація", "High detail"}}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    out.push_back({"export, longest edge drop-down",
                   export_dropdown(false, kLongestEdge, {{"Як у записі", "Original size"}}),
                   {{"Як у записі", "Original size"}}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    out.push_back({"export, GIF rate drop-down", export_dropdown(true, kRate, {kGifDefaultRate}), {kGifDefaultRate},
                   true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    // The review page: on this computer, then on the network with a link not filled in.
    out.push_back({"export, review page", export_sheet(false, true),
                   {kCreatePage, kAllowFeedback, kShareOnNetwork, kNetworkOff, kEstimateVideo}, true, true, {},
                   reset_review, line});
    out.push_back({"export, review page on the network with a link",
                   [](FitEditor& f) {
                       export_sheet(false, true)(f);
                       f.e().exporter.share_on_network = true;
                       f.e().exporter.resources = {share::Resource{}};
                   },
                   {kNetworkOn, kLinkText, kAddLink, kInvalidLinks}, true, true, {}, reset_review});
    out.push_back({"review session bar", review_session(), {kSessionOpen, kOpenPage, kCopyLink, kStopSharing}, true,
                   false, {}, [](FitEditor& f) { f.e().exporter.session.reset(); }});

    out.push_back({"about", [](FitEditor& f) { f.e().about_open = true; }, {kAbout, kRelease}, true, false, {},
                   [](FitEditor& f) { f.e().about_open = false; }, line});

    // The MCP set-up: no project, a folder that is not one, a project with its configuration
    // shown, copied, and paths that are not UTF-8.
    out.push_back({"MCP set-up, no project", mcp([](FitEditor&, mcp_help::Dialog& d) {
                       d.project.reset();
                       d.invalid_project = false;
                   }),
                   {kNoProject}, true, false});
    out.push_back({"MCP set-up, not a project", mcp([](FitEditor&, mcp_help::Dialog& d) {
                       d.project.reset();
                       d.invalid_project = true;
                   }),
                   {kNotAProject}, true, false});
    out.push_back({"MCP set-up, configuration shown",
                   [](FitEditor& f) {
                       mcp([](FitEditor& f, mcp_help::Dialog& d) {
                           d.project = f.folder;
                           d.client = mcp_help::Client::Json;
                       })(f);
                       f.open_disclosure(kViewConfig);
                   },
                   {kExportFile, kViewConfig, kCopyJson}, true, true});
    out.push_back({"MCP set-up, copied", mcp([](FitEditor& f, mcp_help::Dialog& d) {
                       d.project = f.folder;
                       d.copied = true;
                   }),
                   {kCopied}, true, false});
    out.push_back({"MCP set-up, paths not UTF-8", mcp([](FitEditor& f, mcp_help::Dialog& d) {
                       d.project = f.folder.parent_path() / "Fit\xff\xfe.orvoplenk";
                   }),
                   {kNotUtf8}, true, false});

    // A movie import whose preparing has not ended; it ends, failed, when the scene is hidden.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    out.push_back({"video import in progress",
                   [release](FitEditor& f) {
                       release->store(false);
                       auto job = LoadingJob::start("orvo-fit-import", [release]() -> std::expected<LocalClip::Loaded, AppError> {
                           while (!release->load()) std::this_thread::sleep_for(5ms);
                           return std::unexpected(AppError{"the import was left by the test", {}});
                       });
                       ASSERT_TRUE(job.has_value());
                       f.e().loading.emplace(std::move(*job));
                   },
                   {kPreparing}, true, false, {},
                   [release](FitEditor& f) {
                       release->store(true);
                       ASSERT_TRUE(f.h.frames_within([&] { return !f.e().loading; }, 5s));
                       f.e().status.clear();
                   }});

    // The stitch list's row buttons, named for assistive technology.
    out.push_back({"stitch list row buttons",
                   [](FitEditor& f) {
                       ASSERT_TRUE(f.e().run(Command::Save).has_value());
                       f.e().stitch = std::vector<std::filesystem::path>{f.folder, f.folder, f.folder};
                   },
                   {kRemove, kMoveDown, kMoveUp}, true, false, {}, [](FitEditor& f) { f.e().stitch.reset(); }});

    // The header's project menu open, a submenu open beside it.
    out.push_back({"project menu",
                   [](FitEditor& f) {
                       f.h.click(f.e().header_geometry.menu_button.center());
                       f.h.frames(3);
                       hover(f, kToolsHelp);
                   },
                   {kInspector, kRecordImport, kCurrentFrame, kToolsHelp, {"Знайомство з OrvoPlenk", "OrvoPlenk tour"},
                    {"Клавіатурні скорочення", "Keyboard shortcuts"}}, true,
                   false, {}, [](FitEditor& f) {
                       f.press(tk::Key::Escape);
                       f.press(tk::Key::Escape);
                       pointer_away(f);
                   }});

    // The command menu before a search and with one that finds nothing.
    out.push_back({"command menu", [](FitEditor& f) { ASSERT_TRUE(f.e().run(Command::CommandMenu).has_value()); },
                   {kSearchCommands}, true, false});
    out.push_back({"command menu, no match",
                   [](FitEditor& f) {
                       ASSERT_TRUE(f.e().run(Command::CommandMenu).has_value());
                       f.e().palette->query = "zzqqxx";
                   },
                   {kNoCommands}, true, false});

    // The status line after an export, with its reveal button.
    out.push_back({"status line after an export",
                   [](FitEditor& f) {
                       f.e().exporter.last_output = f.folder.parent_path() / "Fit.mp4";
                       f.e().status = "Fit.mp4";
                   },
                   {kShowInFolder}, true, false, {}, [](FitEditor& f) {
                       f.e().exporter.last_output.reset();
                       f.e().status.clear();
                   }});

    // The tour's first card with the pointer on its skip button.
    out.push_back({"tour card, skip hovered",
                   [](FitEditor& f) {
                       f.e().tour.step = 1;
                       f.h.frames(6);
                       hover(f, kSkipTour);
                   },
                   {kReplayTour}, true, false, {}, [](FitEditor& f) {
                       f.e().tour.step = 0;
                       pointer_away(f);
                   }});

    // A lane turned off, with the pointer on its switch.
    out.push_back({"lane turned off, switch hovered",
                   [](FitEditor& f) {
                       Editor& e = f.e();
                       auto graphics = e.clip->project.manifest.graphics;
                       ASSERT_FALSE(graphics.empty());
                       graphics[0].visible = false;
                       ASSERT_TRUE(e.clip->graphics(std::move(graphics)).has_value());
                       f.h.frames(4);
                       // The lanes scrolled until the switch is in sight in the timeline.
                       const auto toggle_in_sight = [&]() -> std::optional<tk::Rect> {
                           const tk::Rect lanes = e.editor_geometry.timeline;
                           for (const tk::AccessInfo& a : f.h.rt->context().access_records())
                               if (a.role == tk::AccessRole::Toggle && a.on == false &&
                                   a.description.ends_with(kEnableTrack.get()) && a.min.y >= lanes.min.y &&
                                   a.max.y <= lanes.max.y)
                                   return tk::Rect{a.min, a.max};
                           return std::nullopt;
                       };
                       for (int turn = 0; turn < 12 && !toggle_in_sight(); ++turn) {
                           f.h.rt->inject(tk::PointerMoved{e.editor_geometry.timeline.center()});
                           f.h.frame();
                           f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -2}, {}});
                           f.h.frames(3);
                       }
                       const auto toggle = toggle_in_sight();
                       ASSERT_TRUE(toggle.has_value());
                       f.h.rt->inject(tk::PointerMoved{toggle->center()});
                       f.h.frames(3);
                   },
                   {kEnableTrack}, true, false, {},
                   [](FitEditor& f) {
                       pointer_away(f);
                       auto graphics = f.e().clip->project.manifest.graphics;
                       graphics[0].visible = true;
                       ASSERT_TRUE(f.e().clip->graphics(std::move(graphics)).has_value());
                       ASSERT_TRUE(f.e().run(Command::Save).has_value());
                   },
                   [](FitEditor&, const Text& t) {
                       const auto tip = tk::shown_tooltip();
                       return tip && tip->ends_with(" · " + std::string(t.get())) ? *tip : std::string(t.get());
                   }});

    // The settings: a search that finds nothing, a folder chosen, the drop-downs.
    using settings::Section;
    out.push_back({"settings search, no match",
                   settings_page(Section::General, [](settings::Dialog& d) { d.query = "zzqqxx"; }),
                   {kNoSettings, kClearSearch}, true, false});
    out.push_back({"settings export page, folder chosen, GIF",
                   settings_page(Section::Export,
                                 [](settings::Dialog& d) {
                                     d.pending.export_.folder = "/tmp";
                                     d.pending.export_.format = encode::ExportFormat::gif;
                                     export_::choose_gif(true, d.pending.export_.options);
                                 }),
                   {kUseDefaultFolder, kGifDefaultRate}, true, false});
    out.push_back({"settings annotation disappearance drop-down",
                   [](FitEditor& f) {
                       settings_page(Section::Annotations, [](settings::Dialog& d) {
                           d.pending.capture.recording.devices.live_ink = true;
                       })(f);
                       open_dropdown(f, kInkDisappearance, false, {kInstant});
                   },
                   {kInstant}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});
    out.push_back({"settings webcam background drop-down",
                   [](FitEditor& f) {
                       settings_page(Section::Camera, [](settings::Dialog& d) {
                           d.pending.capture.recording.devices.camera = true;
                       })(f);
                       open_dropdown(f, kWebcamBackground, false, {kTransparent, kChooseImage});
                   },
                   {kTransparent, kChooseImage}, true, false, {}, [](FitEditor& f) { f.press(tk::Key::Escape); }});

    // The shortcuts page on a desktop without global shortcuts, an unassigned action open
    // for editing, then each of the key checks' messages.
    out.push_back({"shortcuts page, an unassigned action",
                   settings_page(Section::KeyboardShortcuts,
                                 [](settings::Dialog& d) {
                                     d.record_shortcut_reach = bindings_editor::RecordShortcutReach::own_windows;
                                     d.pending.shortcuts.commands[Action::save] = std::nullopt;
                                     d.awaiting_chord = Action::save;
                                 }),
                   {kOwnWindows, kAssign, kUnassign}, true, false});
    out.push_back({"shortcuts page, the same modifier twice",
                   shortcuts_error([](Bindings& b) { b.recording.marker = b.recording.draw; }), {kDistinct}, true,
                   false});
    out.push_back({"shortcuts page, an unsupported combination",
                   shortcuts_error([](Bindings& b) { b.commands[Action::save] = Chord{16, tk::Key::S}; }),
                   {kUnsupported}, true, false});
    out.push_back({"shortcuts page, a command without a modifier",
                   shortcuts_error([](Bindings& b) { b.commands[Action::save] = Chord{0, tk::Key::S}; }),
                   {kNeedsModifier}, true, false, {}, {}, line});
    out.push_back({"shortcuts page, a plain letter for navigation",
                   shortcuts_error([](Bindings& b) { b.commands[Action::next_control] = Chord{0, tk::Key::J}; }),
                   {kNavigationKey}, true, false});
    out.push_back({"shortcuts page, a plain letter for the next result",
                   shortcuts_error([](Bindings& b) { b.commands[Action::next_result] = Chord{0, tk::Key::J}; }),
                   {kResultKey}, true, false});
    // The drawing keys at the page's end: each label beside its drop-down.
    const std::vector<Text> gestures{{"Показати палітру до відпускання клавіші", "Show the palette until the key is released"},
                                     {"Акцент на камері (двічі праву клавішу)", "Presenter focus (double-tap right modifier)"},
                                     {"Квадрат, коло або лінія вздовж осі", "Draw a square, circle or axis-aligned line"}};
    out.push_back({"shortcuts page, drawing keys",
                   [gestures](FitEditor& f) {
                       settings_page(Section::KeyboardShortcuts)(f);
                       scroll_to_end(f, f.e().settings_dialog->geometry.page.center());
                       labels_clear_of_their_controls(f, gestures);
                   },
                   {}, false, false});
    // The shortcut reference with the drawing keys named as this keyboard names them.
    out.push_back({"shortcut reference",
                   [](FitEditor& f) { ASSERT_TRUE(f.e().run(Command::KeyboardShortcuts).has_value()); },
                   {kHoldOption}, true, false, {}, {},
                   as_ink_text});
    return out;
}

TEST(TextFitSheets, EveryExportReviewMcpSettingsAndMenuTextPlacedWholeInBothLanguagesAtBothSizes) {
    check_scenes("Sheets", sheet_scenes());
}

}  // namespace
}  // namespace orvo::ui::shell::testing
