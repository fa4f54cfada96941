// The recorder with simulated takes (no display is touched): the phase
// names, the region check, the recording options of a start, and the
// collection of a session that failed or ended abnormally, reported once and
// then kept as the stored status.

#include "orvo_core/json.hpp"
#include "orvo_mcp/protocol/message.hpp"
#include "orvo_mcp/server/recording.hpp"
#include "orvo_render/base64.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvo::mcp {
namespace {

namespace fs = std::filesystem;
using capture::session::Phase;
using namespace std::chrono_literals;
namespace rec = server::recording;

TEST(RecorderPhases, EachSessionPhaseHasItsStateWord) {
    const std::vector<std::pair<Phase::Kind, std::string_view>> cases = {
        {Phase::Countdown, "countdown"}, {Phase::Starting, "preparing"}, {Phase::Recording, "active"},
        {Phase::PauseRequested, "pausing"}, {Phase::Paused, "paused"}, {Phase::Stopping, "finishing"}};
    for (const auto& [kind, word] : cases) EXPECT_EQ(rec::phase_name(kind), word);
}

TEST(RecorderRegion, SidesBelowTwoAndSumsBeyond32BitsAreInvalid) {
    constexpr std::uint32_t kMax = 4294967295u;
    const std::vector<std::pair<recording::Source::Region, bool>> cases = {
        {{0, 0, 0, 2, 2}, true},
        {{0, 0, 0, 1, 100}, false},
        {{0, 0, 0, 100, 1}, false},
        {{0, kMax - 2, 0, 2, 2}, true},
        {{0, kMax - 1, 0, 2, 2}, false},
        {{0, kMax, 0, 2, 2}, false},
        {{0, 0, kMax - 2, 2, 2}, true},
        {{0, 0, kMax, 2, 2}, false},
        {{0, 0, 0, kMax, kMax}, true},
    };
    for (const auto& [region, valid] : cases) {
        EXPECT_EQ(rec::valid_region(region), valid) << region.x << "," << region.y << " " << region.width << "x"
                                                   << region.height;
    }
}

TEST(RecorderOptions, ControlsHiddenUnlessAskedAndTheGestureKeysFixed) {
    using capture::gesture_keys::GestureKey;
    recording::Start start;
    start.source.value = recording::Source::Window{42};
    start.microphone = true;
    start.microphone_id = "mic";
    start.typing_zoom = false;
    start.auto_zoom = {300, 100, 200};
    start.quality = core::CaptureQuality::retina60;
    capture::Devices d = rec::recording_options(start);
    EXPECT_TRUE(d.hide_controls);
    EXPECT_EQ(d.gesture_keys, (capture::gesture_keys::GestureKeys{GestureKey::option, GestureKey::shift,
                                                                  GestureKey::command, GestureKey::shift}));
    EXPECT_EQ(d.microphone_id, "mic");
    EXPECT_FALSE(d.camera_id);
    EXPECT_FALSE(d.typing_zoom);
    EXPECT_TRUE(d.click_ripples);
    EXPECT_EQ(d.auto_zoom, (core::AutoZoomSettings{300, 100, 200}));
    EXPECT_EQ(d.quality, core::CaptureQuality::retina60);
    EXPECT_EQ(d.camera_background, capture::Devices{}.camera_background);
    start.hide_controls = false;
    EXPECT_FALSE(rec::recording_options(start).hide_controls);
    EXPECT_EQ(rec::capture_target(start.source), (capture::CaptureTarget{capture::CaptureTarget::Window{42}}));
}

// A stand-in take that fails after its first frame, or throws.
capture::session::SessionParts simulated_take(bool throws) {
    capture::session::SessionParts parts;
    parts.record = [throws](const fs::path&, std::optional<capture::TimeLeft>, const capture::CaptureTarget&,
                            const capture::Devices&, const std::atomic<bool>&,
                            std::shared_ptr<capture::session::Control> control, capture::self_view::PreviewFeed*,
                            std::optional<capture::live_zoom::LiveZoom>) -> std::expected<capture::Recording, capture::Error> {
        control->take_event(false);
        if (throws) throw std::runtime_error("simulated crash");
        return std::unexpected(capture::Error(capture::Error::System{"simulated device lost"}).with_context("recording take"));
    };
    return parts;
}

std::string text(const ToolOutcome& outcome) {
    if (!outcome) return "error: " + outcome.error().text();
    return protocol::sorted_text(*outcome);
}

// Polls until the session thread has ended (the status then collects it).
void wait_finished(Recorder& r) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (r.session && !r.session->is_finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(r.session && r.session->is_finished());
}

TEST(RecorderCollect, SimulatedFailedTakeIsReportedOnceThenStoredAsFailed) {
    const std::vector<std::pair<bool, std::string>> cases = {
        {false, "recording take: simulated device lost"},
        {true, "Потік запису аварійно завершився"},
    };
    for (const auto& [throws, error] : cases) {
        test_support::TempDir dir;
        Recorder r = Recorder::make(true);
        recording::Start start;
        EXPECT_EQ(text(rec::start_in(r, dir.path() / "r.orvoplenk", start, simulated_take(throws))).find("error"),
                  std::string::npos);
        wait_finished(r);
        EXPECT_EQ(text(r.status()), "error: " + error);
        EXPECT_FALSE(r.session);
        const std::string stored = R"({"error":")" + error + R"(","state":"failed"})";
        EXPECT_EQ(text(r.status()), stored);
        EXPECT_EQ(text(rec::stop_in(r)), stored) << "a stop without a session answers the stored status";
        EXPECT_EQ(text(rec::change_pause(r, false)), "error: no active recording");
        EXPECT_FALSE(fs::exists(dir.path() / "r.orvoplenk"));
    }
}

TEST(RecorderCollect, SimulatedStopOfAFailedTakeReturnsTheErrorAndACollectedRecorderStartsAgain) {
    test_support::TempDir dir;
    Recorder r = Recorder::make(true);
    recording::Start start;
    start.countdown_seconds = 0;
    ASSERT_TRUE(rec::start_in(r, dir.path() / "r.orvoplenk", start, simulated_take(false)));
    wait_finished(r);
    EXPECT_EQ(text(rec::stop_in(r)), "error: recording take: simulated device lost");
    start.countdown_seconds = 30;
    const ToolOutcome again = rec::start_in(r, dir.path() / "r.orvoplenk", start, simulated_take(false));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(text(build::get(*again, "state") ? build::object({{"state", *build::get(*again, "state")}})
                                                : json::Value()),
              R"({"state":"countdown"})");
    EXPECT_EQ(text(rec::stop_in(r)), R"({"state":"cancelled"})");
}

}  // namespace
}  // namespace orvo::mcp

namespace orvo::mcp {
namespace {

using capture::permissions::Access;
using capture::permissions::Status;

TEST(PermissionReport, EveryStateHasItsWordAndTheReportAlwaysHoldsTheFiveKeysInByteOrder) {
    const std::vector<std::pair<Status, std::string_view>> words = {
        {Status::granted, "granted"},   {Status::not_requested, "not_requested"}, {Status::denied, "denied"},
        {Status::restricted, "restricted"}, {Status::not_granted, "not_granted"}, {Status::unknown, "unknown"}};
    for (const auto& [status, word] : words) {
        const json::Value written = server::recording::status_word(status);
        ASSERT_TRUE(written.is_string());
        EXPECT_EQ(written.as_string(), word);
    }

    const Access granted{Status::granted, Status::granted, Status::granted, Status::granted, Status::granted};
    EXPECT_EQ(json::write(server::recording::access_report(granted)).value_or(""),
              R"({"accessibility":"granted","camera":"granted","input":"granted","microphone":"granted","screen":"granted"})");
    // Each key carries its own field: a report with five different states.
    const Access mixed{Status::not_granted, Status::denied, Status::granted, Status::unknown, Status::not_requested};
    EXPECT_EQ(json::write(server::recording::access_report(mixed)).value_or(""),
              R"({"accessibility":"granted","camera":"not_requested","input":"denied","microphone":"unknown","screen":"not_granted"})");
    // Unknown is the record's default and is still written.
    EXPECT_EQ(json::write(server::recording::access_report(Access{})).value_or(""),
              R"({"accessibility":"unknown","camera":"unknown","input":"unknown","microphone":"unknown","screen":"unknown"})");
}

}  // namespace
}  // namespace orvo::mcp

namespace orvo::mcp {
namespace {

capture::StillImage filled(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    capture::StillImage still{width, height, {}};
    for (std::size_t i = 0; i < bytes; ++i) still.rgba.push_back(i % 4 == 0 ? 230 : i % 4 == 3 ? 0 : 20);
    return still;
}

TEST(CaptureStill, ABufferShorterThanItsSizeIsRefusedAndAFullOneIsAJpegOfItsSizeWithoutAlpha) {
    constexpr std::uint32_t kMax = 4294967295u;
    // Short by one byte; a size whose byte count overflows 64 bits; one that does not.
    for (const auto& still : {filled(16, 8, 16 * 8 * 4 - 1), filled(kMax, kMax, 64), filled(kMax, 2, 64)}) {
        const auto refused = server::recording::still_jpeg(still);
        ASSERT_FALSE(refused) << still.width << "x" << still.height;
        EXPECT_EQ(refused.error().text(), "invalid source thumbnail");
    }
    test_support::TempDir dir;
    const auto data = server::recording::still_jpeg(filled(16, 8, 16 * 8 * 4 + 12));
    ASSERT_TRUE(data) << data.error().text();
    auto bytes = render::base64::decode(*data);
    ASSERT_TRUE(bytes);
    const fs::path file = dir.path() / "still.jpg";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    const auto probe = test_support::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                          "-of", "csv=p=0", file.string()},
                                         test_support::Stderr::capture);
    EXPECT_EQ(probe.out, "mjpeg,16,8\n") << probe.err;
    // The transparent alpha is dropped, not blended: the picture stays the colour of its RGB.
    const auto pixels = test_support::run({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt",
                                           "rgb24", "-"},
                                          test_support::Stderr::capture);
    ASSERT_EQ(pixels.out.size(), 16u * 8 * 3) << pixels.err;
    for (std::size_t i = 0; i < pixels.out.size(); i += 3) {
        EXPECT_NEAR(static_cast<std::uint8_t>(pixels.out[i]), 230, 6);
        EXPECT_NEAR(static_cast<std::uint8_t>(pixels.out[i + 1]), 20, 6);
        EXPECT_NEAR(static_cast<std::uint8_t>(pixels.out[i + 2]), 20, 6);
    }
}

}  // namespace
}  // namespace orvo::mcp
