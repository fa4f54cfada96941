// The tap's state without a display: double taps, the full event list and
// the notices of a take recorded without pointer events.

#include "orvo_capture/pointer_tap.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::pointer;
namespace input = orvo::platform::input;

Tick sec(double s) { return Tick::from_seconds(s); }

TEST(DoubleTap, OnlyPressesCountAndPairsRestart) {
    struct Step {
        bool pressed;
        double at;
        bool tap;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"0.2 s apart", {{true, 0, false}, {false, 0.05, false}, {true, 0.2, true}}},
        {"0.5 s apart", {{true, 0, false}, {false, 0.05, false}, {true, 0.5, false}}},
        {"0.07 s is quick enough", {{true, 1, false}, {false, 1.01, false}, {true, 1.07, true}}},
        {"0.06 s is too quick", {{true, 1, false}, {false, 1.01, false}, {true, 1.06, false}}},
        {"0.4 s still counts", {{true, 1, false}, {false, 1.1, false}, {true, 1.4, true}}},
        {"0.41 s does not", {{true, 1, false}, {false, 1.1, false}, {true, 1.41, false}}},
        {"a key held is one press", {{true, 0, false}, {true, 0.2, false}, {false, 0.3, false}}},
        {"three presses make one tap",
         {{true, 0, false}, {false, 0.05, false}, {true, 0.2, true}, {false, 0.25, false}, {true, 0.4, false}}},
        {"four make two",
         {{true, 0, false}, {false, 0.05, false}, {true, 0.2, true}, {false, 0.25, false}, {true, 0.4, false},
          {false, 0.45, false}, {true, 0.6, true}}},
        {"a slow press starts a new pair",
         {{true, 0, false}, {false, 0.1, false}, {true, 1.0, false}, {false, 1.1, false}, {true, 1.3, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoubleTap tap;
        for (const Step& s : c.steps) EXPECT_EQ(tap.update(s.pressed, sec(s.at)), s.tap) << "at " << s.at;
    }
}

input::InputEvent move_to(double x, double y) {
    return input::InputEvent{input::InputKind::move, {x, y, 0, 0}, std::nullopt};
}

TEST(PointerTelemetryLimits, AFullListStopsWithTheInterruptionNotice) {
    Geometry geometry({0, 0, 100, 100}, std::nullopt, std::nullopt);
    geometry.first_screen_host_time.set(1'000);
    PointerTelemetry telemetry(geometry, {}, Devices{});
    telemetry.events.resize(kMaxEvents - 1);
    telemetry.handle(move_to(10, 10), 2'000, {});
    ASSERT_EQ(telemetry.events.size(), 699'050u);
    EXPECT_EQ(telemetry.events.back().at, Tick::from_units(1'000, 1'000'000'000));
    EXPECT_FALSE(telemetry.stopped);
    telemetry.handle(move_to(20, 20), 3'000, {});
    EXPECT_TRUE(telemetry.stopped);
    telemetry.handle(move_to(30, 30), 4'000, {});
    EXPECT_EQ(telemetry.events.size(), 699'050u);

    auto outcome = std::move(telemetry).finish();
    EXPECT_EQ(outcome.events.size(), 699'050u);
    ASSERT_TRUE(outcome.notice.has_value());
    EXPECT_EQ(outcome.notice->get(), "Запис подій миші було перервано. Збережено відео та доступні події.");
    Language::activate(Language::English);
    EXPECT_EQ(outcome.notice->get(), "Mouse tracking was interrupted. The video and available events were saved.");
    Language::activate(Language::Ukrainian);
}

TEST(PointerTelemetryLimits, AFailedTapKeepsWhatItHad) {
    Geometry geometry({0, 0, 100, 100}, std::nullopt, std::nullopt);
    geometry.first_screen_host_time.set(0);
    PointerTelemetry telemetry(geometry, {}, Devices{});
    telemetry.handle(move_to(10, 10), 5, {});
    telemetry.disable();
    telemetry.handle(move_to(20, 20), 6, {});
    auto outcome = std::move(telemetry).finish();
    EXPECT_EQ(outcome.events.size(), 1u);
    ASSERT_TRUE(outcome.notice.has_value());
    EXPECT_EQ(outcome.notice->en, "Mouse tracking was interrupted. The video and available events were saved.");
}

constexpr std::string_view kSystemPointerUk =
    "Відео збережено із системним курсором. Для автоматичних зумів сервер дисплея має дозволити OrvoPlenk читати "
    "події введення (у Wayland додайте свого користувача до групи input).";
constexpr std::string_view kSystemPointerEn =
    "Video saved with the system pointer. For automatic zooms, the display server must let OrvoPlenk read input "
    "events (on Wayland, add your user to the input group).";

TEST(WithPointer, TheSystemCursorRunsTheBodyWithoutEvents) {
    Geometry geometry({0, 0, 100, 100}, std::nullopt, std::nullopt);
    int ran = 0;
    auto outcome = with_pointer(true, geometry, {}, Devices{}, [&](bool) -> std::expected<void, Error> {
        ++ran;
        return {};
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(outcome->events.empty());
    ASSERT_TRUE(outcome->notice.has_value());
    EXPECT_EQ(outcome->notice->get(), kSystemPointerUk);
    EXPECT_EQ(outcome->notice->en, kSystemPointerEn);

    auto failed = with_pointer(true, geometry, {}, Devices{}, [](bool) -> std::expected<void, Error> {
        return std::unexpected(Error(Fault::NoScreenFrames));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is(Fault::NoScreenFrames));
}

TEST(WithPointer, WithoutAnInputTapTheTakeGetsTheSystemPointerNotice) {
    // No display answers here, so the tap cannot be made.
    const std::string nowhere = ":4093";
    Geometry geometry({0, 0, 100, 100}, std::nullopt, std::nullopt);
    int ran = 0;
    auto outcome = with_pointer(false, geometry, {}, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_FALSE(inside_tap);
        ++ran;
        return {};
    }, &nowhere);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(outcome->events.empty());
    ASSERT_TRUE(outcome->notice.has_value());
    EXPECT_EQ(outcome->notice->get(), kSystemPointerUk);
}

}  // namespace
