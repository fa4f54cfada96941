// Written pages opened from disk in headless chromium, every request other than the file
// and data URIs refused.

#include "orvo_encode/guide.hpp"

#include "guide_fixture.hpp"
#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

namespace orvo::encode::guide {
namespace {

using namespace guide::testing;
using nlohmann::json;
using orvo::test_support::kChromium;
using orvo::test_support::run_node_script;

std::vector<std::string> console_errors(const json& result) {
    std::vector<std::string> out;
    for (const auto& m : result["console"]) {
        if (m.get<std::string>().starts_with("error")) out.push_back(m);
    }
    return out;
}

TEST(GuideInChromium, TheTwoStepGuideLoadsNothingAndShowsEveryPart) {
    GuideProject p(6, "640x360");
    two_steps(p.manifest);
    ASSERT_TRUE(p.guide(p.dir / "guide.html", kTwoStepTitle));
    const fs::path shots = fs::path(ORVO_TEST_OUTPUT_DIR) / "orvo-encode";
    fs::create_directories(shots);
    const fs::path screenshot = shots / "guide-chromium.png";
    fs::remove(screenshot);

    const auto checked = run_node_script("page_check.js", {kChromium, (p.dir / "guide.html").string(), screenshot.string()});
    ASSERT_TRUE(checked) << checked.error();
    const json& r = *checked;
    EXPECT_EQ(r["requests"], json::array()) << r.dump();
    EXPECT_EQ(r["violations"], json::array()) << r.dump();
    EXPECT_TRUE(console_errors(r).empty()) << r["console"].dump();
    EXPECT_EQ(r["errors"], json::array());
    EXPECT_EQ(r["lang"], "en");
    EXPECT_EQ(r["title"], kTwoStepTitle);
    EXPECT_EQ(r["rootColor"], "rgb(24, 40, 37)");  // the inline style sheet applies

    ASSERT_EQ(r["images"].size(), 2u) << r.dump();
    for (const json& image : r["images"]) {
        EXPECT_TRUE(image["complete"].get<bool>());
        EXPECT_EQ(image["naturalWidth"], 640);
        EXPECT_EQ(image["naturalHeight"], 360);
        EXPECT_EQ(image["width"], image["naturalWidth"]);
        EXPECT_EQ(image["height"], image["naturalHeight"]);
    }
    const json links = json::array({json{{"href", "#step-1"}, {"hash", "#step-1"}, {"target", "step-1"}},
                                    json{{"href", "#step-2"}, {"hash", "#step-2"}, {"target", "step-2"}}});
    EXPECT_EQ(r["links"], links);

    // The mark renders at its own size in its own colour.
    ASSERT_TRUE(r["icon"].is_object()) << r.dump();
    EXPECT_EQ(r["icon"]["href"], brand_icon_uri());
    EXPECT_EQ(r["icon"]["naturalWidth"], 64);
    EXPECT_EQ(r["icon"]["naturalHeight"], 64);
    EXPECT_EQ(r["icon"]["ring"], json::array({246, 86, 59, 255}));

    ASSERT_TRUE(fs::exists(screenshot));
    const auto size = orvo::test_support::run({"identify", "-format", "%w", screenshot.string()});
    EXPECT_EQ(size.out, "1000");
}

// The check itself sees what a page that is not self-contained does.
TEST(GuideInChromium, TheCheckReportsRequestsViolationsAndBrokenParts) {
    orvo::test_support::TempDir dir;
    const std::string policy =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src "
        "'unsafe-inline'\">";
    struct Case {
        std::string name, page;
        bool requested, violated;
        std::string target;  // of the one table-of-contents link after a click
    };
    const Case cases[] = {
        {"policy.html",
         "<!doctype html><html lang=\"en\">" + policy +
             "<main><nav><ol><li><a href=\"#step-1\">1</a></li></ol></nav><img width=\"4\" height=\"4\" "
             "src=\"http://127.0.0.1:9/a.png\"><section id=\"step-1\"></section></main></html>\n",
         false, true, "step-1"},
        {"open.html",
         "<!doctype html><html><main><nav><ol><li><a href=\"#step-9\">9</a></li></ol></nav>"
         "<img width=\"4\" height=\"4\" src=\"http://127.0.0.1:9/b.png\"></main></html>\n",
         true, false, ""},
    };
    for (const Case& c : cases) {
        dir.write(c.name, c.page);
        const auto checked = run_node_script("page_check.js", {kChromium, dir.file(c.name), ""});
        ASSERT_TRUE(checked) << checked.error();
        const json& r = *checked;
        EXPECT_EQ(!r["requests"].empty(), c.requested) << c.name << ": " << r.dump();
        EXPECT_EQ(!r["violations"].empty(), c.violated) << c.name << ": " << r.dump();
        ASSERT_EQ(r["images"].size(), 1u);
        EXPECT_EQ(r["images"][0]["naturalWidth"], 0) << c.name;
        ASSERT_EQ(r["links"].size(), 1u);
        EXPECT_EQ(r["links"][0]["target"].is_null(), c.target.empty()) << c.name << ": " << r.dump();
        EXPECT_EQ(r["rootColor"], "rgb(0, 0, 0)");
        EXPECT_TRUE(r["icon"].is_null());
    }
}

}  // namespace
}  // namespace orvo::encode::guide
