// The self-view feed: the frame reader on socket pairs, the owner's states with shell
// stand-ins of the camera helper, the recording's lease, and the real orvo-camera with the
// simulated camera feeding the same feed before, during and after a recording.

#include "orvo_capture/camera.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/self_view.hpp"
#include "self_view_pictures.hpp"
#include "stand_in_helper.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace orvo::capture;
using namespace orvo::capture::self_view;
using orvo::capture::self_view_testing::next_picture;
using orvo::core::UniqueFd;
using orvo::test_support::ScopedEnv;
using orvo::test_support::TempDir;
using namespace std::chrono_literals;

// A frame header alone, and a whole picture of one byte value.
std::vector<std::uint8_t> header(std::uint32_t w, std::uint32_t h) {
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(h >> 8)};
}

std::vector<std::uint8_t> picture_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
    std::vector<std::uint8_t> b(4 + std::size_t{w} * h * 4, fill);
    const auto head = header(w, h);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

// Runs the reader over a stream that carries exactly these bytes, then ends.
std::optional<PreviewFrame> read_stream(const std::vector<std::uint8_t>& bytes) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::thread writer([&, fd = fds[1]] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    auto slot = std::make_shared<FrameSlot>();
    read_frames(UniqueFd(fds[0]), slot);
    writer.join();
    return slot->frame;
}

TEST(SelfViewReader, NewestPictureSizesAndCutStreams) {
    auto cut = [](std::vector<std::uint8_t> a) {
        a.pop_back();
        return a;
    };
    auto cat = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        std::vector<std::uint8_t> out;
        out.reserve(a.size() + b.size());
        for (auto x : a) out.push_back(x);
        for (auto x : b) out.push_back(x);
        return out;
    };
    struct Row {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> width, height;  // none: nothing delivered
        std::uint8_t fill = 0;
    };
    const std::vector<Row> rows = {
        {"two pictures: only the second", cat(picture_bytes(3, 2, 10), picture_bytes(2, 5, 20)), 2, 5, 20},
        {"720 x 720 accepted", picture_bytes(720, 720, 7), 720, 720, 7},
        {"width 721 stops the reader", cat(picture_bytes(721, 1, 1), picture_bytes(2, 2, 2)), {}, {}},
        {"height 721 stops the reader", cat(header(4, 721), picture_bytes(2, 2, 2)), {}, {}},
        {"width 0 stops the reader", cat(header(0, 5), picture_bytes(2, 2, 2)), {}, {}},
        {"height 0 stops the reader", cat(header(5, 0), picture_bytes(2, 2, 2)), {}, {}},
        {"a cut picture delivers nothing", cut(picture_bytes(4, 4, 9)), {}, {}},
        {"a cut header delivers nothing", cut(header(2, 2)), {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto frame = read_stream(r.bytes);
        if (!r.width) {
            EXPECT_FALSE(frame.has_value());
            continue;
        }
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width, *r.width);
        EXPECT_EQ(frame->height, *r.height);
        EXPECT_EQ(frame->pixels, std::vector<std::uint8_t>(std::size_t{*r.width} * *r.height * 4, r.fill));
    }
}

// Polls until the feed says false (its helper ended) or the time is up.
bool polls_false_within(PreviewFeed& feed, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (!feed.poll(std::nullopt)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::size_t lines_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

using StandInFeed = orvo::capture::testing::StandInHelperFolder;

TEST_F(StandInFeed, FailedFeedStartsNothingUntilRetry) {
    PreviewFeed feed;
    EXPECT_EQ(feed.state(), OwnerState::idle);
    EXPECT_FALSE(feed.take().has_value());
    // A preview helper that ends at once.
    script("echo \"$@\" >> \"$D/starts\"\nexit 1");
    EXPECT_TRUE(feed.poll(std::string("cam-7")));
    EXPECT_EQ(feed.state(), OwnerState::running);
    ASSERT_TRUE(polls_false_within(feed, 3000ms));
    EXPECT_EQ(feed.state(), OwnerState::failed);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(feed.poll(std::nullopt));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(dir.read("starts"), "--self-view cam-7\n");
    feed.retry();
    EXPECT_EQ(feed.state(), OwnerState::idle);
    EXPECT_TRUE(feed.poll(std::nullopt));
    ASSERT_TRUE(polls_false_within(feed, 3000ms));
    EXPECT_EQ(dir.read("starts"), "--self-view cam-7\n--self-view\n");

    // No helper to start at all: failed at the poll itself.
    std::filesystem::remove(dir / "stand-in" / "orvo-camera");
    feed.retry();
    EXPECT_FALSE(feed.poll(std::nullopt));
    EXPECT_EQ(feed.state(), OwnerState::failed);
}

TEST_F(StandInFeed, RecordingLeaseStopsThePreviewFirstAndGivesItBack) {
    script(R"(case "$1" in
--self-view) echo $$ >> "$D/previews"; exec sleep 30;;
--with-self-view)
  for p in $(cat "$D/previews"); do kill -0 "$p" 2>/dev/null && echo "preview $p alive" >> "$D/order"; done
  echo "recording $*" >> "$D/order"; echo ready; exec cat > /dev/null;;
esac)");
    PreviewFeed feed;
    ASSERT_TRUE(feed.poll(std::nullopt));
    for (int i = 0; i < 100 && dir.read("previews").empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(lines_of(dir.read("previews")), 1u);
    std::atomic<bool> cancel = false;
    {
        auto recording = camera::Camera::start(dir.file("webcam.mp4"), std::string("cam-2"), cancel, &feed);
        ASSERT_TRUE(recording.has_value()) << recording.error().to_string();
        EXPECT_EQ(feed.state(), OwnerState::leased);
        EXPECT_TRUE(feed.poll(std::nullopt));
        EXPECT_EQ(dir.read("order"), "recording --with-self-view " + dir.file("webcam.mp4") + " cam-2\n");
        EXPECT_EQ(lines_of(dir.read("previews")), 1u);
    }
    EXPECT_EQ(feed.state(), OwnerState::idle);
    EXPECT_TRUE(feed.poll(std::nullopt));
    EXPECT_EQ(feed.state(), OwnerState::running);
    for (int i = 0; i < 100 && lines_of(dir.read("previews")) < 2; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(lines_of(dir.read("previews")), 2u);
}

TEST(SelfViewFeed, RealHelperFeedsThePreviewAndTheRecordingInTurn) {
    ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    TempDir dir;
    PreviewFeed feed;
    auto before = next_picture(feed, 5000ms);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->width, 640u);
    EXPECT_EQ(before->height, 480u);
    EXPECT_EQ(before->pixels.size(), 640u * 480u * 4u);

    std::atomic<bool> cancel = false;
    {
        auto camera = camera::Camera::start(dir.file("webcam.mp4"), std::nullopt, cancel, &feed);
        ASSERT_TRUE(camera.has_value()) << camera.error().to_string();
        EXPECT_EQ(feed.state(), OwnerState::leased);
        feed.take();
        ASSERT_TRUE(camera->begin(orvo::platform::host_time_ns(), std::nullopt).has_value());
        // The recording helper's own pictures reach the feed while it records.
        const auto during = next_picture(feed, 3000ms);
        ASSERT_TRUE(during.has_value());
        EXPECT_EQ(during->width, 640u);
        ASSERT_TRUE(camera->stop(orvo::platform::host_time_ns()).has_value());
        const auto first = camera->finish();
        ASSERT_TRUE(first.has_value()) << first.error().to_string();
    }
    EXPECT_EQ(feed.state(), OwnerState::idle);
    feed.take();
    const auto after = next_picture(feed, 5000ms);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(feed.state(), OwnerState::running);
}

}  // namespace
