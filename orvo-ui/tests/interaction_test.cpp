// The toolkit's item responses, memory, panels, scroll areas, paint layers
// and pop-ups, driven by injected events on a fixed clock and probed in the
// framebuffer.

#include "design_screen.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using testing::Screen;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

// What an item's responses said over the frames of one gesture.
struct Seen {
    int clicked = 0, secondary = 0, middle = 0, doubled = 0, drag_started = 0, drag_stopped = 0, dragged = 0, keyboard = 0;
    int hovered = 0, gained_focus = 0, lost_focus = 0;
    Vec2 drag_total;
    std::optional<Vec2> press_origin, pointer;
    void add(const tk::Response& r) {
        clicked += r.clicked;
        secondary += r.secondary_clicked;
        middle += r.middle_clicked;
        doubled += r.double_clicked;
        drag_started += r.drag_started;
        drag_stopped += r.drag_stopped;
        dragged += r.dragged;
        keyboard += r.keyboard_activated;
        hovered += r.hovered;
        gained_focus += r.gained_focus;
        lost_focus += r.lost_focus;
        drag_total.x += r.drag_delta.x;
        drag_total.y += r.drag_delta.y;
        if (r.press_origin) press_origin = r.press_origin;
        if (r.interact_pointer) pointer = r.interact_pointer;
    }
};

Seen want(const std::function<void(Seen&)>& set) {
    Seen w;
    set(w);
    return w;
}

// The item: 120 x 40 points at 20,20 (the screen's ui starts there).
struct Item {
    Seen seen;
    tk::Sense sense = tk::Sense::ClickAndDrag;
    bool focus = false;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            const tk::Response r = ui.allocate_response({120, 40}, "item", sense);
            if (std::exchange(focus, false)) r.request_focus();
            seen.add(r);
        };
    }
};


TEST(ToolkitResponses, ClicksDragsHoverAndTheKeyboard) {
    Screen s({400, 300});
    const Vec2 in{50, 40};
    struct Gesture {
        const char* name;
        std::function<void(Screen&, Item&)> run;
        Seen want;
    };
    auto click = [&](Screen& sc, Item& item, tk::PointerButton b) {
        sc.move_to(in);
        sc.frame(item.draw());
        sc.inject(tk::ButtonEvent{in, b, true, {}});
        sc.frame(item.draw());
        sc.inject(tk::ButtonEvent{in, b, false, {}});
        sc.frame(item.draw());
    };
    const Gesture gestures[] = {
        {"primary click", [&](Screen& sc, Item& it) { click(sc, it, tk::PointerButton::Primary); },
         want([&](Seen& w) { w.clicked = 1; w.hovered = 3; w.press_origin = in; w.pointer = in; })},
        {"secondary click", [&](Screen& sc, Item& it) { click(sc, it, tk::PointerButton::Secondary); },
         want([&](Seen& w) { w.secondary = 1; w.hovered = 3; w.pointer = in; })},
        {"middle click", [&](Screen& sc, Item& it) { click(sc, it, tk::PointerButton::Middle); },
         want([&](Seen& w) { w.middle = 1; w.hovered = 3; w.pointer = in; })},
        {"double click",
         [&](Screen& sc, Item& it) {
             click(sc, it, tk::PointerButton::Primary);
             click(sc, it, tk::PointerButton::Primary);
         },
         want([&](Seen& w) { w.clicked = 2; w.doubled = 1; w.hovered = 6; w.press_origin = in; w.pointer = in; })},
        {"drag",
         [&](Screen& sc, Item& it) {
             sc.move_to(in);
             sc.frame(it.draw());
             sc.press(in);
             sc.frame(it.draw());
             for (const Vec2 p : {Vec2{60, 40}, Vec2{80, 45}, Vec2{90, 50}}) {
                 sc.move_to(p);
                 sc.frame(it.draw());
             }
             sc.release({90, 50});
             sc.frame(it.draw());
         },
         want([&](Seen& w) { w.drag_started = 1; w.drag_stopped = 1; w.dragged = 3; w.hovered = 6; w.drag_total = Vec2{40, 10}; w.press_origin = in; w.pointer = Vec2{90, 50}; })},
        {"outside", [&](Screen& sc, Item& it) {
             sc.move_to({300, 200});
             sc.frame(it.draw());
             sc.press({300, 200});
             sc.frame(it.draw());
             sc.release({300, 200});
             sc.frame(it.draw());
         }, Seen{}},
        {"keyboard",
         [&](Screen& sc, Item& it) {
             it.focus = true;
             sc.frame(it.draw());
             sc.frame(it.draw());
             sc.key(tk::Key::Space);
             sc.frame(it.draw());
             sc.frame(it.draw());
         },
         // The frame of the activation shows the focused item hovered, as its visuals do.
         want([&](Seen& w) { w.clicked = 1; w.keyboard = 1; w.gained_focus = 1; w.hovered = 1; })},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.name);
        Item item;
        // Each gesture starts from rest, the pointer away and the clock past any double click.
        s.move_to({390, 290});
        s.frame(item.draw(), 1.0);
        s.frame(item.draw(), 1.0);
        item.seen = {};
        g.run(s, item);
        const Seen& got = item.seen;
        EXPECT_EQ(got.clicked, g.want.clicked);
        EXPECT_EQ(got.secondary, g.want.secondary);
        EXPECT_EQ(got.middle, g.want.middle);
        EXPECT_EQ(got.doubled, g.want.doubled);
        EXPECT_EQ(got.drag_started, g.want.drag_started);
        EXPECT_EQ(got.drag_stopped, g.want.drag_stopped);
        EXPECT_EQ(got.dragged, g.want.dragged);
        EXPECT_EQ(got.keyboard, g.want.keyboard);
        EXPECT_EQ(got.hovered, g.want.hovered);
        EXPECT_EQ(got.gained_focus, g.want.gained_focus);
        EXPECT_EQ(got.drag_total, g.want.drag_total);
        EXPECT_EQ(got.press_origin, g.want.press_origin);
        EXPECT_EQ(got.pointer, g.want.pointer);
    }
}

TEST(ToolkitResponses, ADragOnlyItemGivesNoClickAndAHoverItemNoPress) {
    Screen s({400, 300});
    Item drag, hover;
    drag.sense = tk::Sense::Drag;
    hover.sense = tk::Sense::Hover;
    for (Item* item : {&drag, &hover}) {
        s.move_to({390, 290});
        s.frame(item->draw(), 1.0);
        item->seen = {};
        s.move_to({50, 40});
        s.frame(item->draw());
        s.press({50, 40});
        s.frame(item->draw());
        s.release({50, 40});
        s.frame(item->draw());
    }
    EXPECT_EQ(drag.seen.clicked, 0);
    EXPECT_EQ(drag.seen.hovered, 3);
    EXPECT_EQ(drag.seen.press_origin, (Vec2{50, 40}));
    EXPECT_EQ(hover.seen.clicked, 0);
    EXPECT_EQ(hover.seen.hovered, 3);
    EXPECT_EQ(hover.seen.press_origin, std::nullopt);
}

TEST(ToolkitMemory, OpenStatesFocusTextFieldsAndPopupsAreKnownBetweenFrames) {
    Screen s({400, 300});
    tk::Context& ctx = s.ctx();
    // A collapsing section's open state is the context's, and can be set from outside.
    std::uint32_t section = 0;
    float openness = -1;
    bool field = false, popup = false;
    auto draw = [&](tk::Ui& ui) {
        section = tk::id_of("section");
        openness = tk::collapsing_header(ui, {"Section", ui.style().font(tk::kBody), "section", false});
        if (field) {
            static char buffer[32] = "";
            ImGui::SetCursorScreenPos({20, 120});
            ImGui::SetNextItemWidth(200);
            if (!ctx.text_field_has_focus()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", buffer, sizeof buffer);
        }
        if (popup && !tk::popup_open("menu")) tk::open_popup("menu");
        if (!popup && tk::popup_open("menu")) tk::close_popup("menu");
        tk::popup_below(ui, "menu", {{20, 60}, {140, 80}}, [](tk::Ui& inner) { tk::label(inner, "Entry"); });
    };
    s.frame(draw);
    EXPECT_EQ(ctx.open_state(section), std::optional<bool>(false));
    ctx.set_open_state(section, true);
    s.frame(draw, 5.0);
    s.frame(draw, 5.0);
    EXPECT_EQ(openness, 1.0f);
    EXPECT_FALSE(ctx.text_field_has_focus());
    EXPECT_FALSE(ctx.popup_open());

    field = true;
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(ctx.text_field_has_focus());
    EXPECT_TRUE(ctx.wants_keyboard());
    EXPECT_NE(ctx.focused_id(), 0u);
    field = false;
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(ctx.text_field_has_focus());

    popup = true;
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(ctx.popup_open());
    // Below its anchor, in the window fill.
    EXPECT_FALSE(ts::pixel_near(s.at({30, 100}), 0x000000, 2));
    popup = false;
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(ctx.popup_open());
}

TEST(ToolkitMemory, AContextMenuOpensOnASecondaryClickAndClosesOnAClickOutside) {
    Screen s({400, 300});
    bool shown = false;
    auto draw = [&](tk::Ui& ui) {
        const tk::Response r = ui.allocate_response({120, 40}, "item");
        shown = tk::context_menu(ui, r, [](tk::Ui& inner) { tk::label(inner, "Rename"); });
    };
    s.move_to({50, 40});
    s.frame(draw);
    s.inject(tk::ButtonEvent{{50, 40}, tk::PointerButton::Secondary, true, {}});
    s.frame(draw);
    s.inject(tk::ButtonEvent{{50, 40}, tk::PointerButton::Secondary, false, {}});
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.ctx().popup_open());
    s.click({350, 250}, draw);
    s.frame(draw);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(s.ctx().popup_open());
}

TEST(ToolkitAreas, PanelsTakeTheirExactSizesAlongTheEdgesAndTheCentreTakesTheRest) {
    Screen s({400, 300});
    ts::ContactSheet sheet("orvo-ui-areas");
    auto filled = [](std::uint32_t rgb) {
        tk::Frame f;
        f.fill = tk::Color32::rgb(rgb);
        return f;
    };
    std::vector<tk::Rect> rects;
    auto draw = [&](tk::Context& ctx) {
        rects.clear();
        rects.push_back(tk::show_panel(ctx, {"top", tk::PanelSide::Top, 40, filled(0xC00000)}, [](tk::Ui&) {}));
        rects.push_back(tk::show_panel(ctx, {"left", tk::PanelSide::Left, 100, filled(0x00A000)}, [](tk::Ui&) {}));
        rects.push_back(tk::show_panel(ctx, {"bottom", tk::PanelSide::Bottom, 30, filled(0x0000C0)}, [](tk::Ui&) {}));
        rects.push_back(tk::show_panel(ctx, {"right", tk::PanelSide::Right, 50, filled(0xC0C000)}, [](tk::Ui&) {}));
        rects.push_back(tk::show_panel(ctx, {"centre", tk::PanelSide::Central, {}, filled(0xFFFFFF)}, [](tk::Ui&) {}));
    };
    s.raw_frame(draw);
    s.raw_frame(draw);
    const std::vector<tk::Rect> want = {{{0, 0}, {400, 40}},    {{0, 40}, {100, 300}},   {{100, 270}, {400, 300}},
                                        {{350, 40}, {400, 270}}, {{100, 40}, {350, 270}}};
    EXPECT_EQ(rects, want);
    struct Probe {
        Vec2 at;
        std::uint32_t rgb;
    };
    for (const Probe& p : {Probe{{200, 20}, 0xC00000}, Probe{{50, 200}, 0x00A000}, Probe{{200, 285}, 0x0000C0},
                           Probe{{375, 150}, 0xC0C000}, Probe{{200, 150}, 0xFFFFFF}, Probe{{200, 39}, 0xC00000},
                           Probe{{200, 40}, 0xFFFFFF}, Probe{{99, 150}, 0x00A000}, Probe{{100, 150}, 0xFFFFFF}})
        EXPECT_TRUE(ts::pixel_near(s.at(p.at), p.rgb)) << p.at.x << "," << p.at.y;
    sheet.add("panels: top 40 red, left 100 green, bottom 30 blue, right 50 yellow, centre white", s.image());

    // A panel without an exact size takes what its content took.
    tk::Rect sized;
    auto measured = [&](tk::Context& ctx) {
        sized = tk::show_panel(ctx, {"header", tk::PanelSide::Top, {}, filled(0x404040)},
                               [](tk::Ui& ui) { ui.allocate({10, 24}); });
    };
    s.raw_frame(measured);
    s.raw_frame(measured);
    EXPECT_EQ(sized, (tk::Rect{{0, 0}, {400, 24}}));
}

TEST(ToolkitAreas, ScrollAreasKeepTheirOffsetsByIdSalt) {
    Screen s({400, 300});
    tk::ScrollResponse first, second;
    auto draw = [&](tk::Ui& ui) {
        auto rows = [](tk::Ui& inner) {
            for (int i = 0; i < 20; ++i) inner.allocate({100, 20});
        };
        ui.horizontal([&](tk::Ui& row) {
            row.vertical([&](tk::Ui& left) {
                left.set_width(150);
                tk::ScrollArea area;
                area.id_salt = "first";
                area.max_height = 100;
                first = tk::scroll_area(left, area, rows);
            });
            row.vertical([&](tk::Ui& right) {
                right.set_width(150);
                tk::ScrollArea area;
                area.id_salt = "second";
                area.max_height = 100;
                second = tk::scroll_area(right, area, rows);
            });
        });
    };
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(first.rect.height(), 100);
    EXPECT_GT(first.content_size.y, 400);
    EXPECT_EQ(first.offset.y, 0);
    // The wheel over the first area scrolls it alone.
    s.move_to({first.rect.min.x + 10, first.rect.min.y + 50});
    s.frame(draw);
    s.inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -2}, {}});
    s.frame(draw);
    s.frame(draw);
    EXPECT_GT(first.offset.y, 0);
    EXPECT_EQ(second.offset.y, 0);
    const float kept = first.offset.y;
    s.move_to({390, 290});
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(first.offset.y, kept);
}

TEST(ToolkitAreas, PaintLayersLieBeneathWithinAndAboveTheAreas) {
    Screen s({400, 300});
    ts::ContactSheet sheet("orvo-ui-layers");
    auto draw = [&](tk::Context&) {
        ImGui::SetNextWindowPos({100, 100});
        ImGui::SetNextWindowSize({200, 100});
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 160, 0, 255));
        ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleColor();
        // Beneath every area: red over the whole window; within: a blue bar; above: a white square.
        tk::painter_on(tk::PaintLayer::Background)->AddRectFilled({0, 0}, {400, 300}, IM_COL32(200, 0, 0, 255));
        tk::painter_on(tk::PaintLayer::Middle)->AddRectFilled({120, 120}, {180, 140}, IM_COL32(0, 0, 200, 255));
        tk::painter_on(tk::PaintLayer::Foreground)->AddRectFilled({280, 180}, {320, 220}, IM_COL32(255, 255, 255, 255));
        ImGui::End();
    };
    s.raw_frame(draw);
    s.raw_frame(draw);
    EXPECT_TRUE(ts::pixel_near(s.at({50, 50}), 0xC80000));
    EXPECT_TRUE(ts::pixel_near(s.at({250, 150}), 0x00A000));
    EXPECT_TRUE(ts::pixel_near(s.at({150, 130}), 0x0000C8));
    EXPECT_TRUE(ts::pixel_near(s.at({290, 190}), 0xFFFFFF));  // over the area
    EXPECT_TRUE(ts::pixel_near(s.at({310, 210}), 0xFFFFFF));  // over the background
    sheet.add("layers: red beneath, green area with a blue bar, white square above", s.image());
}

}  // namespace
}  // namespace orvo::ui
