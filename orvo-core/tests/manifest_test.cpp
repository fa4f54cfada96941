#include "orvo_core/manifest.hpp"

#include "orvo_core/bundle.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvo::core {
namespace {

// 10 s of source timeline.
constexpr std::int64_t D = 2'540'160'000'000;
const std::string kStyle = R"({"background_rgb":[0,0,0],"corner_radius_px":0})";
const std::string kCamera = R"({"asset":"camera.mp4","duration":2540160000000,"at":0})";

std::string manifest(const std::string& extra = "", const std::string& style = kStyle,
                     const std::string& head = R"("schema_version":1,"duration":2540160000000)",
                     const std::string& names = R"("screen":"screen.mp4","telemetry":"telemetry.jsonl")") {
    return "{" + extra + (extra.empty() ? "" : ",") + head + "," + names + ",\"style\":" + style + ",\"zoom\":[]}";
}

std::string style_with(const std::string& keys) {
    return "{" + keys + R"(,"background_rgb":[0,0,0],"corner_radius_px":0})";
}

TEST(Manifest, RequiredKeysOnlyWriteBackAsThemselves) {
    const std::string text =
        "{\n  \"schema_version\": 1,\n  \"duration\": 2540160000000,\n  \"screen\": \"screen.mp4\",\n"
        "  \"telemetry\": \"telemetry.jsonl\",\n  \"style\": {\n    \"background_rgb\": [\n      10,\n      20,\n"
        "      30\n    ],\n    \"corner_radius_px\": 4\n  },\n  \"zoom\": []\n}";
    auto m = Manifest::parse(text);
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    EXPECT_TRUE(m->captions.empty());
    EXPECT_FALSE(m->camera.has_value());
    EXPECT_EQ(m->caption_style, CaptionStyle::classic);
    auto back = m->to_json(json::Layout::Pretty);
    ASSERT_TRUE(back.has_value());
    // The style writes its own defaulted keys; the manifest adds none of its own.
    auto again = Manifest::parse(*back);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *m);
    for (const char* key : {"screen_parts", "captions", "hide_captions", "caption_style", "caption_position",
                            "caption_typography", "sound_effects", "presenter", "steps", "ink", "graphics",
                            "audio", "camera", "scenes", "trim", "splits", "removed", "render_fps", "auto_zoom"}) {
        const std::string quoted = fmt::format("\"{}\"", key);
        EXPECT_EQ(back->find(quoted), std::string::npos) << key;
    }
    const auto order = {"\"schema_version\"", "\"duration\"", "\"screen\"", "\"telemetry\"", "\"style\"", "\"zoom\": []"};
    std::size_t at = 0;
    for (const char* key : order) {
        std::size_t found = back->find(key);
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, at) << key;
        at = found;
    }
    EXPECT_EQ(back->back(), '}');
}

struct FormCase {
    const char* what;
    std::string text;
    bool accepted;
    const char* absent_key = nullptr;  // a key that is not written back
};

TEST(Manifest, JsonForm) {
    const FormCase cases[] = {
        {"misspelt key", manifest(R"("caption":[])"), false},
        {"zoom twice", manifest(R"("zoom":[])"), false},
        {"null optional keys", manifest(R"("camera":null,"trim":null,"render_fps":null,"auto_zoom":null)"), true,
         "null"},
        {"null list", manifest(R"("captions":null)"), false},
        {"render_fps 0", manifest(R"("render_fps":0)"), false},
        {"render_fps 256", manifest(R"("render_fps":256)"), false},
        {"render_fps 60", manifest(R"("render_fps":60)"), true},
        {"defaults given", manifest(R"("hide_captions":false,"caption_style":"classic","caption_position":"template")"),
         true, "caption"},
        {"duration with a fraction", manifest("", kStyle, R"("schema_version":1,"duration":1.0)"), false},
        {"missing zoom", R"({"schema_version":1,"duration":5,"screen":"a.mp4","telemetry":"t.jsonl","style":{}})",
         false},
        {"trailing text", manifest() + " x", false},
    };
    for (const auto& c : cases) {
        auto m = Manifest::parse(c.text);
        EXPECT_EQ(m.has_value(), c.accepted) << c.what << (m ? "" : ": " + m.error().to_string());
        if (!c.accepted && !m) {
            EXPECT_EQ(m.error().kind(), Error::Kind::Manifest) << c.what;
        }
        if (m && c.absent_key) {
            auto back = m->to_json(json::Layout::Compact);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->find(c.absent_key), std::string::npos) << c.what << ": " << *back;
        }
    }
    auto fps = Manifest::parse(manifest(R"("render_fps":60)"));
    ASSERT_TRUE(fps.has_value());
    EXPECT_NE(fps->to_json(json::Layout::Compact)->find("\"render_fps\":60"), std::string::npos);

    // The reported key is the first missing one in declaration order.
    auto missing = Manifest::parse(R"({"zoom":[],"style":)" + kStyle + "}");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().to_string().find("missing field `schema_version`"), std::string::npos)
        << missing.error().to_string();
}

TEST(Manifest, ArrayForm) {
    std::string values = R"([[],[],[],false,"classic","template",{},{},{},[],[],[],[],null,[],1,2540160000000,null,[],[],null,"screen.mp4","telemetry.jsonl",)" +
                         kStyle + ",null,[]]";
    auto m = Manifest::parse(values);
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    EXPECT_EQ(m->screen, "screen.mp4");
    std::string shorter = values.substr(0, values.size() - 4) + "]";  // without zoom
    EXPECT_FALSE(Manifest::parse(shorter).has_value());
    std::string longer = values.substr(0, values.size() - 1) + ",[]]";
    EXPECT_FALSE(Manifest::parse(longer).has_value());
}

TEST(Manifest, PrettyAndCompactReadBackEqual) {
    auto m = Manifest::parse(manifest(
        R"("captions":[{"range":[0,254016000000],"text":"Hello"}],"steps":[{"at":5,"title":"Start"}],"scenes":[{"bounds":[0,2540160000000],"range":[0,2540160000000],"transition":"fade_black"}],"camera":)" +
        kCamera + R"(,"render_fps":30)"));
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    for (auto layout : {json::Layout::Pretty, json::Layout::Compact}) {
        auto text = m->to_json(layout);
        ASSERT_TRUE(text.has_value());
        auto back = Manifest::parse(*text);
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        EXPECT_EQ(*back, *m);
    }
    // Copies share the large immutable values.
    Manifest copy = *m;
    EXPECT_TRUE(copy.ink.shares_with(m->ink));
}

struct RuleCase {
    const char* what;
    std::string text;
    const char* display;  // the error's display text
};

TEST(Manifest, ParseRunsTheRulesInOrder) {
    const std::string bad_audio = R"("audio":[{"asset":"a.wav","name":"a","at":0,"offset":0,"length":0,"source_length":0,"gain":1.0,"muted":false}])";
    const RuleCase cases[] = {
        {"not JSON", "{", nullptr},
        {"unknown key before a bad version", manifest(R"("zoomz":1)", kStyle, R"("schema_version":2,"duration":0)"),
         nullptr},
        {"version before duration", manifest("", kStyle, R"("schema_version":2,"duration":0)"),
         "unsupported project schema version 2"},
        {"version 0", manifest("", kStyle, R"("schema_version":0,"duration":5)"), "unsupported project schema version 0"},
        {"version 7", manifest("", kStyle, R"("schema_version":7,"duration":5)"), "unsupported project schema version 7"},
        {"duration 0", manifest("", kStyle, R"("schema_version":1,"duration":0)"),
         "invalid project: duration must be positive"},
        {"duration -1", manifest("", kStyle, R"("schema_version":1,"duration":-1)"),
         "invalid project: duration must be positive"},
        {"split at 0", manifest(R"("splits":[0])"), "invalid project: invalid or excessive timeline cuts"},
        {"auto zoom", manifest(R"("auto_zoom":{"max_scale_percent":50})"),
         "invalid project: auto zoom must be 1–4× with hold times of 0–30 seconds"},
        {"cursor", manifest("", style_with(R"("cursor":{"size_percent":20})")),
         "invalid project: cursor size must be between 50 and 300 percent"},
        {"crop", manifest("", style_with(R"("crop":{"left":50,"right":46})")),
         "invalid project: crop must keep at least 5% of each axis"},
        {"crop before audio", manifest(bad_audio, style_with(R"("crop":{"left":50,"right":46})")),
         "invalid project: crop must keep at least 5% of each axis"},
        {"screen size", manifest("", style_with(R"("screen_percent":20)")),
         "invalid project: screen size must be 30 to 100 percent"},
        {"volume", manifest(R"("sound_effects":{"clicks":{"volume":101}})"),
         "invalid project: sound effect volume must be 0–100"},
        {"presenter", manifest(R"("presenter":{"motion":[[0,2540160000001]]})"),
         "invalid project: invalid presenter activity intervals"},
        {"steps", manifest(R"("steps":[{"at":5,"title":"a"},{"at":5,"title":"b"}])"),
         "invalid project: invalid guide steps"},
        {"captions", manifest(R"("captions":[{"range":[0,10],"text":"a"},{"range":[5,20],"text":"b"}])"),
         "invalid project: too many or overlapping speech captions"},
        {"caption centre", manifest(R"("caption_position":{"custom":{"x":2.0,"y":0.5}})"),
         "invalid project: caption center must be inside the canvas"},
        {"caption size", manifest(R"("caption_typography":{"size_percent":20})"),
         "invalid project: caption font size must be 50 to 200 percent"},
        {"ink", manifest(R"("ink":[{"tool":"pen","color":[1,2,3],"points":[],"released_at":5,"end":5}])"),
         "invalid project: empty ink stroke"},
        {"graphics", manifest(R"("graphics":[{"kind":"line","range":[50,20],"a":{"x":0,"y":0},"b":{"x":1,"y":1},"color":[0,0,0],"stroke":0.01,"filled":false,"opacity":255,"visible":true}])"),
         "invalid project: trim must satisfy 0 <= start < end <= duration"},
        {"screen parts", manifest(R"("screen_parts":[{"at":5,"asset":"part.mov"}])"),
         "invalid project: invalid recording sources"},
        {"clip without main camera",
         manifest(R"("camera_clips":[{"track":)" + kCamera + R"(,"overlay":{"visible":true,"circle":true,"position":{"x":0.5,"y":0.5},"size":0.3}}])"),
         "invalid project: invalid recording sources"},
        {"camera named like the screen",
         manifest(R"("camera":{"asset":"screen.mp4","duration":2540160000000,"at":0})"),
         "invalid project: invalid webcam track"},
        {"overlay size", manifest("", style_with(R"("overlay":{"visible":true,"circle":true,"position":{"x":0.5,"y":0.5},"size":0.9})")),
         "invalid project: invalid webcam layout"},
        {"empty background image",
         manifest("", style_with(R"("overlay":{"background":{"mode":"image","data":""},"visible":true,"circle":true,"position":{"x":0.5,"y":0.5},"size":0.3})")),
         "invalid project: invalid webcam background image"},
        {"audio", manifest(bad_audio), "invalid project: invalid audio track"},
        {"wallpaper", manifest("", style_with(R"("backdrop":"image")")), "invalid project: invalid wallpaper"},
        {"media names", manifest("", kStyle, R"("schema_version":1,"duration":2540160000000)",
                                 R"("screen":"../screen.mp4","telemetry":"telemetry.jsonl")"),
         "invalid project: expected relative .mp4 and .jsonl asset paths"},
        {"valid", manifest(), ""},
    };
    for (const auto& c : cases) {
        auto m = Manifest::parse(c.text);
        if (c.display && !*c.display) {
            EXPECT_TRUE(m.has_value()) << c.what << ": " << m.error().to_string();
            continue;
        }
        ASSERT_FALSE(m.has_value()) << c.what;
        if (!c.display) {
            EXPECT_EQ(m.error().kind(), Error::Kind::Manifest) << c.what;
        } else {
            EXPECT_EQ(m.error().to_string(), c.display) << c.what;
        }
    }
}

TEST(Manifest, SizeCapComesFirst) {
    std::string exact = manifest();
    exact.append(kProjectJsonLimit - exact.size(), ' ');
    EXPECT_TRUE(Manifest::parse(exact).has_value());
    std::string over(kProjectJsonLimit + 1, 'x');
    auto m = Manifest::parse(over);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().to_string(), "invalid project: project.json exceeds 32 MiB");
}

TEST(Manifest, InkWithoutReleaseComesBackCompleted) {
    auto m = Manifest::parse(manifest(
        R"("ink":[{"tool":"pen","color":[1,2,3],"points":[{"at":100,"x":0.1,"y":0.1},{"at":200,"x":0.2,"y":0.2}],"end":300}])"));
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    ASSERT_EQ(m->ink->size(), 1u);
    const InkStroke& stroke = m->ink->front();
    EXPECT_TRUE(stroke.released_at.has_value());
    EXPECT_LE(stroke.end, Tick{D});
}

TEST(Manifest, CamerasAndCameraAt) {
    const std::string overlay = R"({"visible":true,"circle":true,"position":{"x":0.5,"y":0.5},"size":0.3})";
    auto m = Manifest::parse(manifest(
        R"("camera":)" + kCamera +
        R"(,"camera_clips":[{"track":{"asset":"clip.mp4","duration":254016000000,"at":508032000000},"overlay":)" +
        overlay + "}]"));
    ASSERT_TRUE(m.has_value()) << m.error().to_string();
    auto cams = m->cameras();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0].overlay, &m->style.overlay);
    EXPECT_EQ(cams[1].track->asset, "clip.mp4");
    EXPECT_EQ(m->camera_at(Tick{100}), 0u);
    EXPECT_EQ(m->camera_at(Tick{600'000'000'000}), 1u);  // the clip covers the main track
    EXPECT_EQ(m->camera_at(Tick{D + 10}), std::nullopt);

    auto none = Manifest::parse(manifest());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->cameras().empty());
    EXPECT_EQ(none->camera_at(Tick{100}), std::nullopt);
}

TEST(Manifest, SavesAndReadsBackThroughTheBundle) {
    orvo::test_support::TempDir dir;
    auto m = Manifest::parse(manifest(R"("steps":[{"at":5,"title":"Start"}])"));
    ASSERT_TRUE(m.has_value());
    std::optional<Sha256Digest> revision;
    {
        auto writer = ManifestWriter::lock(dir.path().c_str());
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->save_checked([&] { return project_json_text(*m); }, revision, std::nullopt).has_value());
    }
    auto folder = DirHandle::open(dir.path().c_str());
    ASSERT_TRUE(folder.has_value());
    auto text = read_text(*folder, kProjectFile, kProjectJsonLimit);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(sha256(*text), *revision);
    auto back = Manifest::parse(*text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, *m);

    Manifest broken = *m;
    broken.style.overlay.size = std::nan("");
    auto refused = project_json_text(broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Manifest);
}

}  // namespace
}  // namespace orvo::core
