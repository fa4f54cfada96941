// The run of a table of text-fit scenes, shared by the text-fit tests: each scene
// shown in both languages at the default window size and at the smallest, every
// laid-out text noted and any cut one a failure, the texts a scene must show
// scrolled into view and cut out for a contact sheet; and the count of the
// sources' two-language texts that the text-fit tests together laid out.

#include "text_fit.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;

// The part of the window around a widget, at full size: 480 pixels across (what a
// tile of the contact sheet shows unscaled), centred on it, or from its left edge when
// it is wider (where its text starts).
tk::Image cut_out(const tk::Image& img, const tk::Rect& a) {
    const float centre = a.width() > 480 ? a.min.x - 8 + 240 : (a.min.x + a.max.x) / 2;
    const float middle = std::clamp(centre, 240.0f, std::max(240.0f, float(img.width) - 240));
    return crop(img, middle - 240, a.min.y - 24, middle + 240, a.max.y + 24);
}

// Whether a laid-out text holds this text as one of its " · " parts ("Template default · Inter").
bool part_of_one(const std::set<std::string>& laid_out, const std::string& text) {
    constexpr std::string_view dot = " · ";
    return std::any_of(laid_out.begin(), laid_out.end(), [&](const std::string& t) {
        for (std::size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) {
            const bool starts = at == 0 || std::string_view(t).substr(0, at).ends_with(dot);
            const bool ends = at + text.size() == t.size() || std::string_view(t).substr(at + text.size()).starts_with(dot);
            if (starts && ends) return true;
        }
        return false;
    });
}

// Whether this text of the sources was laid out: the same, one of the " · " parts of a laid-out
// text, or with its "{}" fields filled in (a text of fields and signs alone is not taken for another).
bool shown(const std::set<std::string>& laid_out, const std::string& text) {
    if (laid_out.contains(text)) return true;
    if (!text.empty() && part_of_one(laid_out, text)) return true;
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

// The "uk / en" pairs that the hover tests' suites list as laid out.
std::set<std::string> hovered_pairs() {
    std::set<std::string> out;
    for (const char* suite : {"editor-text-fit-tooltips", "editor-text-fit-status"}) {
        std::ifstream in(test_support::test_output_folder(suite) / "laid-out.txt");
        for (std::string line; std::getline(in, line);) out.insert(line);
    }
    return out;
}

// The tags of the laid-out files in the text-fit output folder.
std::vector<std::string> laid_out_tags() {
    std::vector<std::string> out;
    const auto folder = test_support::test_output_folder("editor-text-fit");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("laid-out-") && name.ends_with(".txt"))
            out.push_back(name.substr(9, name.size() - 9 - 4));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void write_captions_and_text(const std::filesystem::path& folder) {
    write_bundle(folder);
    core::Manifest m = core::testing::plain_manifest(2);
    m.captions = fixture_captions();
    m.graphics = fixture_elements();
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

std::set<std::string> check_scenes(const std::string& tag, const std::vector<Scene>& scenes,
                                   const std::function<void(const std::filesystem::path&)>& write_project) {
    const std::string suite = tag == "scenes" ? "editor-text-fit" : "editor-text-fit-" + tag;
    test_support::ContactSheet sheet{suite}, windows{suite + "-scenes"};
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
        write_project(f.folder);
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
                [&] { ASSERT_TRUE(e.open(f.folder).has_value()); }();
                h.frames(4);
            }
            for (const Scene& scene : scenes) {
                const std::string where = fmt::format("{}x{} {} {} {}", size.x, size.y,
                                                      language == Language::English ? "en" : "uk", scene.name,
                                                      &scene - scenes.data());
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
    write_laid_out(tag, laid_out);
    report_coverage(tag, laid_out);
    return laid_out;
}

void report_coverage(const std::string& tag, const std::set<std::string>& laid_out) {
    const auto pairs = source_text_pairs();
    if (pairs.empty()) return;
    // What every text-fit test laid out, as far as their files are there (the scene tests'
    // and the recording's laid-out texts, the hover tests' pairs).
    std::set<std::string> scenes;
    for (const std::string& t : laid_out_tags()) {
        const std::set<std::string> texts = t == tag ? laid_out : read_laid_out(t);
        scenes.insert(texts.begin(), texts.end());
    }
    const std::set<std::string> hovered = hovered_pairs();
    std::size_t seen = 0, seen_by_scenes = 0, seen_by_all = 0;
    const auto folder = test_support::test_output_folder("editor-text-fit");
    std::filesystem::create_directories(folder);
    std::ofstream unseen(folder / "not-laid-out.txt"), unseen_by_scenes(folder / "not-laid-out-by-scenes.txt");
    for (const auto& [uk, en] : pairs) {
        if (shown(laid_out, uk) || shown(laid_out, en)) ++seen;
        const bool by_scenes = shown(scenes, uk) || shown(scenes, en);
        if (by_scenes) ++seen_by_scenes;
        else unseen_by_scenes << uk << " / " << en << "\n";
        if (by_scenes || hovered.contains(uk + " / " + en)) ++seen_by_all;
        else unseen << uk << " / " << en << "\n";
    }
    std::printf("texts of the sources laid out by the scenes of \"%s\": %zu of %zu pairs\n", tag.c_str(), seen,
                pairs.size());
    std::printf("by every text-fit test's scenes: %zu of %zu; with the hover texts and status messages: %zu of %zu\n",
                seen_by_scenes, pairs.size(), seen_by_all, pairs.size());
}

}  // namespace orvo::ui::shell::testing
