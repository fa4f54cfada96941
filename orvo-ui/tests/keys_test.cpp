#include "orvo_ui/toolkit/keys.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace orvo::ui::tk {
namespace {

TEST(Keys, NumbersFollowTheIdentifierList) {
    const std::pair<std::string_view, int> fixed[] = {
        {"ArrowDown", 0}, {"Space", 8}, {"Quote", 35}, {"Num0", 36}, {"A", 46}, {"Z", 71}, {"F1", 72},
        {"F35", 106}, {"BrowserBack", 107}, {"ShiftLeft", 124}, {"Clear", 144},
    };
    for (const auto& [name, number] : fixed) {
        SCOPED_TRACE(std::string(name));
        const auto key = key_from_name(name);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(static_cast<int>(*key), number);
        EXPECT_EQ(key_name(*key), name);
    }
    for (std::size_t i = 0; i < kKeyCount; ++i)
        EXPECT_EQ(key_from_name(key_name(static_cast<Key>(i))), static_cast<Key>(i));
    EXPECT_FALSE(key_from_name("a").has_value());
    EXPECT_FALSE(key_from_name("F36").has_value());
}

TEST(Keys, GlfwTokensArePositions) {
    const std::pair<int, std::optional<Key>> table[] = {
        {GLFW_KEY_S, Key::S}, {GLFW_KEY_TAB, Key::Tab}, {GLFW_KEY_0, Key::Num0}, {GLFW_KEY_KP_7, Key::Num7},
        {GLFW_KEY_KP_ADD, Key::Plus}, {GLFW_KEY_EQUAL, Key::Equals}, {GLFW_KEY_KP_ENTER, Key::Enter},
        {GLFW_KEY_F25, Key::F25}, {GLFW_KEY_WORLD_1, Key::IntlBackslash}, {GLFW_KEY_RIGHT_SUPER, Key::SuperRight},
        {GLFW_KEY_GRAVE_ACCENT, Key::Backtick}, {GLFW_KEY_KP_MULTIPLY, std::nullopt}, {GLFW_KEY_UNKNOWN, std::nullopt},
    };
    for (const auto& [token, key] : table) {
        SCOPED_TRACE(token);
        EXPECT_EQ(key_from_glfw(token), key);
    }
}

TEST(Keys, ModifiersMapCtrlToCommandAndSuperToControl) {
    const std::pair<int, int> table[] = {
        {0, 0},
        {GLFW_MOD_CONTROL, 1},
        {GLFW_MOD_SHIFT, 2},
        {GLFW_MOD_ALT, 4},
        {GLFW_MOD_SUPER, 8},
        {GLFW_MOD_SUPER | GLFW_MOD_SHIFT, 10},
        {GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER, 15},
    };
    for (const auto& [glfw, mask] : table) {
        SCOPED_TRACE(glfw);
        const Modifiers m = modifiers_from_glfw(glfw);
        EXPECT_EQ(m.mask(), mask);
        EXPECT_EQ(m.command, m.mac_cmd);
    }
}

}  // namespace
}  // namespace orvo::ui::tk
