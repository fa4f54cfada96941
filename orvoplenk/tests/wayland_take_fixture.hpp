#pragma once
// The test fixture of orvoplenk record on a Wayland desktop session (GNOME or wlroots): the
// session, a scene of known content (by default full-screen, blocks of grey 0x40, so a drawn
// pointer shows against them, and its frame number along the top at 15 pictures a second)
// and a folder for the takes.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // orvoplenk record --out TAKES/name ARGS..., as the session's user.
    orvo::test_support::SessionProgram record(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"record", "--out", (out_ / name).string()};
        all.insert(all.end(), args.begin(), args.end());
        auto launched = session_->launch(ORVOPLENK_PROGRAM, all, name);
        EXPECT_TRUE(launched) << launched.error();
        return std::move(*launched);
    }

    std::optional<Session> session_;
    std::optional<orvo::test_support::SessionProgram> scene_;
    std::filesystem::path out_;
};
