// The settings pages' order and groups, and the search rule in both languages.

#include "orvo_ui/settings/section.hpp"

#include "orvo_ui/bindings/bindings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::ui::settings {
namespace {

std::vector<Section> found(std::string_view query, bool english) {
    std::vector<Section> out;
    for (const Section s : kSections)
        if (matches(s, query, english)) out.push_back(s);
    return out;
}

TEST(SettingsSections, OrderTitlesIconsAndGroups) {
    EXPECT_EQ(std::string(title(Section::General).en), "General");
    EXPECT_EQ(std::string(title(Section::Permissions).uk), "Доступ");
    EXPECT_EQ(icon(Section::KeyboardShortcuts), 0xE284);
    EXPECT_EQ(icon(Section::Export), 0xE19E);
    const std::vector<int> groups{1, 1, 2, 2, 2, 2, 2, 3, 3};
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        EXPECT_EQ(std::size_t(kSections[i]), i);
        EXPECT_EQ(group(kSections[i]), groups[i]) << i;
    }
}

TEST(SettingsSearch, FixedWordsFindTheirPagesInEitherLanguage) {
    struct Case {
        std::string_view query;
        bool english;
        std::vector<Section> pages;
    };
    const std::vector<Case> cases{
        {"english", true, {Section::General}},
        {"english", false, {Section::General}},
        {"українська", true, {Section::General}},
        {"українська", false, {Section::General}},
        {"МОВА", false, {Section::General}},
        {"gif", true, {Section::Export}},
        {"fps", false, {Section::Export}},
        {"AUTOZOOM", true, {Section::AutoZoom}},
        // Words from different rows of one page, in any order.
        {"ripples timer", true, {Section::Recording}},
        {"timer ripples nowhere", true, {}},
        {"   ", true, std::vector<Section>(kSections.begin(), kSections.end())},
        {"", false, std::vector<Section>(kSections.begin(), kSections.end())},
        // Words of another language's texts do not count.
        {"Webcam", false, {}},
        {"ВЕБКАМЕРА", false, {Section::Camera}},
        {"microphone", true, {Section::Audio, Section::Permissions}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.query, c.english), c.pages) << c.query << " english " << c.english;
}

TEST(SettingsSearch, EveryActionTitleFindsTheShortcutsPage) {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const Text t = ui::title(Action(i));
        EXPECT_TRUE(matches(Section::KeyboardShortcuts, t.en, true)) << t.en;
        EXPECT_TRUE(matches(Section::KeyboardShortcuts, search_lower(t.uk), false)) << t.uk;
    }
}

TEST(SettingsSearch, OwnCaseMapCoversLatinLatin1ExtendedAAndCyrillic) {
    EXPECT_EQ(search_lower("ABC xyz"), "abc xyz");
    EXPECT_EQ(search_lower("ÀÉÖØÞ×"), "àéöøþ×");
    EXPECT_EQ(search_lower("ĀĆŁŃŽŸ"), "āćłńžÿ");
    EXPECT_EQ(search_lower("ЇЄІҐЁЎ АБВЯ"), "їєіґёў абвя");
    EXPECT_EQ(search_lower("日本 Ω"), "日本 Ω") << "outside the map: unchanged";
}

}  // namespace
}  // namespace orvo::ui::settings
