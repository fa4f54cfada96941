#include "orvo_encode/export.hpp"

#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::encode {
namespace {

using core::Manifest;
using core::testing::plain_manifest;
using core::testing::sec;
namespace json = core::json;

core::timeline::Project project_of(const Manifest& m) {
    auto p = core::timeline::Project::from_manifest(m, "");
    EXPECT_TRUE(p) << p.error().to_string();
    return *p;
}

TEST(ExportRequestTest, FormatFromThePathsExtension) {
    struct Case {
        const char* path;
        std::optional<ExportFormat> format;
    };
    for (const Case& c : {Case{"out.mp4", ExportFormat::mp4}, Case{"/a/b/OUT.MP4", ExportFormat::mp4},
                          Case{"clip.Gif", ExportFormat::gif}, Case{"x.tar.gif", ExportFormat::gif},
                          Case{"dir.v1/clip.gif", ExportFormat::gif}, Case{"a.mpeg4", std::nullopt},
                          Case{"a.mp", std::nullopt}, Case{"movie", std::nullopt}, Case{"mp4", std::nullopt},
                          Case{"a.mp4/b", std::nullopt}, Case{".gif", std::nullopt}, Case{"a.png", std::nullopt},
                          Case{"", std::nullopt}}) {
        auto f = format_from_path(c.path);
        if (c.format) {
            ASSERT_TRUE(f) << c.path;
            EXPECT_EQ(*f, *c.format) << c.path;
        } else {
            ASSERT_FALSE(f) << c.path;
            EXPECT_EQ(f.error().to_string(), "expected an .mp4 or .gif output path");
        }
    }
}

TEST(ExportRequestTest, DimensionsKeepTheLongEdgeAndEvenSides) {
    struct Case {
        std::optional<std::uint32_t> long_edge;
        std::uint32_t w, h;
        std::optional<Size> size;  // none: refused
    };
    for (const Case& c : {Case{std::nullopt, 1367, 769, Size{1367, 769}}, Case{1280, 2880, 1800, Size{1280, 800}},
                          Case{640, 1366, 768, Size{640, 360}}, Case{4096, 1000, 3000, Size{1366, 4096}},
                          Case{2, 1, 4000, Size{2, 2}}, Case{2, 4000, 1, Size{2, 2}}, Case{4098, 100, 100, {}},
                          Case{1281, 100, 100, {}}, Case{0, 100, 100, {}}, Case{1, 100, 100, {}}}) {
        auto d = ExportOptions{c.long_edge, {}, {}}.dimensions(c.w, c.h);
        if (c.size) {
            ASSERT_TRUE(d) << c.w << "x" << c.h;
            EXPECT_EQ(*d, *c.size) << c.w << "x" << c.h << " to " << c.long_edge.value_or(0);
        } else {
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error().to_string(), "output long edge must be even and between 2 and 4096 pixels");
        }
    }
}

TEST(ExportRequestTest, FrameRateRules) {
    Manifest plain = plain_manifest(10);
    Manifest captioned = plain;
    captioned.captions = {core::Caption{{}, core::Trim{sec(1), sec(2)}, "Hello"}};
    Manifest hidden_graphic = plain;
    hidden_graphic.graphics.resize(1);
    hidden_graphic.graphics[0].visible = false;
    Manifest graphic = hidden_graphic;
    graphic.graphics[0].visible = true;
    Manifest dissolve = plain;
    dissolve.scenes = {core::Scene{}, core::Scene{}};
    dissolve.scenes[1].transition = core::Transition::cross_dissolve;
    Manifest cuts = plain;
    cuts.scenes = {core::Scene{}, core::Scene{}};
    Manifest rendered = captioned;
    rendered.render_fps = json::NonZeroU8{24};
    Manifest inked = plain;
    inked.ink = core::InkStrokes(std::vector<core::InkStroke>(1));

    struct Case {
        const char* what;
        ExportFormat format;
        std::optional<std::uint8_t> fps;
        const Manifest& m;
        bool captions_shown;
        std::uint8_t rate;
    };
    const Case cases[] = {
        {"nothing drawn over the recording", ExportFormat::mp4, {}, plain, true, 0},
        {"a caption", ExportFormat::mp4, {}, captioned, true, 30},
        {"a hidden caption", ExportFormat::mp4, {}, captioned, false, 0},
        {"an invisible graphic", ExportFormat::mp4, {}, hidden_graphic, true, 0},
        {"a visible graphic", ExportFormat::mp4, {}, graphic, true, 30},
        {"only cuts", ExportFormat::mp4, {}, cuts, true, 0},
        {"a dissolve", ExportFormat::mp4, {}, dissolve, true, 30},
        {"ink", ExportFormat::mp4, {}, inked, true, 30},
        {"the project's render rate", ExportFormat::mp4, {}, rendered, true, 24},
        {"the asked rate", ExportFormat::mp4, 50, rendered, true, 50},
        {"a GIF", ExportFormat::gif, {}, rendered, true, 15},
        {"a GIF at its asked rate", ExportFormat::gif, 8, plain, true, 8},
    };
    for (const Case& c : cases) {
        const ExportOptions options{{}, c.fps, {}};
        EXPECT_EQ(options.frame_rate(c.format, c.m, c.captions_shown), c.rate) << c.what;
    }
}

TEST(ExportRequestTest, SizeEstimates) {
    Manifest m = plain_manifest(10);
    const auto project = project_of(m);
    int counted = 0;
    auto counter = [&] {
        ++counted;
        return std::uint64_t{250};
    };
    auto video_of = [](double r, double frames, double q) { return std::pow(r, 0.7) * (10000 + 3200 * (frames - 1)) * q; };
    struct Case {
        const char* what;
        ExportOptions options;
        ExportFormat format;
        std::uint32_t w, h;
        double video, overhead;
    };
    const double r1080 = 1920.0 * 1080 / 230400;
    const Case cases[] = {
        {"mp4 at the source rate", {}, ExportFormat::mp4, 1920, 1080, video_of(r1080, 250, 1), 12 * 250 + 1024},
        {"mp4 at 30 fps", {{}, 30, {}}, ExportFormat::mp4, 1920, 1080, video_of(r1080, 300, 1), 12 * 300 + 1024},
        {"qp 25 halves the video", {{}, 30, 25}, ExportFormat::mp4, 1920, 1080, video_of(r1080, 300, 0.5),
         12 * 300 + 1024},
        {"qp 9 doubles it", {{}, 30, 9}, ExportFormat::mp4, 1920, 1080, video_of(r1080, 300, 2), 12 * 300 + 1024},
        {"gif", {}, ExportFormat::gif, 640, 360, 25000.0 * 150, 800},
    };
    for (const Case& c : cases) {
        const ByteEstimate e = c.options.estimated_bytes(c.format, c.w, c.h, project, false, counter);
        EXPECT_EQ(e.low, static_cast<std::uint64_t>(std::round(c.video / 2 + c.overhead))) << c.what;
        EXPECT_EQ(e.high, static_cast<std::uint64_t>(std::ceil(2 * c.video + c.overhead))) << c.what;
    }
    EXPECT_EQ(counted, 1);  // only the source-rate case asks for the recorded frames

    // An empty edit counts one frame (the rule holds for any manifest, valid or not).
    auto gone = project;
    gone.manifest.removed = {core::Trim{sec(0), sec(10)}};
    ASSERT_EQ(gone.manifest.edited_duration(), Tick::zero());
    const ByteEstimate e = ExportOptions{}.estimated_bytes(ExportFormat::gif, 640, 360, gone, false, counter);
    EXPECT_EQ(e.low, 25000 / 2 + 800);
    EXPECT_EQ(e.high, 2 * 25000 + 800);
    // Sound adds 160 kbit/s.
    Manifest sound = plain_manifest(10);
    sound.sound_effects.clicks.enabled = true;
    auto with_clicks = core::timeline::Project::from_manifest(
        sound, core::testing::event_line("click", 1, 0.5, 0.5) + "\n");
    ASSERT_TRUE(with_clicks) << with_clicks.error().to_string();
    ASSERT_TRUE(with_clicks->has_audio());
    const ByteEstimate quiet = ExportOptions{{}, 30, {}}.estimated_bytes(ExportFormat::mp4, 640, 360, project, false, counter);
    const ByteEstimate loud =
        ExportOptions{{}, 30, {}}.estimated_bytes(ExportFormat::mp4, 640, 360, *with_clicks, false, counter);
    EXPECT_EQ(loud.high - quiet.high, 10 * 160000 / 8);
}

TEST(ExportRequestTest, OptionsJson) {
    EXPECT_EQ(json::to_text(ExportOptions{{}, 24, {}}).value(), R"({"long_edge":null,"fps":24,"qp":null})");
    EXPECT_EQ(json::to_text(ExportOptions{1280, 30, 20}).value(), R"({"long_edge":1280,"fps":30,"qp":20})");
    struct Case {
        const char* text;
        std::optional<ExportOptions> options;  // none: refused
    };
    for (const Case& c : {Case{R"({"fps":24,"other":[1,{"x":2}]})", ExportOptions{{}, 24, {}}},
                          Case{R"({"qp":20,"long_edge":null,"fps":null})", ExportOptions{{}, {}, 20}},
                          Case{"{}", ExportOptions{}}, Case{"[1280]", ExportOptions{1280, {}, {}}},
                          Case{"[1280,30,17]", ExportOptions{1280, 30, 17}}, Case{"[null,null,null,null]", {}},
                          Case{R"({"fps":0})", {}}, Case{R"({"fps":256})", {}}, Case{R"({"qp":-1})", {}},
                          Case{R"({"long_edge":4294967296})", {}}, Case{R"({"long_edge":4294967295})", ExportOptions{4294967295u, {}, {}}},
                          Case{R"({"fps":"24"})", {}}, Case{R"({"fps":24.5})", {}}, Case{"7", {}}}) {
        auto o = json::from_text<ExportOptions>(c.text);
        if (c.options) {
            ASSERT_TRUE(o) << c.text << ": " << o.error().to_string();
            EXPECT_EQ(*o, *c.options) << c.text;
        } else {
            EXPECT_FALSE(o) << c.text;
        }
    }
    auto twice = json::from_text<ExportOptions>(R"({"fps":24,"fps":25})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().message.find("duplicate field `fps`"), std::string::npos) << twice.error().message;
    auto wrong = json::from_text<ExportOptions>("true");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("struct ExportOptions"), std::string::npos) << wrong.error().message;
}

TEST(ExportRequestTest, FormatJson) {
    EXPECT_EQ(json::to_text(ExportFormat::gif).value(), R"("gif")");
    EXPECT_EQ(json::to_text(ExportFormat::mp4).value(), R"("mp4")");
    struct Case {
        const char* text;
        std::optional<ExportFormat> format;
    };
    for (const Case& c : {Case{R"("mp4")", ExportFormat::mp4}, Case{R"({"gif":null})", ExportFormat::gif},
                          Case{R"("MP4")", {}}, Case{R"("webm")", {}}, Case{R"({"gif":1})", {}}, Case{"1", {}}}) {
        auto f = json::from_text<ExportFormat>(c.text);
        if (c.format) {
            ASSERT_TRUE(f) << c.text;
            EXPECT_EQ(*f, *c.format);
        } else {
            EXPECT_FALSE(f) << c.text;
        }
    }
    EXPECT_NE(json::from_text<ExportFormat>(R"("webm")").error().message.find("unknown variant `webm`"),
              std::string::npos);
    EXPECT_NE(json::from_text<ExportFormat>("1").error().message.find("variant identifier"), std::string::npos);
}

}  // namespace
}  // namespace orvo::encode
