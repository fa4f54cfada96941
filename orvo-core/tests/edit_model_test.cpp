#include "orvo_core/edit_model.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

namespace orvo::core {
namespace {

Tick sec(double s) { return Tick::from_seconds(s); }
Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }
Trim span(double a, double b) { return Trim{sec(a), sec(b)}; }

Scene scene(Trim range, Transition t = Transition::cut, std::uint16_t transition_ms = 400) {
    Scene s;
    s.bounds = range;
    s.range = range;
    s.transition = t;
    s.transition_ms = transition_ms;
    return s;
}

// Owns the lists an EditView borrows.
struct Edit {
    explicit Edit(Tick d, std::optional<Trim> t = std::nullopt, std::vector<Tick> s = {}, std::vector<Trim> r = {})
        : duration(d), trim(t), splits(std::move(s)), removed(std::move(r)) {}

    Tick duration;
    std::optional<Trim> trim;
    std::vector<Tick> splits;
    std::vector<Trim> removed;
    std::vector<Scene> scenes;

    EditView view() const { return EditView{duration, trim, splits, removed, scenes}; }
};

std::vector<Trim> ranges(const EditView& v, Tick low, Tick high) {
    std::vector<Trim> out;
    auto spans = v.scenes_in(low, high);
    while (auto s = spans.next()) out.push_back(s->range);
    return out;
}

TEST(EditModel, WholeRecording) {
    Edit e{sec(10)};
    auto v = e.view();
    EXPECT_EQ(ranges(v, Tick{0}, sec(10)), (std::vector<Trim>{span(0, 10)}));
    EXPECT_EQ(v.edited_duration(), sec(10));
    EXPECT_EQ(v.output_time(sec(3)), sec(3));
    EXPECT_EQ(v.source_time(sec(3)), sec(3));
    EXPECT_EQ(v.output_time(sec(10)), sec(10));
    EXPECT_EQ(v.source_time(sec(20)), sec(10));
    EXPECT_EQ(v.source_time(sec(-5)), Tick{0});
    EXPECT_EQ(v.segment_at(sec(10)), std::nullopt);
    EXPECT_EQ(v.segment_at(Tick{0}), span(0, 10));
    EXPECT_EQ(v.scene_blend(sec(5)), SceneBlend{});
}

TEST(EditModel, OlderFormCutsAndSplits) {
    Edit e{sec(10), std::nullopt, {sec(5)}, {span(2, 3)}};
    auto v = e.view();
    EXPECT_EQ(ranges(v, Tick{0}, sec(10)), (std::vector<Trim>{span(0, 2), span(3, 5), span(5, 10)}));
    EXPECT_EQ(v.edited_duration(), sec(9));
    EXPECT_EQ(v.output_time(sec(2.5)), sec(2));
    EXPECT_EQ(v.output_time(sec(6)), sec(5));
    EXPECT_EQ(v.source_time(sec(2)), sec(3));
    EXPECT_EQ(v.segment_at(sec(2.5)), std::nullopt);
    EXPECT_EQ(v.segment_at(sec(5)), span(5, 10));
    // Generated spans are plain cuts with the pointer shown.
    auto first = v.scenes_in(Tick{0}, sec(10)).next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bounds, span(0, 2));
    EXPECT_EQ(first->transition, Transition::cut);
    EXPECT_EQ(first->transition_ms, 400);
    EXPECT_FALSE(first->hide_cursor);
    EXPECT_EQ(v.scene_blend(sec(2.9)), SceneBlend{});
}

TEST(EditModel, ScenesPlayInListOrder) {
    Edit e{sec(10)};
    e.scenes = {scene(span(5, 10)), scene(span(0, 5))};
    auto v = e.view();
    EXPECT_EQ(v.output_time(sec(7)), sec(2));
    EXPECT_EQ(v.output_time(sec(2)), sec(7));
    EXPECT_EQ(v.source_time(sec(5)), Tick{0});
    EXPECT_EQ(v.source_time(sec(10)), sec(5));  // the end of the last span in output order
}

TEST(EditModel, TrimBoundsTheKeptSpans) {
    Edit e{sec(10), span(1, 8)};
    e.scenes = {scene(span(0, 3)), scene(span(7, 10))};
    auto v = e.view();
    EXPECT_EQ(ranges(v, v.window().start, v.window().end), (std::vector<Trim>{span(1, 3), span(7, 8)}));
    EXPECT_EQ(v.edited_duration(), sec(3));
    // all_scenes ignores the trim.
    ASSERT_EQ(v.all_scenes().size(), 2u);
    EXPECT_EQ(v.all_scenes()[1].range, span(7, 10));
    EXPECT_EQ(v.output_time(sec(0.5)), Tick{0});  // before the window: start of what follows
    EXPECT_EQ(v.output_time(sec(5)), sec(2));     // in the gap: start of the next span
    EXPECT_EQ(v.output_time(sec(9)), sec(3));     // after everything: end of the last span
    EXPECT_EQ(v.source_time(sec(-1)), sec(1));
}

struct BlendCase {
    double at;
    SceneBlend expected;
};

TEST(EditModel, SceneBlends) {
    const Tick ten = sec(10), four = sec(4);
    for (auto [transition, cases] : std::vector<std::pair<Transition, std::vector<BlendCase>>>{
             {Transition::cross_dissolve,
              {{3.9, {SceneBlend::Dissolve{0.15625f, ten}}},
               {10.0, {SceneBlend::Dissolve{0.5f, four - Tick{1}}}},
               {10.2, {}},
               {11.0, {}},
               {3.8, {}},
               {1.0, {}}}},
             {Transition::fade_black,
              {{3.9, {SceneBlend::Fade{-0.5f}}}, {10.0, {SceneBlend::Fade{-1.0f}}}, {10.1, {SceneBlend::Fade{-0.5f}}},
               {10.2, {}}}},
             {Transition::fade_white, {{10.0, {SceneBlend::Fade{1.0f}}}, {3.9, {SceneBlend::Fade{0.5f}}}}},
             {Transition::cut, {{3.9, {}}, {10.0, {}}}},
         }) {
        Edit e{sec(20)};
        e.scenes = {scene(span(0, 4)), scene(span(10, 14), transition, 400)};
        auto v = e.view();
        for (const auto& c : cases) {
            EXPECT_EQ(v.scene_blend(sec(c.at)), c.expected) << static_cast<int>(transition) << " at " << c.at;
        }
    }
}

TEST(EditModel, ShortSceneShortensItsHalf) {
    Edit e{sec(20)};
    e.scenes = {scene(span(0, 4)), scene(span(10, 10.1), Transition::fade_black, 400)};
    auto v = e.view();
    // Half of the 100 ms scene: the blend on its side lasts 50 ms.
    EXPECT_EQ(v.scene_blend(sec(10.0)), (SceneBlend{SceneBlend::Fade{-1.0f}}));
    auto mid = std::get<SceneBlend::Fade>(v.scene_blend(sec(10.025)).value);
    EXPECT_NEAR(mid.level, -0.5f, 1e-6);
    EXPECT_EQ(v.scene_blend(sec(10.05)), SceneBlend{});
    EXPECT_EQ(v.scene_blend(sec(10.07)), SceneBlend{});
    // On the long side the full 200 ms half applies.
    auto before = std::get<SceneBlend::Fade>(v.scene_blend(sec(3.9)).value);
    EXPECT_NEAR(before.level, -0.5f, 1e-6);
}

struct RuleCase {
    const char* what;
    Edit edit;
    const char* message;  // nullptr: valid
};

TEST(EditModel, ValidationOrder) {
    const Tick d = sec(10);
    auto with_scenes = [&](std::vector<Scene> s) {
        Edit e{d};
        e.scenes = std::move(s);
        return e;
    };
    Scene overlapping = scene(span(4, 6));
    overlapping.bounds = Trim{sec(4) - Tick{1}, sec(6)};
    Scene bad_range = scene(span(1, 2));
    bad_range.range = Trim{sec(1), sec(2) + Tick{1}};
    std::vector<Scene> many(4097, scene(span(0, 1)));
    const RuleCase cases[] = {
        {"plain", Edit{d}, nullptr},
        {"zero duration", Edit{Tick{0}}, "trim must satisfy 0 <= start < end <= duration"},
        {"trim past the end", Edit{d, Trim{sec(1), sec(11)}}, "trim must satisfy 0 <= start < end <= duration"},
        {"split at 0", Edit{d, std::nullopt, {Tick{0}}}, "invalid or excessive timeline cuts"},
        {"split at the end", Edit{d, std::nullopt, {d}}, "invalid or excessive timeline cuts"},
        {"equal splits", Edit{d, std::nullopt, {sec(2), sec(2)}}, "invalid or excessive timeline cuts"},
        {"overlapping removed", Edit{d, std::nullopt, {}, {span(1, 3), span(2, 4)}}, "invalid or excessive timeline cuts"},
        {"touching removed", Edit{d, std::nullopt, {}, {span(1, 2), span(2, 3)}}, nullptr},
        {"removed past the end", Edit{d, std::nullopt, {}, {span(9, 11)}}, "trim must satisfy 0 <= start < end <= duration"},
        {"too many cuts", Edit{d, std::nullopt, std::vector<Tick>(4097, sec(1))}, "invalid or excessive timeline cuts"},
        {"scenes and a split",
         [&] {
             Edit e = with_scenes({scene(span(0, 5))});
             e.splits = {sec(2)};
             return e;
         }(),
         "invalid scene list"},
        {"4097 scenes", with_scenes(many), "invalid scene list"},
        {"scene range outside bounds", with_scenes({bad_range}), "invalid scene bounds or transition"},
        {"scene transition too short", with_scenes({scene(span(0, 5), Transition::cut, 40)}),
         "invalid scene bounds or transition"},
        {"scene past the end", with_scenes({scene(span(5, 11))}), "trim must satisfy 0 <= start < end <= duration"},
        {"overlap by one tick", with_scenes({scene(span(0, 4)), overlapping}), "overlapping scene sources"},
        {"overlap, other order", with_scenes({overlapping, scene(span(0, 4))}), "overlapping scene sources"},
        {"touching scenes", with_scenes({scene(span(4, 6)), scene(span(0, 4))}), nullptr},
        {"trim inside a removed interval", Edit{d, span(2, 3), {}, {span(1, 5)}}, "at least one video segment must remain"},
        {"scenes outside the trim", [&] {
             Edit e = with_scenes({scene(span(0, 2))});
             e.trim = span(5, 8);
             return e;
         }(),
         "at least one video segment must remain"},
    };
    for (const auto& c : cases) {
        auto r = c.edit.view().validate_edit();
        if (!c.message) {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().invalid_message(), c.message) << c.what;
        }
    }
}

// A tick-by-tick model of the same edit, on a grid of cells: every bound is a
// multiple of the cell, so the output is a list of kept cells in output order.
struct Reference {
    Tick cell;
    std::vector<std::int64_t> cells;  // source cell index at each output cell
    std::vector<Trim> spans;          // kept spans in output order

    explicit Reference(const Edit& e, Tick cell_length) : cell(cell_length) {
        const Trim w = e.view().window();
        const std::int64_t lo = w.start.value / cell.value, hi = w.end.value / cell.value;
        if (!e.scenes.empty()) {
            for (const Scene& s : e.scenes) {
                std::int64_t a = std::max(lo, s.range.start.value / cell.value);
                std::int64_t b = std::min(hi, s.range.end.value / cell.value);
                for (std::int64_t c = a; c < b; ++c) cells.push_back(c);
                if (a < b) spans.push_back(Trim{Tick{a * cell.value}, Tick{b * cell.value}});
            }
            return;
        }
        auto removed = [&](std::int64_t c) {
            for (const Trim& r : e.removed)
                if (r.start.value <= c * cell.value && c * cell.value < r.end.value) return true;
            return false;
        };
        auto split = [&](std::int64_t c) {
            return std::find(e.splits.begin(), e.splits.end(), Tick{c * cell.value}) != e.splits.end();
        };
        for (std::int64_t c = lo; c < hi; ++c) {
            if (removed(c)) continue;
            bool starts = cells.empty() || cells.back() != c - 1 || split(c);
            cells.push_back(c);
            if (starts) spans.push_back(Trim{Tick{c * cell.value}, Tick{(c + 1) * cell.value}});
            else spans.back().end = Tick{(c + 1) * cell.value};
        }
    }

    Tick output_time(Tick t) const {
        std::int64_t c = t.value / cell.value, off = t.value % cell.value;
        for (std::size_t o = 0; o < cells.size(); ++o)
            if (cells[o] == c && t.value >= 0) return Tick{static_cast<std::int64_t>(o) * cell.value + off};
        std::optional<std::size_t> after;
        for (std::size_t o = 0; o < cells.size(); ++o)
            if (cells[o] * cell.value > t.value && (!after || cells[o] < cells[*after])) after = o;
        if (after) return Tick{static_cast<std::int64_t>(*after) * cell.value};
        if (cells.empty()) return Tick{0};
        std::size_t last = static_cast<std::size_t>(std::max_element(cells.begin(), cells.end()) - cells.begin());
        return Tick{static_cast<std::int64_t>(last + 1) * cell.value};
    }
    Tick source_time(Tick o, Tick window_start) const {
        std::int64_t k = std::max<std::int64_t>(o.value, 0);
        std::size_t idx = static_cast<std::size_t>(k / cell.value);
        if (idx < cells.size()) return Tick{cells[idx] * cell.value + k % cell.value};
        return cells.empty() ? window_start : spans.back().end;
    }
    std::optional<Trim> segment_at(Tick t) const {
        for (const Trim& s : spans)
            if (s.start <= t && t < s.end) return s;
        return std::nullopt;
    }
};

std::string describe(const Edit& e, const Reference& ref) {
    const auto w = e.view().window();
    const auto c = ref.cell.value;
    std::string out = fmt::format(" window {}-{} spans", w.start.value / c, w.end.value / c);
    for (const Trim& r : ref.spans) out += fmt::format(" {}-{}", r.start.value / c, r.end.value / c);
    for (const Scene& s : e.scenes)
        out += fmt::format(" scene {}-{} t{} {}ms", s.range.start.value / c, s.range.end.value / c,
                           static_cast<int>(s.transition), s.transition_ms);
    return out;
}

float fade_sign(Transition t) { return t == Transition::fade_white ? 1.0f : -1.0f; }

TEST(EditModel, AgreesWithCellModel) {
    std::mt19937 rng(42);
    const Tick cell = ms(10);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        const int cells = 5 + pick(60);
        Edit e{Tick{cells * cell.value}};
        auto at = [&](int c) { return Tick{c * cell.value}; };
        if (pick(3) == 0) {
            int a = pick(cells - 1);
            e.trim = Trim{at(a), at(a + 1 + pick(cells - a - 1))};
        }
        if (round % 2 == 0) {
            // Older form: ascending splits, sorted touching-or-apart removed intervals.
            for (int c = 1; c < cells; ++c)
                if (pick(8) == 0) e.splits.push_back(at(c));
            for (int c = 0; c < cells;) {
                int len = 1 + pick(4);
                if (pick(4) == 0 && c + len <= cells) e.removed.push_back(Trim{at(c), at(c + len)});
                c += len + pick(3);
            }
        } else {
            // Scene form: disjoint sources in a shuffled order.
            for (int c = 0; c < cells;) {
                int len = 1 + pick(10);
                if (c + len > cells) break;
                if (pick(3) != 0) {
                    Scene s = scene(Trim{at(c), at(c + len)}, static_cast<Transition>(pick(3)),
                                    static_cast<std::uint16_t>(50 + pick(1950)));
                    int inset = len > 2 ? pick(1) : 0;
                    s.range = Trim{at(c + inset), at(c + len)};
                    e.scenes.push_back(s);
                }
                c += len + pick(2);
            }
            std::shuffle(e.scenes.begin(), e.scenes.end(), rng);
        }
        auto v = e.view();
        if (!v.validate_edit()) continue;
        Reference ref(e, cell);
        ++checked;
        ASSERT_EQ(v.edited_duration(), Tick{static_cast<std::int64_t>(ref.cells.size()) * cell.value});
        for (int c = -2; c <= cells + 2; ++c) {
            for (Tick off : {Tick{0}, Tick{1}, cell / 2, cell - Tick{1}}) {
                Tick t = at(c) + off;
                ASSERT_EQ(v.output_time(t), ref.output_time(t)) << "round " << round << " t " << t.value;
                ASSERT_EQ(v.source_time(t), ref.source_time(t, v.window().start)) << "round " << round;
                ASSERT_EQ(v.segment_at(t), ref.segment_at(t)) << "round " << round << " t " << t.value;
            }
        }
        // Blends: at every cell, recompute from the reference spans directly.
        for (int c = 0; c < cells; ++c) {
            Tick t = at(c) + cell / 3;
            SceneBlend want;
            if (!e.scenes.empty()) {
                for (std::size_t i = 0; i < ref.spans.size(); ++i) {
                    const Trim& s = ref.spans[i];
                    if (!(s.start <= t && t < s.end)) continue;
                    auto scene_of = [&](const Trim& r) {
                        for (const Scene& sc : e.scenes)
                            if (sc.range.start <= r.start && r.start < sc.range.end) return sc;
                        return Scene{};
                    };
                    const double half = (s.end - s.start).to_seconds() / 2;
                    if (i > 0) {
                        Scene me = scene_of(s);
                        double d = std::min(half, me.transition_ms / 2000.0);
                        double w = std::clamp(1.0 - (t - s.start).to_seconds() / d, 0.0, 1.0);
                        if (w > 0 && me.transition != Transition::cut) {
                            want = me.transition == Transition::cross_dissolve
                                       ? SceneBlend{SceneBlend::Dissolve{(3.0f - 2.0f * float(w) * 0.5f) * (float(w) * 0.5f) *
                                                                             (float(w) * 0.5f),
                                                                         ref.spans[i - 1].end - Tick{1}}}
                                       : SceneBlend{SceneBlend::Fade{fade_sign(me.transition) * float(w)}};
                            break;
                        }
                    }
                    if (i + 1 < ref.spans.size()) {
                        Scene nx = scene_of(ref.spans[i + 1]);
                        double d = std::min(half, nx.transition_ms / 2000.0);
                        double w = std::clamp(1.0 - (s.end - t).to_seconds() / d, 0.0, 1.0);
                        if (w > 0 && nx.transition != Transition::cut) {
                            want = nx.transition == Transition::cross_dissolve
                                       ? SceneBlend{SceneBlend::Dissolve{(3.0f - 2.0f * float(w) * 0.5f) * (float(w) * 0.5f) *
                                                                             (float(w) * 0.5f),
                                                                         ref.spans[i + 1].start}}
                                       : SceneBlend{SceneBlend::Fade{fade_sign(nx.transition) * float(w)}};
                        }
                    }
                    break;
                }
            }
            ASSERT_EQ(v.scene_blend(t), want) << "round " << round << " cell " << c << describe(e, ref);
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(EditModel, SaturatesAtTheLimits) {
    Edit e{Tick::max_value()};
    e.scenes = {scene(Trim{Tick{0}, Tick::max_value()})};
    auto v = e.view();
    EXPECT_EQ(v.edited_duration(), Tick::max_value());
    EXPECT_EQ(v.source_time(Tick::max_value()), Tick::max_value());
    EXPECT_EQ(v.output_time(Tick::max_value() - Tick{1}), Tick::max_value() - Tick{1});
}

}  // namespace
}  // namespace orvo::core
