// orvo-camera's command line and its record-mode commands, against the program: each case
// a command line, an environment and lines written at chosen moments, and what the program
// printed and how it ended.

#include "helper_process.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <thread>

namespace {

using namespace orvo::camera_helper::testing;
using orvo::test_support::TempDir;

const std::string kSimulated = "ORVO_SIMULATED_DEVICES=1";
const std::string kNoSimulated = "ORVO_SIMULATED_DEVICES=0";
const std::string kNoWebcamUk = "Не знайдено вебкамеру (немає пристрою камери).";
const std::string kNoFramesUk = "Вебкамера не передала кадрів для запису.";

// "{now}" and "{now+N}" become the host time now, plus N milliseconds.
std::string expand(std::string line) {
    for (std::size_t at; (at = line.find("{now")) != std::string::npos;) {
        const std::size_t end = line.find('}', at);
        std::int64_t value = now_ns();
        if (line[at + 4] == '+') value += std::stoll(line.substr(at + 5, end - at - 5)) * 1'000'000;
        line.replace(at, end - at + 1, std::to_string(value));
    }
    return line;
}

struct Step {
    int delay_ms = 0;  // before the line is written
    std::string line;  // written with a line feed
};

struct Case {
    std::string name;
    std::vector<std::string> args;  // "{movie}" is the movie path in the case's folder
    std::vector<std::string> env;
    std::vector<Step> steps;
    bool close_input = true;  // after the steps
    int status = 1;
    std::string err;          // the whole standard error
    bool first_frame = false; // the last output line is a host time
};

std::vector<Case> cases() {
    const std::vector<std::string> movie = {"{movie}"};
    return {
        {"no_arguments", {}, {kSimulated}, {}, true, 1, "Invalid camera arguments\n"},
        {"three_plain_arguments", {"a", "b", "c"}, {kSimulated}, {}, true, 1, "Invalid camera arguments\n"},
        {"self_view_with_two_arguments", {"--self-view", "a", "b"}, {kSimulated}, {}, true, 1,
         "Invalid camera arguments\n"},
        {"join_video_with_two_more", {"--join-video", "a", "b"}, {kSimulated}, {}, true, 1,
         "Invalid camera arguments\n"},
        // Alone it is a movie path of the record mode: closed input before a start records nothing.
        {"join_video_alone_is_a_movie_path", {"--join-video"}, {kSimulated}, {}, true, 1, kNoFramesUk + "\n"},
        {"self_view_alone_takes_the_default_camera", {"--self-view"}, {kNoSimulated}, {}, true, 1, kNoWebcamUk + "\n"},
        {"unknown_camera_id", {"{movie}", "no-such-camera"}, {kSimulated}, {}, true, 1, kNoWebcamUk + "\n"},
        {"language_en", {"{movie}", "no-such-camera"}, {kSimulated, "ORVOPLENK_LANGUAGE=en"}, {}, true, 1,
         "Couldn’t find a webcam (no camera device).\n"},
        {"language_EN_capitals", {"{movie}", "no-such-camera"}, {kSimulated, "ORVOPLENK_LANGUAGE=EN"}, {}, true, 1,
         kNoWebcamUk + "\n"},
        {"language_en_US", {"{movie}", "no-such-camera"}, {kSimulated, "ORVOPLENK_LANGUAGE=en-US"}, {}, true, 1,
         kNoWebcamUk + "\n"},
        {"language_empty", {"{movie}", "no-such-camera"}, {kSimulated, "ORVOPLENK_LANGUAGE="}, {}, true, 1,
         kNoWebcamUk + "\n"},
        {"two_starts_second_ignored", movie, {kSimulated}, {{0, "start 100"}, {0, "start 200"}, {1200, "stop {now}"}},
         true, 0, "", true},
        {"deadline_equal_to_start", movie, {kSimulated}, {{0, "start 100 100"}}, false, 1,
         "Invalid capture deadline\n"},
        {"deadline_with_plus_sign", movie, {kSimulated}, {{300, "start {now} +{now+800}"}}, false, 0, "", true},
        {"deadline_not_a_number", movie, {kSimulated}, {{0, "start 100 soon"}}, false, 1, "Invalid capture deadline\n"},
        {"negative_start", movie, {kSimulated}, {{0, "start -5"}}, false, 1, "Invalid capture time\n"},
        {"stop_without_number", movie, {kSimulated}, {{0, "stop"}}, false, 1, "Invalid capture time\n"},
        {"empty_line", movie, {kSimulated}, {{0, ""}}, false, 1, "Invalid capture time\n"},
        {"unknown_word_without_number", movie, {kSimulated}, {{0, "go"}}, false, 1, "Invalid capture time\n"},
        {"unknown_word_with_number", movie, {kSimulated}, {{0, "go 100"}}, false, 1, "Invalid capture command\n"},
        {"stop_with_two_numbers", movie, {kSimulated}, {{0, "stop 100 200"}}, false, 1, "Invalid capture command\n"},
        {"start_with_four_pieces", movie, {kSimulated}, {{0, "start 1 2 3"}}, false, 1, "Invalid capture command\n"},
        {"number_overflow", movie, {kSimulated}, {{0, "start 9223372036854775808"}}, false, 1,
         "Invalid capture time\n"},
        {"tab_is_no_separator", movie, {kSimulated}, {{0, "start\t100"}}, false, 1, "Invalid capture time\n"},
        {"extra_spaces_ignored", movie, {kSimulated}, {{300, "   start   {now}  "}, {800, "  stop  {now}   "}}, true, 0,
         "", true},
        {"carriage_returns_dropped", movie, {kSimulated}, {{300, "start {now}\r"}, {800, "stop {now}\r"}}, true, 0, "",
         true},
    };
}

TEST(CameraHelperCommandLine, CasesTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.args;
        for (auto& a : args) {
            if (a == "{movie}") a = dir.file("webcam.mp4");
        }
        HelperProcess helper(args, c.env);
        for (const Step& s : c.steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
            helper.write(expand(s.line) + "\n");
        }
        if (c.close_input) helper.close_input();
        const auto r = helper.finish();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.first_frame) {
            ASSERT_FALSE(r.out.empty());
            const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
            EXPECT_GT(std::stoll(last), 0) << r.out;
            EXPECT_GT(probe(dir.file("webcam.mp4")).frames, 0);
        } else if (c.status != 0) {
            EXPECT_EQ(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
        }
    }
}

TEST(CameraHelperCommandLine, InputClosedBeforeStartFailsAboutSevenTenthsOfASecondLater) {
    TempDir dir;
    HelperProcess helper({dir.file("webcam.mp4")}, {kSimulated});
    helper.close_input();
    const auto r = helper.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kNoFramesUk + "\n");
    EXPECT_GE(r.seconds, 0.65);
    EXPECT_LT(r.seconds, 3.0);
    EXPECT_FALSE(std::filesystem::exists(dir / "webcam.mp4"));
}

TEST(CameraHelperCommandLine, StartBeforeReadyRecordsFromTheFirstFrameWithoutReady) {
    TempDir dir;
    HelperProcess helper({dir.file("webcam.mp4")}, {kSimulated});
    const std::int64_t start = now_ns();
    helper.write("start " + std::to_string(start) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    helper.write("stop " + std::to_string(now_ns()) + "\n");
    const auto r = helper.finish();
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the first-frame line: "ready" is never printed once recording has begun.
    ASSERT_EQ(r.out.find("ready"), std::string::npos) << r.out;
    EXPECT_GT(std::stoll(r.out), start);
}

TEST(CameraHelperCommandLine, SelfViewModeEndsWithZeroAtALineOrAtTheEndOfInput) {
    for (bool line : {true, false}) {
        SCOPED_TRACE(line ? "a line" : "end of input");
        HelperProcess helper({"--self-view"}, {kSimulated});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (line) helper.write("done\n");
        else helper.close_input();
        const auto r = helper.finish(std::chrono::milliseconds(5000));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_LT(r.seconds, 3.0);
    }
}

}  // namespace
