#include "orvo_capture/catalog.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace orvo::capture;

// Two displays, the main one at the larger id, a third one point wide, and
// windows of every naming form and of the kinds the catalog leaves out.
Snapshot two_displays() {
    Snapshot s;
    s.main_display = 9;
    s.displays = {{4, {-1440, 0, 1440, 900}, "UUID-FOUR"},
                  {9, {0, 0, 1920, 1080}, "UUID-NINE"},
                  {2, {1920, 0, 1, 1080}, "UUID-TWO"},
                  {6, {0, 1080, 800, 600}, ""}};
    s.applications = {{100, "XTerm", "xterm"}, {200, "", "nameless"},
                      {static_cast<std::int32_t>(::getpid()), "Tests", "tests"}};
    s.windows = {
        {11, {10, 10, 640, 480}, true, 0, "Probe Term", 100},
        {12, {10, 10, 300, 200}, true, 0, "", 100},
        {13, {10, 10, 300, 200}, true, 0, "Untitled Owner", 200},
        {14, {10, 10, 300, 200}, true, 0, "", std::nullopt},
        {15, {10, 10, 300, 200}, false, 0, "Off screen", 100},
        {16, {10, 10, 300, 200}, true, 1, "Overlay", 100},
        {17, {10, 10, 1, 200}, true, 0, "Thin", 100},
        {18, {10, 10, 300, 1}, true, 0, "Flat", 100},
        {19, {10, 10, 300, 200}, true, 0, "Own", static_cast<std::int32_t>(::getpid())},
    };
    return s;
}

class CatalogOnSnapshots : public ::testing::Test {
protected:
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
};

TEST_F(CatalogOnSnapshots, NumbersAndNamesDisplaysMainFirst) {
    for (auto [language, main_name, other] :
         {std::tuple{orvo::Language::English, "Display 1 · main", "Display 2"},
          std::tuple{orvo::Language::Ukrainian, "Екран 1 · головний", "Екран 2"}}) {
        orvo::Language::activate(language);
        const auto catalog = SourceCatalog::from_snapshot(two_displays());
        const auto& src = catalog.sources();
        ASSERT_GE(src.size(), 3u);
        EXPECT_EQ(src[0].name, main_name);
        EXPECT_EQ(src[0].number, 1u);
        EXPECT_EQ(src[0].key, SourceKey::display_uuid("UUID-NINE"));
        EXPECT_EQ(src[0].target, (CaptureTarget{CaptureTarget::Display{9}}));
        EXPECT_EQ(src[1].name, other);
        EXPECT_EQ(src[1].number, 2u);
        EXPECT_EQ(src[1].key, SourceKey::display_uuid("UUID-FOUR"));
        EXPECT_EQ(std::pair(src[1].width, src[1].height), std::pair(1440u, 900u));
        // The display one point wide (id 2) is skipped without taking number 3.
        EXPECT_EQ(src[2].number, 3u);
        EXPECT_EQ(src[2].target, (CaptureTarget{CaptureTarget::Display{6}}));
        EXPECT_EQ(src[2].key, SourceKey::display_id(6));  // no UUID: keyed by id
    }
}

TEST_F(CatalogOnSnapshots, NamesAndKeysWindowsAndSkipsTheUnlisted) {
    orvo::Language::activate(orvo::Language::English);
    const auto catalog = SourceCatalog::from_snapshot(two_displays());
    std::vector<std::tuple<std::uint32_t, std::string, SourceKey>> windows;
    for (const Source& s : catalog.sources()) {
        if (const auto* w = std::get_if<CaptureTarget::Window>(&s.target.value)) {
            EXPECT_FALSE(s.number.has_value());
            windows.emplace_back(w->number, s.name, s.key);
        }
    }
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const std::vector<std::tuple<std::uint32_t, std::string, SourceKey>> expected = {
        {11, "XTerm — Probe Term", SourceKey::window({11, 100, "xterm"})},
        {12, "XTerm", SourceKey::window({12, 100, "xterm"})},
        {13, "Untitled Owner", SourceKey::window({13, 200, "nameless"})},
        {14, "Window 14", SourceKey::window({14, std::nullopt, ""})},
        {19, "Tests — Own", SourceKey::window({19, self, "tests"})},  // the program's own windows are listed
    };
    EXPECT_EQ(windows, expected);
    orvo::Language::activate(orvo::Language::Ukrainian);
    const auto uk = SourceCatalog::from_snapshot(two_displays());
    const auto it = std::find_if(uk.sources().begin(), uk.sources().end(),
                                 [](const Source& s) { return s.target == CaptureTarget{CaptureTarget::Window{14}}; });
    ASSERT_NE(it, uk.sources().end());
    EXPECT_EQ(it->name, "Вікно 14");
}

TEST_F(CatalogOnSnapshots, WindowOwnerSizeAndUnknownThumbnail) {
    const auto catalog = SourceCatalog::from_snapshot(two_displays());
    EXPECT_EQ(catalog.window_owner(11), 100);
    EXPECT_EQ(catalog.window_owner(14), std::nullopt);
    EXPECT_EQ(catalog.window_owner(99), std::nullopt);
    auto size = catalog.capture_size({CaptureTarget::Display{4}}, orvo::core::CaptureQuality::standard);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, std::pair(1440u, 900u));
    auto gone = catalog.capture_size({CaptureTarget::Window{15}}, orvo::core::CaptureQuality::standard);
    ASSERT_FALSE(gone.has_value());
    EXPECT_TRUE(gone.error().is(Fault::WindowNotVisible));
    auto past = catalog.thumbnail(catalog.sources().size(), false);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().to_string(), "unknown capture source");
}

}  // namespace
