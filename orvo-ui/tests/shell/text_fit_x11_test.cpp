// The text fit of the editor's screens, in both languages, at the default
// window size and at the smallest (550 x 420): every label, button and field
// text laid out in a scene of the table below either fits its widget, wraps,
// or ends in an ellipsis; none is cut at an edge or drawn over. Each scene
// names texts it must show, so the check is known to cover them; a contact
// sheet of those texts, cut out of the window at full size, is written for a
// person to look at.

#include "orvo_ui/shell/editor.hpp"

#include "text_fit.hpp"

#include "orvo_core/graphics.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace orvo::ui::shell {
namespace {

using testing::FitEditor;
using testing::Harness;
using testing::Scene;
using testing::TempDir;

// A scene's show of the editor alone.
std::function<void(FitEditor&)> on(std::function<void(Editor&)> show) {
    return [show = std::move(show)](FitEditor& f) { show(f.e()); };
}

std::vector<core::Caption> fixture_captions() {
    return {core::Caption{{}, core::Trim{Tick::from_seconds(0), Tick::from_seconds(1.5)}, "Hello Linux"},
            core::Caption{{}, core::Trim{Tick::from_seconds(1.5), Tick::from_seconds(2)}, "and goodbye"}};
}

// A bundle of two seconds with two captions (the first under the playhead, so
// the transcript editor shows its timing strip), no sound (so the strip shows
// its note) and a text element (so its section shows the font size), a box, a
// blur and a line.
void write_captions_and_text(const std::filesystem::path& folder) {
    testing::write_bundle(folder);
    core::Manifest m = core::testing::plain_manifest(2);
    m.captions = fixture_captions();
    m.graphics = testing::fixture_elements();
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

void section(Editor& e, inspector::Section s) {
    e.clip->section = s;
    e.inspector_visible = true;
}

std::vector<Scene> every_page() {
    std::vector<Scene> out;
    for (int s = 0; s <= 8; ++s)
        out.push_back({"inspector section", on([s](Editor& e) { section(e, inspector::Section(s)); }), {}, true, true,
                       [](FitEditor& f) { return f.e().editor_geometry.inspector.center(); }});
    for (std::size_t g = 1; g < 4; ++g)
        out.push_back({"element", on([g](Editor& e) {
                           e.clip->selected_graphic = g;
                           section(e, inspector::Section::ElementProperties);
                       }),
                       {}});
    for (const Command c : {Command::CommandMenu, Command::Export, Command::KeyboardShortcuts, Command::McpSetup,
                            Command::StitchProjects})
        out.push_back({"sheet", on([c](Editor& e) { ASSERT_TRUE(e.run(c).has_value()); }), {}, true, true});
    // The question before leaving with unsaved edits (Escape stays), after an edit: a
    // caption's text that no earlier scene wrote.
    out.push_back({"unsaved edits", on([](Editor& e) {
                       static int edits = 0;
                       ASSERT_TRUE(e.clip);
                       auto captions = fixture_captions();
                       captions[1].text = fmt::format("and goodbye {}", ++edits);
                       ASSERT_TRUE(e.clip->captions(std::move(captions), false).has_value());
                       ASSERT_TRUE(e.clip->dirty);
                       ASSERT_TRUE(e.navigate(Destination::home()).has_value());
                   }),
                   {}});
    for (const settings::Section page : settings::kSections)
        out.push_back({"settings page", on([page](Editor& e) {
                           ASSERT_TRUE(e.run(Command::Settings).has_value());
                           ASSERT_TRUE(e.settings_dialog.has_value());
                           e.settings_dialog->section = page;
                       }),
                       {settings::title(page)},
                       false,
                       true});
    return out;
}

const std::vector<Scene>& scenes() {
    static std::vector<Scene> table = {
        {"captions section",
         on([](Editor& e) {
             ASSERT_TRUE(e.clip->captions(fixture_captions(), false).has_value());
             section(e, inspector::Section::Captions);
         }),
         {{"Розділити за курсором", "Split at text cursor"},
          {"Для цієї репліки немає звукової хвилі.", "No audio waveform for this caption."}}},
        {"captions section without captions",
         on([](Editor& e) {
             ASSERT_TRUE(e.clip->captions({}, false).has_value());
             section(e, inspector::Section::Captions);
         }),
         {{"Додайте доріжку з мовленням у розділі «Звук».", "Add a track with speech in the Audio panel."}}},
        {"element section",
         on([](Editor& e) {
             e.clip->selected_graphic = 0;
             section(e, inspector::Section::ElementProperties);
         }),
         {{"Розмір шрифту", "Font size"}}},
        {"settings", on([](Editor& e) { ASSERT_TRUE(e.run(Command::Settings).has_value()); }),
         {{"Клавіатурні скорочення", "Keyboard shortcuts"}}},
    };
    static const bool pages = [] {
        for (Scene& s : every_page()) table.push_back(std::move(s));
        for (Scene& s : testing::screen_scenes()) table.push_back(std::move(s));
        // Last: the home screen, after saving (the next language opens the project again).
        table.push_back({"home screen", on([](Editor& e) {
                             ASSERT_TRUE(e.run(Command::Save).has_value());
                             ASSERT_TRUE(e.navigate(Destination::home()).has_value());
                         }),
                         {}});
        return true;
    }();
    (void)pages;
    return table;
}

// The part of the window around a widget, at full size: 480 pixels across (what a
// tile of the contact sheet shows unscaled), centred on it, or from its left edge when
// it is wider (where its text starts).
tk::Image cut_out(const tk::Image& img, const tk::Rect& a) {
    const float centre = a.width() > 480 ? a.min.x - 8 + 240 : (a.min.x + a.max.x) / 2;
    const float middle = std::clamp(centre, 240.0f, std::max(240.0f, float(img.width) - 240));
    return testing::crop(img, middle - 240, a.min.y - 24, middle + 240, a.max.y + 24);
}

// Whether this text of the sources was laid out: the same, or with its "{}" fields filled in
// (a text of fields and signs alone is not taken for another).
bool shown(const std::set<std::string>& laid_out, const std::string& text) {
    if (laid_out.contains(text)) return true;
    std::string pattern;
    bool fields = false, words = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (close != std::string::npos) {
            pattern += ".+";
            fields = true;
            i = close;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        words = words || std::isalpha(c) || c >= 0x80;
        if (std::string_view(R"(\^$.|?*+()[]{})").find(text[i]) != std::string_view::npos) pattern += '\\';
        pattern += text[i];
    }
    if (!fields || !words) return false;
    const std::regex filled(pattern);
    return std::any_of(laid_out.begin(), laid_out.end(), [&](const std::string& t) { return std::regex_match(t, filled); });
}

TEST(TextFit, EveryTextOfEveryScenePlacedWholeWrappedOrEllipsizedInBothLanguagesAtBothSizes) {
    test_support::ContactSheet sheet{"editor-text-fit"}, windows{"editor-text-fit-scenes"};
    std::set<std::string> laid_out;
    // The capture devices of the set-up sheet, listed by the camera helper's simulation.
    test_support::ScopedEnv devices("ORVO_SIMULATED_DEVICES", "1");
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        FitEditor f;
        Harness& h = f.h;
        permissions::Access granted;
        granted.screen = granted.input = granted.accessibility = granted.microphone = granted.camera =
            permissions::Status::granted;
        f.access->set(granted);
        TempDir projects;
        f.folder = projects.path() / "Fit.orvoplenk";
        write_captions_and_text(f.folder);
        h.start_pictured(size, f.folder, [&](EditorServices& s) { s.access = f.access; });
        Editor& e = *h.editor;
        h.frames(4);
        // What the window shows now: its texts noted, any cut one a failure.
        const auto take = [&] {
            for (const tk::AccessInfo& a : h.rt->context().access_records()) laid_out.insert(a.label);
            for (const auto& t : h.rt->context().placed_texts()) laid_out.insert(t.text);
            for (const std::string& t : h.rt->context().cut_texts()) ADD_FAILURE() << "cut text “" << t << "”";
        };
        // Where the laid-out texts are, to see when a scroll moved nothing.
        const auto placed = [&] {
            std::vector<std::pair<std::string, float>> out;
            for (const tk::AccessInfo& a : h.rt->context().access_records()) out.emplace_back(a.label, a.min.y);
            return out;
        };
        for (const Language::Value language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            if (!e.clip) {
                ASSERT_TRUE(e.open(f.folder).has_value());
                h.frames(4);
            }
            for (const Scene& scene : scenes()) {
                const std::string where = fmt::format("{}x{} {} {} {}", size.x, size.y,
                                                      language == Language::English ? "en" : "uk", scene.name,
                                                      &scene - scenes().data());
                SCOPED_TRACE(where);
                scene.show(f);
                h.frames(4);
                // A sheet that opens (the narrow window's inspector) settles first.
                const auto shows_all = [&] {
                    return std::all_of(scene.must_show.begin(), scene.must_show.end(),
                                       [&](const Text& t) { return f.find(scene.shown(f, t)).has_value(); });
                };
                for (int i = 0; i < 60 && !shows_all(); ++i) h.frame();
                for (int i = 0; i < 200 && h.rt->context().repaint_deadline(); ++i) h.frame();
                windows.add(where, h.rt->last_frame());
                take();
                for (const Text& text : scene.must_show) {
                    const std::string wanted = scene.shown(f, text);
                    if (!f.find(wanted)) {
                        ADD_FAILURE() << "not laid out: “" << wanted << "”";
                        continue;
                    }
                    // A text laid out out of sight (below the window, or under a sheet's header) is
                    // scrolled into view, as a user would, and checked again there.
                    const float bottom = h.rt->context().viewport().inner_size.y;
                    for (int turn = 0; turn < 12; ++turn) {
                        const tk::Rect a = *f.find(wanted);
                        const float step = a.max.y > bottom - 10 ? -3.0f : a.min.y < 110 && turn < 6 ? 3.0f : 0.0f;
                        if (step == 0) break;
                        h.rt->inject(tk::PointerMoved{{(a.min.x + a.max.x) / 2, bottom / 2}});
                        h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, step}, {}});
                        h.frames(3);
                        take();
                    }
                    if (scene.pictured) sheet.add(where + ": " + wanted, cut_out(h.rt->last_frame(), *f.find(wanted)));
                }
                // The rows below the fold, reached as a user scrolls down to the end.
                if (scene.scroll_through) {
                    const tk::Vec2 at = scene.scroll_at ? scene.scroll_at(f)
                                                      : tk::Vec2{h.rt->context().viewport().inner_size.x / 2,
                                                                 h.rt->context().viewport().inner_size.y / 2};
                    for (int turn = 0; turn < 40; ++turn) {
                        const auto before = placed();
                        h.rt->inject(tk::PointerMoved{at});
                        h.frame();
                        h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -4}, {}});
                        h.frames(3);
                        take();
                        if (placed() == before) break;
                        if (turn % 3 == 2) windows.add(fmt::format("{} scrolled {}", where, turn + 1), h.rt->last_frame());
                    }
                }
                for (int k = 0; k < 3 && e.modal_open(); ++k) f.press(tk::Key::Escape);
                if (scene.hide) scene.hide(f);
                e.inspector_visible = false;
                e.stitch.reset();
                h.frames(2);
            }
        }
        Language::activate(Language::Ukrainian);
    }
    // How much of the sources' texts the scenes lay out (and so check), for the notes, alone
    // and with what the recording's text-fit test laid out when it has run; the others are
    // listed beside the contact sheet.
    testing::write_laid_out("scenes", laid_out);
    const auto pairs = testing::source_text_pairs();
    if (pairs.empty()) return;
    const std::set<std::string> recording = testing::read_laid_out("recording");
    std::set<std::string> both = laid_out;
    both.insert(recording.begin(), recording.end());
    std::size_t seen = 0, seen_with_recording = 0;
    const auto folder = test_support::test_output_folder("editor-text-fit");
    std::ofstream unseen(folder / "not-laid-out.txt");
    for (const auto& [uk, en] : pairs) {
        if (shown(laid_out, uk) || shown(laid_out, en)) ++seen;
        if (shown(both, uk) || shown(both, en)) ++seen_with_recording;
        else unseen << uk << " / " << en << "\n";
    }
    std::printf("texts of the sources laid out by the scenes: %zu of %zu pairs\n", seen, pairs.size());
    if (!recording.empty())
        std::printf("with the recording's text-fit test: %zu of %zu pairs\n", seen_with_recording, pairs.size());
}

}  // namespace
}  // namespace orvo::ui::shell
