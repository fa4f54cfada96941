#include "orvo_encode/guide.hpp"

#include "guide_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvo::encode::guide {
namespace {

using namespace guide::testing;
using orvo::test_support::run;

constexpr const char* kHead1 =
    "<!doctype html><html lang=\"";
constexpr const char* kHead2 =
    "\"><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\">"
    "<link rel=\"icon\" type=\"image/svg+xml\" href=\"";

// The product mark's data URI as the system's base64 writes the file of the repository.
std::string icon_uri() {
    const auto b64 = run({"base64", "-w0", ORVO_BRAND_MARK_SVG});
    EXPECT_EQ(b64.status, 0);
    return "data:image/svg+xml;base64," + b64.out;
}

// One section as the page must hold it.
struct Section {
    std::string title, timecode, note;  // escaped
};

// The whole page for these sections, with the style sheet and the still texts given.
std::string page_text(const std::string& lang, const std::string& title, const std::string& css,
                      const std::vector<Section>& sections, const std::vector<std::string>& stills, int width,
                      int height) {
    std::string out = kHead1 + lang + kHead2 + icon_uri() + "\"><title>" + title + "</title><style>" + css +
                      "</style><main><h1>" + title + "</h1>\n";
    if (sections.size() > 1) {
        out += "<nav><ol>\n";
        for (std::size_t i = 0; i < sections.size(); ++i) {
            out += "<li><a href=\"#step-" + std::to_string(i + 1) + "\">" + sections[i].title + "</a></li>\n";
        }
        out += "</ol></nav>\n";
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        out += "<section id=\"step-" + n + "\"><header><h2>" + n + ". " + sections[i].title + "</h2><a href=\"#step-" +
               n + "\">" + sections[i].timecode + "</a></header>\n";
        if (!sections[i].note.empty()) out += "<p>" + sections[i].note + "</p>\n";
        out += "<img width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" alt=\"" +
               sections[i].title + "\" src=\"data:image/jpeg;base64," + (i < stills.size() ? stills[i] : "") +
               "\"></section>\n";
    }
    return out + "</main></html>\n";
}

// Every percentage reported; fails with "Export canceled" at call number `cancel_at` (1-based).
struct Recorder {
    std::vector<int> seen;
    std::size_t cancel_at = 0;

    Progress callback() {
        return [this](std::uint8_t p) -> std::expected<void, Error> {
            seen.push_back(p);
            if (seen.size() == cancel_at) return std::unexpected(Error{Fault::Canceled});
            return {};
        };
    }
};

TEST(Guide, TwoStepPageIsExactlyItsTextAndEachStillIsOfItsSourceSecond) {
    GuideProject p(6);
    two_steps(p.manifest);
    const auto written = p.guide(p.dir / "guide.html", kTwoStepTitle);
    ASSERT_TRUE(written) << written.error().chain();
    EXPECT_EQ(*written, 2u);

    const std::string page = p.dir.read("guide.html");
    const std::string css = between(page, "<style>", "</style>");
    const std::vector<std::string> stills = still_texts(page);
    ASSERT_EQ(stills.size(), 2u);
    EXPECT_FALSE(css.empty());
    EXPECT_EQ(css.find('<'), std::string::npos);
    const std::string first = "Open the &quot;File&quot; menu &amp; &lt;pick&gt;";
    EXPECT_EQ(page, page_text("en", "Quick &lt;tour&gt; &amp; &quot;more&quot;", css,
                              {{first, "00:01.500", "Line one\nthe &#39;second&#39; &lt;line&gt;"},
                               {"Step 2", "00:03.500", ""}},
                              stills, 96, 64));

    // Source seconds 1 and 4; the second step plays at output second 3.
    const Rgb expected[] = {kSeconds[1], kSeconds[4]};
    for (std::size_t i = 0; i < stills.size(); ++i) {
        const auto jpeg = still_file(p.dir, stills[i], "still" + std::to_string(i) + ".jpg");
        EXPECT_EQ(size_and_quality(jpeg), "96 64 90") << i;
        const Rgb centre = pixel(jpeg, 48, 32);
        EXPECT_TRUE(near(centre, expected[i], 8))
            << i << ": " << centre[0] << "," << centre[1] << "," << centre[2];
    }
    EXPECT_FALSE(near(pixel(p.dir / "still1.jpg", 48, 32), kSeconds[3], 8));
    EXPECT_TRUE(temporaries(p.dir.path()).empty());
}

TEST(Guide, TableOfContentsNumberingAndLanguage) {
    GuideProject p(6);
    struct Case {
        std::vector<core::GuideStep> steps;
        bool english;
        std::vector<Section> sections;
    };
    const Case cases[] = {
        {{step(0.5, "Only")}, true, {{"Only", "00:00.500", ""}}},
        {{step(0.5, "Перший", "Нотатка"), step(1.25, "Другий"), step(3.75, " ")},
         false,
         {{"Перший", "00:00.500", "Нотатка"}, {"Другий", "00:01.250", ""}, {"Крок 3", "00:03.750", ""}}},
        {{step(0.5, "One"), step(1.25, "Two"), step(3.75, "")},
         true,
         {{"One", "00:00.500", ""}, {"Two", "00:01.250", ""}, {"Step 3", "00:03.750", ""}}},
    };
    for (const Case& c : cases) {
        p.manifest.steps = c.steps;
        const auto written = p.guide(p.dir / "guide.html", "Title", c.english);
        ASSERT_TRUE(written) << written.error().chain();
        EXPECT_EQ(*written, c.steps.size());
        const std::string page = p.dir.read("guide.html");
        EXPECT_EQ(page, page_text(c.english ? "en" : "uk", "Title", between(page, "<style>", "</style>"), c.sections,
                                  still_texts(page), 96, 64))
            << c.sections.size();
        EXPECT_EQ(page.find("<nav>") != std::string::npos, c.steps.size() > 1);
    }
}

TEST(Guide, StepsInCutPartsAreLeftOut) {
    GuideProject p(6);
    p.manifest.removed = {core::Trim{sec(2), sec(3)}};
    p.manifest.trim = core::Trim{sec(0.25), sec(6)};
    p.manifest.steps = {step(0.1, "Before the trim"), step(1.0, "A"), step(2.5, "Cut"), step(4.0, "B")};
    ASSERT_TRUE(p.guide(p.dir / "guide.html"));
    const std::string page = p.dir.read("guide.html");
    EXPECT_EQ(page, page_text("en", "Guide", between(page, "<style>", "</style>"),
                              {{"A", "00:00.750", ""}, {"B", "00:02.750", ""}}, still_texts(page), 96, 64));

    p.manifest.steps = {step(0.1, "Before the trim"), step(2.5, "Cut")};
    Recorder progress;
    const auto none = p.guide(p.dir / "none.html", "Guide", true, progress.callback());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain(), "no guide steps in the current edit");
    EXPECT_TRUE(progress.seen.empty());
    EXPECT_FALSE(fs::exists(p.dir / "none.html"));
}

TEST(Guide, TimecodesPastAMinuteAndAnHour) {
    GuideProject p(3726, "32x32", GuideProject::TestPicture{1});
    p.manifest.steps = {step(65.25, "Minute"), step(3725, "Hour")};
    ASSERT_TRUE(p.guide(p.dir / "guide.html"));
    const std::string page = p.dir.read("guide.html");
    EXPECT_NE(page.find("<a href=\"#step-1\">01:05.250</a></header>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"#step-2\">1:02:05.000</a></header>"), std::string::npos);
}

TEST(Guide, OutputsThatAreRefused) {
    GuideProject p(2);
    p.manifest.steps = {step(0.5, "One")};
    fs::create_directory(p.dir / "folder.html");
    p.dir.write("real.html", "keep me");
    fs::create_symlink(p.dir / "real.html", p.dir / "link.html");
    struct Case {
        std::string output;
        std::string text;  // empty: written
    };
    const Case cases[] = {
        {"guide.txt", "expected an .html output file"},
        {"guide", "expected an .html output file"},
        {"guide.htm", "expected an .html output file"},
        {"folder.html", "output must be a regular file"},
        {"link.html", "output must be a regular file"},
        {"GUIDE.HTML", ""},
        {"Mixed.HtMl", ""},
    };
    for (const Case& c : cases) {
        Recorder progress;
        const auto r = p.guide(p.dir / c.output, "Guide", true, progress.callback());
        if (c.text.empty()) {
            ASSERT_TRUE(r) << c.output << ": " << r.error().chain();
            EXPECT_TRUE(p.dir.read(c.output).starts_with("<!doctype html>")) << c.output;
            continue;
        }
        ASSERT_FALSE(r) << c.output;
        EXPECT_EQ(r.error().chain(), c.text) << c.output;
        EXPECT_TRUE(progress.seen.empty()) << c.output;
    }
    EXPECT_EQ(p.dir.read("real.html"), "keep me");
    EXPECT_TRUE(fs::is_symlink(p.dir / "link.html"));
    EXPECT_TRUE(fs::is_directory(p.dir / "folder.html"));
    EXPECT_FALSE(fs::exists(p.dir / "guide.txt"));
    EXPECT_TRUE(temporaries(p.dir.path()).empty());
}

TEST(Guide, StillSizesFollowTheSourceUpToSixteenMegapixels) {
    struct Case {
        std::string size;
        bool written;
        std::string expected;  // identify's "width height quality" of the still, or the error
    };
    const Case cases[] = {
        {"3840x2160", true, "1280 720 90"},
        {"4096x4096", true, "1280 1280 90"},
        {"4098x4096", false, "guide supports up to 16 megapixel sources"},
        {"200x120", true, "200 120 90"},  // smaller sources are not enlarged
    };
    for (const Case& c : cases) {
        GuideProject p(1, c.size);
        p.manifest.steps = {step(0.5, "One")};
        const auto r = p.guide(p.dir / "guide.html");
        if (!c.written) {
            ASSERT_FALSE(r) << c.size;
            EXPECT_EQ(r.error().chain(), c.expected);
            EXPECT_FALSE(fs::exists(p.dir / "guide.html"));
            EXPECT_TRUE(temporaries(p.dir.path()).empty());
            continue;
        }
        ASSERT_TRUE(r) << c.size << ": " << r.error().chain();
        const auto stills = still_texts(p.dir.read("guide.html"));
        ASSERT_EQ(stills.size(), 1u);
        EXPECT_EQ(size_and_quality(still_file(p.dir, stills[0], "still.jpg")), c.expected) << c.size;
    }
}

TEST(Guide, StillsInsideOneDissolveAreEachDrawnOnTheirOwn) {
    GuideProject p(6);
    core::Scene a, b;
    a.bounds = a.range = core::Trim{Tick{0}, sec(3)};
    b.bounds = b.range = core::Trim{sec(3), sec(6)};
    b.transition = core::Transition::cross_dissolve;
    b.transition_ms = 800;
    p.manifest.scenes = {a, b};
    const std::vector<core::GuideStep> both = {step(2.7, "First"), step(2.85, "Second")};
    p.manifest.steps = both;
    ASSERT_TRUE(p.guide(p.dir / "both.html"));
    const auto together = still_texts(p.dir.read("both.html"));
    ASSERT_EQ(together.size(), 2u);
    for (std::size_t i = 0; i < both.size(); ++i) {
        p.manifest.steps = {both[i]};
        ASSERT_TRUE(p.guide(p.dir / "alone.html"));
        const auto alone = still_texts(p.dir.read("alone.html"));
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0], together[i]) << i;
    }
    // Both stills hold some of the next scene's first second, the later one more.
    const Rgb first = pixel(still_file(p.dir, together[0], "a.jpg"), 48, 32);
    const Rgb second = pixel(still_file(p.dir, together[1], "b.jpg"), 48, 32);
    EXPECT_FALSE(near(first, kSeconds[2], 8));
    EXPECT_FALSE(near(first, second, 2));
}

TEST(Guide, StillsShowTheCamera) {
    GuideProject p(6, "160x90");
    p.manifest.steps = {step(1.5, "One")};
    const auto white_pixels = [&](const char* name) {
        const auto stills = still_texts(p.dir.read(name));
        EXPECT_EQ(stills.size(), 1u) << name;
        const std::string rgb = rgb_pixels(still_file(p.dir, stills.empty() ? "" : stills[0], "camera.jpg"));
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            n += near({static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                       static_cast<unsigned char>(rgb[i + 2])},
                      {255, 255, 255}, 12);
        }
        return n;
    };
    ASSERT_TRUE(p.guide(p.dir / "plain.html"));
    EXPECT_EQ(white_pixels("plain.html"), 0u);

    encode::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=32x32:r=10:d=6", "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p", (p.dir / "camera.mp4").string()});
    p.manifest.camera = core::testing::camera_track("camera.mp4", 6);
    p.manifest.style.overlay.background = core::CameraBackground::original();
    p.manifest.style.overlay.visible = true;
    p.manifest.style.overlay.size = 0.3;
    ASSERT_TRUE(p.guide(p.dir / "camera.html"));
    EXPECT_GT(white_pixels("camera.html"), 160u * 90 / 100);  // more than 1 % of the still

    // A camera file that is no movie ends the guide with the reader's error.
    p.dir.write("broken.mp4", "not a movie");
    p.manifest.camera = core::testing::camera_track("broken.mp4", 6);
    Recorder progress;
    const auto r = p.guide(p.dir / "broken.html", "Guide", true, progress.callback());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "no moov box found");
    EXPECT_EQ(progress.seen, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(p.dir / "broken.html"));
    EXPECT_TRUE(temporaries(p.dir.path()).empty());
}

TEST(Guide, ProgressBeforeEachStill) {
    GuideProject p(6);
    struct Case {
        std::vector<core::GuideStep> steps;
        std::vector<int> seen;
    };
    const Case cases[] = {
        {{step(0.5, "A")}, {0, 0, 100}},
        {{step(0.5, "A"), step(1.5, "B")}, {0, 0, 50, 100}},
        {{step(0.5, "A"), step(1.5, "B"), step(2.5, "C")}, {0, 0, 33, 67, 100}},
        {{step(0.5, "A"), step(1.5, "B"), step(2.5, "C"), step(3.5, "D"), step(4.5, "E"), step(5.0, "F"),
          step(5.5, "G"), step(5.75, "H")},
         {0, 0, 13, 25, 38, 50, 63, 75, 88, 100}},
    };
    for (const Case& c : cases) {
        p.manifest.steps = c.steps;
        Recorder progress;
        ASSERT_TRUE(p.guide(p.dir / "guide.html", "Guide", true, progress.callback()));
        EXPECT_EQ(progress.seen, c.seen) << c.steps.size();
    }
}

TEST(Guide, AFailingCallbackLeavesThePreviousGuide) {
    GuideProject p(6);
    p.manifest.steps = {step(0.5, "Old")};
    ASSERT_TRUE(p.guide(p.dir / "guide.html"));
    const std::string previous = p.dir.read("guide.html");
    p.manifest.steps = {step(0.5, "A"), step(1.5, "B")};
    // Calls: 0 at the start, 0 and 50 before the stills, 100 before publishing.
    for (const std::size_t call : {1u, 2u, 3u, 4u}) {
        Recorder progress;
        progress.cancel_at = call;
        const auto r = p.guide(p.dir / "guide.html", "Guide", true, progress.callback());
        ASSERT_FALSE(r) << call;
        EXPECT_EQ(r.error().chain(), "Export canceled") << call;
        EXPECT_EQ(progress.seen.size(), call);
        EXPECT_EQ(p.dir.read("guide.html"), previous) << call;
        EXPECT_TRUE(temporaries(p.dir.path()).empty()) << call;
    }
}

TEST(Guide, EscapeTable) {
    struct Case {
        std::string text, html;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"&lt;", "&amp;lt;"},  // the ampersand first, so an entity is not left as one
        {"\"double\" 'single'", "&quot;double&quot; &#39;single&#39;"},
        {"Крок · ü", "Крок · ü"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escape(c.text), c.html) << c.text;
}

TEST(Guide, TheProductMark) {
    const std::string uri = brand_icon_uri();
    EXPECT_EQ(uri, icon_uri());
    // Decoded by the system's base64, it is the SVG file of the repository.
    orvo::test_support::TempDir dir;
    const std::string prefix = "data:image/svg+xml;base64,";
    ASSERT_TRUE(uri.starts_with(prefix));
    dir.write("mark.b64", uri.substr(prefix.size()));
    const std::string svg = run({"base64", "-d", dir.file("mark.b64")}).out;
    std::ifstream file(ORVO_BRAND_MARK_SVG, std::ios::binary);
    EXPECT_EQ(svg, std::string(std::istreambuf_iterator<char>(file), {}));
    EXPECT_TRUE(svg.starts_with("<svg "));
    for (const char* attribute : {"viewBox=\"0 0 64 64\"", "role=\"img\"", "aria-label=\"OrvoPlenk\""}) {
        EXPECT_NE(svg.find(attribute), std::string::npos) << attribute;
    }
    const auto count = [&](std::string_view what) {
        std::size_t n = 0;
        for (auto at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<path "), 2u);
    EXPECT_EQ(count("fill=\"#F6563B\""), 2u);
}

}  // namespace
}  // namespace orvo::encode::guide
