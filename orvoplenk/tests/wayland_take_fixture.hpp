#pragma once
// The test fixture of orvoplenk record on a Wayland desktop session (GNOME or wlroots): the
// session, a scene of known content (by default full-screen, blocks of grey 0x40, so a drawn
// pointer shows against them, and its frame number along the top at 15 pictures a second)
// and a folder for the takes.

#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The telemetry of the take in `bundle`.
inline std::vector<orvo::core::Event> take_telemetry(const std::filesystem::path& bundle) {
    const auto bytes = orvo::test_support::read_file(bundle / "telemetry.jsonl");
    auto events = orvo::core::read_telemetry(std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(events.has_value()) << bundle;
    return events.value_or(std::vector<orvo::core::Event>{});
}

// A take that has ended: what it printed, and its telemetry.
struct EndedTake {
    std::string text;
    std::vector<orvo::core::Event> events;
};

// Waits (at most a minute) for the take recording `bundle` to end, which it must do well,
// and reads what it printed and its telemetry into `ended`. It said "Recorded BUNDLE
// (`length` s, N telemetry events, `clicks` clicks)", N the events its telemetry holds.
inline void end_take(orvo::test_support::SessionProgram& take, const std::filesystem::path& bundle, const std::string& length,
                     std::size_t clicks, EndedTake& ended) {
    const auto status = take.wait_end(std::chrono::seconds(60));
    ASSERT_TRUE(status) << take.text();
    ended.text = take.text();
    ASSERT_EQ(status->code, 0) << ended.text;
    ended.events = take_telemetry(bundle);
    EXPECT_NE(ended.text.find(fmt::format("Recorded {} ({} s, {} telemetry events, {} clicks)", bundle.string(), length,
                                          ended.events.size(), clicks)),
              std::string::npos)
        << ended.text;
}

// The movie of a display take of the scene: 1920x1080, the scene's frames in order, none
// left out after the first few but one now and then (never two in a row), and `span` frame
// numbers from the first to the last (within 4). None twice, unless the pointer is in the
// picture: a move of it alone is a new picture too.
inline void expect_scene_in_order(const std::filesystem::path& screen, std::size_t at_least, long span,
                                  bool pointer_in_picture) {
    namespace ts = orvo::test_support;
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", screen.string()});
    EXPECT_EQ(probe.out, "1920,1080\n");
    const auto numbers = ts::scene_frame_numbers(screen, 1920);
    ASSERT_GT(numbers.size(), at_least);
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (pointer_in_picture) {
            ASSERT_GE(numbers[i], numbers[i - 1]) << "frame " << i;
        } else {
            ASSERT_GT(numbers[i], numbers[i - 1]) << "frame " << i;
        }
        if (i >= 4) {
            ASSERT_LE(numbers[i], numbers[i - 1] + 2) << "frame " << i;
        }
    }
    EXPECT_NEAR(numbers.back() - numbers.front(), span, 4);
}

template <class Session>
class WaylandTakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        if constexpr (requires { Session::unavailable(); })
            if (auto missing = Session::unavailable()) GTEST_SKIP() << "no such desktop session: " << *missing;
        auto started = Session::start(session_options());
        ASSERT_TRUE(started) << started.error();
        session_.emplace(std::move(*started));
        out_ = session_->user_folder("takes");
        auto scene = session_->launch(ORVO_WAYLAND_SCENE, scene_args(), "scene");
        ASSERT_TRUE(scene) << scene.error();
        scene_.emplace(std::move(*scene));
        ASSERT_TRUE(scene_->wait_for("ready", 10s)) << scene_->text();
    }
    void TearDown() override {
        scene_.reset();
        session_.reset();
    }
    virtual orvo::test_support::WaylandSession::Options session_options() const { return {}; }
    virtual std::vector<std::string> scene_args() const {
        return {"--fullscreen", "--fps", "15", "--blocks", "404040,404040,404040,404040"};
    }
    // Further entries of the take's environment.
    virtual std::vector<std::string> record_environment() const { return {}; }
    // orvoplenk record --out TAKES/name ARGS..., as the session's user.
    orvo::test_support::SessionProgram record(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"record", "--out", (out_ / name).string()};
        all.insert(all.end(), args.begin(), args.end());
        auto launched = session_->launch(ORVOPLENK_PROGRAM, all, name, record_environment());
        EXPECT_TRUE(launched) << launched.error();
        return std::move(*launched);
    }

    std::optional<Session> session_;
    std::optional<orvo::test_support::SessionProgram> scene_;
    std::filesystem::path out_;
};
