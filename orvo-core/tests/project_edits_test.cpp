#include "orvo_core/timeline/project.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/timeline/messages.hpp"

#include "timeline_fixture.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace orvo::core::timeline {
namespace {

using testing::event_line;
using testing::sec;
namespace cm = core::messages;
namespace tm = timeline::messages;

using Check = std::expected<void, Error>;

std::string message_of(const Check& r) { return r ? "ok" : std::string(r.error().to_string()); }
std::string invalid(std::string_view m) { return "invalid project: " + std::string(m); }

// A minute of recording with a main camera, one camera clip and a click at 1 s.
Project base_project() {
    Manifest m = testing::plain_manifest(60);
    m.camera = testing::camera_track("camera.mp4", 60);
    CameraClip clip;
    clip.track = testing::camera_track("clip.mp4", 10);
    clip.track.at = sec(20);
    m.camera_clips = {clip};
    m.removed = {Trim{sec(30), sec(40)}};
    const std::string telemetry = event_line("move", 0.5, 0.2, 0.2) + "\n" + event_line("click", 1, 0.3, 0.4) + "\n" +
                                  event_line("move", 8, 0.6, 0.6) + "\n";
    auto p = Project::from_manifest(std::move(m), telemetry);
    EXPECT_TRUE(p.has_value()) << p.error().to_string();
    return std::move(*p);
}

Graphic rectangle() {
    Graphic g;
    g.kind.value = GraphicKind::Rectangle{};
    g.range = Trim{sec(1), sec(2)};
    g.a = {0.1, 0.1};
    g.b = {0.3, 0.3};
    g.stroke = 0.01f;
    return g;
}

InkStroke stroke(double from, double to, std::optional<double> released, double end) {
    InkStroke s;
    s.points = Shared(std::vector<InkPoint>{{sec(from), 0.5f, 0.5f, false}, {sec(to), 0.6f, 0.6f, false}});
    if (released) s.released_at = sec(*released);
    s.end = sec(end);
    return s;
}

std::vector<AudioTrack> tracks(std::size_t n) {
    return std::vector<AudioTrack>(n, testing::audio_track("music.wav", 5));
}

InkStroke empty_stroke() {
    InkStroke s;
    s.released_at = sec(3);
    s.end = sec(4);
    return s;
}

CameraOverlay overlay_of_size(double size) {
    CameraOverlay o;
    o.size = size;
    return o;
}

TEST(ProjectEdits, RefusedEditsLeaveTheProjectUnchanged) {
    struct Case {
        const char* what;
        std::function<Check(Project&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"overlapping captions",
         [](Project& p) {
             return p.set_captions({Caption{{}, {sec(1), sec(3)}, "a"}, Caption{{}, {sec(2), sec(4)}, "b"}}, true);
         },
         invalid(cm::captions)},
        {"blank caption", [](Project& p) { return p.set_captions({Caption{{}, {sec(1), sec(3)}, " \n "}}, false); },
         invalid(cm::caption_text)},
        {"blur of strength 0",
         [](Project& p) {
             Graphic g = rectangle();
             g.kind.value = GraphicKind::Blur{0};
             return p.set_graphics({rectangle(), g});
         },
         invalid(cm::blur_strength)},
        {"timeline trim past the end",
         [](Project& p) { return p.set_timeline(Trim{sec(1), sec(61)}, {}, {}, {}); }, invalid(cm::trim)},
        {"trim past the end", [](Project& p) { return p.set_trim(Tick::zero(), sec(60) + Tick{1}); }, invalid(cm::trim)},
        {"empty trim", [](Project& p) { return p.set_trim(sec(5), sec(5)); }, invalid(cm::trim)},
        {"negative trim start", [](Project& p) { return p.set_trim(Tick{-1}, sec(5)); }, invalid(cm::trim)},
        {"trim inside a removed range", [](Project& p) { return p.set_trim(sec(32), sec(38)); },
         invalid(tm::trim_empty)},
        {"zoom scale below 1",
         [](Project& p) { return p.set_zoom({ZoomKeyframe{false, sec(1), 0.5, ZoomTarget::point({0.5, 0.5})}}); },
         invalid(tm::zoom_scale)},
        {"zoom on a missing click",
         [](Project& p) { return p.set_zoom({ZoomKeyframe{false, sec(1), 2, ZoomTarget::click(sec(2))}}); },
         invalid(tm::zoom_missing_click)},
        {"auto zoom plan with 401 %", [](Project& p) { return p.rebuild_auto_zoom({401, 2000, 3000}); },
         invalid(cm::auto_zoom)},
        {"auto zoom settings with a 30001 ms hold",
         [](Project& p) { return p.set_auto_zoom_settings(AutoZoomSettings{200, 30001, 3000}); }, invalid(cm::auto_zoom)},
        {"auto zoom settings of 99 %",
         [](Project& p) { return p.set_auto_zoom_settings(AutoZoomSettings{99, 0, 0}); }, invalid(cm::auto_zoom)},
        {"17 audio tracks", [](Project& p) { return p.set_audio(tracks(17)); }, invalid(cm::audio_track)},
        {"gain above 2",
         [](Project& p) {
             auto t = tracks(1);
             t[0].gain = 2.01f;
             return p.set_audio(t);
         },
         invalid(cm::audio_track)},
        {"track name of 257 bytes",
         [](Project& p) {
             auto t = tracks(1);
             t[0].name = std::string(257, 'n');
             return p.set_audio(t);
         },
         invalid(cm::audio_track)},
        {"marks out of order",
         [](Project& p) { return p.set_presenter_marks(Shared(std::vector<Tick>{sec(3), sec(2)})); },
         invalid(cm::presenter_marks)},
        {"edit of a missing camera",
         [](Project& p) { return p.set_camera_clip_edit(2, CameraEdit{sec(1), Tick::zero(), sec(1)}); },
         invalid(tm::missing_camera)},
        {"camera clip of length 0",
         [](Project& p) { return p.set_camera_clip_edit(1, CameraEdit{sec(1), Tick::zero(), Tick::zero()}); },
         invalid(tm::camera_clip)},
        {"camera clip past the movie",
         [](Project& p) {
             const Tick end = p.manifest.camera->available_media_end(p.manifest.duration);
             return p.set_camera_edit(CameraEdit{Tick::zero(), Tick::zero(), end + Tick{1}});
         },
         invalid(tm::camera_clip)},
        {"camera clip starting at the end",
         [](Project& p) { return p.set_camera_edit(CameraEdit{sec(60), Tick::zero(), sec(1)}); },
         invalid(tm::camera_clip)},
        {"main overlay too large", [](Project& p) { return p.set_camera_layout(0, overlay_of_size(0.61)); },
         invalid(cm::webcam_layout)},
        {"clip overlay with an empty image",
         [](Project& p) {
             CameraOverlay o;
             o.background = CameraBackground::image(SharedText(std::string()));
             return p.set_camera_layout(1, o);
         },
         invalid(cm::webcam_image)},
        {"caption centre outside",
         [](Project& p) { return p.set_caption_position(CaptionPosition::custom({1.01, 0.5})); },
         invalid(cm::caption_center)},
        {"caption size 49 %",
         [](Project& p) { return p.set_caption_typography(CaptionTypography{std::nullopt, 49, std::nullopt}); },
         invalid(cm::caption_font_size)},
        {"caption size 201 %",
         [](Project& p) { return p.set_caption_typography(CaptionTypography{std::nullopt, 201, std::nullopt}); },
         invalid(cm::caption_font_size)},
        {"empty ink stroke",
         [](Project& p) { return p.set_ink(InkStrokes(std::vector<InkStroke>{stroke(1, 2, 2, 3), empty_stroke()})); },
         invalid(cm::empty_ink_stroke)},
        {"step at the end", [](Project& p) { return p.set_steps({GuideStep{sec(60), "", ""}}); },
         invalid(cm::guide_steps)},
        {"crop keeping 4 %",
         [](Project& p) {
             Style s = p.manifest.style;
             s.crop.left = 50;
             s.crop.right = 46;
             return p.set_style(s);
         },
         invalid(cm::crop)},
        {"style overlay too small",
         [](Project& p) {
             Style s = p.manifest.style;
             s.overlay = overlay_of_size(0.09);
             return p.set_style(s);
         },
         invalid(cm::webcam_layout)},
        {"image backdrop without a wallpaper",
         [](Project& p) {
             Style s = p.manifest.style;
             s.backdrop = Backdrop::image;
             return p.set_style(s);
         },
         invalid(cm::wallpaper)},
    };
    for (const Case& c : cases) {
        Project p = base_project();
        const Project before = p.clone();
        EXPECT_EQ(message_of(c.edit(p)), c.message) << c.what;
        EXPECT_EQ(p, before) << c.what;
    }
}

TEST(ProjectEdits, AcceptedValuesAndTheirEffect) {
    struct Case {
        const char* what;
        std::function<Check(Project&)> edit;
        std::function<void(const Project& before, const Project& after)> expect;
    };
    const Case cases[] = {
        {"a trim that keeps everything is no trim",
         [](Project& p) {
             if (auto r = p.set_trim(sec(1), sec(5)); !r) return r;
             return p.set_trim(Tick::zero(), sec(60));
         },
         [](const Project&, const Project& p) {
             EXPECT_FALSE(p.manifest.trim.has_value());
             EXPECT_EQ(p.manifest_json()->find("\"trim\""), std::string::npos);
         }},
        {"trim", [](Project& p) { return p.set_trim(sec(1), sec(35)); },
         [](const Project&, const Project& p) { EXPECT_EQ(p.manifest.trim, (Trim{sec(1), sec(35)})); }},
        {"camera clip up to the available end",
         [](Project& p) {
             const Tick end = p.manifest.camera->available_media_end(p.manifest.duration);
             return p.set_camera_edit(CameraEdit{Tick::zero(), Tick::zero(), end});
         },
         [](const Project&, const Project& p) { EXPECT_TRUE(p.manifest.camera->edit.has_value()); }},
        {"no edit for a missing camera changes nothing",
         [](Project& p) { return p.set_camera_clip_edit(7, std::nullopt); },
         [](const Project& before, const Project& p) { EXPECT_EQ(p, before); }},
        {"an absent edit clears the clip's edit",
         [](Project& p) {
             if (auto r = p.set_camera_clip_edit(1, CameraEdit{sec(20), Tick::zero(), sec(5)}); !r) return r;
             return p.set_camera_clip_edit(1, std::nullopt);
         },
         [](const Project& before, const Project& p) { EXPECT_EQ(p, before); }},
        {"layout of a missing camera changes nothing",
         [](Project& p) { return p.set_camera_layout(2, overlay_of_size(0.99)); },
         [](const Project& before, const Project& p) { EXPECT_EQ(p, before); }},
        {"clip layout", [](Project& p) { return p.set_camera_layout(1, overlay_of_size(0.6)); },
         [](const Project&, const Project& p) {
             EXPECT_EQ(p.manifest.camera_clips[0].overlay.size, 0.6);
             EXPECT_EQ(p.manifest.style.overlay.size, CameraOverlay{}.size);
         }},
        {"16 tracks, gain 2", [](Project& p) {
             auto t = tracks(16);
             t[3].gain = 2.0f;
             return p.set_audio(t);
         },
         [](const Project&, const Project& p) { EXPECT_EQ(p.manifest.audio.size(), 16u); }},
        {"auto zoom settings at their limits",
         [](Project& p) {
             for (AutoZoomSettings s : {AutoZoomSettings{100, 0, 0}, AutoZoomSettings{400, 30000, 30000}}) {
                 if (auto r = p.set_auto_zoom_settings(s); !r) return r;
             }
             return p.set_auto_zoom_settings(std::nullopt);
         },
         [](const Project& before, const Project& p) { EXPECT_EQ(p, before); }},
        {"caption sizes 50 and 200",
         [](Project& p) {
             if (auto r = p.set_caption_typography({std::nullopt, 50, std::nullopt}); !r) return r;
             return p.set_caption_typography({std::nullopt, 200, std::nullopt});
         },
         [](const Project&, const Project& p) { EXPECT_EQ(p.manifest.caption_typography.size_percent, 200); }},
        {"automatic zoom stores keys, plan and settings",
         [](Project& p) { return p.rebuild_auto_zoom({300, 2000, 3000}); },
         [](const Project&, const Project& p) {
             ASSERT_EQ(p.manifest.zoom.size(), 4u);
             EXPECT_EQ(p.manifest.zoom[1].scale, 3.0);
             EXPECT_EQ(p.zoom_plan.size(), 4u);
             EXPECT_EQ(p.zoom_plan[1].zoom.x, 0.3) << "the click key resolves to the click";
             EXPECT_EQ(p.manifest.auto_zoom, (AutoZoomSettings{300, 2000, 3000}));
         }},
        {"marks rebuild the manual presenter ranges that the frame state uses",
         [](Project& p) {
             CameraOverlay shortcut;
             shortcut.presenter_mode = PresenterMode::shortcut;
             if (auto r = p.set_camera_layout(0, shortcut); !r) return r;
             EXPECT_EQ(p.frame_state_at(sec(3)).presenter, 0.0);
             return p.set_presenter_marks(Shared(std::vector<Tick>{sec(2)}));
         },
         [](const Project&, const Project& p) {
             ASSERT_EQ(p.presenter_manual->size(), 1u);
             EXPECT_EQ((*p.presenter_manual)[0], (Trim{sec(2), sec(6.76)}));
             EXPECT_EQ(p.frame_state_at(sec(3)).presenter, 1.0);
         }},
        {"the timeline rebuilds the sound plan",
         [](Project& p) {
             SoundEffects fx;
             fx.transitions.enabled = true;
             p.manifest.sound_effects = fx;  // set up directly: only a restore stores sound effects
             return p.set_timeline(std::nullopt, {sec(10)}, {}, {});
         },
         [](const Project& before, const Project& p) {
             EXPECT_FALSE(p.sounds.shares_with(before.sounds));
             EXPECT_EQ(*p.sounds, SoundPlan::build(p.manifest, *p.clicks, *p.buttons));
             EXPECT_TRUE(p.manifest.removed.empty());
         }},
    };
    for (const Case& c : cases) {
        Project p = base_project();
        const Project before = p.clone();
        ASSERT_EQ(message_of(c.edit(p)), "ok") << c.what;
        c.expect(before, p);
    }
}

// Every restorable field of the snapshot differs from the base project.
Manifest changed_snapshot(const Project& p) {
    Manifest s = p.manifest;
    s.auto_zoom = AutoZoomSettings{300, 1000, 1000};
    s.zoom = {ZoomKeyframe{false, sec(2), 1.5, ZoomTarget::click(sec(1))}};
    s.audio = tracks(2);
    s.sound_effects.clicks = EffectTrack{true, 50};
    s.steps = {GuideStep{sec(3), "Open", "note"}};
    s.caption_style = CaptionStyle::hype;
    s.caption_position.value = CaptionPosition::Top{};
    s.caption_typography.size_percent = 150;
    s.captions = {Caption{{}, {sec(1), sec(2)}, "Hello"}};
    s.hide_captions = true;
    s.presenter.marks = Shared(std::vector<Tick>{sec(4)});
    s.ink = InkStrokes(std::vector<InkStroke>{stroke(5, 6, 6, 7.5)});
    s.graphics = {rectangle()};
    s.camera_clips[0].overlay.position = {0.2, 0.2};
    s.camera->edit = CameraEdit{sec(1), Tick::zero(), sec(10)};
    s.trim = Trim{sec(1), sec(50)};
    s.removed = {Trim{sec(20), sec(25)}};
    s.style.crop.left = 10;
    s.style.hide_ink = true;
    // Not restored: these keep the project's values.
    s.screen = "other.mp4";
    s.render_fps = json::NonZeroU8{30};
    return s;
}

TEST(ProjectRestore, AppliesEverySnapshotFieldAndUndoes) {
    Project p = base_project();
    const Project original = p.clone();
    const Manifest snapshot = changed_snapshot(p);
    ASSERT_EQ(message_of(p.restore_edits(snapshot)), "ok");
    Manifest want = snapshot;
    want.screen = original.manifest.screen;
    want.render_fps = original.manifest.render_fps;
    want.ink = p.manifest.ink;
    EXPECT_EQ(p.manifest, want);
    auto reread = Manifest::parse(p.manifest_json().value());
    ASSERT_TRUE(reread.has_value()) << reread.error().to_string();
    EXPECT_EQ(*reread, p.manifest) << "what a restore stores loads again";
    EXPECT_EQ(p.zoom_plan.size(), 1u);
    EXPECT_EQ(p.presenter_manual->size(), 1u);

    // Undo: the original manifest brings back the whole original project.
    ASSERT_EQ(message_of(p.restore_edits(original.manifest)), "ok");
    EXPECT_EQ(p, original);
}

TEST(ProjectRestore, AnyFailingStepLeavesTheProjectAsItWas) {
    struct Case {
        const char* what;
        std::function<void(Manifest&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"auto zoom", [](Manifest& s) { s.auto_zoom = AutoZoomSettings{401, 0, 0}; }, invalid(cm::auto_zoom)},
        {"zoom", [](Manifest& s) { s.zoom[0].scale = 0.9; }, invalid(tm::zoom_scale)},
        {"audio", [](Manifest& s) { s.audio = tracks(17); }, invalid(cm::audio_track)},
        {"sound effects", [](Manifest& s) { s.sound_effects.transitions.volume = 101; },
         invalid(cm::sound_effect_volume)},
        {"steps", [](Manifest& s) { s.steps[0].at = sec(61); }, invalid(cm::guide_steps)},
        {"caption position", [](Manifest& s) { s.caption_position = CaptionPosition::custom({0.5, -0.1}); },
         invalid(cm::caption_center)},
        {"caption typography", [](Manifest& s) { s.caption_typography.size_percent = 10; },
         invalid(cm::caption_font_size)},
        {"captions", [](Manifest& s) { s.captions[0].range = {sec(2), sec(1)}; }, invalid(cm::trim)},
        {"marks", [](Manifest& s) { s.presenter.marks = Shared(std::vector<Tick>{sec(61)}); },
         invalid(cm::presenter_marks)},
        {"ink", [](Manifest& s) { s.ink = InkStrokes(std::vector<InkStroke>{empty_stroke()}); },
         invalid(cm::empty_ink_stroke)},
        {"graphics", [](Manifest& s) { s.graphics[0].b = {0.05, 0.05}; }, invalid(cm::graphic_geometry)},
        {"camera clip overlay", [](Manifest& s) { s.camera_clips[0].overlay.size = 0.7; },
         invalid(cm::webcam_layout)},
        {"camera clip background",
         [](Manifest& s) { s.camera_clips[0].overlay.background = CameraBackground::image(SharedText(std::string())); },
         invalid(cm::webcam_image)},
        {"camera clip track", [](Manifest& s) { s.camera_clips[0].track.asset = "clip.wav"; },
         invalid(cm::webcam_track)},
        {"too many camera clips", [](Manifest& s) { s.camera_clips.resize(256, s.camera_clips[0]); },
         invalid(cm::recording_sources)},
        {"camera edit", [](Manifest& s) { s.camera->edit->length = Tick::zero(); }, invalid(tm::camera_clip)},
        {"timeline", [](Manifest& s) { s.trim = Trim{sec(1), sec(61)}; }, invalid(cm::trim)},
        {"style crop", [](Manifest& s) { s.style.crop.top = 96; }, invalid(cm::crop)},
        {"style overlay", [](Manifest& s) { s.style.overlay.position = {1.5, 0.5}; }, invalid(cm::webcam_layout)},
        {"style cursor", [](Manifest& s) { s.style.cursor.size_percent = 40; }, invalid(cm::cursor_size)},
    };
    for (const Case& c : cases) {
        Project p = base_project();
        const Project before = p.clone();
        Manifest snapshot = changed_snapshot(p);
        c.spoil(snapshot);
        EXPECT_EQ(message_of(p.restore_edits(snapshot)), c.message) << c.what;
        EXPECT_EQ(p, before) << c.what;
    }
}

TEST(ProjectRestore, InkIsPreparedOnlyForAnotherList) {
    Manifest m = testing::plain_manifest(60);
    m.ink = InkStrokes(std::vector<InkStroke>{stroke(1, 2, std::nullopt, 2.5)});  // not yet released
    auto loaded = Project::from_manifest(m, "");
    ASSERT_TRUE(loaded.has_value());
    Project p = std::move(*loaded);

    const Manifest own = p.manifest;  // shares the project's ink list
    ASSERT_EQ(message_of(p.restore_edits(own)), "ok");
    EXPECT_TRUE(p.manifest.ink.shares_with(own.ink));
    EXPECT_FALSE(p.manifest.ink->front().released_at.has_value());

    Manifest copy = p.manifest;
    copy.ink = InkStrokes(std::vector<InkStroke>(*own.ink));  // equal, but another list
    ASSERT_EQ(message_of(p.restore_edits(copy)), "ok");
    ASSERT_TRUE(p.manifest.ink->front().released_at.has_value());
    EXPECT_EQ(*p.manifest.ink->front().released_at, sec(2.5));
    EXPECT_EQ(p.manifest.ink->front().end, sec(4));
}

}  // namespace
}  // namespace orvo::core::timeline
