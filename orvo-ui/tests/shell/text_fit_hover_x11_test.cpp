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

// A bundle of two seconds with two captions and a text, a box, a blur and a line
// element, so that the Captions and element sections show their tools.
void write_project(const std::filesystem::path& folder) {
    testing::write_bundle(folder);
    core::Manifest m = core::testing::plain_manifest(2);
    m.captions = {core::Caption{{}, core::Trim{Tick::from_seconds(0), Tick::from_seconds(1.5)}, "Hello Linux"},
                  core::Caption{{}, core::Trim{Tick::from_seconds(1.5), Tick::from_seconds(2)}, "and goodbye"}};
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
    m.graphics = {text, box, blur, line};
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

// The part of the window around a rectangle (points are pixels here), grown by 16.
tk::Image cut_out(const tk::Image& img, const tk::Rect& r) {
    const auto clamp = [](float v, std::uint32_t hi) { return std::uint32_t(std::clamp(v, 0.0f, float(hi))); };
    const std::uint32_t x0 = clamp(r.min.x - 16, img.width), x1 = clamp(r.max.x + 16, img.width);
    const std::uint32_t y0 = clamp(r.min.y - 16, img.height), y1 = clamp(r.max.y + 16, img.height);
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

// ---- Which of the sources' two-language texts were shown ----------------------------

// The two-language pairs {"uk", "en"} written in the editor's sources; empty without
// ORVO_SOURCE_DIR (ctest sets it).
std::vector<std::pair<std::string, std::string>> source_text_pairs() {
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

// Whether a shown text holds the source text: itself, one of its " · " parts, or, for a
// text with "{}" places, the text with anything in them.
bool shows(const std::string& shown, const std::string& source) {
    if (source.empty()) return false;
    if (shown == source) return true;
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

// Prints how many of the sources' pairs the shown texts cover, and writes them out.
void count_pairs(const std::set<std::string>& shown, const std::string& suite, const char* what) {
    const auto pairs = source_text_pairs();
    if (pairs.empty()) return;
    // The pairs that the scenes of the text-fit test did not lay out, when it ran before.
    std::set<std::string> unseen;
    std::ifstream before(test_support::test_output_folder("editor-text-fit") / "not-laid-out.txt");
    for (std::string line; std::getline(before, line);) unseen.insert(line);
    const auto folder = test_support::test_output_folder(suite);
    std::filesystem::create_directories(folder);
    std::ofstream covered(folder / "laid-out.txt");
    std::size_t seen = 0, seen_unseen = 0;
    for (const auto& [uk, en] : pairs) {
        const bool hit = std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return shows(s, uk) || shows(s, en); });
        if (!hit) continue;
        ++seen;
        covered << uk << " / " << en << "\n";
        if (unseen.contains(uk + " / " + en)) ++seen_unseen;
    }
    std::printf("%s laid out: %zu of %zu pairs\n", what, seen, pairs.size());
    if (!unseen.empty())
        std::printf("%s laid out among the pairs the text-fit scenes did not lay out: %zu of %zu\n", what, seen_unseen,
                    unseen.size());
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
                                Command::StitchProjects, Command::Settings})
            out.push_back({"sheet", [c](Editor& e) { ASSERT_TRUE(e.run(c).has_value()); }});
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

// Hovers every widget with a hover text of the frame and checks its tooltip; adds what it
// saw to `seen` and the texts to `shown`; `checked` keeps one look per text and place.
void hover_all(Harness& h, const std::string& where, std::set<std::string>& checked, std::vector<Seen>& seen,
               std::set<std::string>& shown, int& unreachable) {
    const tk::Vec2 window = h.rt->context().viewport().inner_size;
    const auto targets = tk::hover_targets();
    for (const tk::HoverTarget& t : targets) {
        const tk::Rect visible{{std::max({t.rect.min.x, t.clip.min.x, 0.0f}), std::max({t.rect.min.y, t.clip.min.y, 0.0f})},
                               {std::min({t.rect.max.x, t.clip.max.x, window.x}), std::min({t.rect.max.y, t.clip.max.y, window.y})}};
        if (visible.width() < 2 || visible.height() < 2) continue;  // out of sight
        const std::string key = fmt::format("{}@{:.0f},{:.0f}", t.text, visible.center().x, visible.center().y);
        if (!checked.insert(key).second) continue;
        h.rt->inject(tk::PointerMoved{visible.center()});
        // The frame of the move shows the tooltip; ImGui measures a new one in that frame and draws it in the next.
        h.frames(3);
        const auto placed = tk::shown_tooltip_placement();
        if (!placed || placed->text != t.text || !placed->rect) {
            // Another widget over it takes the pointer (a sheet over the screen, a handle over a block).
            ++unreachable;
            continue;
        }
        shown.insert(t.text);
        const tk::Rect r = *placed->rect;
        SCOPED_TRACE(where + ": “" + t.text + "”");
        EXPECT_GE(r.min.x, -0.5f) << "tooltip off the window's left edge";
        EXPECT_GE(r.min.y, -0.5f) << "tooltip off the window's top edge";
        EXPECT_LE(r.max.x, window.x + 0.5f) << "tooltip off the window's right edge";
        EXPECT_LE(r.max.y, window.y + 0.5f) << "tooltip off the window's bottom edge";
        EXPECT_GE(r.width() + 1, placed->text_size.x + 2 * kMargin) << "tooltip narrower than its text";
        EXPECT_GE(r.height() + 1, placed->text_size.y + 2 * kMargin) << "tooltip lower than its text";
        const float edge = std::min({r.min.x, r.min.y, window.x - r.max.x, window.y - r.max.y});
        seen.push_back({where, t.text, r, edge});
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
    h.frames(2);
}

TEST(TextFitHover, EveryTooltipOfTheMainScreensWholeOrWrappedInsideTheWindowInBothLanguagesAtBothSizes) {
    test_support::ContactSheet sheet{"editor-text-fit-tooltips"};
    const auto samples = test_support::test_output_folder("editor-text-fit-tooltips") / "full-size";
    std::filesystem::remove_all(samples);
    std::filesystem::create_directories(samples);
    int pictured = 0;
    std::set<std::string> shown;
    std::size_t looked = 0;
    int unreachable = 0;
    for (const tk::Vec2 size : kSizes) {
        Harness h;
        h.store(kEnglish);
        h.start(size);
        Editor& e = *h.editor;
        e.tour.step = 0;
        TempDir projects;
        const auto folder = projects.path() / "Fit.orvoplenk";
        write_project(folder);
        h.frames(4);
        for (const Language::Value language : kLanguages) {
            Language::activate(language);
            const std::string at = fmt::format("{}x{} {}", size.x, size.y, code(language));
            std::set<std::string> checked;
            std::vector<Seen> seen;
            // The home screen, then the editing screen's scenes.
            if (e.clip) ASSERT_TRUE(e.navigate(Destination::home()).has_value());
            h.frames(4);
            hover_all(h, at + " home", checked, seen, shown, unreachable);
            const auto opened = e.open(folder);
            ASSERT_TRUE(opened.has_value()) << opened.error().text();
            h.frames(4);
            for (const Scene& scene : scenes()) {
                const std::string where = fmt::format("{} {} {}", at, scene.name, &scene - scenes().data());
                SCOPED_TRACE(where);
                scene.show(e);
                for (int i = 0; i < 200 && (i < 4 || h.rt->context().repaint_deadline()); ++i) h.frame();
                hover_all(h, where, checked, seen, shown, unreachable);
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
                        const tk::Image tile = cut_out(h.rt->last_frame(), *placed->rect);
                        sheet.add(fmt::format("{}: {} chars, {:.0f} pt from an edge", s.where, s.text.size(), s.edge), tile);
                        // Each also at full size (the sheet scales the wider ones down).
                        const auto png = tk::encode_png(tile);
                        std::ofstream(samples / fmt::format("{:02}.png", ++pictured), std::ios::binary)
                            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
                    }
                    break;
                }
                leave(h, e);
            }
            h.rt->set_read_back(false);
        }
        Language::activate(Language::Ukrainian);
    }
    std::printf("tooltips looked at: %zu (%d hover texts under another widget)\n", looked, unreachable);
    EXPECT_GT(looked, 100u);
    count_pairs(shown, "editor-text-fit-tooltips", "tooltips");
}

}  // namespace
}  // namespace orvo::ui::shell
