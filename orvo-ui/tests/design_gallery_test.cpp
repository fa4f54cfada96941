// The design drawn on Xvfb in both themes (switched by the theme preference,
// installed once): the palette's fills and strokes, the sheet's backdrop,
// menus, check rows, icons and the icon buttons, probed in the framebuffer
// and in the frame's draw data; a contact sheet of what was looked at.

#include "design_screen.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
using tk::Color32;
using tk::Rect;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-design");
    return s;
}

struct Theme {
    bool dark;
    const char* name;
    // The palette as the table gives it.
    std::uint32_t panel, window, text_field, accent, text;
    std::uint32_t inactive_fill, inactive_stroke, hovered_fill, hovered_stroke, active_fill, open_fill, open_stroke;
    std::uint32_t selection_fill, separator;
};
constexpr Theme kThemes[] = {
    {false, "light", 0xFAFAFB, 0xFFFFFF, 0xFFFFFF, 0xA63520, 0x27262C, 0xFFFFFF, 0xCFCED5, 0xF6F5F4, 0xB0ADAC, 0xECE9E7,
     0xF2F0EE, 0xBCB8B7, 0xF8E6DF, 0xE0DFE4},
    {true, "dark", 0x1C1C1F, 0x252529, 0x17171A, 0xFFA18C, 0xEDECF0, 0x2D2D32, 0x424148, 0x38373A, 0x5A585B, 0x2A2828,
     0x383636, 0x555252, 0x442D29, 0x333338},
};

void PrintTo(const Theme& t, std::ostream* os) { *os << t.name; }

void use(Screen& s, const Theme& t) {
    s.ctx().set_theme_preference(t.dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
}

std::string label(const Theme& t, const std::string& what) { return std::string(t.name) + ": " + what; }

#define EXPECT_PIXEL(screen, point, rgb_value, tol)                                                               \
    do {                                                                                                           \
        const auto p_ = (screen).at(point);                                                                        \
        EXPECT_TRUE(ts::pixel_near(p_, (rgb_value), (tol)))                                                        \
            << "at " << (point).x << "," << (point).y << ": " << int(p_[0]) << "," << int(p_[1]) << "," << int(p_[2]) \
            << " want " << std::hex << (rgb_value) << std::dec;                                                    \
    } while (0)

// The middle of a rectangle's left edge, and a point just inside it.
Vec2 left_edge(const Rect& r) { return {r.min.x, std::floor(r.center().y)}; }
Vec2 inside_left(const Rect& r) { return {r.min.x + 4, std::floor(r.center().y)}; }

class Gallery : public ::testing::TestWithParam<Theme> {};

TEST_P(Gallery, PaletteFillsAndStrokesOfPanelFieldAndWidgetStates) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    Rect plain, hovered, held, combo;
    bool combo_was_open = false;
    auto draw = [&](tk::Ui& ui) {
        plain = tk::button(ui, design::Icon{0xE06C}.button("Plain")).rect;
        hovered = tk::button(ui, design::Icon{0xE06C}.button("Hovered")).rect;
        held = tk::button(ui, design::Icon{0xE06C}.button("Held")).rect;
        tk::ComboBox c;
        c.id_salt = "combo";
        c.width = 200;
        c.selected_text = "Open";
        const tk::Response r = tk::combo_box(ui, c, [](tk::Ui& popup) { tk::label(popup, "entry"); });
        combo = r.rect;
        combo_was_open = r.open;
        tk::separator(ui);  // the non-interactive stroke
        static char text[32] = "";
        ImGui::SetCursorScreenPos({20, 300});
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##field", text, sizeof text);
    };
    s.frame(draw);
    s.frame(draw);
    EXPECT_PIXEL(s, (Vec2{600, 450}), t.panel, 1);
    EXPECT_PIXEL(s, (Vec2{200, 310}), t.text_field, 1);
    EXPECT_PIXEL(s, (Vec2{300, combo.max.y + 6}), t.separator, 1);
    EXPECT_PIXEL(s, inside_left(plain), t.inactive_fill, 1);
    EXPECT_PIXEL(s, left_edge(plain), t.inactive_stroke, 1);
    sheet().add(label(t, "buttons at rest, a drop-down, a text field"), s.image());

    s.move_to(hovered.center());
    s.frame(draw);
    s.frame(draw);
    EXPECT_PIXEL(s, inside_left(hovered), t.hovered_fill, 1);
    EXPECT_PIXEL(s, left_edge(hovered), t.hovered_stroke, 1);
    EXPECT_PIXEL(s, inside_left(plain), t.inactive_fill, 1);

    s.move_to(held.center());
    s.frame(draw);
    s.press(held.center());
    s.frame(draw);
    EXPECT_PIXEL(s, inside_left(held), t.active_fill, 1);
    EXPECT_PIXEL(s, left_edge(held), t.accent, 1);  // the active stroke is the accent
    sheet().add(label(t, "the third button held"), s.image());
    s.release(held.center());
    s.frame(draw);

    s.click(combo.center(), draw);
    s.move_to({600, 450});
    s.frame(draw);
    s.frame(draw);
    ASSERT_TRUE(combo_was_open);
    EXPECT_PIXEL(s, inside_left(combo), t.open_fill, 1);
    EXPECT_PIXEL(s, left_edge(combo), t.open_stroke, 1);
    sheet().add(label(t, "the drop-down open"), s.image());
}

TEST_P(Gallery, SheetOverABackdropBlackAt100) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    tk::ModalResponse shown;
    auto draw = [&](tk::Context& ctx) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("below", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
        shown = tk::show_modal(ctx, design::dialog::sheet("export", ctx), [&](tk::Ui& ui) {
            design::dialog::prepare(ui, 300);
            design::dialog::header(ui, design::Icon{0xE1B6}, "Export", true);
            design::dialog::body(ui, [](tk::Ui& b) { tk::label(b, "Body"); });
            design::dialog::footer(ui, [](tk::Ui& f) { tk::button(f, design::Icon{0xE06C}.button("Done")); });
        });
    };
    for (int i = 0; i < 3; ++i) s.raw_frame(draw);
    const Rect r = shown.rect;
    EXPECT_NEAR(r.width(), 300, 0.5);
    // Outside the sheet and its shadow: the panel under black at 100/255.
    EXPECT_PIXEL(s, (Vec2{300, 4}), mixed(t.panel, 0x000000, 100.0 / 255), 1);
    // Inside the sheet's body: the window fill.
    EXPECT_PIXEL(s, (Vec2{std::floor(r.min.x) + 6, std::floor(r.center().y)}), t.window, 1);
    sheet().add(label(t, "a sheet with header, body and footer"), s.image());
}

TEST_P(Gallery, MenuEntriesShowTheHoveredFillWithoutOutline) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    Rect first, second;
    auto draw = [&](tk::Ui& ui) {
        design::menu_style(ui.style_mut());
        auto entry = [](const char* text) {
            tk::Button b;
            b.content.push_back(tk::Atom::of_text(text, {}));
            b.min_size = {200, 0};
            return b;
        };
        first = tk::button(ui, entry("First entry")).rect;
        second = tk::button(ui, entry("Second entry")).rect;
    };
    s.move_to(second.center());
    s.frame(draw);
    s.move_to(second.center());
    s.frame(draw);
    s.frame(draw);
    EXPECT_PIXEL(s, left_edge(second), t.hovered_fill, 1);   // no outline
    EXPECT_PIXEL(s, inside_left(second), t.hovered_fill, 1);
    EXPECT_PIXEL(s, inside_left(first), t.panel, 1);         // no background at rest
    EXPECT_PIXEL(s, left_edge(first), t.panel, 1);
    EXPECT_NEAR(second.min.y - first.max.y, 2, 0.01);
    sheet().add(label(t, "menu entries, the second hovered"), s.image());
}

TEST_P(Gallery, CheckedRowIsRedOrangeWithAWhiteMarkAndAnOrdinaryLabel) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    bool on = true, off = false;
    tk::Response checked, unchecked;
    auto draw = [&](tk::Ui& ui) {
        checked = design::dialog::check(ui, on, Text{"Звуки кліків", "Click sounds"});
        unchecked = design::dialog::check(ui, off, Text{"Хвилі від кліків", "Click ripples"});
    };
    s.frame(draw);
    s.frame(draw);
    const float box = 14;
    const Rect cb{{checked.rect.min.x, checked.rect.center().y - box / 2}, {checked.rect.min.x + box, checked.rect.center().y + box / 2}};
    EXPECT_PIXEL(s, (Vec2{cb.min.x + 2, cb.min.y + 2}), 0xC43E29, 1);
    bool white = false;
    for (float y = cb.min.y; y < cb.max.y; ++y)
        for (float x = cb.min.x; x < cb.max.x; ++x) white = white || ts::pixel_near(s.at({x, y}), 0xFFFFFF, 8);
    EXPECT_TRUE(white) << "no white check mark";
    // The labels' glyphs carry the theme's text colour, checked or not.
    for (const tk::Response* r : {&checked, &unchecked}) {
        const auto colors = s.vertex_colors({{r->rect.min.x + box + 2, r->rect.min.y}, r->rect.max});
        ASSERT_FALSE(colors.empty());
        for (const Color32& c : colors) EXPECT_EQ(rgb(c), t.text) << std::hex << rgb(c);
    }
    // Unchecked: the theme's ordinary box, the inactive fill.
    const Rect ub{{unchecked.rect.min.x, unchecked.rect.center().y - box / 2}, {unchecked.rect.min.x + box, unchecked.rect.center().y + box / 2}};
    EXPECT_PIXEL(s, (Vec2{ub.min.x + 3, std::floor(ub.center().y)}), t.inactive_fill, 1);
    sheet().add(label(t, "check rows, checked and not"), s.image());
}

TEST_P(Gallery, IconsPaintTheMarkInItsColourAndTheTwoDrawnIcons) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    const Vec2 mark{100, 120}, dots{260, 120}, pointer{420, 120};
    auto draw = [&](tk::Ui& ui) {
        design::Icon{0xE000}.paint(ui, mark, 100, Color32::white());
        design::Icon{0xE001}.paint(ui, dots, 100, Color32::white());
        design::Icon{0xE002}.paint(ui, pointer, 100, Color32::white());
        design::Icon{0xE06C}.paint(ui, {100, 300}, 64, Color32::white());
    };
    s.frame(draw);
    // The mark's ring (radius 21..29 of 64) in #F6563B although white was asked for.
    EXPECT_PIXEL(s, (Vec2{mark.x, mark.y - 39}), 0xF6563B, 4);
    EXPECT_PIXEL(s, (Vec2{mark.x + 39, mark.y}), 0xF6563B, 4);
    EXPECT_PIXEL(s, (Vec2{mark.x, mark.y - 25}), t.panel, 4);  // between ring and triangle
    // U+E001: the frame's outline inside its 96 x 76 box, the dots shrinking to the right.
    EXPECT_PIXEL(s, (Vec2{dots.x - 48 + 3, dots.y}), 0xFFFFFF, 2);
    EXPECT_PIXEL(s, (Vec2{dots.x - 48 - 2, dots.y}), t.panel, 1);
    EXPECT_PIXEL(s, (Vec2{dots.x, dots.y - 38 + 3}), 0xFFFFFF, 2);
    EXPECT_PIXEL(s, (Vec2{dots.x - 23, dots.y - 11}), 0xFFFFFF, 2);
    EXPECT_PIXEL(s, (Vec2{dots.x - 23 + 6, dots.y + 11}), 0xFFFFFF, 2);  // radius 7.7
    EXPECT_PIXEL(s, (Vec2{dots.x + 23 + 6, dots.y + 11}), t.panel, 1);   // radius 4.3
    EXPECT_PIXEL(s, (Vec2{dots.x + 23, dots.y - 11}), 0xFFFFFF, 2);
    EXPECT_PIXEL(s, dots, t.panel, 1);
    // U+E002: on its outline, and inside it (no fill).
    EXPECT_PIXEL(s, (Vec2{pointer.x + 1.5f, pointer.y - 18.5f}), 0xFFFFFF, 2);  // middle of the first edge
    EXPECT_PIXEL(s, (Vec2{pointer.x + 23.5f, pointer.y + 10}), 0xFFFFFF, 2);    // middle of the second
    EXPECT_PIXEL(s, (Vec2{pointer.x - 15, pointer.y}), t.panel, 1);             // inside: no fill
    // A font icon in the colour asked for.
    const auto colors = s.vertex_colors({{60, 260}, {140, 340}});
    ASSERT_FALSE(colors.empty());
    for (const Color32& c : colors) EXPECT_EQ(rgb(c), 0xFFFFFFu);
    sheet().add(label(t, "the mark asked in white, U+E001, U+E002, a Lucide check"), s.image());
}

TEST_P(Gallery, FilledActionHoversPressesAndShowsItsFocusRing) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    constexpr std::uint32_t kFill = 0xC43E29;
    const Color32 fill = Color32::rgb(kFill);
    tk::Response action, icon_only;
    bool focus = false;
    auto draw = [&](tk::Ui& ui) {
        action = design::Icon{0xE06C}.filled_action("Apply", fill, false).show(ui);
        icon_only = design::Icon{0xE06C}.filled_action("Record", fill, true).show(ui);
        if (focus) {
            action.request_focus();
            focus = false;
        }
    };
    s.frame(draw);
    s.frame(draw, 0.05);
    EXPECT_GE(action.rect.height(), 31);
    EXPECT_EQ(icon_only.rect.width(), 32);
    EXPECT_EQ(icon_only.rect.height(), 30);
    EXPECT_PIXEL(s, inside_left(action.rect), kFill, 1);
    EXPECT_PIXEL(s, left_edge(action.rect), mixed(kFill, 0xFFFFFF, 0.19), 1);
    EXPECT_EQ(s.ctx().cursor(), tk::CursorIcon::Default);

    // Hover: half the animation time gives half the lightening, the whole time all of it.
    s.frame(draw, 0);
    s.move_to(action.rect.center());
    s.frame(draw, 0.07);
    EXPECT_TRUE(action.hovered);
    EXPECT_EQ(s.ctx().cursor(), tk::CursorIcon::PointingHand);
    EXPECT_PIXEL(s, inside_left(action.rect), kFill, 1);
    s.frame(draw, 0.07);
    EXPECT_PIXEL(s, inside_left(action.rect), mixed(kFill, 0xFFFFFF, 0.5 * 0.075), 1);
    s.frame(draw, 0.5);
    const std::uint32_t lit = mixed(kFill, 0xFFFFFF, 0.075);
    EXPECT_PIXEL(s, inside_left(action.rect), lit, 1);
    EXPECT_PIXEL(s, left_edge(action.rect), mixed(lit, 0xFFFFFF, 0.19), 1);
    s.frame(draw);
    EXPECT_PIXEL(s, inside_left(action.rect), lit, 1);

    // A press darkens at once, in the frame of the press.
    s.press(action.rect.center());
    s.frame(draw, 0);
    const std::uint32_t dark = mixed(kFill, 0x000000, 0.07);
    EXPECT_PIXEL(s, inside_left(action.rect), dark, 1);
    EXPECT_PIXEL(s, left_edge(action.rect), mixed(dark, 0xFFFFFF, 0.19), 1);
    sheet().add(label(t, "filled action pressed"), s.image());
    s.release(action.rect.center());
    s.frame(draw);

    // The focus ring: 2 points outside, the accent at 1.5.
    s.move_to({600, 450});
    focus = true;
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(action.has_focus);
    EXPECT_PIXEL(s, (Vec2{action.rect.min.x - 3, std::floor(action.rect.center().y)}), t.accent, 2);
    EXPECT_PIXEL(s, (Vec2{action.rect.min.x - 5, std::floor(action.rect.center().y)}), t.panel, 1);
    sheet().add(label(t, "filled action with the keyboard focus"), s.image());
}

TEST_P(Gallery, DisabledFilledActionNeverAnimatesNorPoints) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    const Color32 fill = Color32::rgb(0xC43E29);
    tk::Response r;
    auto draw = [&](tk::Ui& ui) { r = design::Icon{0xE06C}.filled_action("Export", fill, false).show(ui, false); };
    s.frame(draw);
    s.frame(draw);
    const auto rest = s.at(inside_left(r.rect));
    EXPECT_FALSE(ts::pixel_near(rest, 0xC43E29, 2)) << "no disabled look";
    s.move_to(r.rect.center());
    for (int i = 0; i < 4; ++i) {
        s.frame(draw, 0.05);
        EXPECT_EQ(s.at(inside_left(r.rect)), rest) << "frame " << i;
        EXPECT_EQ(s.ctx().cursor(), tk::CursorIcon::Default);
        EXPECT_FALSE(r.hovered);
    }
    s.press(r.rect.center());
    s.frame(draw);
    EXPECT_EQ(s.at(inside_left(r.rect)), rest);
    EXPECT_FALSE(r.clicked);
    sheet().add(label(t, "a disabled filled action under the pointer"), s.image());
}

TEST_P(Gallery, ToolButtonsSelectedFramedAndUnselectedFramelessUntilHovered) {
    const Theme& t = GetParam();
    Screen s;
    use(s, t);
    tk::Response selected, plain;
    auto draw = [&](tk::Ui& ui) {
        ui.horizontal([&](tk::Ui& row) {
            selected = design::Icon{0xE1B2}.tool_button(row, "Selected", true, true);
            plain = design::Icon{0xE1B2}.tool_button(row, "Plain", false, true);
        });
    };
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(selected.rect.width(), 32);
    EXPECT_EQ(selected.rect.height(), 30);
    EXPECT_PIXEL(s, (Vec2{selected.rect.min.x + 3, selected.rect.min.y + 8}), t.selection_fill, 1);
    EXPECT_PIXEL(s, (Vec2{selected.rect.min.x, std::floor(selected.rect.center().y)}), t.accent, 12);
    EXPECT_PIXEL(s, (Vec2{plain.rect.min.x + 3, plain.rect.min.y + 8}), t.panel, 1);
    EXPECT_PIXEL(s, left_edge(plain.rect), t.panel, 1);
    // The selected icon is drawn in the accent, the plain one in the text colour.
    for (const Color32& c : s.vertex_colors(selected.rect.expand(-3))) EXPECT_EQ(rgb(c), t.accent);
    for (const Color32& c : s.vertex_colors(plain.rect.expand(-3))) EXPECT_EQ(rgb(c), t.text);
    sheet().add(label(t, "tool buttons, the first selected"), s.image());

    s.move_to(plain.rect.center());
    s.frame(draw);
    s.frame(draw);
    EXPECT_PIXEL(s, (Vec2{plain.rect.min.x + 3, plain.rect.min.y + 8}), t.hovered_fill, 1);
    EXPECT_PIXEL(s, left_edge(plain.rect), t.hovered_stroke, 1);
    EXPECT_EQ(s.ctx().cursor(), tk::CursorIcon::PointingHand);
    sheet().add(label(t, "the unselected tool button hovered"), s.image());
}

INSTANTIATE_TEST_SUITE_P(Themes, Gallery, ::testing::ValuesIn(kThemes),
                         [](const ::testing::TestParamInfo<Theme>& i) { return std::string(i.param.name); });

TEST(GalleryThemes, TheThemePreferenceSwitchesEveryColourWithoutReinstalling) {
    Screen s;
    std::vector<std::uint32_t> seen;
    for (const Theme& t : {kThemes[0], kThemes[1], kThemes[0]}) {
        use(s, t);
        Rect b;
        auto draw = [&](tk::Ui& ui) { b = tk::button(ui, design::Icon{0xE06C}.button("Button")).rect; };
        s.frame(draw);
        s.frame(draw);
        EXPECT_PIXEL(s, (Vec2{600, 450}), t.panel, 1);
        EXPECT_PIXEL(s, inside_left(b), t.inactive_fill, 1);
        EXPECT_EQ(s.ctx().style().visuals.selection.stroke.color, Color32::rgb(t.accent));
        EXPECT_EQ(s.ctx().style().visuals.widgets.active.bg_stroke.color, Color32::rgb(t.accent));
    }
}

}  // namespace
}  // namespace orvo::ui::testing
