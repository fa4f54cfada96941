// The rows of the track overview built from records held in memory, for the
// cases a loaded project never holds (a loaded project's strokes all have
// points and a release, and camera clips come only with a main camera).

#include "gif_graphic.hpp"

#include "orvo_core/json.hpp"
#include "orvo_mcp/protocol/message.hpp"
#include "orvo_mcp/server/inspect.hpp"

#include <gtest/gtest.h>

namespace orvo::mcp::testing {
namespace {

namespace inspect = server::inspect;
namespace json = core::json;

std::string text(const std::expected<json::Value, core::AppError>& v) {
    return v ? protocol::sorted_text(*v) : "error: " + v.error().text();
}

core::InkStroke stroke(std::vector<core::InkPoint> points, std::optional<Tick> released, Tick end) {
    core::InkStroke s;
    s.tool = core::InkTool::marker;
    s.color = core::Rgb{1, 2, 3};
    s.points = core::Shared<std::vector<core::InkPoint>>(std::move(points));
    s.released_at = released;
    s.end = end;
    return s;
}

TEST(TrackOverview, DrawingRowsWithAndWithoutPointsAndRelease) {
    const std::vector<core::InkPoint> points = {{Tick{10}, 0.5f, 0.5f, false}, {Tick{20}, 0.6f, 0.5f, false}};
    EXPECT_EQ(text(inspect::drawing_row(stroke(points, Tick{30}, Tick{40}), 2)),
              R"({"color":[1,2,3],"end":40,"index":2,"released_at":30,"start":10,"tool":"marker"})");
    EXPECT_EQ(text(inspect::drawing_row(stroke({}, Tick{30}, Tick{40}), 0)),
              R"({"color":[1,2,3],"end":40,"index":0,"released_at":30,"start":null,"tool":"marker"})");
    EXPECT_EQ(text(inspect::drawing_row(stroke(points, std::nullopt, Tick{40}), 1)),
              R"({"color":[1,2,3],"end":40,"index":1,"released_at":40,"start":10,"tool":"marker"})");
}

TEST(TrackOverview, GifGraphicsShowOnlyThatTheyAreEmbedded) {
    core::Graphic gif = gif_graphic("R0lGODlhAQABAAAAACw=");
    const std::string row = text(inspect::graphic_row(gif, 3));
    EXPECT_EQ(row.find("R0lGOD"), std::string::npos) << row;
    auto parsed = json::parse(row);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(protocol::sorted_text(*parsed->find("kind")), R"({"gif":{"embedded":true}})");
    EXPECT_EQ(protocol::sorted_text(*parsed->find("index")), "3");

    // Other kinds keep their own form.
    core::Graphic blur = gif;
    blur.kind = core::GraphicKind{core::GraphicKind::Blur{40}};
    auto plain = json::to_value(blur);
    ASSERT_TRUE(plain);
    core::json::Value expected = *plain;
    build::set(expected, "index", build::integer(0));
    EXPECT_EQ(text(inspect::graphic_row(blur, 0)), protocol::sorted_text(expected));
}

TEST(TrackOverview, CamerasWithoutMainCameraStartWithTheFirstClip) {
    core::Manifest m;
    m.duration = Tick{1000};
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    for (const char* asset : {"camera-1.mp4", "camera-2.mp4"}) {
        core::CameraClip clip;
        clip.track.asset = asset;
        clip.track.duration = Tick{500};
        m.camera_clips.push_back(clip);
    }
    auto overview = inspect::track_overview(m);
    ASSERT_TRUE(overview) << overview.error().text();
    EXPECT_TRUE(overview->find("camera")->is_null());
    const auto& cameras = overview->find("cameras")->items();
    ASSERT_EQ(cameras.size(), 2u);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        EXPECT_EQ(protocol::sorted_text(*cameras[i].find("index")), std::to_string(i));
        EXPECT_EQ(cameras[i].find("track")->find("asset")->as_string(), m.camera_clips[i].track.asset);
    }
    EXPECT_EQ(overview->members().size(), 17u);
}

}  // namespace
}  // namespace orvo::mcp::testing
