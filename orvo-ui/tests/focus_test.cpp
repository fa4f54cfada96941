// Keyboard focus in the toolkit, driven by injected keys on a fixed clock: the
// order Tab walks a surface's controls, a modal area that keeps the keys to
// itself and gives the focus back when it closes, Enter and Space on the
// focused control, and the focus ring on each kind of control in both themes
// (a contact sheet, probed at the ring and measured for contrast).

#include "design_screen.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"
#include "toolkit/focus.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using testing::Screen;
using tk::Key;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

tk::Context::Focusable control(std::uint32_t id, std::uint32_t window, tk::Vec2 min, tk::Vec2 max) {
    tk::Context::Focusable f;
    f.id = id;
    f.window = f.surface = window;
    f.min = min;
    f.max = max;
    return f;
}

TEST(FocusOrder, DrawingOrderWithEachRowFromTheLeft) {
    struct Case {
        const char* name;
        std::vector<tk::Context::Focusable> controls;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {"a column keeps its drawing order",
         {control(1, 9, {0, 0}, {50, 20}), control(2, 9, {0, 30}, {50, 50}), control(3, 9, {0, 60}, {50, 80})},
         {1, 2, 3}},
        {"a footer drawn from the right reads from the left",
         {control(1, 9, {300, 100}, {380, 130}), control(2, 9, {200, 102}, {290, 128}), control(3, 9, {120, 102}, {190, 128})},
         {3, 2, 1}},
        {"a rail drawn before its page stays before it though their rows meet",
         {control(1, 9, {0, 0}, {80, 20}), control(2, 9, {0, 30}, {80, 50}), control(3, 9, {100, 0}, {300, 20}),
          control(4, 9, {100, 30}, {300, 50})},
         {1, 2, 3, 4}},
        {"rows of different heights centred on one line",
         {control(1, 9, {200, 10}, {260, 40}), control(2, 9, {100, 18}, {180, 32}), control(3, 9, {0, 60}, {50, 80})},
         {2, 1, 3}},
        {"a row that continues in another window is a new run",
         {control(1, 9, {200, 10}, {260, 40}), control(2, 8, {100, 10}, {180, 40})},
         {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> got;
        for (const std::size_t i : tk::focus::reading_order(c.controls)) got.push_back(c.controls[i].id);
        EXPECT_EQ(got, c.order) << c.name;
    }
}

// A window behind with two buttons, and while `sheet_open` a modal area with a row of three
// buttons (the last drawn first, from the right), a check box and a filled default action;
// with `fields` also a drop-down, and a slider and a text field of ImGui's own.
struct Surfaces {
    bool sheet_open = false;
    bool fields = false;
    double amount = 0.4;
    std::array<char, 32> name{"Ada"};
    std::map<std::string, std::uint32_t> ids;
    std::map<std::string, int> clicks;
    bool checked = false;
    bool closed_by_escape = false;

    void button(tk::Ui& ui, const std::string& name) {
        tk::Button b;
        b.content = {tk::Atom::of_text(name, {})};
        const tk::Response r = tk::button(ui, std::move(b));
        ids[name] = r.id;
        if (r.clicked) ++clicks[name];
    }
    void draw(tk::Context& ctx) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("behind", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        tk::Ui ui = tk::Ui::in_region(ctx, {20, 20}, 260);
        button(ui, "Behind A");
        button(ui, "Behind B");
        ImGui::End();
        if (!sheet_open) return;
        const tk::ModalResponse m = tk::show_modal(ctx, design::dialog::sheet("focus-sheet", ctx), [&](tk::Ui& sheet) {
            sheet.set_width(360);
            const tk::Response box = tk::checkbox(sheet, checked, "Keep it");
            ids["Keep it"] = box.id;
            if (fields) draw_fields(sheet);
            sheet.centered_row(tk::Layout::RightToLeft, 32, false, [&](tk::Ui& row) {
                const tk::Response go = design::Icon{0xE14D}.filled_action("Go", tk::Color32::rgb(0xC43E29), false).show(row);
                ids["Go"] = go.id;
                if (go.clicked) ++clicks["Go"];
                button(row, "Second");
                button(row, "First");
            });
        });
        if (m.should_close) {
            sheet_open = false;
            closed_by_escape = true;
        }
    }
    void draw_fields(tk::Ui& ui) {
        tk::ComboBox combo;
        combo.id_salt = "focus-choice";
        combo.width = 160;
        combo.selected_text = "Choice";
        ids["Choice"] = tk::combo_box(ui, combo, [](tk::Ui&) {}).id;
        const auto imgui_field = [&](const std::string& key, bool text, const std::function<void()>& draw) {
            const tk::Rect slot = ui.allocate({160, ImGui::GetFrameHeight()});
            ImGui::SetCursorScreenPos({slot.min.x, slot.min.y});
            ImGui::SetNextItemWidth(160);
            draw();
            tk::note_focusable_item(ui, text);
            ids[key] = ImGui::GetItemID();
        };
        imgui_field("Amount", false, [&] {
            const double low = 0, high = 1;
            tk::slider(ImGuiDataType_Double, "##amount", &amount, &low, &high, "%.2f", 0);
        });
        imgui_field("Name", true, [&] { ImGui::InputText("##name", name.data(), name.size()); });
    }
    std::string focused(const tk::Context& ctx) const {
        for (const auto& [name, id] : ids)
            if (id != 0 && ctx.focused_id() == id) return name;
        return ctx.focused_id() == 0 ? "" : "?";
    }
};

struct FocusScreen {
    Screen screen{{640, 480}};
    Surfaces s;
    void frames(int n) {
        for (int i = 0; i < n; ++i) screen.raw_frame([&](tk::Context& ctx) { s.draw(ctx); });
    }
    void key(Key k, bool shift = false) {
        tk::Modifiers m;
        m.shift = shift;
        screen.inject(tk::KeyEvent{k, true, false, m});
        frames(1);
        screen.inject(tk::KeyEvent{k, false, false, m});
        frames(2);
    }
    std::string focused() { return s.focused(screen.ctx()); }
};

TEST(ModalFocus, TabWalksTheSheetInReadingOrderAndNeverReachesTheWindowBehind) {
    FocusScreen f;
    f.s.sheet_open = true;
    f.frames(4);
    EXPECT_EQ(f.focused(), "Go") << "the focus starts on the default button";
    const std::vector<std::string> forward{"Keep it", "First", "Second", "Go", "Keep it", "First"};
    for (const std::string& want : forward) {
        f.key(Key::Tab);
        EXPECT_EQ(f.focused(), want);
    }
    const std::vector<std::string> backward{"Keep it", "Go", "Second"};
    for (const std::string& want : backward) {
        f.key(Key::Tab, true);
        EXPECT_EQ(f.focused(), want);
    }
}

TEST(ModalFocus, EnterAndSpaceUseTheFocusedControlOnly) {
    struct Case {
        const char* name;
        Key key;
        int tabs;  // from the default button
        std::string used;
    };
    const Case cases[] = {
        {"Enter on the default button", Key::Enter, 0, "Go"},
        {"Space on the default button", Key::Space, 0, "Go"},
        {"Enter on a button of the row", Key::Enter, 2, "First"},
        {"Space on the check box", Key::Space, 1, "Keep it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusScreen f;
        f.s.sheet_open = true;
        f.frames(4);
        for (int i = 0; i < c.tabs; ++i) f.key(Key::Tab);
        f.key(c.key);
        std::map<std::string, int> want;
        if (c.used != "Keep it") want[c.used] = 1;
        EXPECT_EQ(f.s.clicks, want);
        EXPECT_EQ(f.s.checked, c.used == "Keep it");
    }
}

TEST(ModalFocus, ClosingTheSheetGivesTheFocusBackWhereItWas) {
    FocusScreen f;
    f.frames(2);
    // A click on the first button behind, then Tab: the second one has the visible focus.
    const auto& noted = f.screen.ctx().keyboard_focus().now;
    const auto a = std::find_if(noted.begin(), noted.end(), [&](const auto& n) { return n.id == f.s.ids["Behind A"]; });
    ASSERT_NE(a, noted.end());
    const tk::Vec2 middle{(a->min.x + a->max.x) / 2, (a->min.y + a->max.y) / 2};
    f.screen.raw_click(middle, [&](tk::Context& ctx) { f.s.draw(ctx); });
    f.frames(1);
    f.key(Key::Tab);
    ASSERT_EQ(f.focused(), "Behind B");
    f.s.sheet_open = true;
    f.frames(3);
    EXPECT_EQ(f.focused(), "Go");
    f.key(Key::Tab);
    f.key(Key::Escape);
    EXPECT_TRUE(f.s.closed_by_escape);
    f.frames(2);
    EXPECT_EQ(f.focused(), "Behind B");
    EXPECT_EQ(f.s.clicks, (std::map<std::string, int>{{"Behind A", 1}})) << "nothing but the click was used on the way";
}

// WCAG's contrast of two opaque colours.
double luminance(tk::Color32 c) {
    const auto lin = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double contrast(tk::Color32 a, tk::Color32 b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Buttons, a check box, a drop-down, and ImGui's slider and text field: each shows the one
// ring, at the same place around it, and nothing of ImGui's own highlight.
TEST(FocusRing, EveryKindOfControlShowsTheRingInBothThemesWithContrastOfThreeToOne) {
    static ts::ContactSheet sheet{"focus-ring"};
    for (const bool dark : {true, false}) {
        FocusScreen f;
        f.screen.runtime().set_read_back(true);
        f.screen.ctx().set_theme_preference(dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
        const tk::Visuals& v = f.screen.ctx().style_of(dark).visuals;
        const tk::Stroke ring = tk::focus_ring(v);
        EXPECT_GE(contrast(ring.color, v.window_fill), 3.0) << "against the sheet, dark " << dark;
        EXPECT_GE(contrast(ring.color, v.panel_fill), 3.0) << "against a panel, dark " << dark;
        EXPECT_GE(ring.width, 2.0f);
        f.s.sheet_open = true;
        f.s.fields = true;
        f.frames(4);
        for (const std::string name : {"Go", "Keep it", "Choice", "Amount", "Name", "First", "Second"}) {
            SCOPED_TRACE(name + std::string(dark ? " dark" : " light"));
            for (int i = 0; i < 8 && f.focused() != name; ++i) f.key(Key::Tab);
            ASSERT_EQ(f.focused(), name);
            EXPECT_EQ(f.screen.ctx().text_field_has_focus(), name == "Name");
            sheet.add(name + (dark ? ", dark" : ", light"), f.screen.image());
            const auto& noted = f.screen.ctx().keyboard_focus().now;
            const auto c = std::find_if(noted.begin(), noted.end(), [&](const auto& n) { return n.id == f.s.ids[name]; });
            ASSERT_NE(c, noted.end());
            // The ring's middle line, above the control's top edge at its centre.
            const float y = c->min.y - tk::kFocusRingGap - ring.width / 2;
            const auto px = f.screen.at({(c->min.x + c->max.x) / 2, std::floor(y)});
            EXPECT_TRUE(ts::pixel_near(px, testing::rgb(ring.color), 40))
                << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
            // Nothing of the ring's colour further out, where ImGui draws its own highlight.
            for (const float out : {4.0f, 5.0f, 6.0f}) {
                const auto beyond = f.screen.at({(c->min.x + c->max.x) / 2, std::floor(c->min.y) - out});
                EXPECT_FALSE(ts::pixel_near(beyond, testing::rgb(ring.color), 60)) << out << " px out";
            }
        }
    }
}

}  // namespace
}  // namespace orvo::ui
