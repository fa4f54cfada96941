// The viewer page in headless chromium, opened from disk and served over plain HTTP.

#include "orvo_share/page.hpp"
#include "orvo_share/viewer.hpp"

#include "orvo_test_support/node_script.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace orvo::share {
namespace {

using nlohmann::json;
using orvo::test_support::TempDir;

// Page data as the test writes it: an English review with cues, chapters, a web link and a
// javascript: link that the page must leave out.
std::string review_data(std::string_view lang, std::string_view title, bool with_cues, bool feedback) {
    json page = {
        {"version", 1}, {"lang", lang}, {"title", title}, {"duration", 200000},
        {"cues", json::array()}, {"chapters", json::array()}, {"resources", json::array()}, {"feedback", feedback},
    };
    if (with_cues) {
        page["cues"] = {
            {{"start", 500}, {"end", 1500}, {"text", "First line"}},
            {{"start", 2000}, {"end", 6000}, {"text", "Привіт, світе"}},
            {{"start", 6500}, {"end", 9000}, {"text", "<b>x</b>"}},
        };
        page["chapters"] = {{{"at", 123000}, {"title", "Розділ два"}}, {{"at", 3723000}, {"title", "Late"}}};
        page["resources"] = {{{"label", "Docs"}, {"url", "https://example.com/docs"}},
                             {{"label", "Bad"}, {"url", "javascript:alert(1)"}},
                             {{"label", "Creds"}, {"url", "https://user:pw@example.com/"}}};
    }
    return page.dump();
}

// A video position as the moment fragment writes it: whole milliseconds as plain seconds.
std::string seconds_text(double position) {
    const auto ms = static_cast<long long>(std::llround(position * 1000));
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(ms / 1000) + (fraction.empty() ? "" : "." + fraction);
}

class ViewerBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const auto made = orvo::test_support::run(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=160x90:rate=2", "-t", "200", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-movflags", "+faststart", dir_->file("video.mp4")},
            orvo::test_support::Stderr::join);
        ASSERT_EQ(made.status, 0) << made.out;
        dir_->write("en.html", html(review_data("en", "Огляд — review", true, true)));
        dir_->write("uk.html", html(review_data("uk", "Огляд", true, true)));
        dir_->write("plain.html", html(review_data("en", "Plain", false, false)));
        dir_->write("quoted.html", html(review_data("en", R"(He said "hi" & 'bye' </script><script>x</script>)", false, false)));
        std::filesystem::create_directories(ORVO_TEST_OUTPUT_DIR);
        auto r = orvo::test_support::run_node_script(
            std::string(ORVO_SHARE_NODE_DIR) + "/viewer_check.js",
            {orvo::test_support::kChromium, ORVO_PYTHON3, dir_->path().string(),
             std::string(ORVO_TEST_OUTPUT_DIR) + "/viewer"});
        ASSERT_TRUE(r.has_value()) << r.error();
        facts_ = new json(std::move(*r));
    }
    static void TearDownTestSuite() {
        delete facts_;
        delete dir_;
    }
    void SetUp() override { ASSERT_NE(facts_, nullptr); }
    static const json& disk() { return (*facts_)["disk"]; }
    static const json& served() { return (*facts_)["served"]; }

    static inline TempDir* dir_ = nullptr;
    static inline json* facts_ = nullptr;
};

TEST_F(ViewerBrowser, NoPageErrors) {
    for (const char* page : {"en", "uk", "plain", "quoted", "embed", "dark", "hash90"}) {
        EXPECT_EQ(disk()[page]["errors"], json::array()) << page;
    }
    for (const char* page : {"en", "quoted", "refused"}) EXPECT_EQ(served()[page]["errors"], json::array()) << page;
    EXPECT_EQ(disk()["en"]["canPlay"], "probably");
    EXPECT_NEAR(disk()["en"]["videoDuration"].get<double>(), 200.0, 0.01);
}

TEST_F(ViewerBrowser, TitleAndTextsInBothLanguages) {
    const json& en = disk()["en"]["start"];
    const json& uk = disk()["uk"]["start"];
    struct Case {
        const json& facts;
        std::string lang, title, heading, speed, chapters, transcript, discussion, copy, hint, links;
    } cases[] = {
        {en, "en", "Огляд — review · OrvoPlenk", "Огляд — review", "Speed ×", "Chapters", "Transcript",
         "Discussion", "Copy transcript", "Find a phrase", "Resources"},
        {uk, "uk", "Огляд · OrvoPlenk", "Огляд", "Швидкість ×", "Розділи", "Транскрипт", "Обговорення",
         "Копіювати текст", "Знайти фразу", "Матеріали"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.facts["lang"], c.lang);
        EXPECT_EQ(c.facts["title"], c.title);
        EXPECT_EQ(c.facts["heading"], c.heading);
        std::string speed = c.facts["texts"]["speedLabel"];
        std::erase_if(speed, [](char ch) { return ch == '\n'; });
        EXPECT_EQ(speed.substr(0, c.speed.size() - 3), c.speed.substr(0, c.speed.size() - 3)) << speed;
        EXPECT_EQ(c.facts["texts"]["chapterBox"].get<std::string>().substr(0, c.chapters.size()), c.chapters);
        EXPECT_EQ(c.facts["texts"]["textTab"], c.transcript);
        EXPECT_EQ(c.facts["texts"]["reviewTab"], c.discussion);
        EXPECT_EQ(c.facts["texts"]["copyText"], c.copy);
        EXPECT_EQ(c.facts["searchHint"], c.hint);
        EXPECT_EQ(c.facts["searchLabel"], c.hint);
        EXPECT_EQ(c.facts["linksLabel"], c.links);
        EXPECT_EQ(c.facts["ccLabel"], c.lang == "en" ? "Closed captions" : "Субтитри");
    }
    EXPECT_EQ(uk["cues"][1]["text"], "00:02Привіт, світе");
}

TEST_F(ViewerBrowser, ChaptersShowTimeStampsAndSeek) {
    const json& en = disk()["en"];
    EXPECT_EQ(en["start"]["chapters"], json({"02:03Розділ два", "1:02:03Late"}));
    ASSERT_EQ(en["chapterSeeks"].size(), 2u);
    EXPECT_DOUBLE_EQ(en["chapterSeeks"][0].get<double>(), 123.0);
    EXPECT_NEAR(en["chapterSeeks"][1].get<double>(), 200.0, 0.01);  // clamped to the end
}

TEST_F(ViewerBrowser, OnlyWebLinksOpenInANewContextWithoutOpenerOrReferrer) {
    EXPECT_EQ(disk()["en"]["start"]["links"],
              json::parse(R"([{"href":"https://example.com/docs","text":"Docs","target":"_blank","rel":"noopener noreferrer"}])"));
}

TEST_F(ViewerBrowser, FromDiskNoMomentShareEmbedOrDiscussion) {
    const json& shown = disk()["en"]["start"]["shown"];
    for (const char* id : {"moment", "share", "embed", "discussion", "reviewTab"}) EXPECT_FALSE(shown[id]) << id;
    for (const char* id : {"side", "cc", "textTab", "transcript", "chapterBox", "links"}) EXPECT_TRUE(shown[id]) << id;
}

TEST_F(ViewerBrowser, NoCuesAndNoSharingHideSidePanelAndCaptionButton) {
    const json& shown = disk()["plain"]["start"]["shown"];
    for (const char* id : {"side", "cc", "chapterBox", "links"}) EXPECT_FALSE(shown[id]) << id;
}

TEST_F(ViewerBrowser, CaptionButtonFollowsTheTrack) {
    EXPECT_EQ(disk()["en"]["cc"], json::parse(R"([{"mode":"hidden","pressed":"false"},{"mode":"showing","pressed":"true"},
        {"mode":"hidden","pressed":"false"},{"mode":"showing","pressed":"true"}])"));
}

TEST_F(ViewerBrowser, CueMarkupShowsAsText) {
    const json& captions = disk()["en"]["captionTexts"];
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[2]["text"], "<b>x</b>");
    EXPECT_EQ(captions[2]["elements"], 0);
    EXPECT_EQ(captions[1]["text"], "Привіт, світе");
    const json& listed = disk()["en"]["start"]["cues"];
    EXPECT_EQ(listed[2]["text"], "00:06<b>x</b>");
    EXPECT_EQ(listed[2]["elements"], 0);
}

TEST_F(ViewerBrowser, SearchAndCurrentCue) {
    const json& search = disk()["en"]["search"];
    EXPECT_EQ(search["  ПРИВІТ "], json::parse(R"({"ids":["cue-1"],"noMatch":false})"));
    EXPECT_EQ(search["zzz"], json::parse(R"({"ids":[],"noMatch":true})"));
    EXPECT_EQ(search[""], json::parse(R"({"ids":["cue-0","cue-1","cue-2"],"noMatch":false})"));
    const json& current = disk()["en"]["current"];
    EXPECT_EQ(current["ids"], json({"cue-1"}));
    EXPECT_EQ(current["at"], "00:02");
}

TEST_F(ViewerBrowser, FragmentSeeks) {
    EXPECT_DOUBLE_EQ(disk()["hash90"]["time"].get<double>(), 90.0);
    const json& f = disk()["en"]["fragments"];
    ASSERT_EQ(f.size(), 6u);
    EXPECT_DOUBLE_EQ(f[0][1].get<double>(), 1.5);
    EXPECT_DOUBLE_EQ(f[1][1].get<double>(), 1.5);  // t=1.2345 ignored
    EXPECT_DOUBLE_EQ(f[2][1].get<double>(), 1.5);  // t=-3 ignored
    EXPECT_DOUBLE_EQ(f[3][1].get<double>(), 1.5);  // t=abc ignored
    EXPECT_NEAR(f[4][1].get<double>(), 200.0, 0.01);
    EXPECT_DOUBLE_EQ(f[5][1].get<double>(), 7.0);
}

TEST_F(ViewerBrowser, EmbedModeHidesHeaderSidePanelAndChapters) {
    const json& e = disk()["embed"];
    EXPECT_TRUE(e["embedClass"]);
    EXPECT_FALSE(e["start"]["headerShown"]);
    EXPECT_FALSE(e["start"]["shown"]["side"]);
    EXPECT_FALSE(e["start"]["shown"]["chapterBox"]);
    EXPECT_TRUE(disk()["en"]["start"]["headerShown"]);
}

TEST_F(ViewerBrowser, BackgroundFollowsTheColourScheme) {
    EXPECT_EQ(disk()["en"]["start"]["background"], "rgb(248, 248, 250)");
    EXPECT_EQ(disk()["dark"]["start"]["background"], "rgb(23, 23, 27)");
}

TEST_F(ViewerBrowser, ScriptClosingTagInTitleKeepsThePageWorking) {
    const json& q = disk()["quoted"]["start"];
    EXPECT_EQ(q["heading"], R"(He said "hi" & 'bye' </script><script>x</script>)");
    EXPECT_EQ(q["title"], R"(He said "hi" & 'bye' </script><script>x</script> · OrvoPlenk)");
}

TEST_F(ViewerBrowser, ServedMomentShareAndEmbed) {
    const std::string origin = served()["origin"];
    const json& en = served()["en"];
    for (const char* id : {"share"}) EXPECT_TRUE(en["start"]["shown"][id]) << id;
    EXPECT_FALSE(en["start"]["shown"]["discussion"]);  // no session
    const std::string moment = origin + "/en.html?x=1#t=" + seconds_text(en["paused"].get<double>());
    EXPECT_GT(en["paused"].get<double>(), 0.6);
    EXPECT_EQ(en["moment"], moment);
    EXPECT_EQ(en["status"], "Copied");
    EXPECT_EQ(en["shared"], json::array({{{"title", "Огляд — review"}, {"url", moment}}}));

    const json& quoted = served()["quoted"];
    for (const char* id : {"moment", "share", "embed"}) EXPECT_TRUE(quoted["start"]["shown"][id]) << id;
    EXPECT_EQ(quoted["embedCode"],
              "<iframe src=\"" + origin + "/quoted.html?embed=1\" title=\"He said &quot;hi&quot; &amp; &#39;bye&#39; "
              "&lt;/script&gt;&lt;script&gt;x&lt;/script&gt;\" allowfullscreen "
              "style=\"width:100%;aspect-ratio:16/9;border:0\"></iframe>");
}

TEST_F(ViewerBrowser, RefusedClipboardOpensThePrompt) {
    const json& r = served()["refused"];
    EXPECT_EQ(r["dialog"]["type"], "prompt");
    EXPECT_EQ(r["dialog"]["message"], "Copy this text");
    EXPECT_EQ(r["dialog"]["value"], r["href"].get<std::string>() + "#t=" + seconds_text(r["paused"].get<double>()));
}

}  // namespace
}  // namespace orvo::share
