// The hover texts (tooltips) and the status line's messages, in both languages, at
// the default window size and at the smallest (550 x 420). Every widget of the main
// screens that carries a hover text is hovered as a user would, and its tooltip must
// be drawn whole, wrapped if need be, inside the window. Every message the editor
// puts into the status line, with the longest arguments it meets in use, must be
// shown whole or end in an ellipsis, with the whole message in its tooltip. Contact
// sheets of the longest tooltips and of those nearest the window's edges are written
// for a person to look at.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"
#include "text_fit.hpp"

#include "orvo_core/graphics.hpp"
#include "orvo_i18n/text.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace orvo::ui::shell {
namespace {

using testing::Harness;
using testing::TempDir;

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";
constexpr tk::Vec2 kSizes[] = {{1160, 750}, {550, 420}};
constexpr Language::Value kLanguages[] = {Language::Ukrainian, Language::English};
// The tooltip's inner margin (the toolkit's).
constexpr float kMargin = 8;
// The longest paths a user meets: a recording in the videos folder, named by its time.
constexpr const char* kLongPath =
    "/home/oleksandra-kovalenko/Відео/OrvoPlenk/Запис екрана 2026-12-29 о 10.42.17 — демонстрація для команди "
    "підтримки.orvoplenk/exports/Запис екрана 2026-12-29 о 10.42.17 — демонстрація для команди підтримки.png";

const char* code(Language::Value l) { return l == Language::English ? "en" : "uk"; }

// A bundle of two seconds with two captions, a text, a box, a blur and a line element,
// a sound track and a guide step, so that the sections and lanes show their tools.
void write_project(const std::filesystem::path& folder) {
    testing::write_bundle(folder);
    ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", (folder / "tone.wav").string(),
                                 "synth", "2", "sine", "440"})
                  .status,
              0);
    core::Manifest m = core::testing::plain_manifest(2);
    core::AudioTrack tone = core::testing::audio_track("tone.wav", 2);
    tone.on_sequence = true;
    m.audio = {tone};
    m.steps = {core::GuideStep{Tick::from_seconds(0.5), "Open the menu", "Click File, then Open."}};
    m.captions = {core::Caption{{}, core::Trim{Tick::from_seconds(0), Tick::from_seconds(1.5)}, "Hello Linux"},
                  core::Caption{{}, core::Trim{Tick::from_seconds(1.5), Tick::from_seconds(2)}, "and goodbye"}};
    m.graphics = testing::fixture_elements();
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

// The editor at this size in English, the tour not running, on the home screen, with the
// project written to `folder`.
void start_with_project(Harness& h, tk::Vec2 size, const std::filesystem::path& folder) {
    h.store(kEnglish);
    h.start(size);
    h.editor->tour.step = 0;
    write_project(folder);
    h.frames(4);
}

// The part of the window around a rectangle (points are pixels here), grown by 16.
tk::Image cut_out(const tk::Image& img, const tk::Rect& r) {
    return testing::crop(img, r.min.x - 16, r.min.y - 16, r.max.x + 16, r.max.y + 16);
}

// A contact sheet whose pictures are also written at full size, numbered as the sheet's
// index lists them (the sheet scales the wider ones down).
class Pictures {
public:
    explicit Pictures(const std::string& suite) : sheet_(suite), folder_(test_support::test_output_folder(suite) / "full-size") {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void add(const std::string& label, const tk::Image& image) {
        sheet_.add(label, image);
        const auto png = tk::encode_png(image);
        std::ofstream(folder_ / fmt::format("{:02}.png", ++count_), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

private:
    test_support::ContactSheet sheet_;
    std::filesystem::path folder_;
    int count_ = 0;
};

// ---- Which of the sources' two-language texts were shown ----------------------------

// Whether a shown text holds the source text: itself, one of its " · " parts, or, for a
// text with "{}" places, the text with anything in them.
bool shows(const std::string& shown, const std::string& source) {
    if (source.empty()) return false;
    if (shown == source) return true;
    // A control's name followed by its shortcut: "Play (Space)".
    if (shown.starts_with(source + " (")) return true;
    if (source.find('{') != std::string::npos) {
        std::string pattern;
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '{') {
                const auto end = source.find('}', i);
                if (end != std::string::npos) {
                    pattern += ".*";
                    i = end;
                    continue;
                }
            }
            if (std::string_view("\\^$.|?*+()[]{}").find(source[i]) != std::string_view::npos) pattern += '\\';
            pattern += source[i];
        }
        return std::regex_match(shown, std::regex(pattern));
    }
    for (std::size_t at = 0; at <= shown.size();) {
        const auto dot = shown.find(" · ", at);
        if (shown.substr(at, dot == std::string::npos ? std::string::npos : dot - at) == source) return true;
        if (dot == std::string::npos) break;
        at = dot + std::string_view(" · ").size();
    }
    return false;
}

// The sources' pairs, as "uk / en", that the shown texts hold, written to the suite's
// laid-out.txt.
std::set<std::string> covered_pairs(const std::set<std::string>& shown, const std::string& suite) {
    std::set<std::string> out;
    for (const auto& [uk, en] : testing::source_text_pairs())
        if (std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return shows(s, uk) || shows(s, en); }))
            out.insert(uk + " / " + en);
    const auto folder = test_support::test_output_folder(suite);
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / "laid-out.txt");
    for (const std::string& pair : out) file << pair << "\n";
    return out;
}

// The lines of a test output file; none when it is not there.
std::set<std::string> lines_of(const std::filesystem::path& file) {
    std::set<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Prints how many of the sources' pairs (counted as the text-fit test counts them) are
// covered, and how many of those that the scenes of the text-fit test did not lay out
// (when it ran before and left its list).
void report(const std::set<std::string>& covered, const char* what) {
    const auto pairs = testing::source_text_pairs();
    if (pairs.empty()) return;
    const std::size_t seen = std::size_t(std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) {
        return covered.contains(p.first + " / " + p.second);
    }));
    std::printf("%s laid out: %zu of %zu pairs\n", what, seen, pairs.size());
    const auto unseen = lines_of(test_support::test_output_folder("editor-text-fit") / "not-laid-out-by-scenes.txt");
    if (unseen.empty()) return;
    const std::size_t among = std::size_t(std::count_if(unseen.begin(), unseen.end(), [&](const std::string& p) { return covered.contains(p); }));
    std::printf("%s laid out among the pairs the text-fit scenes did not lay out: %zu of %zu\n", what, among, unseen.size());
}

// ---- Tooltips ------------------------------------------------------------------------

struct Scene {
    const char* name;
    std::function<void(Editor&)> show;
};

void section(Editor& e, inspector::Section s) {
    e.clip->section = s;
    e.inspector_visible = true;
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> table = [] {
        std::vector<Scene> out;
        out.push_back({"editing", [](Editor&) {}});
        for (int s = 0; s <= 8; ++s) out.push_back({"inspector section", [s](Editor& e) { section(e, inspector::Section(s)); }});
        for (std::size_t g = 0; g < 4; ++g)
            out.push_back({"element", [g](Editor& e) {
                               e.clip->selected_graphic = g;
                               section(e, inspector::Section::ElementProperties);
                           }});
        for (const Command c : {Command::CommandMenu, Command::Export, Command::KeyboardShortcuts, Command::McpSetup,
                                Command::StitchProjects, Command::Settings, Command::RecordScreen})
            out.push_back({"sheet", [c](Editor& e) { ASSERT_TRUE(e.run(c).has_value()); }});
        out.push_back({"source view", [](Editor& e) { e.clip->source_view = true; }});
        // An edit (Undo takes it back), taken back (Redo does it again), and a second scene.
        out.push_back({"edited", [](Editor& e) {
                           auto captions = e.clip->project.manifest.captions;
                           ASSERT_FALSE(captions.empty());
                           captions[0].text = "Hello Linux, again";
                           ASSERT_TRUE(e.clip->captions(std::move(captions), false).has_value());
                       }});
        out.push_back({"undone", [](Editor& e) {
                           ASSERT_TRUE(e.run(Command::Undo).has_value());
                           e.clip->seek_output(Tick::from_seconds(0.7));
                       }});
        out.push_back({"two scenes", [](Editor& e) {
                           e.clip->seek_output(Tick::from_seconds(1));
                           ASSERT_TRUE(e.run(Command::SplitAtPlayhead).has_value());
                       }});
        // A long message in the status line: its tooltip sits at the window's bottom edge.
        out.push_back({"status line", [](Editor& e) {
                           e.status = frame_saved(kLongPath);
                       }});
        return out;
    }();
    return table;
}

// A tooltip looked at: where it was shown and how long it is, for the contact sheet.
struct Seen {
    std::string where;
    std::string text;
    tk::Rect rect;
    float edge = 0;  // its distance from the nearest window edge
};

// A tooltip drawn whole (its text, as wrapped, inside its margins) and inside the window.
void check_inside(const tk::ShownTooltipPlacement& placed, tk::Vec2 window, const std::string& where) {
    SCOPED_TRACE(where + ": “" + placed.text + "”");
    ASSERT_TRUE(placed.rect.has_value()) << "tooltip not drawn";
    const tk::Rect r = *placed.rect;
    EXPECT_GE(r.min.x, -0.5f) << "tooltip off the window's left edge";
    EXPECT_GE(r.min.y, -0.5f) << "tooltip off the window's top edge";
    EXPECT_LE(r.max.x, window.x + 0.5f) << "tooltip off the window's right edge";
    EXPECT_LE(r.max.y, window.y + 0.5f) << "tooltip off the window's bottom edge";
    // ImGui sizes the window in whole points.
    EXPECT_GE(r.width() + 1, placed.text_size.x + 2 * kMargin) << "tooltip narrower than its text";
    EXPECT_GE(r.height() + 1, placed.text_size.y + 2 * kMargin) << "tooltip lower than its text";
}

// Hovers every widget with a hover text of the frame and checks its tooltip; adds what it
// saw to `seen` and the texts to `shown`; `checked` keeps one look per text and place.
void hover_all(Harness& h, const std::string& where, std::set<std::string>& checked, std::vector<Seen>& seen,
               std::set<std::string>& shown, int& unreachable, int& disabled) {
    const tk::Vec2 window = h.rt->context().viewport().inner_size;
    // The widgets with a hover text, and those whose description for assistive technology
    // may be one (widgets that give their hover text only while hovered).
    auto targets = tk::hover_targets();
    const std::size_t hover_texts = targets.size();
    const tk::Rect whole{{0, 0}, window};
    for (const tk::AccessInfo& a : h.rt->context().access_records())
        if (!a.description.empty()) targets.push_back({a.description, {a.min, a.max}, whole, a.enabled});
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const tk::HoverTarget& t = targets[i];
        const tk::Rect visible{{std::max({t.rect.min.x, t.clip.min.x, 0.0f}), std::max({t.rect.min.y, t.clip.min.y, 0.0f})},
                               {std::min({t.rect.max.x, t.clip.max.x, window.x}), std::min({t.rect.max.y, t.clip.max.y, window.y})}};
        if (visible.width() < 2 || visible.height() < 2) continue;  // out of sight
        const std::string key = fmt::format("{}@{:.0f},{:.0f}", t.text, visible.center().x, visible.center().y);
        if (checked.contains(key)) continue;
        h.rt->inject(tk::PointerMoved{visible.center()});
        // The frame of the move shows the tooltip; ImGui measures a new one in that frame and draws it in the next.
        h.frames(3);
        const auto placed = tk::shown_tooltip_placement();
        if (!t.enabled && (!placed || placed->text != t.text)) {
            ++disabled;  // a disabled widget shows no tooltip
            continue;
        }
        if (!placed || !placed->rect || (placed->text != t.text && i < hover_texts)) {
            // Another widget over it takes the pointer (a sheet over the screen, a handle over
            // a block); or a description that is no hover text (a field's value) and no tooltip.
            if (i < hover_texts) ++unreachable;
            continue;
        }
        // The tooltip shown there: the hover text, or the one of a widget described by its
        // value (a slider's).
        checked.insert(key);
        if (placed->text != t.text && !checked.insert(placed->text + key).second) continue;
        shown.insert(placed->text);
        const tk::Rect r = *placed->rect;
        check_inside(*placed, window, where);
        const float edge = std::min({r.min.x, r.min.y, window.x - r.max.x, window.y - r.max.y});
        seen.push_back({where, placed->text, r, edge});
    }
}

// Back to the plain editing screen: the pointer off the widgets, sheets closed with
// Escape as a user would, the inspector hidden and the status line empty.
void leave(Harness& h, Editor& e) {
    const tk::Vec2 window = h.rt->context().viewport().inner_size;
    h.rt->inject(tk::PointerMoved{{window.x / 2, window.y / 2}});
    for (int k = 0; k < 3 && e.modal_open(); ++k) {
        h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
        h.frame();
        h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
        h.frames(3);
    }
    e.inspector_visible = false;
    e.stitch.reset();
    e.status.clear();
    if (e.clip) e.clip->source_view = false;
    h.frames(2);
}

TEST(TextFitHover, EveryTooltipOfTheMainScreensWholeOrWrappedInsideTheWindowInBothLanguagesAtBothSizes) {
    Pictures sheet{"editor-text-fit-tooltips"};
    std::set<std::string> shown;
    std::size_t looked = 0;
    int unreachable = 0, disabled = 0;
    for (const tk::Vec2 size : kSizes) {
        Harness h;
        TempDir projects;
        const auto folder = projects.path() / "Fit.orvoplenk";
        start_with_project(h, size, folder);
        Editor& e = *h.editor;
        for (const Language::Value language : kLanguages) {
            Language::activate(language);
            const std::string at = fmt::format("{}x{} {}", size.x, size.y, code(language));
            std::set<std::string> checked;
            std::vector<Seen> seen;
            // The home screen, then the editing screen's scenes (on the project as written:
            // the last language's edits are saved and then written over).
            if (e.clip) {
                ASSERT_TRUE(e.run(Command::Save).has_value());
                ASSERT_TRUE(e.navigate(Destination::home()).has_value());
                write_project(folder);
            }
            h.frames(4);
            hover_all(h, at + " home", checked, seen, shown, unreachable, disabled);
            const auto opened = e.open(folder);
            ASSERT_TRUE(opened.has_value()) << opened.error().text();
            h.frames(4);
            for (const Scene& scene : scenes()) {
                const std::string where = fmt::format("{} {} {}", at, scene.name, &scene - scenes().data());
                SCOPED_TRACE(where);
                scene.show(e);
                for (int i = 0; i < 200 && (i < 4 || h.rt->context().repaint_deadline()); ++i) h.frame();
                hover_all(h, where, checked, seen, shown, unreachable, disabled);
                leave(h, e);
            }
            looked += seen.size();
            // The contact sheet: the four longest tooltips and the four nearest an edge,
            // shown again (on the home screen or the editing screen) and pictured.
            std::vector<Seen> sample = seen;
            std::sort(sample.begin(), sample.end(), [](const Seen& a, const Seen& b) { return a.text.size() > b.text.size(); });
            sample.resize(std::min<std::size_t>(sample.size(), 4));
            std::vector<Seen> near = seen;
            std::sort(near.begin(), near.end(), [](const Seen& a, const Seen& b) { return a.edge < b.edge; });
            for (std::size_t i = 0; i < near.size() && sample.size() < 8; ++i)
                if (std::none_of(sample.begin(), sample.end(), [&](const Seen& s) { return s.text == near[i].text; }))
                    sample.push_back(near[i]);
            h.rt->set_read_back(true);
            for (const Seen& s : sample) {
                // Shown once more in its scene.
                const auto scene = std::find_if(scenes().begin(), scenes().end(), [&](const Scene& sc) {
                    return s.where.ends_with(fmt::format("{} {}", sc.name, &sc - scenes().data()));
                });
                if (scene == scenes().end()) continue;  // the home screen's, pictured through the others
                scene->show(e);
                h.frames(4);
                for (const tk::HoverTarget& t : tk::hover_targets()) {
                    if (t.text != s.text) continue;
                    h.rt->inject(tk::PointerMoved{tk::Rect{{std::max(t.rect.min.x, t.clip.min.x), std::max(t.rect.min.y, t.clip.min.y)},
                                                           {std::min(t.rect.max.x, t.clip.max.x), std::min(t.rect.max.y, t.clip.max.y)}}
                                                      .center()});
                    h.frames(3);
                    if (const auto placed = tk::shown_tooltip_placement(); placed && placed->rect && placed->text == s.text) {
                        sheet.add(fmt::format("{}: {} chars, {:.0f} pt from an edge", s.where, s.text.size(), s.edge),
                                  cut_out(h.rt->last_frame(), *placed->rect));
                    }
                    break;
                }
                leave(h, e);
            }
            h.rt->set_read_back(false);
        }
        Language::activate(Language::Ukrainian);
    }
    std::printf("tooltips looked at: %zu; hovers without one: %d under another widget, %d on disabled widgets\n", looked,
                unreachable, disabled);
    EXPECT_GT(looked, 100u);
    report(covered_pairs(shown, "editor-text-fit-tooltips"), "tooltips");
}

// ---- The status line ---------------------------------------------------------------

// A message the editor puts into the status line: the two-language constant it is made
// of (read from the sources, by the file and the name that hold it), the argument of
// its "{}" places, the error's causes the editor appends and how it joins them on, and
// whether the status bar then also offers to show the file in the file manager.
struct StatusText {
    const char* file;  // under orvo-ui/
    const char* name;
    const char* argument = "";  // several: "|" between them
    const char* cause = "";     // appended after `joint`
    bool reveal = false;
    const char* joint = ": ";  // as the editor joins the cause on
};

// The longest file names and error causes met in use.
constexpr const char* kMovie = "/home/oleksandra-kovalenko/Відео/OrvoPlenk/Запис екрана 2026-12-29 о 10.42.17 — "
                               "демонстрація для команди підтримки.mp4";
constexpr const char* kProject = "/home/oleksandra-kovalenko/Відео/OrvoPlenk/Запис екрана 2026-12-29 о 10.42.17 — "
                                 "демонстрація для команди підтримки.orvoplenk";
constexpr const char* kCause = "opening /home/oleksandra-kovalenko/Відео/OrvoPlenk/Запис екрана 2026-12-29 о 10.42.17 — "
                               "демонстрація для команди підтримки.orvoplenk/project.json: No space left on device";

// The status line's messages: the shell's own, and the errors of the areas that it shows
// there (the settings, recording, export, frame, element, sound, voice and caption tools).
const StatusText kStatusTexts[] = {
    {"src/shell/texts.hpp", "settings_unreadable", "", kCause, false, " "},
    {"src/shell/texts.hpp", "settings_not_saved", "", kCause},
    {"src/shell/texts.hpp", "project_moved"},
    {"src/shell/texts.hpp", "save_conflict"},
    {"src/shell/texts.hpp", "changes_saved"},
    {"src/shell/texts.hpp", "draft_failed", "", kCause, false, " · "},
    {"src/shell/texts.hpp", "recovered_copy"},
    {"src/shell/texts.hpp", "update_busy"},
    {"src/shell/texts.hpp", "update_other_copy"},
    {"src/shell/dialogs.cpp", "kCopySaved", kProject},
    {"src/shell/dialogs.cpp", "kImportFailed", "", kCause},
    {"src/shell/recording.cpp", "kTooManyTracks"},
    {"src/shell/recording.cpp", "kOpeningCrashed"},
    {"src/shell/recording.cpp", "kSavedTo", kProject},
    {"src/shell/recording.cpp", "kSavedNotOpened", kProject},
    {"src/shell/recording.cpp", "kCouldNotSave", "", kCause, false, " "},
    {"src/shell/recording.cpp", "kCouldNotRecord", "", "the screen capture stream ended: the display was disconnected"},
    {"src/shell/recording.cpp", "kAppended"},
    {"src/capture_setup/setup_texts.hpp", "kListFailed"},
    {"src/capture_setup/picker_texts.hpp", "kListingFailed", "", kCause},
    {"src/export/texts.hpp", "kExportFailed", kMovie, kCause},
    {"src/export/texts.hpp", "kWorkerPanicked"},
    {"src/export/texts.hpp", "kSavedWithoutChooser", kMovie, "", true},
    {"src/export/texts.hpp", "kGuideSaved", "128|/home/oleksandra-kovalenko/Відео/OrvoPlenk/Запис екрана 2026-12-29 о 10.42.17 — "
                                            "демонстрація для команди підтримки.html", "", true},
    {"src/export/texts.hpp", "kPageSaved", "", "Address already in use", true, " · "},
    {"include/orvo_ui/frame_export/frame_export.hpp", "kCopied"},
    {"include/orvo_ui/frame_export/frame_export.hpp", "kChooseExtension", "png"},
    {"src/clip/messages.hpp", "frame_unreadable", kMovie, "truncated data while reading sample data"},
    {"src/elements/placement.cpp", "kTooMany"},
    {"include/orvo_ui/voiceover/input.hpp", "kDisconnected"},
    {"include/orvo_ui/voiceover/input.hpp", "kNoAudio"},
    {"include/orvo_ui/voiceover/input.hpp", "kInterrupted"},
    {"include/orvo_ui/voiceover/take.hpp", "kTrackChanged"},
    {"include/orvo_ui/voiceover/take.hpp", "kFreeLane"},
    {"include/orvo_ui/sound/player.hpp", "kNoOutput"},
    {"include/orvo_ui/sound/player.hpp", "kUnsupportedOutput"},
    {"include/orvo_ui/voice/voice.hpp", "kFailed", "", kCause},
    {"include/orvo_ui/voice/voice.hpp", "kTrackChanged"},
    {"include/orvo_ui/captions/transcription.hpp", "kFailed", "", kCause},
    {"include/orvo_ui/captions/transcription.hpp", "kTrackChanged"},
    {"include/orvo_ui/captions/transcription.hpp", "kNoSpeech"},
    {"include/orvo_ui/captions/captions.hpp", "kNoCaptionsInFile"},
    {"src/settings/texts.hpp", "could_not_save", "", kCause},
    {"src/settings/texts.hpp", "could_not_read", "", kCause},
    {"src/settings/texts.hpp", "no_home"},
    {"src/settings/texts.hpp", "cannot_create", kProject, kCause},
    {"src/settings/texts.hpp", "pointer_display_unavailable"},
    {"src/settings/texts.hpp", "saved_source_unavailable"},
    {"src/settings/texts.hpp", "studio_port_busy", "", "Address already in use"},
    {"src/global_record.cpp", "kRefused", "", "Ctrl + Super + Alt + Shift + F12", false, " · "},
};

// The two texts of the constant `name` in the source file: `Text name{"uk", "en"}`,
// each side possibly written as adjacent literals; empty when not found.
std::optional<std::pair<std::string, std::string>> source_text(const std::string& file, const std::string& name) {
    const char* root = std::getenv("ORVO_SOURCE_DIR");
    if (root == nullptr) return std::nullopt;
    std::ifstream in(std::filesystem::path(root) / "orvo-ui" / file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    const std::regex head("\\bText\\s+" + name + "\\s*\\{");
    if (!std::regex_search(text, m, head)) return std::nullopt;
    std::size_t at = std::size_t(m.position(0) + m.length(0));
    const auto literals = [&]() -> std::string {
        std::string out;
        for (;;) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (at >= text.size() || text[at] != '"') return out;
            const auto end = text.find('"', at + 1);
            if (end == std::string::npos) return out;
            out += text.substr(at + 1, end - at - 1);
            at = end + 1;
        }
    };
    std::string uk = literals();
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size() || text[at] != ',') return std::nullopt;
    ++at;
    std::string en = literals();
    if (uk.empty() || en.empty()) return std::nullopt;
    return std::pair{std::move(uk), std::move(en)};
}

// The text with its "{}" places filled with the arguments, written one after another
// with "|" between them; the last fills any further places.
std::string filled(std::string text, std::string_view arguments) {
    std::size_t at = text.find("{}");
    while (at != std::string::npos) {
        const auto bar = arguments.find('|');
        const std::string_view argument = arguments.substr(0, bar);
        text.replace(at, 2, argument);
        if (bar != std::string_view::npos) arguments.remove_prefix(bar + 1);
        at = text.find("{}", at + argument.size());
    }
    return text;
}

TEST(TextFitHover, EveryStatusLineMessageWholeOrEllipsizedWithItsWholeTextOnHoverInBothLanguagesAtBothSizes) {
    ASSERT_NE(std::getenv("ORVO_SOURCE_DIR"), nullptr) << "ORVO_SOURCE_DIR names the source tree (ctest sets it)";
    // The messages in each language: the constants' texts, and the messages composed elsewhere.
    struct Message {
        std::string text;
        bool reveal;
    };
    std::map<Language::Value, std::vector<Message>> messages;
    std::set<std::string> shown;
    for (const StatusText& t : kStatusTexts) {
        const auto pair = source_text(t.file, t.name);
        ASSERT_TRUE(pair.has_value()) << "no two-language text " << t.name << " in orvo-ui/" << t.file;
        shown.insert(pair->first);
        shown.insert(pair->second);
        const std::string cause = *t.cause != '\0' ? std::string(t.joint) + t.cause : "";
        messages[Language::Ukrainian].push_back({filled(pair->first, t.argument) + cause, t.reveal});
        messages[Language::English].push_back({filled(pair->second, t.argument) + cause, t.reveal});
    }
    for (const Language::Value language : kLanguages) {
        Language::activate(language);
        const std::string png = std::string(kProject) + "/exports/Кадр 00.01.05.250.png";
        messages[language].push_back({frame_saved(png), true});
        messages[language].push_back(
            {exported(std::string(kMovie), Language::current().file_size(21'600'000), 3840, 2160, 108'000), true});
        messages[language].push_back({unavailable_folder(kProject), false});
        for (const ChooserTask task : {ChooserTask::open_project, ChooserTask::import_movie, ChooserTask::add_to_stitch,
                                       ChooserTask::add_picture})
            messages[language].push_back({no_file_chooser(task), false});
    }
    Language::activate(Language::Ukrainian);

    Pictures sheet{"editor-text-fit-status"};
    std::size_t looked = 0;
    for (const tk::Vec2 size : kSizes) {
        Harness h;
        TempDir projects;
        const auto folder = projects.path() / "Fit.orvoplenk";
        start_with_project(h, size, folder);
        Editor& e = *h.editor;
        const auto opened = e.open(folder);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        h.frames(4);
        for (const Language::Value language : kLanguages) {
            Language::activate(language);
            std::size_t longest = 0;
            for (const Message& m : messages[language]) longest = std::max(longest, m.text.size());
            for (const Message& m : messages[language]) {
                const std::string where = fmt::format("{}x{} {}: “{}”", size.x, size.y, code(language), m.text);
                SCOPED_TRACE(where);
                e.status = m.text;
                if (m.reveal) e.exporter.last_output = std::filesystem::path(kMovie);
                else e.exporter.last_output.reset();
                h.rt->inject(tk::PointerMoved{{size.x / 2, size.y / 3}});
                h.frames(3);
                for (const std::string& t : h.rt->context().cut_texts()) ADD_FAILURE() << "cut text “" << t << "”";
                const auto& records = h.rt->context().access_records();
                const auto line = std::find_if(records.begin(), records.end(),
                                               [&](const tk::AccessInfo& a) { return a.description == m.text; });
                ASSERT_NE(line, records.end()) << "the status line does not show the message";
                const std::string label = line->label;
                const tk::AccessInfo a = *line;
                if (label != m.text) {
                    const std::string ellipsis = "\u2026";
                    ASSERT_TRUE(label.ends_with(ellipsis)) << "shown as “" << label << "”";
                    EXPECT_TRUE(m.text.starts_with(label.substr(0, label.size() - ellipsis.size()))) << label;
                }
                // Inside the bar's right margin of 16 points.
                EXPECT_LE(a.max.x, size.x - 16 + 0.5f) << label;
                ++looked;
                // The whole message on hover, wrapped inside the window.
                h.rt->inject(tk::PointerMoved{{(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}});
                const bool picture = m.text.size() == longest;
                if (picture) h.rt->set_read_back(true);
                h.frames(3);
                const auto placed = tk::shown_tooltip_placement();
                ASSERT_TRUE(placed.has_value() && placed->text == m.text) << "no tooltip with the whole message";
                check_inside(*placed, h.rt->context().viewport().inner_size, where);
                if (picture) {
                    const tk::Image window = h.rt->last_frame();
                    sheet.add(fmt::format("{}x{} {} status line", size.x, size.y, code(language)),
                              cut_out(window, {{0, std::min(placed->rect->min.y, a.min.y)}, {size.x, float(window.height)}}));
                    h.rt->set_read_back(false);
                }
                shown.insert(m.text);
            }
            e.status.clear();
            h.frames(2);
        }
        Language::activate(Language::Ukrainian);
    }
    std::printf("status line messages looked at: %zu\n", looked);
    std::set<std::string> covered = covered_pairs(shown, "editor-text-fit-status");
    report(covered, "status texts");
    // With the tooltips' (when their test ran before).
    covered.merge(lines_of(test_support::test_output_folder("editor-text-fit-tooltips") / "laid-out.txt"));
    report(covered, "tooltips and status texts");
}

}  // namespace
}  // namespace orvo::ui::shell
