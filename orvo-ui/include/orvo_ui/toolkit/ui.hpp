#pragma once
// A region of the interface and the widgets drawn into it. A `Ui` lays out
// items one after another (top to bottom, left to right, or right to left
// with wrapping) between its left and right edges, carries its own copy of
// the style (changes stay inside it and the uis made from it) and whether
// its widgets are enabled. Widgets draw with Dear ImGui's draw lists and
// take ImGui's hover, press and focus handling; their colours come from the
// ui's visuals for the widget's state.

#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/style.hpp"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace orvo::ui::tk {

struct Rect {
    Vec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    Rect expand(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool operator==(const Rect&) const = default;
};

enum class Layout : std::uint8_t { TopDown, LeftToRight, RightToLeft };

// What a widget did in this frame.
struct Response {
    std::uint32_t id = 0;
    Rect rect;
    bool enabled = true;
    bool hovered = false;
    bool held = false;      // the primary button is down on it
    bool clicked = false;   // released on it, or activated from the keyboard
    bool changed = false;   // the widget changed the value it edits
    bool has_focus = false; // it has the keyboard focus
    bool open = false;      // its pop-up is open
    std::string label;      // the accessible name
    std::string hover_text;
    std::uint32_t labelled_by = 0;  // the id of the widget that names it

    // Clicks of the other buttons and the second click of a double click on it.
    bool secondary_clicked = false;
    bool middle_clicked = false;
    bool double_clicked = false;
    // Dragging with the primary button: the first frame the press moved beyond
    // the drag threshold, every frame of the drag, the frame of the release.
    // A press that became a drag is no click.
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    Vec2 drag_delta;                      // the pointer's movement in this frame while dragged
    std::optional<Vec2> press_origin;     // where the held press began (also in the frame of its release)
    std::optional<Vec2> interact_pointer; // the pointer while it hovers or holds the item
    bool gained_focus = false;            // it took the keyboard focus in this frame
    bool lost_focus = false;
    bool keyboard_activated = false;      // clicked from the keyboard (Space or Enter while focused)

    // Shows the text as a tooltip while the widget is hovered.
    Response& on_hover_text(std::string text);
    // Gives the widget the keyboard focus (it shows from the next frame).
    void request_focus() const;
    // The widget's interaction state for its visuals.
    WidgetState state() const;
};

// What an item reacts to.
enum class Sense : std::uint8_t { Hover, Click, Drag, ClickAndDrag };

// Shows the text as a tooltip in this frame, beside the pointer; a text wider than
// the window allows (500 points at most) wraps, so the tooltip stays inside it.
void show_tooltip(const std::string& text);
// The tooltip text shown in the current (or, between frames, the last) frame of the
// current interface; none when no widget showed one.
std::optional<std::string> shown_tooltip();
// The same tooltip with where it was drawn: its rectangle in points (none in the
// frame where ImGui first measures it without drawing) and the size of its
// text as laid out in it.
struct ShownTooltipPlacement {
    std::string text;
    std::optional<Rect> rect;
    Vec2 text_size;
};
std::optional<ShownTooltipPlacement> shown_tooltip_placement();
// A widget of the current (or last) frame that carries a hover text: the text, the
// widget's rectangle, the visible part of the area it was drawn in, and whether it is
// enabled (a disabled widget shows no tooltip).
struct HoverTarget {
    std::string text;
    Rect rect;
    Rect clip;
    bool enabled = true;
};
std::vector<HoverTarget> hover_targets();

class Ui;
// The response of an item with this id on this rectangle, which the caller
// has placed (Ui::allocate) and draws itself; the ui's enabled state applies.
Response interact(Ui& ui, std::uint32_t id, const Rect& rect, Sense sense = Sense::Click);
// The same for an item beneath others: items registered after it over the
// same place take the pointer first (a lane under its blocks).
Response interact_beneath(Ui& ui, std::uint32_t id, const Rect& rect, Sense sense = Sense::ClickAndDrag);
// The ring drawn around the control that has the keyboard focus, this far outside its rectangle.
Stroke focus_ring(const Visuals& visuals);
inline constexpr float kFocusRingGap = 1;
// Notes the ImGui widget just drawn (a text field, a slider, a drag field) as a
// control that Tab reaches in its surface; ImGui's widget keeps its own Enter
// and Space, and shows its focus with the ring of every other control. A text
// field starts taking typing when Tab brings the focus to it.
void note_focusable_item(Ui& ui, bool text_field);
// ImGui's slider of a scalar (`type` an ImGuiDataType) with its value's text kept whole: in
// place of a grab across the text, a bar along the frame's bottom edge, filled from the left
// up to the value. True when the value changed.
bool slider(int type, const char* id, void* value, const void* low, const void* high, const char* format, int flags);
inline constexpr float kSliderBar = 3;
// A target that can hold the keyboard focus but takes no pointer input; its
// response tells only the focus (request_focus gives it). While it holds the
// focus the arrow keys stay with it (Tab still moves on).
Response focus_target(Ui& ui, std::uint32_t id, const Rect& rect);

class Ui {
public:
    // The whole content region of the current ImGui window, top to bottom.
    static Ui in_window(Context& ctx);
    // A region of the current ImGui window from `top_left`, `width` wide.
    static Ui in_region(Context& ctx, Vec2 top_left, float width);

    Context& ctx() const { return *ctx_; }
    const Style& style() const { return style_; }
    Style& style_mut() { return style_; }
    const Visuals& visuals() const { return style_.visuals; }
    Spacing& spacing() { return style_.spacing; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = enabled_ && on; }
    Layout layout() const { return layout_; }

    // The width left for the next item.
    float available_width() const;
    // The full width between the ui's edges.
    float max_width() const { return right_ - left_; }
    // Limits the ui to this width from its left edge.
    void set_width(float width) { right_ = left_ + std::max(0.0f, width); }
    // The extent of everything added so far (a zero-size rectangle at the start when nothing).
    Rect min_rect() const;
    // Where the next item begins (its top left corner in a top-down or left-to-right ui).
    Vec2 next_position() const;
    // The visible part of the area being drawn (what painting is clipped to).
    Rect clip_rect() const;

    // Places an item of this size and returns its rectangle.
    Rect allocate(Vec2 size);
    // Places an item of this size with the id of `id_salt` and gives its response.
    Response allocate_response(Vec2 size, const std::string& id_salt, Sense sense = Sense::Click);
    // Space without an item, along the layout.
    void add_space(float points);

    // Uis inside this one; each takes the space its contents use.
    template <class F> auto vertical(F&& body) { return child(Layout::TopDown, false, std::nullopt, std::forward<F>(body)); }
    // A row at least as high as interactive widgets, its items centred vertically.
    template <class F> auto horizontal(F&& body) {
        return child(Layout::LeftToRight, false, style_.spacing.interact_size.y, std::forward<F>(body));
    }
    // The same row, continued on a new line when the next item does not fit in the width.
    template <class F> auto horizontal_wrapped(F&& body) {
        return child(Layout::LeftToRight, true, style_.spacing.interact_size.y, std::forward<F>(body));
    }
    // A row with a fixed height whose items are centred vertically.
    template <class F> auto centered_row(Layout layout, float height, bool wrap, F&& body) {
        return child(layout, wrap, height, std::forward<F>(body));
    }
    // A child that starts at a given place: `width` from `top_left`, laid out as told.
    Ui child_at(Vec2 top_left, float width, Layout layout, bool wrap = false, std::optional<float> row_height = {}) const;
    // Registers a finished child's extent as an item of this ui.
    void take(const Ui& child);
    // Registers a rectangle drawn at the next position as an item of this ui.
    void take_rect(const Rect& rect);

    // Drawing.
    ImDrawList* painter() const;
    ImFont* font(const FontId& f) const;
    // The size of a text in a font without wrapping.
    Vec2 text_size(const std::string& text, const FontId& f) const;

private:
    template <class F> auto child(Layout layout, bool wrap, std::optional<float> row_height, F&& body) {
        Ui inner = child_at(next_position(), available_extent(), layout, wrap, row_height);
        if constexpr (std::is_void_v<decltype(body(inner))>) {
            body(inner);
            take(inner);
        } else {
            auto result = body(inner);
            take(inner);
            return result;
        }
    }
    float available_extent() const;

    Context* ctx_ = nullptr;
    Style style_;
    bool enabled_ = true;
    Layout layout_ = Layout::TopDown;
    bool wrap_ = false;
    std::optional<float> row_height_;
    float left_ = 0, right_ = 0, top_ = 0;
    // The running cursor: the edge of the last item along the layout, the row's top and height.
    bool any_ = false;
    float along_ = 0;
    float row_top_ = 0, row_h_ = 0;
    Rect extent_;
};

// ---- Widgets ----------------------------------------------------------------

// One piece of a button's or a label's content.
struct Atom {
    std::string text;           // a text atom
    FontId font;
    std::optional<Color32> color;  // none: the widget's text colour
    // A painted atom of this size; painter(rect, text colour).
    Vec2 size;
    std::function<void(const Ui&, const Rect&, Color32)> paint;

    static Atom of_text(std::string text, FontId font, std::optional<Color32> color = {}) {
        Atom a;
        a.text = std::move(text);
        a.font = std::move(font);
        a.color = color;
        return a;
    }
    static Atom painted(Vec2 size, std::function<void(const Ui&, const Rect&, Color32)> paint) {
        Atom a;
        a.size = size;
        a.paint = std::move(paint);
        return a;
    }
};

struct Button {
    std::vector<Atom> content;  // a text atom without a font family takes the button text style
    bool enabled = true;        // together with the ui's
    float gap = -1;            // between atoms; negative: the style's icon spacing
    Vec2 min_size;
    std::optional<float> exact_width;
    bool frame = true;
    bool frame_when_inactive = true;  // false: no frame and fill until hovered, pressed or selected
    bool selected = false;
    bool truncate = false;     // text atoms end in an ellipsis when the width is too small
    bool left_align = false;   // content from the left edge instead of centred
    bool open = false;         // drawn with the open visuals (its pop-up is open)
    std::optional<Color32> fill;
    std::optional<Stroke> stroke;
    std::optional<float> rounding;
    // Content at the right end: a square box of this side, painted with the state's visuals.
    float icon_box = 0;
    std::function<void(const Ui&, const Rect&, const WidgetVisuals&)> paint_icon;
    // Runs once the interaction of this frame is known and before painting: the fill and
    // stroke may depend on it.
    std::function<void(Button&, const Response&)> restyle;
    std::string id_salt;       // empty: the widget's automatic id from its text
    std::string label;         // accessible name; empty: the text atoms
    bool preferred_focus = false;  // a modal area's keyboard focus starts on it (its default button)
};

Response button(Ui& ui, Button b);
// A text in a font (the body style when none) and a colour (the text colour when none).
Response label(Ui& ui, const std::string& text, std::optional<FontId> font = {}, std::optional<Color32> color = {});
// The text cut to fit `max_width` in the font, ending in an ellipsis (U+2026) when cut.
std::string ellipsized_text(const Ui& ui, const std::string& text, const FontId& font, float max_width);
// Notes `text` as laid out at `r`, and as cut when the ui's area shows it only in
// part (it runs past the area's right edge), for the checks of text fit.
void note_if_cut(Ui& ui, const Rect& r, const std::string& text);
// A full-width horizontal line in the non-interactive stroke, with the item spacing around it.
void separator(Ui& ui);
// A check box bound to `value` with its label; the label in `label_color` or the text colour.
Response checkbox(Ui& ui, bool& value, const std::string& label, std::optional<Color32> label_color = {});

// A drop-down: a button showing `selected_text` that opens `popup` below it.
struct ComboBox {
    std::string id_salt;
    float width = 0;
    std::string selected_text;
    bool truncate = false;
    std::function<void(const Ui&, const Rect&, const WidgetVisuals&, bool open)> icon;
    float icon_size = 14;
    bool enabled = true;  // together with the ui's
    // false: the list stays open while the user works inside it (a click
    // outside still closes it; the contents close it themselves).
    bool closes_on_click_inside = true;
};
Response combo_box(Ui& ui, const ComboBox& combo, const std::function<void(Ui&)>& popup);
// Whether the pop-up of a drop-down with this salt (in the current id scope) is open.
bool combo_open(const std::string& id_salt);

// A collapsing section's header; the openness (0 closed .. 1 open), animated
// over the style's animation time. State kept under the id of `id_salt`;
// `default_open` applies only while nothing is kept.
struct CollapsingHeader {
    std::string title;
    FontId font;
    std::string id_salt;
    bool default_open = false;
};
float collapsing_header(Ui& ui, const CollapsingHeader& header);
// Draws `body` in a section of this openness: clipped to that share of its height, nothing when 0.
void collapsing_body(Ui& ui, const std::string& id_salt, float openness, const std::function<void(Ui&)>& body);

// A frame around content: margins, fill, outline, corner radii, shadow.
struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static Margin same(float m) { return {m, m, m, m}; }
};
struct Corners {
    float nw = 0, ne = 0, sw = 0, se = 0;
    static Corners same(float r) { return {r, r, r, r}; }
};
struct Frame {
    Margin inner_margin;
    Margin outer_margin;
    Color32 fill;
    Stroke stroke;
    Corners rounding;
    Shadow shadow;
};
void paint_frame(ImDrawList* list, const Frame& frame, const Rect& rect);
// The outline of a rectangle with the stroke's middle `inset` inside its edges
// (negative: outside); `corners` are ImGui's corner flags.
void stroke_rect(ImDrawList* list, const Rect& rect, float inset, float rounding, int corners, const Stroke& stroke);
void paint_shadow(ImDrawList* list, const Shadow& shadow, const Rect& rect, float rounding);
// Shows the content inside the frame; the content's ui spans the parent's available width
// less the margins.
void show_frame(Ui& ui, const Frame& frame, const std::function<void(Ui&)>& content);

// A modal area: a backdrop over the whole window, black at 100/255, that blocks what is
// beneath, and the content centred above every other layer in a frame. The content's ui
// has no width of its own: the content sets it (set_width). Areas shown later in a frame
// lie above earlier ones; the topmost is the last one shown in the frame before.
struct Modal {
    std::string id;
    Frame frame;
    // Where the frame's pivot point lies (none: the window's centre), and
    // which point of the frame that is (0, 0 its top left, 1, 1 its bottom right).
    std::optional<Vec2> position;
    Vec2 pivot{0.5f, 0.5f};
    // Paints the backdrop over the whole window in place of the black at 100/255.
    std::function<void(ImDrawList*)> backdrop;
};
struct ModalResponse {
    bool should_close = false;  // Escape, or a click on the backdrop, while topmost
    Rect rect;                  // the frame
};
ModalResponse show_modal(Context& ctx, const Modal& modal, const std::function<void(Ui&)>& content);
// Whether a drag with the primary button began in this frame from a press on a modal area's
// backdrop (the area may have closed on that press) inside `area`; true once per press.
bool backdrop_drag_started(Context& ctx, const Rect& area);

// The ImGui id of a salt in the current id scope.
std::uint32_t id_of(const std::string& salt);
// The id of a chain of parts (a text, then numbers) pushed onto the current
// id scope one after the other, so that ("scene", 3) and ("scene", 4) differ.
std::uint32_t id_chain(std::uint32_t scope, const std::string& text, std::initializer_list<std::int64_t> parts = {});

// Pop-ups anchored to a rectangle by an id: below it, at least `min_width` wide.
void open_popup_id(std::uint32_t id);
void close_popup_id(std::uint32_t id);
bool popup_open_id(std::uint32_t id);
bool popup_below_id(Ui& ui, std::uint32_t id, const Rect& anchor, float min_width, const std::function<void(Ui&)>& body);

// ---- Panels, scroll areas, layers and pop-ups ---------------------------------

// A panel along an edge of the part of the viewport that the panels shown
// before it in this frame left, or (Central) all of that part. Its thickness
// across the edge is `exact_size` in points, or else what its content took in
// the frame before. The frame's fill and stroke are painted over its whole
// rectangle and the content lies inside the inner margin. State by `id`.
enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right, Central };
struct Panel {
    std::string id;
    PanelSide side = PanelSide::Central;
    std::optional<float> exact_size;
    Frame frame;
};
// The panel's rectangle.
Rect show_panel(Context& ctx, const Panel& panel, const std::function<void(Ui&)>& content);

// A region that scrolls its content, its offset kept under the id of
// `id_salt` (in the current id scope) from frame to frame. It is as wide as
// the ui's available width and as high as its content, at most `max_height`.
struct ScrollArea {
    std::string id_salt;
    float max_height = 1e6f;
    bool horizontal = false;           // also scrolls sideways
    std::optional<float> scroll_to_y;  // sets the vertical offset in this frame
    std::optional<float> scroll_to_x;  // sets the horizontal offset in this frame
    // The content's width when it is known before it is drawn, so that an
    // offset set in the same frame is limited by this width, not the last frame's.
    std::optional<float> content_width;
};
struct ScrollResponse {
    Rect rect;          // the visible region
    Vec2 offset;        // how far the content is scrolled
    Vec2 content_size;  // the content's full size
};
ScrollResponse scroll_area(Ui& ui, const ScrollArea& area, const std::function<void(Ui&)>& content);

// Where painting goes: beneath every area of the viewport, into the current
// area (the ui's own painter), or above every area.
enum class PaintLayer : std::uint8_t { Background, Middle, Foreground };
ImDrawList* painter_on(PaintLayer layer);

// Everything the list draws from here until `end_premultiplied` blends as
// premultiplied colour (one, one minus source alpha) instead of ImGui's
// straight alpha: for pictures whose colours are already multiplied by alpha.
void begin_premultiplied(ImDrawList* list);
void end_premultiplied(ImDrawList* list);

// Pop-ups by the id of a salt in the current id scope: opened and closed on
// request, closed by a click outside them or Escape.
void open_popup(const std::string& id_salt);
void close_popup(const std::string& id_salt);
bool popup_open(const std::string& id_salt);
// Draws the pop-up below `anchor` (at least as wide as it) while it is open;
// whether it was shown.
bool popup_below(Ui& ui, const std::string& id_salt, const Rect& anchor, const std::function<void(Ui&)>& body);
// The same left of `anchor`, its bottom level with the anchor's, growing up
// (the menu of a column along the right edge).
bool popup_left_of(Ui& ui, const std::string& id_salt, const Rect& anchor, const std::function<void(Ui&)>& body);
// A menu at the pointer that a secondary click on the item opens; whether it was shown.
bool context_menu(Ui& ui, const Response& item, const std::function<void(Ui&)>& body);

}  // namespace orvo::ui::tk
