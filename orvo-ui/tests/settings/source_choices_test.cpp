// The saved source choices and the mode as the settings file keeps them.

#include "orvo_ui/capture_setup/source_choices.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "orvo_ui/settings/settings_json.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orvo::ui;
namespace json = orvo::core::json;
using capture_setup::Mode;
using capture_setup::SavedRegion;
using capture_setup::SourceChoices;
using orvo::capture::Region;
using orvo::capture::SourceKey;

std::string capture_with(std::string_view key, std::string_view value) {
    return "{\"capture\": {\"" + std::string(key) + "\": " + std::string(value) + "}}";
}

// The message of the file reader's error, or "ok".
std::string file_error(const std::string& text) {
    auto r = settings_json::read_file(text);
    return r ? "ok" : r.error().message;
}

std::string merged_error(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value());
    auto r = settings_json::read_value(*v);
    return r ? "ok" : r.error().message;
}

TEST(SourceChoices, NothingSavedIsWrittenAsThreeNulls) {
    EXPECT_EQ(json::to_text(SourceChoices{}).value(), R"({"display":null,"window":null,"region":null})");
    auto text = settings_json::write_file(Defaults{}).value();
    EXPECT_NE(text.find("\"sources\": {\n      \"display\": null,\n      \"window\": null,\n      \"region\": null\n    }"),
              std::string::npos)
        << text;
}

TEST(SourceChoices, ChoicesAreWrittenInKeyOrderAndReadBack) {
    SourceChoices c;
    c.display = SourceKey::display_uuid("A-B");
    c.window = SourceKey::window({7, std::nullopt, "org.example"});
    c.region = SavedRegion{SourceKey::display_id(3), Region{1, 2, 30, 40}};
    const auto text = json::to_text(c).value();
    EXPECT_EQ(text, R"({"display":{"display_uuid":"A-B"},"window":{"window":{"id":7,"pid":null,"bundle":"org.example"}},)"
                    R"("region":{"display":{"display_id":3},"bounds":{"x":1,"y":2,"width":30,"height":40}}})");
    EXPECT_EQ(json::from_text<SourceChoices>(text).value(), c);
}

struct SourcesCase {
    const char* sources;
    const char* error;  // "ok" when it reads
};

class SourcesReading : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(SourcesReading, FromTheFile) {
    const auto& c = GetParam();
    EXPECT_EQ(file_error(capture_with("sources", c.sources)), c.error) << c.sources;
    EXPECT_EQ(merged_error(capture_with("sources", c.sources)), c.error) << c.sources;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcesReading,
    ::testing::Values(
        SourcesCase{R"({"display": {"display_id": 1}, "other": [1, {"x": 2}]})", "ok"},
        SourcesCase{R"({"region": {"display": {"display_id": 1}, "bounds": null, "extra": true}})", "ok"},
        SourcesCase{R"({"region": {"bounds": null}})", "missing field `display`"},
        SourcesCase{R"({"display": null, "display": null})", "duplicate field `display`"},
        SourcesCase{R"({"region": {"display": {"display_id": 1}, "bounds": null, "bounds": null}})",
                    "duplicate field `bounds`"},
        SourcesCase{R"([null, null, null])", "ok"},
        SourcesCase{R"([null, {"display_id": 2}, [{"display_id": 1}, null]])", "ok"},
        SourcesCase{R"([null, null])", "invalid length 2, expected struct SourceChoices"},
        SourcesCase{R"([])", "invalid length 0, expected struct SourceChoices"},
        SourcesCase{R"([null, null, null, null])", "invalid length 4, expected fewer elements in array"},
        SourcesCase{R"({"region": [{"display_id": 1}]})", "invalid length 1, expected struct SavedRegion with 2 elements"},
        SourcesCase{R"({"region": [{"display_id": 1}, null, null]})", "invalid length 3, expected fewer elements in array"},
        SourcesCase{R"("display")", "invalid type: string \"display\", expected struct SourceChoices"},
        SourcesCase{R"({"region": 5})", "invalid type: integer `5`, expected struct SavedRegion"},
        SourcesCase{R"({"region": {"display": {"display_id": 1}, "bounds": {"x": 0, "y": 0, "width": 4}}})",
                    "missing field `height`"}));

TEST(SourceChoices, ARegionWithoutBoundsIsADisplayWithNoRegion) {
    auto d = settings_json::read_file(capture_with("sources", R"({"region": {"display": {"display_uuid": "U"}}})"));
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    const auto& region = d->capture.recording.sources.region;
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->display, SourceKey::display_uuid("U"));
    EXPECT_FALSE(region->bounds.has_value());
    EXPECT_FALSE(d->capture.recording.sources.display.has_value());
}

TEST(SourceChoices, AnIgnoredKeyIsLostOnTheNextWrite) {
    auto d = settings_json::read_file(capture_with("sources", R"({"window": null, "later": 1})")).value();
    EXPECT_EQ(settings_json::write_file(d).value().find("later"), std::string::npos);
}

struct ModeCase {
    const char* mode;
    const char* from_file;   // the error, or the mode's name
    const char* from_merge;
};

class ModeReading : public ::testing::TestWithParam<ModeCase> {};

std::string mode_result(const std::expected<Defaults, orvo::core::JsonError>& r) {
    if (!r) return r.error().message;
    static constexpr const char* kNames[] = {"display", "window", "region"};
    return kNames[static_cast<int>(r->capture.recording.mode)];
}

TEST_P(ModeReading, FromTheFileAndFromMergedValues) {
    const auto& c = GetParam();
    const std::string text = capture_with("mode", c.mode);
    EXPECT_EQ(mode_result(settings_json::read_file(text)), c.from_file) << c.mode;
    EXPECT_EQ(mode_result(settings_json::read_value(json::parse(text).value())), c.from_merge) << c.mode;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeReading,
    ::testing::Values(
        ModeCase{R"("window")", "window", "window"},
        ModeCase{R"({"region": null})", "region", "region"},
        ModeCase{"2", "region", "invalid type: integer `2`, expected enum Mode"},
        ModeCase{"0", "display", "invalid type: integer `0`, expected enum Mode"},
        ModeCase{"3", "invalid value: integer `3`, expected variant index 0 <= i < 3",
                 "invalid type: integer `3`, expected enum Mode"},
        ModeCase{"{}", "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key"},
        ModeCase{R"({"display": null, "window": null})", "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key"},
        ModeCase{R"("Display")", "unknown variant `Display`, expected one of `display`, `window`, `region`",
                 "unknown variant `Display`, expected one of `display`, `window`, `region`"},
        ModeCase{R"({"region": 1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
        ModeCase{"true", "invalid type: boolean `true`, expected variant identifier",
                 "invalid type: boolean `true`, expected enum Mode"}));

TEST(SourceChoices, EveryFailureMakesTheWholeFileUnreadable) {
    orvo::Language::activate(orvo::Language::English);
    orvo::test_support::TempDir dir;
    for (const char* text : {R"({"capture": {"mode": 3}})", R"({"capture": {"sources": {"region": {"bounds": null}}}})",
                             R"({"capture": {"sources": [null]}})"}) {
        dir.write("settings.json", text);
        auto r = Defaults::read(dir / "settings.json");
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message, "Could not read the recording and export settings.");
        ASSERT_EQ(r.error().causes.size(), 1U);
        EXPECT_NE(r.error().causes[0].find(" at line 1 column "), std::string::npos) << r.error().causes[0];
    }
}

TEST(SourceChoices, FileErrorsCarryTheirPosition) {
    auto r = settings_json::read_file("{\n  \"capture\": {\n    \"mode\": \"Display\"\n  }\n}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().line, 3U);
    EXPECT_EQ(r.error().column, 13U);
    auto merged = settings_json::read_value(json::parse(R"({"capture": {"mode": "Display"}})").value());
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().line, 0U);
}

}  // namespace

namespace {

using orvo::capture::Source;
using orvo::capture::WindowKey;

Source display_source(std::string uuid, std::uint32_t width, std::uint32_t height) {
    Source s;
    s.key = SourceKey::display_uuid(std::move(uuid));
    s.width = width;
    s.height = height;
    return s;
}
Source window_source(std::uint32_t id, std::optional<std::int32_t> pid) {
    Source s;
    s.key = SourceKey::window(WindowKey{id, pid, "org.example.app"});
    s.width = 800;
    s.height = 600;
    return s;
}

struct RegionSelectCase {
    const char* name;
    std::optional<SavedRegion> saved;
    Source picked;
    std::optional<Region> kept;
};

TEST(SourceChoicesSelect, ARegionStaysOnlyOnItsDisplayAndOnlyWhileItFits) {
    const Source main = display_source("A", 1512, 982);
    const SourceKey a = main.key;
    const SourceKey b = SourceKey::display_uuid("B");
    const Region corner{1510, 980, 2, 2};
    const std::vector<RegionSelectCase> cases = {
        {"nothing saved", std::nullopt, main, std::nullopt},
        {"display chosen without a region", SavedRegion{a, std::nullopt}, main, std::nullopt},
        {"2 x 2 at the bottom-right corner", SavedRegion{a, corner}, main, corner},
        {"1 x 500", SavedRegion{a, Region{0, 0, 1, 500}}, main, std::nullopt},
        {"500 x 1", SavedRegion{a, Region{0, 0, 500, 1}}, main, std::nullopt},
        {"one point past the right edge", SavedRegion{a, Region{1511, 0, 2, 2}}, main, std::nullopt},
        {"one point past the bottom", SavedRegion{a, Region{0, 981, 2, 2}}, main, std::nullopt},
        {"x + width past 2^32 - 1", SavedRegion{a, Region{0xFFFFFFFFu, 0, 2, 2}}, display_source("A", 0xFFFFFFFFu, 982),
         std::nullopt},
        {"another display", SavedRegion{b, Region{0, 0, 100, 100}}, main, std::nullopt},
    };
    for (const auto& c : cases) {
        SourceChoices choices;
        choices.region = c.saved;
        const auto display_before = choices.display;
        EXPECT_EQ(choices.select(Mode::region, c.picked), c.kept) << c.name;
        ASSERT_TRUE(choices.region.has_value()) << c.name;
        EXPECT_EQ(choices.region->display, c.picked.key) << c.name;
        EXPECT_EQ(choices.region->bounds, c.kept) << c.name;
        EXPECT_EQ(choices.display, display_before) << c.name;
    }
}

TEST(SourceChoicesSelect, DisplayAndWindowModesRecordTheirKeyAndLeaveTheRegionAlone) {
    SourceChoices choices;
    const SavedRegion region{SourceKey::display_id(7), Region{1, 2, 30, 40}};
    choices.region = region;
    const Source display = display_source("A", 1920, 1080);
    const Source window = window_source(42, 100);
    EXPECT_FALSE(choices.select(Mode::display, display).has_value());
    EXPECT_FALSE(choices.select(Mode::window, window).has_value());
    EXPECT_EQ(choices.display, display.key);
    EXPECT_EQ(choices.window, window.key);
    EXPECT_EQ(choices.region, region);
}

TEST(SourceChoicesResolve, TheSavedKeyAmongTheVisibleSourcesOrTheFirstVisibleWhenNothingIsSaved) {
    const std::vector<Source> sources = {display_source("A", 1920, 1080), display_source("B", 1280, 720),
                                         window_source(1, 10),           window_source(2, 20),
                                         window_source(3, 30),           window_source(2, std::nullopt)};
    const std::vector<std::size_t> windows = {3, 4, 2};
    SourceChoices choices;
    EXPECT_EQ(choices.resolve(Mode::window, sources, windows), std::optional<std::size_t>(3)) << "the first visible";
    EXPECT_FALSE(choices.resolve(Mode::window, sources, {}).has_value());
    choices.window = sources[4].key;
    EXPECT_EQ(choices.resolve(Mode::window, sources, windows), std::optional<std::size_t>(4));
    choices.window = sources[5].key;
    EXPECT_FALSE(choices.resolve(Mode::window, sources, windows).has_value())
        << "no process identifier does not match one; no fallback to another window";
    EXPECT_EQ(choices.resolve(Mode::window, sources, {5}), std::optional<std::size_t>(5));
    choices.window = sources[2].key;
    EXPECT_FALSE(choices.resolve(Mode::window, sources, {3, 4}).has_value()) << "saved but not visible";

    // Region mode compares the region's display, not the saved display.
    choices.display = sources[0].key;
    choices.region = SavedRegion{sources[1].key, std::nullopt};
    EXPECT_EQ(choices.resolve(Mode::display, sources, {0, 1}), std::optional<std::size_t>(0));
    EXPECT_EQ(choices.resolve(Mode::region, sources, {0, 1}), std::optional<std::size_t>(1));
    choices.region.reset();
    EXPECT_EQ(choices.resolve(Mode::region, sources, {1, 0}), std::optional<std::size_t>(1)) << "the first visible";
}

}  // namespace
