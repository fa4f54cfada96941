// A team watching one review at once: twenty headless chromium viewers play a five-minute
// movie made with ffmpeg from one session, while their pages read the discussion, they post
// comments and newcomers open the page. Every page load, discussion read and post is answered
// within 500 ms, and every post is stored once.

#include "orvo_share/review_server.hpp"
#include "review_fixture.hpp"

#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;

constexpr int kViewers = 20;
constexpr int kSeconds = 40;
constexpr int kPosts = 2;

void expect_within_500_ms(const json& times, const char* what) {
    ASSERT_TRUE(times.is_array()) << what;
    double slowest = 0;
    for (const auto& t : times) {
        ASSERT_TRUE(t.is_number()) << what << ": a request without timing";
        slowest = std::max(slowest, t.get<double>());
    }
    EXPECT_LT(slowest, 500.0) << what << ": " << times.dump();
    std::printf("%zu %s, slowest %.0f ms\n", times.size(), what, slowest);
}

TEST(ViewersBrowser, TwentyViewersPlayingAreAnsweredWithin500Ms) {
    TempDir dir;
    const auto folder = dir / "Team.orvoview";
    std::filesystem::create_directory(folder);
    // Five minutes of a noisy test picture, about 60 MB: the viewers' downloads run all along.
    const std::string video = (folder / "video.mp4").string();
    const auto made = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=320x180:rate=15", "-vf", "noise=alls=20:allf=t", "-t", "300", "-c:v", "libx264",
                           "-preset", "ultrafast", "-qp", "31", "-g", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                           video},
                          Stderr::join);
    ASSERT_EQ(made.status, 0) << made.out;
    write_file((folder / "review.json").string(), review(true, 300000).dump());
    auto session = Session::start(folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();

    std::filesystem::create_directories(ORVO_TEST_OUTPUT_DIR);
    auto r = orvo::test_support::run_node_script(
        std::string(ORVO_SHARE_NODE_DIR) + "/viewers_check.js",
        {orvo::test_support::kChromium, session->link(), std::to_string(kViewers), std::to_string(kSeconds),
         std::to_string(kPosts), std::string(ORVO_TEST_OUTPUT_DIR) + "/viewers.png"});
    ASSERT_TRUE(r.has_value()) << r.error();
    const json& facts = *r;

    expect_within_500_ms(facts["loads"], "page loads of the viewers");
    expect_within_500_ms(facts["newcomers"], "page loads of newcomers");
    expect_within_500_ms(facts["reads"], "discussion reads");
    EXPECT_EQ(facts["loads"].size(), static_cast<std::size_t>(kViewers));
    // A newcomer every 2 s, each taking a new context and a page load of its own.
    EXPECT_GE(facts["newcomers"].size(), static_cast<std::size_t>(kSeconds / 4));
    // Every viewer's page read the discussion again and again while playing (each 3 s).
    EXPECT_GE(facts["reads"].size(), static_cast<std::size_t>(kViewers * (kSeconds / 3 - 2)));

    ASSERT_EQ(facts["posts"].size(), static_cast<std::size_t>(kViewers * kPosts)) << facts["posts"].dump();
    json post_times = json::array();
    for (const auto& p : facts["posts"]) {
        EXPECT_EQ(p["status"], 201) << p.dump();
        post_times.push_back(p["ms"]);
    }
    expect_within_500_ms(post_times, "posts");

    // The videos played on all along.
    for (std::size_t i = 0; i < facts["played"].size(); ++i) {
        const double from = facts["started"][i].get<double>();
        const double at = facts["played"][i]["at"].get<double>();
        EXPECT_GT(at - from, kSeconds / 3.0) << "viewer " << i << ": " << facts["played"][i].dump();
    }
    EXPECT_EQ(facts["errors"], json::array());
    EXPECT_EQ(facts["failed"], json::array());

    // Every post stored once.
    const json stored = json::parse(read_file((dir / ".Team.orvoview.feedback.json").string()), nullptr, false);
    ASSERT_TRUE(stored.is_array());
    std::map<std::string, int> times_stored;
    for (const auto& e : stored) ++times_stored[e["text"].get<std::string>()];
    EXPECT_EQ(stored.size(), facts["posts"].size());
    for (const auto& p : facts["posts"]) EXPECT_EQ(times_stored[p["text"].get<std::string>()], 1) << p["text"];
}

}  // namespace
}  // namespace orvo::share
