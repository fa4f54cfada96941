// The viewer page served by real review sessions, in headless chromium: the video played and
// sought by byte ranges, the discussion posting to the server and refreshing, and a page of a
// review without feedback.

#include "orvo_share/review_server.hpp"
#include "review_fixture.hpp"

#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;

class SessionBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // Ten seconds of noisy picture, about 80 MB, with a key frame every half second: far more
        // than the browser reads ahead, so a seek to 3 s needs a new range near 30 % of the file.
        for (const char* name : {"Talk.orvoview", "Quiet.orvoview", "Tabs.orvoview"})
            std::filesystem::create_directory(dir_->path() / name);
        const std::string video = (dir_->path() / "Talk.orvoview" / "video.mp4").string();
        const auto made = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=640x360:rate=30", "-vf", "noise=alls=40:allf=t", "-t", "10", "-c:v",
                               "libx264", "-preset", "ultrafast", "-qp", "12", "-g", "15", "-pix_fmt", "yuv420p", "-movflags",
                               "+faststart", video},
                              Stderr::join);
        ASSERT_EQ(made.status, 0) << made.out;
        std::filesystem::create_hard_link(video, dir_->path() / "Quiet.orvoview" / "video.mp4");
        std::filesystem::create_hard_link(video, dir_->path() / "Tabs.orvoview" / "video.mp4");
        write_file((dir_->path() / "Talk.orvoview" / "review.json").string(), review(true, 10000).dump());
        write_file((dir_->path() / "Quiet.orvoview" / "review.json").string(), review(false, 10000).dump());
        json with_cues = review(true, 10000);
        with_cues["cues"] = {{{"start", 0}, {"end", 2000}, {"text", "First words"}},
                             {{"start", 2000}, {"end", 4000}, {"text", "Then more"}}};
        write_file((dir_->path() / "Tabs.orvoview" / "review.json").string(), with_cues.dump());
        auto talk = Session::start(dir_->path() / "Talk.orvoview", *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(talk) << talk.error().to_string();
        auto quiet = Session::start(dir_->path() / "Quiet.orvoview", *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(quiet) << quiet.error().to_string();
        auto tabs = Session::start(dir_->path() / "Tabs.orvoview", *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(tabs) << tabs.error().to_string();
        std::filesystem::create_directories(ORVO_TEST_OUTPUT_DIR);
        auto r = orvo::test_support::run_node_script(
            std::string(ORVO_SHARE_NODE_DIR) + "/session_check.js",
            {orvo::test_support::kChromium, "/usr/bin/curl", talk->link(), quiet->link(), tabs->link(),
             std::string(ORVO_TEST_OUTPUT_DIR) + "/session"});
        ASSERT_TRUE(r.has_value()) << r.error();
        facts_ = new json(std::move(*r));
        stored_ = new std::string(read_file((dir_->path() / ".Talk.orvoview.feedback.json").string()));
    }
    static void TearDownTestSuite() {
        delete stored_;
        delete facts_;
        delete dir_;
    }
    void SetUp() override { ASSERT_NE(facts_, nullptr); }
    static const json& talk() { return (*facts_)["talk"]; }
    static const json& quiet() { return (*facts_)["quiet"]; }
    static const json& tabs() { return (*facts_)["tabs"]; }

    static inline TempDir* dir_ = nullptr;
    static inline json* facts_ = nullptr;
    static inline std::string* stored_ = nullptr;
};

// Every video answer is a 206 whose Content-Range names what the Range asked for.
void expect_ranges_answered(const json& answers, std::uint64_t length) {
    ASSERT_FALSE(answers.empty());
    for (const auto& a : answers) {
        SCOPED_TRACE(a.dump());
        ASSERT_TRUE(a["range"].is_string());
        EXPECT_EQ(a["status"], 206);
        const std::string range = a["range"];
        ASSERT_TRUE(range.starts_with("bytes=") && range.ends_with("-")) << range;
        const std::string first = range.substr(6, range.size() - 7);
        EXPECT_EQ(a["contentRange"], "bytes " + first + "-" + std::to_string(length - 1) + "/" + std::to_string(length));
    }
}

TEST_F(SessionBrowser, VideoPlaysFromRangesAndASeekTo3sAsksForANewOne) {
    const auto length = std::filesystem::file_size(dir_->path() / "Talk.orvoview" / "video.mp4");
    expect_ranges_answered(talk()["video"], length);
    expect_ranges_answered(talk()["seek"], length);
    // Played on from the 3 s point.
    EXPECT_GT(talk()["played"].get<double>(), 3.5);
    for (const auto& a : talk()["playing"]) EXPECT_EQ(a["status"], 206) << a.dump();
    // A range that starts near the 3 s point, past everything asked for before the seek.
    const auto first_byte = [](const json& a) {
        const std::string range = a["range"];
        return static_cast<std::uint64_t>(std::stoull(range.substr(6, range.size() - 7)));
    };
    std::uint64_t before = 0, after = 0;
    for (const auto& a : talk()["video"]) before = std::max(before, first_byte(a));
    for (const auto& a : talk()["seek"]) after = std::max(after, first_byte(a));
    EXPECT_GT(after, before) << talk()["seek"].dump();
    EXPECT_GT(after, length / 5) << talk()["seek"].dump();
    EXPECT_LT(after, length / 2) << talk()["seek"].dump();
    EXPECT_DOUBLE_EQ(talk()["position"].get<double>(), 3.0);
    EXPECT_EQ(talk()["errors"], json::array());
}

TEST_F(SessionBrowser, CommentIsStoredBesideTheFolderAndShownAsText) {
    const std::string text = "line one\nline two <img src=x onerror=\"window.__injected = 1\">";
    const json& c = talk()["comment"];
    EXPECT_TRUE(talk()["discussionShown"]);
    EXPECT_EQ(c["status"], 201);
    EXPECT_EQ(c["shownText"], text);
    EXPECT_EQ(c["shownName"], "00:03Ann");
    EXPECT_EQ(c["images"], 0);
    EXPECT_TRUE(c["injected"].is_null());
    EXPECT_TRUE(c["bodyCleared"]);
    const json list = json::parse(*stored_, nullptr, false);
    ASSERT_TRUE(list.is_array()) << *stored_;
    ASSERT_EQ(list.size(), 3u) << *stored_;
    EXPECT_EQ(list[0], json({{"at", 3000}, {"name", "Ann"}, {"text", text}, {"reaction", false}}));
}

TEST_F(SessionBrowser, TwoQuickClicksOnAReactionSendOnePost) {
    const json& r = talk()["reaction"];
    EXPECT_EQ(r["posts"], 1);
    EXPECT_EQ(r["status"], 201);
    EXPECT_EQ(r["label"], "Reaction \U0001F44D");
    const json list = json::parse(*stored_, nullptr, false);
    ASSERT_EQ(list.size(), 3u) << *stored_;
    EXPECT_EQ(list[1], json({{"at", 3000}, {"name", "Ann"}, {"text", "\U0001F44D"}, {"reaction", true}}));
}

TEST_F(SessionBrowser, EntryPostedElsewhereAppearsWithTheRefresh) {
    const json& r = talk()["refresh"];
    EXPECT_TRUE(r["shown"]) << r.dump();
    EXPECT_GE(r["reads"].get<int>(), 1);
    ASSERT_EQ(r["entries"].size(), 3u) << r.dump();
    EXPECT_EQ(r["entries"][2], "00:00Bofrom curl");
    const json list = json::parse(*stored_, nullptr, false);
    ASSERT_EQ(list.size(), 3u) << *stored_;
    EXPECT_EQ(list[2], json({{"at", 500}, {"name", "Bo"}, {"text", "from curl"}, {"reaction", false}}));
}

TEST_F(SessionBrowser, WithoutFeedbackMomentShareAndEmbedButNoFeedbackRequest) {
    const json& q = quiet();
    for (const char* id : {"moment", "share", "embed"}) EXPECT_TRUE(q["shown"][id]) << id;
    for (const char* id : {"discussion", "reviewTab", "side"}) EXPECT_FALSE(q["shown"][id]) << id;
    EXPECT_EQ(q["feedbackRequests"], 0);
    expect_ranges_answered(q["video"], std::filesystem::file_size(dir_->path() / "Quiet.orvoview" / "video.mp4"));
    EXPECT_EQ(q["errors"], json::array());
}

}  // namespace
}  // namespace orvo::share

namespace orvo::share {
namespace {

// A full store in both languages: the moment reads 00:00 before playing; a post answered 409
// says the discussion is full and one answered 500 asks to try again; either message stays
// through the discussion's refreshes, with the comment kept, until the comment is edited or
// posted again.
TEST(SessionBrowserFailedPost, MessagesStayThroughRefreshesInBothLanguages) {
    struct Language {
        const char* lang;
        const char* full;
        const char* failed;
    };
    const Language languages[] = {
        {"en", "Could not save feedback. The discussion is full.", "Could not save feedback. Try again."},
        {"uk", "Не вдалося зберегти відгук. Обговорення заповнене.", "Не вдалося зберегти відгук. Спробуйте ще раз."},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.lang);
        auto page = review(true, 10000);
        page["lang"] = l.lang;
        Review r(page);
        json entries = json::array();
        for (int i = 0; i < 1000; ++i) entries.push_back({{"at", i}, {"name", ""}, {"text", "x"}, {"reaction", false}});
        write_file(r.feedback_file(), entries.dump());
        auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(session) << session.error().to_string();
        std::filesystem::create_directories(ORVO_TEST_OUTPUT_DIR);
        auto facts = orvo::test_support::run_node_script(
            std::string(ORVO_SHARE_NODE_DIR) + "/failed_post_check.js",
            {orvo::test_support::kChromium, session->link(), std::string(ORVO_TEST_OUTPUT_DIR) + "/failed-post-" + l.lang});
        ASSERT_TRUE(facts.has_value()) << facts.error();
        const json& f = *facts;
        EXPECT_EQ(f["moment"], "00:00");
        EXPECT_EQ(f["full"]["status"], 409);
        EXPECT_EQ(f["full"]["right"], l.full);
        EXPECT_EQ(f["full"]["afterRefresh"], l.full);
        EXPECT_GE(f["full"]["refreshes"], 1);
        EXPECT_GE(f["failed"]["refreshes"], 1);
        EXPECT_EQ(f["kept"], "one more");
        EXPECT_EQ(f["afterEdit"], "");
        EXPECT_EQ(f["failed"]["status"], 500);
        EXPECT_EQ(f["failed"]["right"], l.failed);
        EXPECT_EQ(f["failed"]["afterRefresh"], l.failed);
        EXPECT_EQ(f["again"]["status"], 409);
        EXPECT_EQ(f["again"]["afterRefresh"], l.full);
        EXPECT_EQ(f["errors"], json::array());
        EXPECT_EQ(json::parse(read_file(r.feedback_file())).size(), 1000u);
    }
}

// The side tabs follow the tabs pattern: each tab names its panel and the panel its tab; the
// selected tab is the one tab stop; the arrows move round the shown tabs, Home and End to the
// ends, each selecting the tab it reaches; other keys change nothing.
TEST_F(SessionBrowser, TheSideTabsAnswerTheArrowKeysAndNameTheirPanels) {
    const json& t = tabs();
    EXPECT_EQ(t["wiring"], json::parse(R"([
        {"tab":"textTab","controls":"transcript","panelRole":"tabpanel","labelledBy":"textTab"},
        {"tab":"reviewTab","controls":"discussion","panelRole":"tabpanel","labelledBy":"reviewTab"}])"));
    EXPECT_EQ(t["start"]["selected"], json::array({"textTab"}));
    EXPECT_EQ(t["start"]["stops"], json::array({"textTab"}));
    EXPECT_EQ(t["start"]["panel"], json::array({"transcript"}));
    const std::pair<const char*, const char*> expected[] = {
        {"ArrowRight", "reviewTab"}, {"ArrowRight", "textTab"}, {"ArrowLeft", "reviewTab"}, {"Home", "textTab"},
        {"End", "reviewTab"},        {"ArrowLeft", "textTab"},  {"x", "textTab"},
    };
    ASSERT_EQ(t["steps"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const json& step = t["steps"][i];
        const std::string tab = expected[i].second;
        SCOPED_TRACE(std::to_string(i) + " " + expected[i].first);
        EXPECT_EQ(step["key"], expected[i].first);
        EXPECT_EQ(step["focused"], tab);
        EXPECT_EQ(step["selected"], json::array({tab}));
        EXPECT_EQ(step["stops"], json::array({tab}));
        EXPECT_EQ(step["panel"], json::array({tab == "textTab" ? "transcript" : "discussion"}));
    }
    EXPECT_EQ(t["errors"], json::array());
}

}  // namespace
}  // namespace orvo::share
