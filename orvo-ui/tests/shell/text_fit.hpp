#pragma once
// The scenes of the editor's text-fit check: what a scene shows, the texts it
// must lay out, and the editor they are shown in (a project open, permission
// states from a simulated source, simulated capture devices).

#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "orvo_core/graphics.hpp"

#include "editor_harness.hpp"
#include "permissions/simulated_access.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::shell::testing {

// The editor a scene is shown in.
struct FitEditor {
    Harness h;
    std::shared_ptr<permissions::testing::SimulatedAccessSource> access =
        std::make_shared<permissions::testing::SimulatedAccessSource>();
    std::filesystem::path folder;  // the open project
    Editor& e() { return *h.editor; }

    // Where a text was laid out, by the widget's record or as a label or button text (the
    // smallest place when several have it); none when it is not laid out.
    std::optional<tk::Rect> find(const std::string& label) const {
        std::optional<tk::Rect> out;
        const auto take = [&](tk::Vec2 min, tk::Vec2 max) {
            if (!out || max.y - min.y < out->height()) out = tk::Rect{min, max};
        };
        for (const tk::AccessInfo& a : h.rt->context().access_records())
            if (a.label == label) take(a.min, a.max);
        for (const auto& t : h.rt->context().placed_texts())
            if (t.text == label) take(t.min, t.max);
        // The tooltip of the widget under the pointer.
        if (const auto tip = tk::shown_tooltip_placement(); !out && tip && tip->text == label && tip->rect)
            out = *tip->rect;
        return out;
    }
    // Clicks the middle of the laid-out text, as a user would; false when it is not laid out.
    bool click(const Text& text) {
        const auto a = find(std::string(text.get()));
        if (!a) return false;
        h.click(a->center());
        h.frames(2);
        return true;
    }
    // Opens the disclosure of this title unless it is open (it keeps its state from the last
    // time it was shown); a header low in its area (under a sheet's footer) is scrolled up,
    // from `scroll_at` (none: the middle of the window), until a click reaches it.
    void open_disclosure(const Text& title, std::optional<tk::Vec2> scroll_at = std::nullopt) {
        const auto open = [&]() -> std::optional<bool> {
            for (const tk::AccessInfo& a : h.rt->context().access_records())
                if (a.label == title.get() && a.role == tk::AccessRole::Toggle) return a.on;
            return std::nullopt;
        };
        ASSERT_TRUE(open().has_value()) << title.en;
        for (int turn = 0; turn < 8 && open() == false; ++turn) {
            ASSERT_TRUE(click(title)) << title.en;
            h.frames(4);
            if (open() == true) break;
            const tk::Vec2 window = h.rt->context().viewport().inner_size;
            h.rt->inject(tk::PointerMoved{scroll_at.value_or(tk::Vec2{window.x / 2, window.y / 2})});
            h.frame();
            h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -3}, {}});
            h.frames(4);
        }
        EXPECT_EQ(open(), true) << title.en;
    }
    void press(tk::Key key) {
        h.rt->inject(tk::KeyEvent{key, true, false, {}});
        h.frame();
        h.rt->inject(tk::KeyEvent{key, false, false, {}});
        h.frames(3);
    }
};

// A scene: what is shown, and the texts (uk, en) it must lay out, cut out for
// the contact sheet when pictured. A scene that scrolls through is scrolled
// down from `scroll_at` (none: the middle of the window) to its end, every
// step checked; `hide` undoes what the scene opened beyond what Escape closes;
// `as_shown` gives a must-show text as the screen writes it (none: as it is).
struct Scene {
    const char* name;
    std::function<void(FitEditor&)> show;
    std::vector<Text> must_show;
    bool pictured = true;
    bool scroll_through = false;
    std::function<tk::Vec2(FitEditor&)> scroll_at = {};
    std::function<void(FitEditor&)> hide = {};
    std::function<std::string(FitEditor&, const Text&)> as_shown = {};

    std::string shown(FitEditor& f, const Text& text) const { return as_shown ? as_shown(f, text) : std::string(text.get()); }
};

// The middle of the inspector panel, where its scrolls start; none where the narrow window
// shows it as a sheet (there the middle of the window serves).
inline std::optional<tk::Vec2> inspector_middle(FitEditor& f) {
    if (f.e().narrow_layout == true) return std::nullopt;
    return f.e().editor_geometry.inspector.center();
}
inline tk::Vec2 inspector_scroll_point(FitEditor& f) {
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    return inspector_middle(f).value_or(tk::Vec2{window.x / 2, window.y / 2});
}

// A must-show text as the screen writes it when it names the drawing gesture's key: by that
// key's name on this desktop (`Scene::as_shown` of the tour and shortcut scenes).
inline std::string as_ink_text(FitEditor& f, const Text& t) { return shortcuts::ink_text(f.h.rt->context(), t); }

// The part of a picture within these rows and columns, each limited to the picture.
inline tk::Image crop(const tk::Image& img, float left, float top, float right, float bottom) {
    const auto clamp = [](float v, std::uint32_t hi) { return std::uint32_t(std::clamp(v, 0.0f, float(hi))); };
    const std::uint32_t x0 = clamp(left, img.width), x1 = std::max(x0, clamp(right, img.width));
    const std::uint32_t y0 = clamp(top, img.height), y1 = std::max(y0, clamp(bottom, img.height));
    tk::Image out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const auto p = img.at(x, y);
            out.rgba.insert(out.rgba.end(), p.begin(), p.end());
        }
    return out;
}

// The editor of a text-fit test that records for real, on a window manager: every
// permission granted, a home folder of its own (the recordings go there), the tour closed.
struct RecordingFitEditor : FitEditor {
    TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    void start() {
        permissions::Access granted;
        granted.screen = granted.input = granted.accessibility = granted.microphone = granted.camera =
            permissions::Status::granted;
        access->set(granted);
        h.store(R"({"orvoplenk.language":"en"})");
        h.start({1160, 750}, [&](EditorServices& s) { s.access = access; }, true);
        e().tour.step = 0;
    }
};

// The texts of the frames of a recording, and the cut ones: when a text changes the mini
// panel's size, the window system gives the panel's window its new size some frames later,
// and the text shows cut until then, so a text counts as cut when it stays cut for 200 ms.
struct LiveTexts {
    std::set<std::string> laid_out, cut;
    std::map<std::string, std::chrono::steady_clock::time_point> cut_since;
    // Notes this frame's texts; a failure for a text cut 200 ms on end.
    void note(const tk::Context& ctx) {
        for (const tk::AccessInfo& a : ctx.access_records()) laid_out.insert(a.label);
        for (const auto& t : ctx.placed_texts()) laid_out.insert(t.text);
        const auto now = std::chrono::steady_clock::now();
        std::map<std::string, std::chrono::steady_clock::time_point> still;
        for (const std::string& t : ctx.cut_texts()) {
            still[t] = cut_since.contains(t) ? cut_since[t] : now;
            if (now - still[t] >= std::chrono::milliseconds(200) && cut.insert(t).second)
                ADD_FAILURE() << Language::current().code() << " cut text “" << t << "”";
        }
        cut_since = std::move(still);
    }
};

// The mini panel's window on the screen: its top-left corner and its size (its records are in
// its own points); none when the window is not found.
inline std::optional<tk::Rect> mini_panel_frame(const Harness& h) {
    const auto info = h.server->client("xwininfo", {"-name", mini_panel::kMiniTitle});
    std::smatch x, y, w, ht;
    if (!info || !std::regex_search(*info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) ||
        !std::regex_search(*info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")) ||
        !std::regex_search(*info, w, std::regex("Width: +([0-9]+)")) ||
        !std::regex_search(*info, ht, std::regex("Height: +([0-9]+)")))
        return std::nullopt;
    const tk::Vec2 at{float(std::stoi(x[1].str())), float(std::stoi(y[1].str()))};
    return tk::Rect{at, {at.x + float(std::stoi(w[1].str())), at.y + float(std::stoi(ht[1].str()))}};
}

// The part of a screen picture around the mini panel's window, 480 x 200 pixels from 40 to
// its left and above it; the whole picture when the window is not found.
inline tk::Image around_mini_panel(const Harness& h, const tk::Image& screen) {
    const auto frame = mini_panel_frame(h);
    if (!frame) return screen;
    const float left = frame->min.x - 40, top = frame->min.y - 40;
    return crop(screen, left, top, left + 480, top + 200);
}

// Presses the mini panel's widget of this label with the real pointer, down and up in frames
// of their own (`wait` runs the frames of a while); false when it is not laid out.
inline bool press_in_mini_panel(FitEditor& f, const std::string& label,
                                const std::function<void(std::chrono::milliseconds)>& wait) {
    const auto at = f.find(label);
    const auto panel = mini_panel_frame(f.h);
    if (!at || !panel) return false;
    const tk::Vec2 c = at->center();
    if (!f.h.server->client("xdotool", {"mousemove", std::to_string(int(panel->min.x + c.x)),
                                        std::to_string(int(panel->min.y + c.y))}))
        return false;
    wait(std::chrono::milliseconds(150));
    if (!f.h.server->client("xdotool", {"mousedown", "1"})) return false;
    wait(std::chrono::milliseconds(150));
    return f.h.server->client("xdotool", {"mouseup", "1"}).has_value();
}

// The texts a text-fit test laid out, kept in the text-fit output folder for the list of
// the sources' texts no test laid out (one a line, a line feed inside a text written as a blank).
inline std::filesystem::path laid_out_file(const std::string& name) {
    return test_support::test_output_folder("editor-text-fit") / ("laid-out-" + name + ".txt");
}
inline void write_laid_out(const std::string& name, const std::set<std::string>& texts) {
    std::filesystem::create_directories(laid_out_file(name).parent_path());
    std::ofstream out(laid_out_file(name));
    for (std::string t : texts) {
        std::replace(t.begin(), t.end(), '\n', ' ');
        out << t << "\n";
    }
}
inline std::set<std::string> read_laid_out(const std::string& name) {
    std::set<std::string> out;
    std::ifstream in(laid_out_file(name));
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Opens the drop-down of this select field as a user does: the area under `scroll_at` (none:
// the middle of the window) scrolled until the field is in sight (`at_end`: to the area's end,
// where the field sits low in the window), then the field clicked; the list's entries, before
// anything else moves, lie inside the window.
void open_dropdown(FitEditor& f, const Text& caption, bool at_end, const std::vector<Text>& entries,
                   std::optional<tk::Vec2> scroll_at = std::nullopt);

// The recording set-up, the permission guide, the tour's cards, the element tools,
// the scenes' transitions and the recovery offers.
std::vector<Scene> screen_scenes();

// The four kinds of element a fixture project holds, over its first two seconds: a
// text, a box, a blur and a line, so that the element sections and lanes show them.
inline std::vector<core::Graphic> fixture_elements() {
    core::Graphic text;
    text.kind = core::GraphicKind{core::TextBlock{"Hello", core::TextFont::inter, 64}};
    text.range = {Tick::from_seconds(0), Tick::from_seconds(2)};
    text.a = {0.2, 0.2};
    text.b = {0.6, 0.4};
    text.color = {255, 255, 255};
    text.stroke = 0.009f;
    core::Graphic box = text, blur = text, line = text;
    box.kind = core::GraphicKind{core::GraphicKind::Rectangle{}};
    blur.kind = core::GraphicKind{core::GraphicKind::Blur{40}};
    line.kind = core::GraphicKind{core::GraphicKind::Line{}};
    return {text, box, blur, line};
}

// The fixture project's two captions: "Hello Linux" over its first 1.5 s, "and goodbye" after.
inline std::vector<core::Caption> fixture_captions() {
    return {core::Caption{{}, core::Trim{Tick::from_seconds(0), Tick::from_seconds(1.5)}, "Hello Linux"},
            core::Caption{{}, core::Trim{Tick::from_seconds(1.5), Tick::from_seconds(2)}, "and goodbye"}};
}

// A bundle of two seconds with the fixture's two captions (the first under the playhead, so
// the transcript editor shows its timing strip), no sound (so the strip shows its note) and
// the fixture's four elements.
void write_captions_and_text(const std::filesystem::path& folder);

// Shows each scene of the table in both languages at the default window size and at the
// smallest, in an editor with the project `write_project` makes open; fails on every text cut
// and every must-show text not laid out. Writes the contact sheets (`editor-text-fit` for the
// tag "scenes", else `editor-text-fit-TAG`) and the texts laid out (`laid-out-TAG.txt`), prints
// the coverage, and gives the texts laid out.
std::set<std::string> check_scenes(const std::string& tag, const std::vector<Scene>& scenes,
                                   const std::function<void(const std::filesystem::path&)>& write_project =
                                       write_captions_and_text);

// Prints how many of the sources' pairs these texts (laid out by the scenes of `tag`) and all
// the text-fit tests' laid-out files hold, and lists the pairs none laid out in
// `not-laid-out.txt` (and those no scene laid out, hover texts aside, in
// `not-laid-out-by-scenes.txt`).
void report_coverage(const std::string& tag, const std::set<std::string>& laid_out);

// The two-language pairs {"uk", "en"} written in the editor's sources (its texts
// tables and the texts kept beside their screens); empty without ORVO_SOURCE_DIR
// (ctest sets it).
inline std::vector<std::pair<std::string, std::string>> source_text_pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    const char* root = std::getenv("ORVO_SOURCE_DIR");
    if (root == nullptr) return out;
    const std::regex pair(R"re(\{\s*"((?:[^"\\\n]|\\.)*)"\s*,\s*"((?:[^"\\\n]|\\.)*)"\s*\})re");
    for (const char* folder : {"orvo-ui/src", "orvo-ui/include"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / folder)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp") continue;
            std::ifstream in(e.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
                out.emplace_back((*it)[1].str(), (*it)[2].str());
        }
    return out;
}

}  // namespace orvo::ui::shell::testing
