// The per-frame state: the edge cases of each part of it, the zoom window's
// invariants on random plans, and that no query allocates (this program
// replaces operator new to count allocations).

#include "orvo_core/timeline/project.hpp"

#include "timeline_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvo::core::timeline {
namespace {

using testing::event_line;
using testing::plain_manifest;
using testing::sec;

Project project(const Manifest& m, std::initializer_list<std::string> events) {
    std::string text;
    for (const auto& e : events) text += e + "\n";
    auto p = Project::from_manifest(m, text);
    EXPECT_TRUE(p.has_value()) << p.error().to_string();
    return std::move(*p);
}

TEST(FrameState, TimeIsClampedToTheRecording) {
    const Project p = project(plain_manifest(10), {event_line("move", 0, 0.1, 0.2), event_line("move", 10, 0.9, 0.8)});
    EXPECT_EQ(p.frame_state_at(sec(-5)), p.frame_state_at(sec(0)));
    EXPECT_EQ(p.frame_state_at(sec(50)), p.frame_state_at(sec(10)));
    EXPECT_EQ(p.frame_state_at(sec(-5)).cursor, (Point{0.1, 0.2})) << "the first sample's own position";
}

TEST(FrameState, Pointer) {
    Manifest m = plain_manifest(10);
    InkStroke stroke;
    stroke.points = Shared(std::vector<InkPoint>{{sec(0.1), 0.25f, 0.5f, false}, {sec(0.3), 0.75f, 0.5f, false}});
    stroke.released_at = sec(0.8);
    stroke.end = sec(0.9);
    m.ink = Shared(std::vector<InkStroke>{stroke});
    const std::initializer_list<std::string> events{
        event_line("move", 1, 0.2, 0.2), event_line("move", 1.1, 0.4, 0.4), event_line("typing", 2, 0.9, 0.9),
        event_line("ink_cursor", 4, 0.6, 0.6), event_line("leave", 5, 0.6, 0.6), event_line("move", 6, 0.3, 0.3),
        event_line("leave", 7, 0.3, 0.3)};
    const Project base = project(m, events);
    const auto& s = *base.samples;
    struct Case {
        const char* what;
        std::function<void(Manifest&)> style;
        double at;
        std::optional<Point> cursor;
        bool drawing;
    };
    const auto spring = [&](double at) {
        // The spring continued from the sample at 1.1 s.
        const CursorSample& k = s[1];
        const double dt = at - 1.1, e = std::exp(-20 * dt);
        const auto axis = [&](double p, double sm, double v) { return p + e * ((sm - p) + dt * (20 * (sm - p) + v)); };
        return Point{axis(k.position.x, k.smoothed.x, k.velocity.x), axis(k.position.y, k.smoothed.y, k.velocity.y)};
    };
    const auto none = [](Manifest&) {};
    const Case cases[] = {
        {"at a sample: its smoothed position", none, 1.1, s[1].smoothed, false},
        {"raw motion at a sample", [](Manifest& x) { x.style.cursor.raw_motion = true; }, 1.1, Point{0.4, 0.4}, false},
        {"between samples: the spring", none, 1.5, spring(1.5), false},
        {"idle hiding: 1.49 s after the move", [](Manifest& x) { x.style.cursor.hide_idle = true; }, 2.59,
         spring(2.59), false},
        {"idle hiding: 1.5 s after, typing does not count", [](Manifest& x) { x.style.cursor.hide_idle = true; },
         2.6, std::nullopt, false},
        {"hidden cursor", [](Manifest& x) { x.style.cursor.hidden = true; }, 1.5, std::nullopt, false},
        {"pen samples are drawn as recorded", [](Manifest& x) { x.style.cursor.hide_idle = true; }, 4.9,
         Point{0.6, 0.6}, true},
        {"pen with ink hidden: the arrow", [](Manifest& x) { x.style.hide_ink = true; }, 4.5, Point{0.6, 0.6}, false},
        {"left after the pen", none, 5.5, std::nullopt, false},
        {"left after the pointer: the pen of a running stroke, none here", none, 7.5, std::nullopt, false},
        {"before every sample: the running stroke's pen", none, 0.35, Point{0.75, 0.5}, true},
        {"before every sample, ink hidden", [](Manifest& x) { x.style.hide_ink = true; }, 0.35, std::nullopt, false},
        {"before every sample, the stroke released", none, 0.85, std::nullopt, false},
        {"before the stroke's first point", none, 0.05, std::nullopt, false},
        {"a scene hiding the cursor",
         [](Manifest& x) {
             Scene a;
             a.range = a.bounds = Trim{sec(0), sec(3)};
             a.hide_cursor = true;
             Scene b;
             b.range = b.bounds = Trim{sec(3), sec(10)};
             x.scenes = {a, b};
         },
         1.5, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Manifest x = m;
        c.style(x);
        const Project p = project(x, events);
        const FrameState f = p.frame_state_at(sec(c.at));
        ASSERT_EQ(f.cursor.has_value(), c.cursor.has_value()) << c.what;
        if (c.cursor) {
            EXPECT_NEAR(f.cursor->x, c.cursor->x, 1e-12) << c.what;
            EXPECT_NEAR(f.cursor->y, c.cursor->y, 1e-12) << c.what;
        }
        EXPECT_EQ(f.drawing, c.drawing) << c.what;
    }
    // Without any pointer sample no cursor is drawn, even while a stroke runs.
    EXPECT_FALSE(project(m, {}).frame_state_at(sec(0.35)).cursor.has_value());
    // The recorded pointer as an input.
    EXPECT_EQ(base.recorded_cursor_at(sec(0.5)), std::nullopt);
    EXPECT_EQ(base.recorded_cursor_at(sec(1.5)), (RecordedCursor{{0.4, 0.4}, EventKind::move}));
    EXPECT_EQ(base.recorded_cursor_at(sec(4)), (RecordedCursor{{0.6, 0.6}, EventKind::ink_cursor}));
    EXPECT_EQ(base.recorded_cursor_at(sec(5)), std::nullopt);
}

TEST(FrameState, Ripples) {
    const Project p = project(plain_manifest(10),
                              {event_line("click", 1.0, 0.1, 0.1, R"("button":"left")"), event_line("click", 1.1, 0.2, 0.2),
                               event_line("click", 1.2, 0.3, 0.3), event_line("click", 1.3, 0.4, 0.4),
                               event_line("click", 1.4, 0.5, 0.5, R"("button":"right")")});
    const FrameState f = p.frame_state_at(sec(1.5));
    ASSERT_TRUE(f.ripples[3].has_value());
    EXPECT_EQ(f.ripples[0]->position, (Point{0.5, 0.5}));
    EXPECT_EQ(f.ripples[0]->button, MouseButton::right);
    EXPECT_NEAR(f.ripples[0]->progress, 0.1 / 0.6, 1e-6);
    EXPECT_EQ(f.ripples[3]->position, (Point{0.2, 0.2}));
    EXPECT_EQ(f.click, f.ripples[0]);
    // Exactly 0.6 s after the first click it has no ripple; the others remain.
    const FrameState g = p.frame_state_at(sec(1.6));
    EXPECT_EQ(g.ripples[3]->position, (Point{0.2, 0.2}));
    const FrameState h = p.frame_state_at(sec(1.9));
    EXPECT_TRUE(h.ripples[0].has_value());
    EXPECT_FALSE(h.ripples[1].has_value()) << "0.6 s after the second click";
    EXPECT_FALSE(p.frame_state_at(sec(0.5)).click.has_value());
    // clicks_in includes `from` and excludes `to`.
    std::vector<Tick> in;
    for (const ClickAt& c : p.clicks_in(sec(1.1), sec(1.4))) in.push_back(c.at);
    EXPECT_EQ(in, (std::vector<Tick>{sec(1.1), sec(1.2), sec(1.3)}));
    EXPECT_EQ(p.clicks_in(sec(2), sec(1)).size(), 0u);
    EXPECT_EQ((*p.clicks_in(sec(0), sec(5)).begin()).button, MouseButton::left);
}

// A main camera in automatic presenter mode, speech at [10 s, 12 s) and a
// presenter mark at 20 s.
Manifest presenter_manifest(double seconds) {
    Manifest m = plain_manifest(seconds);
    m.camera = testing::camera_track("camera.mp4", seconds);
    m.style.overlay.presenter_mode = PresenterMode::auto_;
    m.presenter.marks = Shared(std::vector<Tick>{sec(20)});
    m.presenter.speech = Shared(std::vector<Trim>{{sec(10), sec(12)}});
    m.audio.push_back(testing::audio_track("microphone.wav", seconds));
    return m;
}

TEST(FrameState, Presenter) {
    const Manifest m = presenter_manifest(30);
    // Automatic range [10.32, 12); manual range [20, 24.76).
    struct Case {
        const char* what;
        std::function<void(Manifest&)> change;
        double at;
        double value;
    };
    const auto none = [](Manifest&) {};
    const Case cases[] = {
        {"0.16 s into a range", none, 10.48, 0.5},
        {"fully enlarged", none, 11.0, 1.0},
        {"0.12 s after the end", none, 12.12, 0.5},
        {"0.24 s after the end", none, 12.24, 0.0},
        {"manual range", none, 20.16, 0.5},
        {"shortcut mode ignores automatic ranges",
         [](Manifest& x) { x.style.overlay.presenter_mode = PresenterMode::shortcut; }, 11.0, 0.0},
        {"shortcut mode keeps manual ranges",
         [](Manifest& x) { x.style.overlay.presenter_mode = PresenterMode::shortcut; }, 22.0, 1.0},
        {"mode off", [](Manifest& x) { x.style.overlay.presenter_mode = PresenterMode::off; }, 11.0, 0.0},
        {"no active camera",
         [](Manifest& x) { x.camera->edit = CameraEdit{sec(15), sec(0), sec(5)}; }, 11.0, 0.0},
        {"a camera clip shown with its own overlay",
         [](Manifest& x) {
             CameraClip clip;
             clip.track = testing::camera_track("clip.mp4", 5);
             clip.track.at = sec(9);
             clip.overlay.presenter_mode = PresenterMode::off;
             x.camera_clips = {clip};
         },
         11.0, 0.0},
        {"no main track: 0 whatever the clips say",
         [](Manifest& x) {
             CameraClip clip;
             clip.track = testing::camera_track("clip.mp4", 30);
             clip.overlay.presenter_mode = PresenterMode::auto_;
             x.camera_clips = {clip};
             x.camera.reset();
         },
         22.0, 0.0},
    };
    for (const Case& c : cases) {
        Manifest x = m;
        c.change(x);
        const Project p = project(x, {});
        EXPECT_NEAR(p.frame_state_at(sec(c.at)).presenter, c.value, 1e-9) << c.what;
    }
}

TEST(FrameState, FadeFromTheSceneBlend) {
    Manifest m = plain_manifest(10);
    Scene a, b;
    a.range = a.bounds = Trim{sec(0), sec(5)};
    b.range = b.bounds = Trim{sec(5), sec(10)};
    b.transition = Transition::fade_black;
    m.scenes = {a, b};
    const Project p = project(m, {});
    EXPECT_LT(p.frame_state_at(sec(5)).fade, 0.0f);
    EXPECT_EQ(p.frame_state_at(sec(2)).fade, 0.0f);
    m.scenes[1].transition = Transition::cross_dissolve;
    EXPECT_EQ(project(m, {}).frame_state_at(sec(5)).fade, 0.0f) << "dissolves are the compositor's";
}

ZoomKeyframe key(double at, double scale, Point target, bool instant = false) {
    return ZoomKeyframe{instant, sec(at), scale, ZoomTarget::point(target)};
}

TEST(FrameState, Zoom) {
    Manifest m = plain_manifest(10);
    EXPECT_EQ(project(m, {}).frame_state_at(sec(1)).zoom, (Zoom{0.5, 0.5, 1}));
    m.style.crop = Crop{10, 30, 0, 20};
    EXPECT_EQ(project(m, {}).zoom_at(sec(1)), (Zoom{0.4, 0.4, 1}));

    m.style.crop = Crop{};
    m.zoom = {key(2, 2, {0.5, 0.5}), key(4, 4, {0.5, 0.5}), key(6, 2, {0.9, 0.5}, true)};
    const Project p = project(m, {});
    EXPECT_EQ(p.zoom_at(sec(0)), (Zoom{0.5, 0.5, 2})) << "the first key holds before it";
    EXPECT_EQ(p.zoom_at(sec(9)), (Zoom{0.75, 0.5, 2})) << "the last key holds, moved inside the frame";
    EXPECT_DOUBLE_EQ(p.zoom_at(sec(3)).scale, 3.0) << "halfway the smoothstep is 0.5";
    EXPECT_EQ(p.zoom_at(sec(5.999)), (Zoom{0.5, 0.5, 4})) << "an instant key: the previous holds";
    EXPECT_EQ(p.zoom_at(sec(6)), (Zoom{0.75, 0.5, 2}));
    EXPECT_EQ(p.frame_state_at(sec(6)).zoom, p.zoom_at(sec(6)));
    m.style.disable_zoom = true;
    EXPECT_EQ(project(m, {}).frame_state_at(sec(6)).zoom, (Zoom{0.5, 0.5, 1}));
    // At scale 1 the centre is the crop's whatever the target.
    m.style.disable_zoom = false;
    m.zoom = {key(1, 1, {0.0, 1.0})};
    m.style.crop = Crop{10, 30, 0, 20};
    EXPECT_EQ(project(m, {}).zoom_at(sec(3)), (Zoom{0.4, 0.4, 1}));

    EXPECT_EQ((Zoom{0, 1, 2}).fit_to_source(), (Zoom{0.25, 0.75, 2}));
    EXPECT_EQ((Zoom{0.3, 0.6, 1}).fit_to_source(), (Zoom{0.5, 0.5, 1}));
}

TEST(FrameState, ZoomWindowStaysInsideTheCropWithScaleAtLeastOne) {
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> unit(0.0, 1.0), scale(1.0, 6.0);
    std::uniform_int_distribution<int> pct(0, 47), count(1, 8);
    for (int round = 0; round < 200; ++round) {
        Manifest m = plain_manifest(20);
        m.style.crop = Crop{static_cast<std::uint8_t>(pct(rng)), static_cast<std::uint8_t>(pct(rng)),
                            static_cast<std::uint8_t>(pct(rng)), static_cast<std::uint8_t>(pct(rng))};
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            m.zoom.push_back(key(20.0 * (i + unit(rng)) / n, scale(rng), {unit(rng), unit(rng)}, unit(rng) < 0.2));
        }
        const Project p = project(m, {});
        const double ux = m.style.crop.left / 100.0, uy = m.style.crop.top / 100.0;
        const double wx = 1 - (m.style.crop.left + m.style.crop.right) / 100.0;
        const double wy = 1 - (m.style.crop.top + m.style.crop.bottom) / 100.0;
        for (int k = 0; k <= 400; ++k) {
            const Zoom z = p.zoom_at(sec(-1 + 22.0 * k / 400));
            ASSERT_TRUE(std::isfinite(z.scale) && z.scale >= 1.0);
            const double half = 0.5 / z.scale, eps = 1e-9;
            // The window, in crop-relative units, lies inside the crop.
            ASSERT_GE((z.x - ux) / wx - half, -eps) << round << " " << k;
            ASSERT_LE((z.x - ux) / wx + half, 1 + eps) << round << " " << k;
            ASSERT_GE((z.y - uy) / wy - half, -eps) << round << " " << k;
            ASSERT_LE((z.y - uy) / wy + half, 1 + eps) << round << " " << k;
            const Zoom fit = z.fit_to_source();
            ASSERT_GE(fit.x - half, -eps);
            ASSERT_LE(fit.x + half, 1 + eps);
        }
    }
}

// Scenes in shuffled order over `seconds`: every transition, long and very
// short scenes, gaps, and about a third hiding the pointer.
std::vector<Scene> many_scenes(std::mt19937& rng, double seconds) {
    static constexpr Transition kTransitions[] = {Transition::cut, Transition::cross_dissolve, Transition::fade_black,
                                                  Transition::fade_white};
    std::uniform_real_distribution<double> length(0.05, 6.0), gap(0.0, 1.0);
    std::vector<Scene> out;
    for (double at = gap(rng);;) {
        const double l = rng() % 5 == 0 ? length(rng) / 20 : length(rng);
        if (at + l > seconds) break;
        Scene s;
        s.range = s.bounds = Trim{sec(at), sec(at + l)};
        s.transition = kTransitions[rng() % 4];
        s.transition_ms = static_cast<std::uint16_t>(50 + rng() % 1951);
        s.hide_cursor = rng() % 3 == 0;
        out.push_back(s);
        at += l + (rng() % 2 ? 0.0 : gap(rng));
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

std::vector<Scene> without_hiding(std::vector<Scene> scenes) {
    for (Scene& s : scenes) s.hide_cursor = false;
    return scenes;
}

// The state is that of `shown` (the same project with no scene hiding the
// pointer), with the fade that the walk over the scene list gives and no
// pointer wherever a hiding scene holds the time.
void expect_scene_answers_of_the_walk(const Project& p, const Project& shown, std::mt19937& rng) {
    std::vector<Tick> times;
    for (const Scene& s : p.manifest.scenes) {
        for (const Tick edge : {s.range.start, s.range.end}) {
            for (const Tick d : {Tick{-1}, Tick{0}, Tick{1}, sec(-0.1), sec(0.1)}) times.push_back(edge + d);
        }
    }
    std::uniform_int_distribution<std::int64_t> any(-sec(1).value, p.manifest.duration.value + sec(1).value);
    for (int k = 0; k < 3000; ++k) times.push_back(Tick{any(rng)});
    std::size_t fades = 0, hidden = 0;
    for (const Tick t : times) {
        const Tick c = t.clamp(Tick{0}, p.manifest.duration);
        FrameState want = shown.frame_state_at(t);
        const SceneBlend blend = p.manifest.scene_blend(c);
        const auto* fade = std::get_if<SceneBlend::Fade>(&blend.value);
        want.fade = fade ? fade->level : 0.0f;
        fades += fade != nullptr;
        if (std::any_of(p.manifest.scenes.begin(), p.manifest.scenes.end(), [&](const Scene& s) {
                return s.hide_cursor && s.range.start <= c && c < s.range.end;
            })) {
            want.cursor.reset();
            want.drawing = false;
            ++hidden;
        }
        ASSERT_EQ(p.frame_state_at(t), want) << "at " << t.value;
    }
    EXPECT_GT(fades, 0u);
    EXPECT_GT(hidden, 0u);
}

TEST(FrameState, ScenesAnswerAsTheWalkOverTheSceneListAfterEveryEdit) {
    std::mt19937 rng(2103);
    Manifest m = plain_manifest(120);
    m.scenes = many_scenes(rng, 120);
    std::string text;
    for (int i = 0; i < 480; ++i) {
        text += event_line(i % 7 == 0 ? "click" : "move", 0.25 * i, 0.5 + 0.4 * std::sin(i * 0.3), 0.5) + "\n";
    }
    Project p = Project::from_manifest(m, text).value();
    m.scenes = without_hiding(m.scenes);
    Project shown = Project::from_manifest(m, text).value();
    expect_scene_answers_of_the_walk(p, shown, rng);

    // A new scene list with a trim, then another trim.
    const std::vector<Scene> next = many_scenes(rng, 120);
    const Trim trim{sec(7.5), sec(101)};
    ASSERT_TRUE(p.set_timeline(trim, {}, {}, next).has_value());
    ASSERT_TRUE(shown.set_timeline(trim, {}, {}, without_hiding(next)).has_value());
    expect_scene_answers_of_the_walk(p, shown, rng);
    ASSERT_TRUE(p.set_trim(sec(20), sec(80)).has_value());
    ASSERT_TRUE(shown.set_trim(sec(20), sec(80)).has_value());
    expect_scene_answers_of_the_walk(p, shown, rng);
}

// Every edit that changes what the per-frame state reads leaves the project
// answering as one loaded afresh from the edited manifest.
TEST(FrameState, EditedProjectsAnswerAsFreshlyLoadedOnes) {
    std::mt19937 rng(2104);
    Manifest m = presenter_manifest(120);
    m.scenes = many_scenes(rng, 120);
    m.zoom = {key(3, 2, {0.2, 0.3}), key(50, 3, {0.7, 0.6}, true)};
    std::string text;
    for (int i = 0; i < 480; ++i) {
        text += event_line(i % 5 == 0 ? "click" : "move", 0.25 * i, 0.5, 0.5 + 0.4 * std::cos(i * 0.2)) + "\n";
    }
    Project p = Project::from_manifest(m, text).value();
    const struct {
        const char* what;
        std::function<std::expected<void, Error>(Project&)> edit;
    } edits[] = {
        // Lists of the same length as before, at other times.
        {"zoom keys", [](Project& x) { return x.set_zoom({key(30, 2, {0.2, 0.3}), key(90, 3, {0.7, 0.6})}); }},
        {"a presenter mark", [](Project& x) { return x.set_presenter_marks(Shared(std::vector<Tick>{sec(5)})); }},
        {"no audio tracks", [](Project& x) { return x.set_audio({}); }},
        {"scenes", [&](Project& x) { return x.set_timeline(std::nullopt, {}, {}, many_scenes(rng, 120)); }},
        {"trim", [](Project& x) { return x.set_trim(sec(10), sec(90)); }},
    };
    for (const auto& e : edits) {
        ASSERT_TRUE(e.edit(p).has_value()) << e.what;
        const Project fresh = Project::from_manifest(p.manifest, text).value();
        for (int k = 0; k < 2000; ++k) {
            const Tick t = sec(std::uniform_real_distribution<double>(-1, 121)(rng));
            ASSERT_EQ(p.frame_state_at(t), fresh.frame_state_at(t)) << e.what << " at " << t.value;
        }
    }
}

TEST(FrameState, QueriesAllocateNothing) {
    Manifest m = presenter_manifest(60);
    CameraClip clip;
    clip.track = testing::camera_track("clip.mp4", 5);
    clip.track.at = sec(30);
    m.camera_clips = {clip};
    InkStroke stroke;
    stroke.points = Shared(std::vector<InkPoint>{{sec(0.1), 0.25f, 0.5f, false}});
    stroke.end = sec(0.9);
    stroke.released_at = sec(0.8);
    m.ink = Shared(std::vector<InkStroke>{stroke});
    Scene a, b;
    a.range = a.bounds = Trim{sec(0), sec(30)};
    b.range = b.bounds = Trim{sec(30), sec(60)};
    b.transition = Transition::fade_white;
    m.scenes = {a, b};
    m.zoom = {key(2, 2, {0.5, 0.5}), key(40, 3, {0.2, 0.7})};
    std::vector<std::string> events;
    for (int i = 0; i < 50; ++i) events.push_back(event_line(i % 5 == 0 ? "click" : "move", 1 + i * 0.5, 0.5, 0.5));
    std::string text;
    for (const auto& e : events) text += e + "\n";
    const Project p = Project::from_manifest(m, text).value();

    double sink = 0;
    g_allocations = 0;
    g_counting = true;
    for (int k = -10; k <= 700; ++k) {
        const Tick t = sec(k / 10.0);
        const FrameState f = p.frame_state_at(t);
        sink += f.presenter + f.zoom.x + (f.cursor ? f.cursor->x : 0) + f.fade;
        sink += p.zoom_at(t).scale + p.zoom_at(t).fit_to_source().x;
        if (auto r = p.recorded_cursor_at(t)) sink += r->position.x;
        for (const ClickAt& c : p.clicks_in(t, t + sec(2))) sink += c.position.y;
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_GT(sink, 0.0);
}

}  // namespace
}  // namespace orvo::core::timeline
