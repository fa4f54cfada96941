// The design's parts that need no display: typed times, the embedded icon and mark fonts.

#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/titles.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>

namespace orvo::ui::design {
namespace {

struct TimeCase {
    const char* typed;
    std::optional<double> seconds;
};

TEST(Timecode, ParsesSecondsAndMinutesAndRefusesTheRest) {
    const TimeCase cases[] = {
        {"90", 90},
        {"1:30", 90},
        {"  1:05,5 \t", 65.5},
        {"2,25", 2.25},
        {"+3:00", 180},
        {"1:60", std::nullopt},
        {"1:59.999", 119.999},
        {"-1:00", std::nullopt},
        {"-5", std::nullopt},
        {":30", std::nullopt},
        {"+:30", std::nullopt},
        {"1:02:03", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", 0},
        {"-0", 0},
        {"1e2", 100},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1:inf", std::nullopt},
        {"++5", std::nullopt},
        {"+5", 5},
        {"1.5:00", std::nullopt},
        {"1:", std::nullopt},
        {"1:-5", std::nullopt},
        {"18446744073709551615:00", 18446744073709551615.0 * 60},
        {"18446744073709551616:00", std::nullopt},
        {"99999999999999999999999:00", std::nullopt},
        {"12abc", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        const auto got = parse_timecode(c.typed);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << '"' << c.typed << '"';
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds) << '"' << c.typed << '"';
            EXPECT_FALSE(std::signbit(*got)) << '"' << c.typed << '"';
        }
    }
}

// The code points that a font's cmap maps, as ttx lists them.
std::set<std::uint32_t> cmap_of(std::span<const std::uint8_t> font) {
    test_support::TempDir dir;
    const auto file = dir.path() / "font.ttf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
    const auto out = test_support::run({"/usr/bin/python3", "-m", "fontTools.ttx", "-q", "-t", "cmap", "-o", "-", file.string()},
                                       test_support::Stderr::join);
    EXPECT_TRUE(out.ok()) << out.out;
    std::set<std::uint32_t> codes;
    const std::regex map_line(R"re(<map code="0x([0-9a-f]+)")re");
    for (auto it = std::sregex_iterator(out.out.begin(), out.out.end(), map_line); it != std::sregex_iterator(); ++it)
        codes.insert(std::uint32_t(std::stoul((*it)[1].str(), nullptr, 16)));
    return codes;
}

TEST(DesignFonts, TheIconSubsetHoldsExactlyTheFiftyNineIcons) {
    const std::set<std::uint32_t> want = {
        0xE042, 0xE04A, 0xE064, 0xE06C, 0xE06D, 0xE076, 0xE077, 0xE082, 0xE0D0, 0xE0D7, 0xE0F6, 0xE118,
        0xE11D, 0xE11E, 0xE122, 0xE12E, 0xE13C, 0xE13D, 0xE145, 0xE14D, 0xE14E, 0xE151, 0xE15F, 0xE160,
        0xE167, 0xE178, 0xE18E, 0xE198, 0xE19E, 0xE1A5, 0xE1AB, 0xE1B2, 0xE1B6, 0xE1E0, 0xE1FF, 0xE245,
        0xE247, 0xE257, 0xE284, 0xE29A, 0xE29B, 0xE2A0, 0xE2A1, 0xE2E2, 0xE345, 0xE376, 0xE3E9, 0xE3EA,
        0xE426, 0xE431, 0xE493, 0xE4B3, 0xE4F0, 0xE51D, 0xE529, 0xE55A, 0xE5DF, 0xE603, 0xE6B2,
    };
    ASSERT_EQ(want.size(), 59u);
    EXPECT_EQ(cmap_of(embedded_font(kLucideData)), want);
}

TEST(DesignFonts, TheMarkFontMapsOneGlyphAtE000) {
    EXPECT_EQ(cmap_of(embedded_font(kMarkData)), std::set<std::uint32_t>{0xE000});
}

TEST(DesignFonts, EveryFamilyNamesEmbeddedDataInItsOrder) {
    const tk::FontDefinitions d = font_definitions();
    using V = std::vector<std::string>;
    EXPECT_EQ(d.families.at(tk::kProportional), (V{"Inter", tk::kBuiltinFont}));
    EXPECT_EQ(d.families.at(tk::kMonospace), (V{"IBM Plex Mono", "Inter", tk::kBuiltinFont}));
    EXPECT_EQ(d.families.at(kInterMedium), (V{"Inter Medium", tk::kBuiltinFont}));
    EXPECT_EQ(d.families.at(kInterSemiBold), (V{"Inter SemiBold", tk::kBuiltinFont}));
    EXPECT_EQ(d.families.at(kLucide), (V{"lucide"}));
    EXPECT_EQ(d.families.at(kMark), (V{"OrvoPlenk Mark"}));
    for (const auto& [name, data] : d.font_data)
        if (name != tk::kBuiltinFont) {
            EXPECT_GT(data.bytes.size(), 500u) << name;
        }
}

}  // namespace
}  // namespace orvo::ui::design
