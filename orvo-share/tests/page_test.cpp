#include "orvo_share/page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::share {
namespace {

Page full_page() {
    Page p;
    p.version = 1;
    p.lang = "en";
    p.title = "Demo \"one\" </script> Привіт";
    p.duration = 65432;
    p.cues = {{0, 1500, "Hello\nworld"}, {2000, 2500, "<b>x</b>"}};
    p.chapters = {{0, "Intro"}, {3723000, "Крок 2"}};
    p.resources = {{"Docs", "https://example.com/docs?a=1&b=2"}};
    p.feedback = true;
    return p;
}

TEST(PageJson, WritesEveryKeyCompactInRecordOrder) {
    EXPECT_EQ(page_json(full_page()).value(),
              R"({"version":1,"lang":"en","title":"Demo \"one\" </script> Привіт","duration":65432,)"
              R"("cues":[{"start":0,"end":1500,"text":"Hello\nworld"},{"start":2000,"end":2500,"text":"<b>x</b>"}],)"
              R"("chapters":[{"at":0,"title":"Intro"},{"at":3723000,"title":"Крок 2"}],)"
              R"("resources":[{"label":"Docs","url":"https://example.com/docs?a=1&b=2"}],"feedback":true})");
    Page empty;
    empty.title = "";
    EXPECT_EQ(page_json(empty).value(),
              R"({"version":1,"lang":"uk","title":"","duration":1,"cues":[],"chapters":[],"resources":[],"feedback":false})");
}

TEST(PageJson, ReadsBackWhatItWrites) {
    for (const Page& p : {full_page(), Page{}}) {
        const auto text = page_json(p).value();
        const auto back = read_page(text);
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        EXPECT_EQ(*back, p);
    }
}

TEST(PageJson, RefusesTitleThatIsNotUtf8) {
    Page p;
    p.title = "\xff";
    EXPECT_FALSE(page_json(p).has_value());
}

TEST(PageJson, ReaderCases) {
    const std::string head = R"({"version":1,"lang":"en","title":"T","duration":5,"cues":[],"chapters":[],)";
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    } cases[] = {
        {head + R"("resources":[]})", "missing field `feedback` at line 1 column 89"},
        {head + R"("resources":[],"feedback":false,"comment":{"x":[1,2]}})", ""},
        {R"({"version":1,"lang":"en","title":"T","duration":5,"cues":[{"start":1,"end":2,"text":"a","speaker":"x"}],)"
         R"("chapters":[{"at":0,"title":"c","note":1}],"resources":[],"feedback":false})",
         ""},
        {head + R"("resources":[{"label":"a","url":"https://a.com","note":"x"}],"feedback":false})",
         "unknown field `note`, expected `label` or `url` at line 1 column 123"},
        {head + R"("resources":[],"feedback":false,"title":"U"})", "duplicate field `title` at line 1 column 107"},
        {R"({"version":256,"lang":"en","title":"T","duration":5,"cues":[],"chapters":[],"resources":[],"feedback":false})",
         "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {head + R"("resources":[],"feedback":false} x)", "trailing characters at line 1 column 108"},
        {head + R"("resources":[],"feedback":false}  )" "\n", ""},
        {head + R"("resources":[],"feedback":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 101"},
    };
    for (const auto& c : cases) {
        const auto page = read_page(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(page.has_value()) << c.text << "\n" << page.error().to_string();
        } else {
            ASSERT_FALSE(page.has_value()) << c.text;
            EXPECT_EQ(page.error().to_string(), c.error) << c.text;
        }
    }
    const auto extra = read_page(cases[1].text);
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->title, "T");
    EXPECT_EQ(extra->duration, 5);
}

}  // namespace
}  // namespace orvo::share
