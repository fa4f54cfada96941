// The kept interval of a take: the pump's interval inside the screen movie,
// narrowed by the camera movie and the microphone track, and moved onto the
// screen movie's frame grid.

#include "orvo_capture/take.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo;
using namespace orvo::capture;

constexpr std::int64_t kFirst = 5'000'000'000;  // first screen frame's host time
constexpr std::int64_t kMs = 1'000'000;

Tick ms(std::int64_t n) { return Tick::from_units(n, 1000); }
const Tick kFrame = frame_length(core::CaptureQuality::standard);
const Tick kFrame60 = frame_length(core::CaptureQuality::retina60);
Tick frames(std::int64_t n, Tick frame = kFrame) { return Tick{n * frame.value}; }

core::CameraTrack camera_at(Tick at, Tick duration) { return core::CameraTrack{std::nullopt, "webcam.mp4", duration, at, std::nullopt}; }

core::AudioTrack audio(std::string asset, Tick at, Tick length) {
    core::AudioTrack t;
    t.asset = std::move(asset);
    t.at = at;
    t.length = length;
    t.source_length = length;
    return t;
}

TEST(KeptInterval, TheCameraAndTheMicrophoneNarrowThePumpsInterval) {
    struct Case {
        const char* name;
        TakeInterval pumped;  // relative to the first screen frame, in ms
        std::optional<core::CameraTrack> camera;
        std::vector<core::AudioTrack> audio;
        KeptInterval want;
    };
    const Tick screen = ms(5000);
    const Case cases[] = {
        {"pump only", {100, 3100}, std::nullopt, {}, {ms(100), ms(3100)}},
        {"pump before the first frame and past the movie", {-200, 6000}, std::nullopt, {}, {ms(0), screen}},
        {"camera 0.4 s late", {100, 3100}, camera_at(ms(400), ms(4000)), {}, {ms(400), ms(3100)}},
        {"camera warm frame before the start", {100, 3100}, camera_at(ms(-300), ms(4000)), {}, {ms(100), ms(3100)}},
        {"camera movie ends early", {100, 3100}, camera_at(ms(50), ms(2000)), {}, {ms(100), ms(2050)}},
        {"microphone before the screen", {0, 3000}, std::nullopt, {audio("microphone.wav", ms(-250), ms(4000))},
         {ms(0), ms(3000)}},
        {"microphone late and short", {0, 3000}, std::nullopt, {audio("microphone.wav", ms(300), ms(2000))},
         {ms(300), ms(2300)}},
        {"system audio does not bound", {0, 3000}, std::nullopt, {audio("system.wav", ms(700), ms(100))},
         {ms(0), ms(3000)}},
        {"camera and microphone together", {100, 3100}, camera_at(ms(400), ms(2500)),
         {audio("system.wav", ms(0), ms(5000)), audio("microphone.wav", ms(-100), ms(2700))}, {ms(400), ms(2600)}},
    };
    for (const Case& c : cases) {
        const TakeInterval host{kFirst + c.pumped.start_ns * kMs, kFirst + c.pumped.end_ns * kMs};
        auto kept = kept_interval(host, kFirst, screen, kFrame, c.camera, c.audio);
        ASSERT_TRUE(kept.has_value()) << c.name << ": " << kept.error().to_string();
        EXPECT_EQ(*kept, c.want) << c.name;
    }
}

// The starts above are whole frames (0.1 s is three); these are not.
TEST(KeptInterval, TheIntervalMovesOntoTheFrameGridKeepingItsLengthWhileTheMediaLast) {
    struct Case {
        const char* name;
        TakeInterval pumped;  // relative to the first screen frame, in ms
        Tick frame;
        std::optional<core::CameraTrack> camera;
        std::vector<core::AudioTrack> audio;
        KeptInterval want;
    };
    const Tick screen = ms(5000);
    const Case cases[] = {
        {"on a frame already", {200, 3200}, kFrame, std::nullopt, {}, {frames(6), ms(3200)}},
        {"12 ms past a frame", {112, 3112}, kFrame, std::nullopt, {}, {frames(3), ms(3100)}},
        {"20 ms past a frame", {120, 3120}, kFrame, std::nullopt, {}, {frames(3), ms(3100)}},
        {"the end held by the screen movie", {112, 6000}, kFrame, std::nullopt, {}, {frames(3), ms(4988)}},
        {"a microphone from before the frame", {112, 3112}, kFrame, std::nullopt,
         {audio("microphone.wav", ms(-50), ms(5000))}, {frames(3), ms(3100)}},
        {"system audio does not hold the start", {112, 3112}, kFrame, std::nullopt, {audio("system.wav", ms(105), ms(4000))},
         {frames(3), ms(3100)}},
        {"a microphone from after the frame", {112, 3112}, kFrame, std::nullopt,
         {audio("microphone.wav", ms(105), ms(4800))}, {frames(4), ms(3112) + (frames(4) - ms(112))}},
        {"a camera start between frames", {100, 3100}, kFrame, camera_at(ms(412), ms(4000)), {},
         {frames(13), ms(3100) + (frames(13) - ms(412))}},
        {"the end held by the camera movie", {100, 3100}, kFrame, camera_at(ms(412), ms(2700)), {}, {frames(13), ms(3112)}},
        {"the end held by the microphone", {100, 3100}, kFrame, std::nullopt,
         {audio("system.wav", ms(0), ms(5000)), audio("microphone.wav", ms(312), ms(2790))}, {frames(10), ms(3102)}},
        {"retina60", {120, 3120}, kFrame60, std::nullopt, {}, {frames(7, kFrame60), ms(3120) - (ms(120) - frames(7, kFrame60))}},
    };
    for (const Case& c : cases) {
        const TakeInterval host{kFirst + c.pumped.start_ns * kMs, kFirst + c.pumped.end_ns * kMs};
        auto kept = kept_interval(host, kFirst, screen, c.frame, c.camera, c.audio);
        ASSERT_TRUE(kept.has_value()) << c.name << ": " << kept.error().to_string();
        EXPECT_EQ(*kept, c.want) << c.name;
        EXPECT_EQ(kept->start.value % c.frame.value, 0) << c.name;
    }
}

TEST(KeptInterval, NoCommonPartIsAnError) {
    const Tick screen = ms(5000);
    const TakeInterval host{kFirst + 100 * kMs, kFirst + 3100 * kMs};
    // The last one lies between two frames: moved onto the next, nothing of it is left.
    const std::optional<core::CameraTrack> cameras[] = {camera_at(ms(3200), ms(1000)), camera_at(ms(-2000), ms(2000)),
                                                        camera_at(ms(3070), ms(20))};
    for (const auto& camera : cameras) {
        auto kept = kept_interval(host, kFirst, screen, kFrame, camera, {});
        ASSERT_FALSE(kept.has_value());
        EXPECT_EQ(kept.error().to_string(), "Не вдалося отримати спільний інтервал запису");
    }
}

TEST(KeptInterval, HostTimesFarApartSaturateInsteadOfWrapping) {
    EXPECT_EQ(take_tick(INT64_MAX, -1), Tick::from_units(INT64_MAX, 1'000'000'000));
    EXPECT_EQ(take_tick(INT64_MIN, 1), Tick::from_units(INT64_MIN, 1'000'000'000));
    EXPECT_EQ(take_tick(kFirst + 400 * kMs, kFirst), ms(400));
}

}  // namespace
