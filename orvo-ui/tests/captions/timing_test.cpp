// The caption timing editor: the window around a caption, the bounds a
// boundary may move in, the waveform track it shows, which handle a press
// catches, and a drag on Xvfb that keeps its window while the caption changes.

#include "captions/captions_fixture.hpp"

#include "orvo_ui/captions/editor.hpp"
#include "orvo_ui/captions/timing.hpp"

namespace orvo::ui::captions {
namespace {

using namespace captions::testing;
using core::Trim;

TEST(CaptionTimingWindow, PadsByItsLengthWithinLimitsAndTheSpan) {
    EXPECT_EQ(timing::window(Trim{sec(10), sec(20)}, sec(0), sec(60)), (Trim{sec(8), sec(22)}));
    EXPECT_EQ(timing::window(Trim{sec(10), sec(10.5)}, sec(0), sec(60)), (Trim{sec(9.65), sec(10.85)}));
    EXPECT_EQ(timing::window(Trim{sec(10), sec(12)}, sec(0), sec(60)), (Trim{sec(9.3), sec(12.7)}));
    EXPECT_EQ(timing::window(Trim{sec(5), sec(15)}, sec(5), sec(16)), (Trim{sec(5), sec(16)}))
        << "no context before the span's start or after its end";
}

TEST(CaptionTimingDrag, BoundariesStopAtTheNeighboursAndTheLeastLength) {
    core::Manifest m = core::testing::plain_manifest(12);
    m.captions = {cap(0, 1.5, "before"), cap(2, 8, "this"), cap(9, 10, "last")};
    const timing::Bounds b = timing::bounds(m, 1);
    EXPECT_EQ(b.previous_end, sec(1.5));
    EXPECT_EQ(b.next_start, sec(9));
    EXPECT_EQ(b.least, sec(0.001));
    const timing::Drag start{m.captions[1], Trim{sec(0), sec(10)}, true};
    EXPECT_EQ(timing::dragged(start, sec(0.2), b), (Trim{sec(1.5), sec(8)}));
    EXPECT_EQ(timing::dragged(start, sec(9), b), (Trim{sec(7.999), sec(8)}));
    const timing::Bounds last = timing::bounds(m, 2);
    EXPECT_EQ(last.next_start, sec(12));
    const timing::Drag end{m.captions[2], Trim{sec(8), sec(12)}, false};
    EXPECT_EQ(timing::dragged(end, sec(30), last), (Trim{sec(9), sec(12)})) << "the last caption stops at the duration";
}

TEST(CaptionTimingDrag, APressCatchesTheNearerHandleWithinNinePoints) {
    EXPECT_EQ(timing::caught(110, 100, 200), std::nullopt) << "10 points from the start handle";
    EXPECT_EQ(timing::caught(150, 100, 200), std::nullopt);
    EXPECT_EQ(timing::caught(108, 100, 200), std::optional(true));
    EXPECT_EQ(timing::caught(104, 100, 106), std::optional(false)) << "the nearer one";
    EXPECT_EQ(timing::caught(103, 100, 106), std::optional(true)) << "the start on a tie";
    EXPECT_EQ(timing::caught(100, std::nullopt, 104), std::optional(false));
}

TEST(CaptionTimingWaveform, MicrophoneBeforeSystemAudioAndUnmutedBeforeMuted) {
    core::Manifest m = core::testing::plain_manifest(20);
    auto track = [](std::string asset, bool muted, double at, double length) {
        core::AudioTrack t = core::testing::audio_track(std::move(asset), length);
        t.at = sec(at);
        t.muted = muted;
        return t;
    };
    m.audio = {track("rec/system.wav", false, 0, 20), track("rec/microphone.wav", true, 0, 20),
               track("take/microphone.wav", false, 0, 20), track("far/microphone.wav", false, 15, 5)};
    const Trim w{sec(2), sec(6)};
    // The selection (the transcription source) wins when it overlaps the window.
    EXPECT_EQ(timing::waveform_track(m, 0, w, sec(0), sec(0)), std::optional<std::size_t>(0));
    // A source that lies outside the window does not.
    EXPECT_EQ(timing::waveform_track(m, 3, w, sec(0), sec(0)), std::optional<std::size_t>(2));
    m.audio[2].muted = true;
    m.audio[2].gain = 1;
    EXPECT_EQ(timing::waveform_track(m, 3, w, sec(0), sec(0)), std::optional<std::size_t>(1))
        << "a muted microphone before the system audio";
    EXPECT_EQ(timing::waveform_track(m, 3, Trim{sec(21), sec(22)}, sec(0), sec(0)), std::nullopt);
}

class TimingStrip : public CaptionsSection {};

TEST_F(TimingStrip, TheWindowStaysDuringADragAndTheRetimeIsOneUndoStep) {
    core::Manifest m = core::testing::plain_manifest(12);
    m.captions = {cap(0, 1.5, "before"), cap(2, 8, "this one")};
    m.audio.push_back(core::testing::audio_track("voice.wav", 2));
    clip::Clip& c = open(m, {{"voice.wav", 2}});
    c.seek(sec(3));
    Screen s({340, 600});
    auto draw = [&](tk::Ui& ui) {
        ui.set_width(300);
        c.waveform_cache.update(c.project, [] {});
        if (auto r = editor::show(ui, c, playing); !r) error = r.error().text();
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
    };
    for (int i = 0; i < 3; ++i) s.frame(draw);
    const tk::AccessInfo* strip = find(s, "Drag the selection handles to adjust the caption boundaries.");
    ASSERT_NE(strip, nullptr);
    // The window is 0..10 s (2 s each side) over the strip's inner width.
    const float left = strip->min.x + timing::kMarginX, width = strip->max.x - strip->min.x - 2 * timing::kMarginX;
    auto x_at = [&](double seconds) { return left + float(seconds / 10.0) * width; };
    const float y = (strip->min.y + strip->max.y) / 2;
    const std::size_t steps = c.history().undo_list().size();
    s.drag({x_at(2), y}, {x_at(5), y}, draw, 6);
    EXPECT_EQ(error, "");
    EXPECT_NEAR(c.project.manifest.captions[1].range.start.to_seconds(), 5.0, 0.05)
        << "mapped through the window of the drag's start";
    EXPECT_EQ(c.project.manifest.captions[1].range.end, sec(8));
    c.finish_edit(100);
    EXPECT_GE(c.history().undo_list().size(), steps + 1);
    sheet().add("timing: start dragged to 5 s", s.image());

    // A press 10 points from both handles starts nothing.
    const core::Manifest before = c.project.manifest;
    for (int i = 0; i < 3; ++i) s.frame(draw);
    strip = find(s, "Drag the selection handles to adjust the caption boundaries.");
    ASSERT_NE(strip, nullptr);
    const float l2 = strip->min.x + timing::kMarginX;
    const float w2 = strip->max.x - strip->min.x - 2 * timing::kMarginX;
    const Trim view = timing::window(c.project.manifest.captions[1].range, sec(0), sec(12));
    const float xs = l2 + float((sec(5) - view.start).to_seconds() / (view.end - view.start).to_seconds()) * w2;
    s.drag({xs + 10, y}, {xs + 60, y}, draw, 4);
    EXPECT_EQ(c.project.manifest.captions, before.captions);
}

}  // namespace
}  // namespace orvo::ui::captions
