// The screen handler on synthetic frames, and the pump on a run loop of
// plain sleeps: when the take starts, how it ends, what it reports.

#include "orvo_capture/pump.hpp"

#include "screen_frames.hpp"

#include "orvo_platform/audio_input.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvo::capture {
namespace {

using namespace std::chrono_literals;
using platform::FrameStatus;
using platform::ScreenFrame;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kBase = 5'000'000'000;  // host time of the first frame

Tick at_ms(std::int64_t ms) { return Tick::from_units(ms, 1000); }

struct HandlerRig {
    std::shared_ptr<pointer::Geometry> geometry =
        std::make_shared<pointer::Geometry>(pointer::Rect{0, 0, 100, 100}, std::nullopt, std::nullopt);
    std::vector<Tick> fed;

    ScreenHandler handler(bool camera = true, bool shows_pointer = false, std::optional<std::uint32_t> window = {}) {
        ScreenHandlerSetup s;
        s.geometry = geometry;
        s.width = 200;
        s.height = 100;
        s.camera = camera;
        s.shows_pointer = shows_pointer;
        s.window = window;
        s.origin = RootOrigin{10, 20};
        s.click_response = [this](Tick t, const ScreenFrame&) { fed.push_back(t); };
        return ScreenHandler(std::move(s));
    }
    std::vector<pointer::ActivitySpan> spans() {
        std::lock_guard lock(geometry->motion.mutex);
        return geometry->motion.value;
    }
};

ScreenFrame frame_at(std::int64_t ms, std::vector<platform::PixelRect> dirty = {}) {
    ScreenFrame f = test::solid_frame(4, 4, kBase + ms * kMs, 0x808080);
    f.dirty = std::move(dirty);
    return f;
}

TEST(ScreenHandler, FramesWithoutPixelsSetNoFirstTime) {
    for (FrameStatus status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::stopped}) {
        HandlerRig rig;
        ScreenFrame f = frame_at(0);
        f.status = status;
        rig.handler()(f);
        EXPECT_FALSE(rig.geometry->first_screen_time.get().has_value()) << static_cast<int>(status);
        EXPECT_TRUE(rig.fed.empty());
        EXPECT_TRUE(rig.spans().empty());
    }
    for (FrameStatus status : {FrameStatus::complete, FrameStatus::started}) {
        HandlerRig rig;
        ScreenFrame f = frame_at(0);
        f.status = status;
        rig.handler()(f);
        EXPECT_EQ(rig.geometry->first_screen_time.get(), kBase);
    }
}

TEST(ScreenHandler, ActivityNeedsOnePercentOfTheOutputOrAFrameWithoutDirtyRectangles) {
    // The output is 200 x 100: 1% is 200 pixels.
    const std::pair<std::vector<platform::PixelRect>, bool> cases[] = {
        {{{0, 0, 10, 10}}, false},                  // 0.5%
        {{{0, 0, 10, 10}, {50, 50, 10, 10}}, true}, // two rectangles together reach 1%
        {{{0, 0, 20, 10}}, true},                   // exactly 1%
        {{}, true},                                 // no dirty-rectangle data
    };
    for (const auto& [dirty, active] : cases) {
        HandlerRig rig;
        auto handler = rig.handler();
        handler(frame_at(0, {{0, 0, 200, 100}}));
        handler(frame_at(1000, dirty));
        const auto spans = rig.spans();
        ASSERT_EQ(spans.size(), active ? 2u : 1u) << dirty.size();
        if (active) {
            EXPECT_EQ(spans.back(), (pointer::ActivitySpan{at_ms(1000), at_ms(1000) + Tick::from_units(1, 30)}));
        }
    }
}

TEST(ScreenHandler, ActivityWithinATenthOfASecondMergesIntoOneSpan) {
    HandlerRig rig;
    auto handler = rig.handler();
    handler(frame_at(0, {{0, 0, 1, 1}}));  // sets the first time only
    handler(frame_at(1000));
    handler(frame_at(1120));
    ASSERT_EQ(rig.spans().size(), 1u);
    EXPECT_EQ(rig.spans()[0], (pointer::ActivitySpan{at_ms(1000), at_ms(1120) + Tick::from_units(1, 30)}));

    HandlerRig apart;
    auto second = apart.handler();
    second(frame_at(0, {{0, 0, 1, 1}}));
    second(frame_at(1000));
    second(frame_at(1200));
    const auto spans = apart.spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, at_ms(1000));
    EXPECT_EQ(spans[1].start, at_ms(1200));
}

TEST(ScreenHandler, NoActivityIsKeptWithoutACamera) {
    HandlerRig rig;
    auto handler = rig.handler(false);
    handler(frame_at(0));
    handler(frame_at(500));
    EXPECT_TRUE(rig.spans().empty());
}

TEST(ScreenHandler, ClickResponseGetsTakeTimesOnlyWhileTheStreamHidesThePointer) {
    HandlerRig hidden;
    auto h = hidden.handler();
    h(frame_at(0));
    h(frame_at(-5));  // before the first frame: not fed
    h(frame_at(125));
    EXPECT_EQ(hidden.fed, (std::vector<Tick>{Tick{0}, at_ms(125)}));

    HandlerRig shown;
    auto s = shown.handler(true, true);
    s(frame_at(0));
    s(frame_at(125));
    EXPECT_TRUE(shown.fed.empty());
}

TEST(ScreenHandler, AWindowCaptureFollowsTheWindowOnTheScreen) {
    HandlerRig rig;
    auto handler = rig.handler(false, false, 77u);
    ScreenFrame f = frame_at(0);
    f.screen_rect = platform::ScreenRect{110, 220, 300, 200};
    handler(f);
    {
        std::lock_guard lock(rig.geometry->capture_rect.mutex);
        EXPECT_EQ(rig.geometry->capture_rect.value, (pointer::Rect{100, 200, 300, 200}));
    }
    f.screen_rect = platform::ScreenRect{0, 0, 0, 10};  // empty: ignored
    handler(f);
    std::lock_guard lock(rig.geometry->capture_rect.mutex);
    EXPECT_EQ(rig.geometry->capture_rect.value, (pointer::Rect{100, 200, 300, 200}));
}

// A companion that records what it was told.
struct RecordingCompanion : TakeCompanion {
    std::vector<std::string>* log;
    std::string name;
    bool fail_begin = false;
    RecordingCompanion(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    std::expected<void, Error> begin(std::int64_t, std::optional<std::int64_t> deadline) override {
        log->push_back(name + " begin" + (deadline ? " deadline" : ""));
        if (fail_begin) return std::unexpected(Error(Error::System{name + " failed"}));
        return {};
    }
    std::expected<void, Error> end(std::int64_t) override {
        log->push_back(name + " end");
        return {};
    }
};

struct PumpRig {
    pointer::Geometry geometry{pointer::Rect{0, 0, 10, 10}, std::nullopt, std::nullopt};
    std::atomic<bool> cancel{false};
    std::pair<NoticeSender, NoticeReceiver> channel = make_channel<Notice>();
    std::shared_ptr<session::Control> control = session::Control::create(0ns);
    std::vector<std::string> log;
    RecordingCompanion camera{&log, "camera"}, overlay{&log, "overlay"};
    std::vector<TakeCompanion*> companions{&camera, &overlay};
    std::chrono::milliseconds slice{1};

    PumpInputs inputs() {
        PumpInputs in;
        in.cancel = &cancel;
        in.notices = &channel.second;
        in.geometry = &geometry;
        in.clock = SyncClock{&platform::host_time_ns, true};
        in.companions = companions;
        in.control = control.get();
        in.turn = [this](std::chrono::nanoseconds) { std::this_thread::sleep_for(slice); };
        in.first_sample_wait = 300ms;
        return in;
    }
};

TEST(Pump, ATimeLimitEndsTheTakeExactlyAtItsDeadlineAlthoughTheSliceNoticesItLate) {
    PumpRig rig;
    rig.slice = 25ms;  // every check comes up to 25 ms after the last
    rig.geometry.first_screen_time.set(platform::host_time_ns());
    int told = 0;
    rig.control->on_recording = [&] { ++told; };
    PumpInputs in = rig.inputs();
    in.time_left = TimeLeft{0, 60'000'000};
    auto interval = pump(in);
    ASSERT_TRUE(interval.has_value()) << interval.error().to_string();
    EXPECT_EQ(interval->end_ns - interval->start_ns, 60'000'000);
    EXPECT_EQ(rig.geometry.first_screen_host_time.get(), rig.geometry.first_screen_time.get());
    EXPECT_EQ(rig.log, (std::vector<std::string>{"camera begin deadline", "overlay begin deadline"}));
    EXPECT_EQ(rig.control->clock.phase.kind, session::Phase::Recording);
    EXPECT_EQ(told, 1);
}

TEST(Pump, CancelBeforeTheFirstFrameIsACanceledSetupWithNothingStarted) {
    PumpRig rig;
    rig.cancel = true;
    auto interval = pump(rig.inputs());
    ASSERT_FALSE(interval.has_value());
    EXPECT_EQ(interval.error().to_string(), "Підготовку запису скасовано");
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.control->clock.phase.kind, session::Phase::Starting);
}

TEST(Pump, CancelAfterTheStartEndsTheTakeAtOnce) {
    PumpRig rig;
    rig.geometry.first_screen_time.set(platform::host_time_ns());
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        rig.cancel = true;
    });
    auto interval = pump(rig.inputs());
    stopper.join();
    ASSERT_TRUE(interval.has_value());
    EXPECT_GE(interval->end_ns - interval->start_ns, 40'000'000);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"camera begin", "overlay begin"}));
}

// The captured window closed: a running take ends there as on cancel; before the start it is
// the window's resolution failure.
TEST(Pump, AStreamEndedByItsClosedWindowEndsTheTakeOrFailsItsSetup) {
    {
        PumpRig rig;
        std::atomic<bool> ended{true};
        PumpInputs in = rig.inputs();
        in.source_ended = &ended;
        auto interval = pump(in);
        ASSERT_FALSE(interval.has_value());
        EXPECT_EQ(interval.error().to_string(), "selected window is no longer visible");
        EXPECT_TRUE(rig.log.empty());
    }
    PumpRig rig;
    std::atomic<bool> ended{false};
    rig.geometry.first_screen_time.set(platform::host_time_ns());
    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);
        ended = true;
    });
    PumpInputs in = rig.inputs();
    in.source_ended = &ended;
    in.time_left = TimeLeft{10, 0};
    auto interval = pump(in);
    closer.join();
    ASSERT_TRUE(interval.has_value()) << interval.error().to_string();
    EXPECT_GE(interval->end_ns - interval->start_ns, 40'000'000);
    EXPECT_LT(interval->end_ns - interval->start_ns, 1'000'000'000);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"camera begin deadline", "overlay begin deadline"}));
}

TEST(Pump, AMicrophoneWithoutSamplesNeverLetsTheTakeStart) {
    test_support::TempDir dir;
    PumpRig rig;
    rig.geometry.first_screen_time.set(platform::host_time_ns());
    PumpInputs in = rig.inputs();
    in.microphone = audio::CaptureAudio::create(dir.path(), true, rig.channel.first);
    auto interval = pump(in);
    ASSERT_FALSE(interval.has_value());
    EXPECT_EQ(interval.error().to_string(), "Немає перших семплів від вибраного екрана або мікрофона");
    EXPECT_TRUE(rig.log.empty());
}

// The system sound's first samples are awaited, for a bounded time: a take that starts before
// them would open silent; one whose sink renders nothing starts at the end of the wait.
TEST(Pump, TheTakeStartsWithTheSystemSoundsFirstSamplesOrAtTheEndOfTheirWait) {
    const struct {
        const char* name;
        std::optional<std::chrono::milliseconds> first_samples;  // none: the sink delivers nothing
        std::int64_t earliest_ms, latest_ms;                     // when the take starts
    } cases[] = {
        {"samples after 80 ms", 80ms, 80, 250},
        {"no samples", std::nullopt, 400, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        PumpRig rig;
        const std::int64_t began = platform::host_time_ns();
        rig.geometry.first_screen_time.set(began);
        PumpInputs in = rig.inputs();
        in.first_sample_wait = 2s;
        in.system_sound_wait = 400ms;
        in.system_sound = audio::CaptureAudio::create(dir.path(), false, rig.channel.first);
        std::int64_t started = 0;
        rig.control->on_recording = [&] { started = platform::host_time_ns(); };
        std::thread sink([&] {
            if (!c.first_samples) return;
            std::this_thread::sleep_for(*c.first_samples);
            std::vector<std::uint8_t> silence(480 * 4, 0);
            platform::AudioBuffer b;
            b.frames = 480;
            b.format = platform::AudioFormat{};
            b.format->sample_rate = 48000;
            b.format->channels = 2;
            b.format->bits_per_channel = 16;
            b.time = platform::MediaTime{platform::host_time_ns(), 1'000'000'000};
            b.blocks.emplace();
            b.blocks->emplace_back(silence.data(), silence.size());
            ASSERT_TRUE(in.system_sound->write(b).has_value());
        });
        in.time_left = TimeLeft{0, 50'000'000};
        auto interval = pump(in);
        sink.join();
        ASSERT_TRUE(interval.has_value()) << interval.error().to_string();
        // Announced as it starts, not before.
        EXPECT_GE(started, interval->start_ns);
        EXPECT_LT(started - interval->start_ns, 50 * kMs);
        EXPECT_GE(interval->start_ns - began, c.earliest_ms * kMs);
        EXPECT_LE(interval->start_ns - began, c.latest_ms * kMs);
        EXPECT_EQ(in.system_sound->has_writer(), c.first_samples.has_value());
    }
}

TEST(Pump, NoticesEndTheTakeBeforeAndAfterItsStart) {
    for (bool started : {false, true}) {
        for (bool finished : {false, true}) {
            PumpRig rig;
            if (started) rig.geometry.first_screen_time.set(platform::host_time_ns());
            rig.channel.first.send(finished ? Notice::finished() : Notice::failed("the stream broke"));
            auto interval = pump(rig.inputs());
            ASSERT_FALSE(interval.has_value());
            EXPECT_EQ(interval.error().to_string(), finished ? "recording ended unexpectedly" : "the stream broke");
        }
    }
}

TEST(Pump, ACompanionThatCannotBeginEndsTheTakeAndTheLaterOnesAreNotBegun) {
    PumpRig rig;
    rig.camera.fail_begin = true;
    rig.geometry.first_screen_time.set(platform::host_time_ns());
    auto interval = pump(rig.inputs());
    ASSERT_FALSE(interval.has_value());
    EXPECT_EQ(interval.error().to_string(), "camera failed");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"camera begin"}));
    EXPECT_EQ(rig.control->clock.phase.kind, session::Phase::Starting);
}

TEST(Pump, TimesBeyondTheClockRangeAreRefused) {
    PumpRig rig;
    PumpInputs in = rig.inputs();
    in.time_left = TimeLeft{std::uint64_t{1} << 62, 0};
    auto interval = pump(in);
    ASSERT_FALSE(interval.has_value());
    EXPECT_TRUE(interval.error().is(Fault::DurationTooLong));

    PumpRig late;
    late.geometry.first_screen_time.set(platform::host_time_ns());
    PumpInputs near_limit = late.inputs();
    near_limit.time_left = TimeLeft{9'223'372'036, 854'775'000};  // fits, but not added to the clock
    auto overflow = pump(near_limit);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_TRUE(overflow.error().is(Fault::DeadlineOverflow));
}

}  // namespace
}  // namespace orvo::capture
