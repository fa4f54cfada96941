// The element label: the number and the kind's name, a text block named by
// its first line that is not blank.

#include "orvo_ui/elements/item_name.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

core::GraphicKind text(std::string content) {
    core::GraphicKind k;
    k.value = core::TextBlock{std::move(content), core::TextFont::inter, 48};
    return k;
}

TEST(ItemName, NumberAndKindName) {
    Language::activate(Language::English);
    core::GraphicKind rect;
    rect.value = core::GraphicKind::Rectangle{};
    EXPECT_EQ(elements::item_name(0, rect), "1 · Rectangle");
    core::GraphicKind gif;
    gif.value = core::GraphicKind::Gif{};
    EXPECT_EQ(elements::item_name(11, gif), "12 · GIF");
    core::GraphicKind blur;
    blur.value = core::GraphicKind::Blur{55};
    EXPECT_EQ(elements::item_name(2, blur), "3 · Blur area");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(elements::item_name(0, rect), "1 · Прямокутник");
    EXPECT_EQ(elements::item_name(11, gif), "12 · GIF");
    Language::activate(Language::English);
}

TEST(ItemName, ATextBlockIsNamedByItsFirstLineThatIsNotBlank) {
    Language::activate(Language::English);
    struct Case {
        const char* content;
        const char* name;
    };
    const Case cases[] = {
        {"Hello", "1 · Hello"},
        {"\n  \r\n\t Second line \r\nthird", "1 · Second line"},
        {"exactly twenty-two ch.", "1 · exactly twenty-two ch."},
        {"twenty-three characters", "1 · twenty-three character…"},
        {"Привіт, це довгий рядок тексту", "1 · Привіт, це довгий рядо…"},
        {" \n\r\n\t", "1 · Text"},
        {"", "1 · Text"},
    };
    for (const Case& k : cases) EXPECT_EQ(elements::item_name(0, text(k.content)), k.name) << k.content;
}

}  // namespace
}  // namespace orvo::ui
