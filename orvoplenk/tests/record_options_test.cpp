// What record's command line makes of the recording options and its result line.

#include "subcommands.hpp"

#include <gtest/gtest.h>

namespace orvo::cli {
namespace {

using capture::gesture_keys::GestureKey;

TEST(RecordOptions, TheCommandLineFillsTheRecordingOptions) {
    Record plain{.out = "X.orvoplenk"};
    const capture::Devices d = record_devices(plain);
    EXPECT_FALSE(d.system_audio);
    EXPECT_FALSE(d.microphone);
    EXPECT_FALSE(d.camera);
    EXPECT_EQ(d.camera_background, core::CameraBackground::original());
    EXPECT_FALSE(d.hide_controls);
    EXPECT_FALSE(d.live_ink);
    EXPECT_EQ(d.gesture_keys.draw, GestureKey::option);
    EXPECT_EQ(d.gesture_keys.marker, GestureKey::shift);
    EXPECT_EQ(d.gesture_keys.arrow, GestureKey::command);
    EXPECT_EQ(d.gesture_keys.presenter, GestureKey::shift);
    EXPECT_EQ(d.ink_disappearance, core::InkDisappearance::fade);
    EXPECT_FALSE(d.click_sounds);
    EXPECT_TRUE(d.click_ripples);
    EXPECT_FALSE(d.typing_zoom);
    EXPECT_EQ(d.presenter_mode, core::PresenterMode::off);
    EXPECT_FALSE(d.microphone_id.has_value());
    EXPECT_FALSE(d.camera_id.has_value());
    EXPECT_EQ(d.auto_zoom, (core::AutoZoomSettings{200, 2000, 3000}));
    EXPECT_EQ(d.quality, core::CaptureQuality::standard);

    Record all{.out = "X.orvoplenk", .system_audio = true, .microphone = true, .camera = true, .live_ink = true,
               .click_sounds = true, .typing_zoom = true, .click_ripples = false, .quality = "retina60"};
    const capture::Devices e = record_devices(all);
    EXPECT_TRUE(e.system_audio && e.microphone && e.camera && e.live_ink && e.click_sounds && e.typing_zoom);
    EXPECT_FALSE(e.click_ripples);
    EXPECT_EQ(e.quality, core::CaptureQuality::retina60);
}

TEST(RecordOptions, QualityWordsOtherThanTheTwoRetinaNamesMeanStandard) {
    const std::pair<const char*, core::CaptureQuality> cases[] = {
        {"retina60", core::CaptureQuality::retina60}, {"retina", core::CaptureQuality::retina},
        {"standard", core::CaptureQuality::standard}, {"Retina", core::CaptureQuality::standard},
        {"retina6", core::CaptureQuality::standard},  {"", core::CaptureQuality::standard},
    };
    for (const auto& [word, quality] : cases) EXPECT_EQ(record_quality(word), quality) << word;
}

TEST(RecordOptions, TheResultLineGivesTwoDecimalsAndOneClickWithoutAnS) {
    const auto line = [](double seconds, std::size_t events, std::size_t clicks) {
        capture::Recording r;
        r.duration = Tick::from_seconds(seconds);
        r.events = events;
        r.clicks = clicks;
        return recorded_line("a/b.orvoplenk", r);
    };
    EXPECT_EQ(line(3.0, 12, 4), "Recorded a/b.orvoplenk (3.00 s, 12 telemetry events, 4 clicks)");
    EXPECT_EQ(line(1.5, 3, 1), "Recorded a/b.orvoplenk (1.50 s, 3 telemetry events, 1 click)");
    EXPECT_EQ(line(0.004, 0, 0), "Recorded a/b.orvoplenk (0.00 s, 0 telemetry events, 0 clicks)");
    EXPECT_EQ(line(2.0, 2, 2), "Recorded a/b.orvoplenk (2.00 s, 2 telemetry events, 2 clicks)");
}

}  // namespace
}  // namespace orvo::cli
