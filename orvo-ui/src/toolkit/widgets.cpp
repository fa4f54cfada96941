// The ui's layout and the widgets, drawn from the ui's style with Dear
// ImGui's draw lists, ids, hover and press handling, pop-ups and windows.

#include "orvo_ui/toolkit/ui.hpp"

#include "imgui_style.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::tk {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }
Vec2 vec(ImVec2 v) { return {v.x, v.y}; }
ImRect im(const Rect& r) { return {im(r.min), im(r.max)}; }

Rect unite(const Rect& a, const Rect& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)}, {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

Color32 faded(Color32 c, bool enabled, float keep) {
    if (enabled) return c;
    auto f = [keep](std::uint8_t v) { return std::uint8_t(std::lround(v * keep)); };
    return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Text cut to fit `max_width`, ending in an ellipsis when cut.
std::string ellipsized(ImFont* font, float size, const std::string& text, float max_width) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    if (font->CalcTextSizeA(size, FLT_MAX, 0, begin, end).x <= max_width) return text;
    static constexpr const char* kEllipsis = "\u2026";
    const float ellipsis_w = font->CalcTextSizeA(size, FLT_MAX, 0, kEllipsis).x;
    const char* cut = begin;
    font->CalcTextSizeA(size, std::max(0.0f, max_width - ellipsis_w), 0, begin, end, &cut);
    return std::string(begin, cut) + kEllipsis;
}

// Notes a control that can take the keyboard focus for the Tab order of its surface (in
// the main window only: a child viewport's interface has its own).
void note_control(Ui& ui, ImGuiID id, const Rect& r, bool text_field, bool own_keys, bool own_ring = false) {
    Context& ctx = ui.ctx();
    if (ctx.viewport_id() != 0) return;
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    Context::Focusable f;
    f.id = id;
    f.window = w->ID;
    f.surface = w->RootWindow->ID;
    f.min = r.min;
    f.max = r.max;
    f.clip_min = vec(w->ClipRect.Min);
    f.clip_max = vec(w->ClipRect.Max);
    f.rounding = ui.visuals().widgets.inactive.rounding;
    f.text_field = text_field;
    f.own_keys = own_keys;
    f.own_ring = own_ring;
    ctx.keyboard_focus().now.push_back(f);
}

// Hover, presses, drags and focus of an item of this rectangle. Per-item
// memory (a drag under way, the focus of the last frame) is kept in the
// window's storage under keys derived from the id.
Response interact_item(Ui& ui, ImGuiID id, const Rect& r, Sense sense, bool enabled, bool beneath = false) {
    Response resp;
    resp.id = id;
    resp.rect = r;
    resp.enabled = ui.enabled() && enabled;
    // An item held by the pointer stays active while it is drawn, also where
    // it is clipped or the pointer has left it.
    ImGui::KeepAliveID(id);
    if (resp.enabled && sense != Sense::Hover) note_control(ui, id, r, false, false);
    if (!ImGui::ItemAdd(im(r), id)) return resp;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Read by value and written back with SetBool: a reference into the storage
    // is left dangling when a later insertion grows it.
    const ImGuiID drag_key = id ^ 0x5f3759dfu, focus_key = id ^ 0x2545f491u;
    const bool was_dragging = storage->GetBool(drag_key, false);
    const bool had_focus = storage->GetBool(focus_key, false);
    if (resp.enabled && sense == Sense::Hover) {
        resp.hovered = ImGui::ItemHoverable(im(r), id);
    } else if (resp.enabled) {
        bool hovered = false, held = false;
        const bool pressed =
            ImGui::ButtonBehavior(im(r), id, &hovered, &held, ImGuiButtonFlags(beneath ? int(ImGuiButtonFlags_AllowItemOverlap) : 0));
        if (beneath) ImGui::SetItemAllowOverlap();
        resp.hovered = hovered;
        resp.held = held;
        const bool drags = sense == Sense::Drag || sense == Sense::ClickAndDrag;
        const bool clicks = sense == Sense::Click || sense == Sense::ClickAndDrag;
        const bool dragging = drags && held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        resp.dragged = dragging;
        resp.drag_started = dragging && !was_dragging;
        resp.drag_stopped = was_dragging && !dragging;
        if (dragging) resp.drag_delta = vec(io.MouseDelta);
        resp.keyboard_activated = clicks && pressed && g.NavActivateDownId == id;
        // Enter or Space on the focused control, taken from the frame's keys before ImGui saw them.
        // Its frame shows the item hovered, as an activation from the keyboard does.
        if (clicks && ui.ctx().keyboard_focus().activated == id) resp.keyboard_activated = resp.hovered = true;
        const bool pressed_or_used = pressed || resp.keyboard_activated;
        resp.clicked = clicks && pressed_or_used && !was_dragging;
        storage->SetBool(drag_key, dragging);
        auto released_here = [&](int button) {
            return hovered && ImGui::IsMouseReleased(button) && r.contains(vec(io.MouseClickedPos[button]));
        };
        resp.secondary_clicked = clicks && released_here(ImGuiMouseButton_Right);
        resp.middle_clicked = clicks && released_here(ImGuiMouseButton_Middle);
        resp.double_clicked = clicks && hovered && io.MouseDoubleClicked[ImGuiMouseButton_Left];
        if (held || resp.drag_stopped || (pressed && !resp.keyboard_activated))
            resp.press_origin = vec(io.MouseClickedPos[ImGuiMouseButton_Left]);
    }
    // The pointer over the item or holding it (a keyboard focus also counts as hover and a
    // keyboard activation as held; neither has a pointer).
    const bool by_mouse = g.ActiveId == id && g.ActiveIdSource == ImGuiInputSource_Mouse;
    if ((resp.hovered && r.contains(vec(io.MousePos))) || (resp.held && by_mouse)) resp.interact_pointer = vec(io.MousePos);
    resp.has_focus = g.NavId == id && !g.NavDisableHighlight && g.NavWindow == ImGui::GetCurrentWindow();
    resp.gained_focus = resp.has_focus && !had_focus;
    resp.lost_focus = !resp.has_focus && had_focus;
    storage->SetBool(focus_key, resp.has_focus);
    return resp;
}

void add_text(const Ui& ui, const FontId& f, Vec2 pos, Color32 color, const std::string& text) {
    if (text.empty()) return;
    ui.painter()->AddText(ui.font(f), ui.ctx().font_line_size(f), im(pos), color.packed(), text.c_str(), text.c_str() + text.size());
}

ImDrawFlags corner_flags(const Corners& c) {
    ImDrawFlags flags = 0;
    if (c.nw > 0) flags |= ImDrawFlags_RoundCornersTopLeft;
    if (c.ne > 0) flags |= ImDrawFlags_RoundCornersTopRight;
    if (c.sw > 0) flags |= ImDrawFlags_RoundCornersBottomLeft;
    if (c.se > 0) flags |= ImDrawFlags_RoundCornersBottomRight;
    return flags == 0 ? ImDrawFlags_RoundCornersNone : flags;
}
float corner_radius(const Corners& c) { return std::max({c.nw, c.ne, c.sw, c.se}); }

}  // namespace

void stroke_rect(ImDrawList* list, const Rect& r, float inset, float rounding, ImDrawFlags corners, const Stroke& stroke) {
    // ImGui strokes a rectangle half a pixel inside the corners it is given.
    const float d = inset - 0.5f;
    list->AddRect({r.min.x + d, r.min.y + d}, {r.max.x - d, r.max.y - d}, stroke.color.packed(), std::max(0.0f, rounding - inset),
                  corners, stroke.width);
}

namespace {

// A filled and outlined rounded rectangle; the outline lies inside the rectangle.
void paint_box(ImDrawList* list, const Rect& r, float rounding, ImDrawFlags corners, Color32 fill, const Stroke& stroke) {
    if (!fill.is_transparent()) list->AddRectFilled(im(r.min), im(r.max), fill.packed(), rounding, corners);
    if (stroke.visible()) stroke_rect(list, r, stroke.width / 2, rounding, corners, stroke);
}

}  // namespace

// ---- Response ------------------------------------------------------------------

namespace {

// What a frame of one ImGui context holds.
template <class T> struct OfFrame {
    const ImGuiContext* context = nullptr;
    int frame = -1;
    T value{};
    bool current() const { return context == ImGui::GetCurrentContext() && frame == ImGui::GetFrameCount(); }
    // The value, emptied first when it belongs to another frame.
    T& now() {
        if (!current()) {
            context = ImGui::GetCurrentContext();
            frame = ImGui::GetFrameCount();
            value = {};
        }
        return value;
    }
};
// The tooltip shown in a frame: its text, its ImGui window and the size of its text.
struct ShownTooltip {
    std::string text;
    ImGuiID window = 0;
    Vec2 text_size;
};
OfFrame<ShownTooltip>& shown_tooltip_record() {
    static OfFrame<ShownTooltip> shown;
    return shown;
}
OfFrame<std::vector<HoverTarget>>& hover_target_record() {
    static OfFrame<std::vector<HoverTarget>> targets;
    return targets;
}

// The widest a tooltip's text runs before it wraps, in points.
constexpr float kTooltipWidth = 500;
// The tooltip's inner margin on every side.
constexpr float kTooltipMargin = 8;

}  // namespace

void show_tooltip(const std::string& text) {
    if (text.empty()) return;
    // The text wraps at blanks (and inside a word longer than a line) so that the
    // tooltip fits inside the window, where ImGui then keeps it beside the pointer.
    const float safe = ImGui::GetStyle().DisplaySafeAreaPadding.x;
    const float window_width = ImGui::GetMainViewport()->Size.x;
    const float wrap = std::max(40.0f, std::min(kTooltipWidth, window_width - 2 * (safe + kTooltipMargin) - 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kTooltipMargin, kTooltipMargin});
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);
    ImGui::PopStyleVar();
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, wrap);
    shown_tooltip_record().now() = {text, ImGui::GetCurrentWindow()->ID, vec(size)};
    ImGui::EndTooltip();
}

Response& Response::on_hover_text(std::string text) {
    hover_text = std::move(text);
    if (hover_text.empty()) return *this;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    hover_target_record().now().push_back({hover_text, rect, {vec(clip.Min), vec(clip.Max)}, enabled});
    if (hovered) show_tooltip(hover_text);
    return *this;
}

std::optional<std::string> shown_tooltip() {
    const auto& t = shown_tooltip_record();
    if (!t.current()) return std::nullopt;
    return t.value.text;
}

std::optional<ShownTooltipPlacement> shown_tooltip_placement() {
    const auto& t = shown_tooltip_record();
    if (!t.current()) return std::nullopt;
    ShownTooltipPlacement out{t.value.text, std::nullopt, t.value.text_size};
    const ImGuiWindow* w = ImGui::FindWindowByID(t.value.window);
    if (w != nullptr && w->Active && !w->Hidden) out.rect = Rect{vec(w->Pos), {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
    return out;
}

std::vector<HoverTarget> hover_targets() {
    const auto& t = hover_target_record();
    return t.current() ? t.value : std::vector<HoverTarget>{};
}

void Response::request_focus() const {
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableHighlight = false;
}

WidgetState Response::state() const {
    if (!enabled) return WidgetState::NonInteractive;
    if (held) return WidgetState::Active;
    if (open) return WidgetState::Open;
    if (hovered) return WidgetState::Hovered;
    return WidgetState::Inactive;
}

// ---- Ui ------------------------------------------------------------------------

Ui Ui::in_window(Context& ctx) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    return in_region(ctx, vec(w->DC.CursorPos), w->WorkRect.Max.x - w->DC.CursorPos.x);
}

Ui Ui::in_region(Context& ctx, Vec2 top_left, float width) {
    Ui ui;
    ui.ctx_ = &ctx;
    ui.style_ = ctx.style();
    ui.left_ = top_left.x;
    ui.right_ = top_left.x + std::max(0.0f, width);
    ui.top_ = ui.row_top_ = top_left.y;
    return ui;
}

Ui Ui::child_at(Vec2 top_left, float width, Layout layout, bool wrap, std::optional<float> row_height) const {
    Ui c = *this;
    c.layout_ = layout;
    c.wrap_ = wrap;
    c.row_height_ = row_height;
    c.left_ = top_left.x;
    c.right_ = top_left.x + std::max(0.0f, width);
    c.top_ = c.row_top_ = top_left.y;
    c.any_ = false;
    c.along_ = 0;
    c.row_h_ = 0;
    c.extent_ = {};
    return c;
}

float Ui::available_extent() const { return available_width(); }

float Ui::available_width() const {
    const float sp = style_.spacing.item_spacing.x;
    switch (layout_) {
        case Layout::TopDown: return std::max(0.0f, right_ - left_);
        case Layout::LeftToRight: return std::max(0.0f, right_ - (any_ ? along_ + sp : left_));
        case Layout::RightToLeft: return std::max(0.0f, (any_ ? along_ - sp : right_) - left_);
    }
    return 0;
}

Rect Ui::min_rect() const {
    if (any_) return extent_;
    const float h = row_height_.value_or(0);
    const float x = layout_ == Layout::RightToLeft ? right_ : left_;
    return {{x, top_}, {x, top_ + h}};
}

Vec2 Ui::next_position() const {
    const Vec2 sp = style_.spacing.item_spacing;
    switch (layout_) {
        case Layout::TopDown: return {left_, any_ ? along_ + sp.y : top_};
        case Layout::LeftToRight: return {any_ ? along_ + sp.x : left_, row_top_};
        case Layout::RightToLeft: return {left_, row_top_};
    }
    return {left_, top_};
}

Rect Ui::allocate(Vec2 size) {
    const Vec2 sp = style_.spacing.item_spacing;
    Rect r;
    Rect box;  // what the item takes of the ui, its row's height included
    switch (layout_) {
        case Layout::TopDown: {
            const float y = any_ ? along_ + sp.y : top_;
            r = {{left_, y}, {left_ + size.x, y + size.y}};
            box = r;
            along_ = r.max.y;
            break;
        }
        case Layout::LeftToRight:
        case Layout::RightToLeft: {
            const bool ltr = layout_ == Layout::LeftToRight;
            float x = ltr ? (any_ ? along_ + sp.x : left_) : (any_ ? along_ - sp.x : right_) - size.x;
            const bool overflow = ltr ? x + size.x > right_ : x < left_;
            if (wrap_ && any_ && overflow) {
                row_top_ += row_h_ + sp.y;
                row_h_ = 0;
                x = ltr ? left_ : right_ - size.x;
            }
            const float row = row_height_.value_or(size.y);
            const float y = row_top_ + (row_height_ ? std::max(0.0f, row - size.y) / 2 : 0);
            r = {{x, y}, {x + size.x, y + size.y}};
            box = {{x, row_top_}, {x + size.x, row_top_ + std::max(row, size.y)}};
            along_ = ltr ? r.max.x : r.min.x;
            row_h_ = std::max(row_h_, box.height());
            break;
        }
    }
    extent_ = any_ ? unite(extent_, box) : box;
    any_ = true;
    ImGui::SetCursorScreenPos(im(r.min));
    ImGui::ItemSize(ImVec2(size.x, size.y));
    return r;
}

Response interact(Ui& ui, std::uint32_t id, const Rect& rect, Sense sense) { return interact_item(ui, id, rect, sense, true); }

Response interact_beneath(Ui& ui, std::uint32_t id, const Rect& rect, Sense sense) {
    return interact_item(ui, id, rect, sense, true, true);
}

Response focus_target(Ui& ui, std::uint32_t id, const Rect& rect) {
    Response resp;
    resp.id = id;
    resp.rect = rect;
    resp.enabled = ui.enabled();
    if (resp.enabled) note_control(ui, id, rect, false, true, true);
    if (!ImGui::ItemAdd(im(rect), id)) return resp;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    bool* had_focus = ImGui::GetStateStorage()->GetBoolRef(id ^ 0x2545f491u, false);
    resp.has_focus = g.NavId == id && !g.NavDisableHighlight;
    // The arrow keys are the target's own while it holds the focus: they do not move it away.
    if (g.NavId == id && g.NavMoveSubmitted && g.NavMoveDir != ImGuiDir_None &&
        (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) == 0)
        ImGui::NavMoveRequestCancel();
    resp.gained_focus = resp.has_focus && !*had_focus;
    resp.lost_focus = !resp.has_focus && *had_focus;
    *had_focus = resp.has_focus;
    return resp;
}

Response Ui::allocate_response(Vec2 size, const std::string& id_salt, Sense sense) {
    const Rect r = allocate(size);
    return interact(*this, id_of(id_salt), r, sense);
}

void Ui::add_space(float points) {
    if (layout_ == Layout::TopDown) {
        const float y = any_ ? along_ + style_.spacing.item_spacing.y : top_;
        take_rect({{left_, y}, {left_, y + points}});
    } else {
        allocate({points, 0});
    }
}

void Ui::take_rect(const Rect& r) {
    switch (layout_) {
        case Layout::TopDown: along_ = r.max.y; break;
        case Layout::LeftToRight: along_ = r.max.x; row_h_ = std::max(row_h_, r.height()); break;
        case Layout::RightToLeft: along_ = r.min.x; row_h_ = std::max(row_h_, r.height()); break;
    }
    extent_ = any_ ? unite(extent_, r) : r;
    any_ = true;
    ImGui::SetCursorScreenPos(im(r.min));
    ImGui::ItemSize(ImVec2(r.width(), r.height()));
}

void Ui::take(const Ui& child) { take_rect(child.min_rect()); }

ImDrawList* Ui::painter() const { return ImGui::GetWindowDrawList(); }
ImFont* Ui::font(const FontId& f) const { return ctx_->font(f); }

Vec2 Ui::text_size(const std::string& text, const FontId& f) const {
    ImFont* font = this->font(f);
    const float line = ctx_->font_line_size(f);
    if (font == nullptr || text.empty()) return {0, line};
    const ImVec2 s = font->CalcTextSizeA(line, FLT_MAX, 0, text.c_str(), text.c_str() + text.size());
    return {s.x, std::max(s.y, line)};
}

std::uint32_t id_of(const std::string& salt) { return ImGui::GetID(salt.c_str(), salt.c_str() + salt.size()); }

std::uint32_t id_chain(std::uint32_t scope, const std::string& text, std::initializer_list<std::int64_t> parts) {
    std::uint32_t id = ImHashStr(text.c_str(), text.size(), scope);
    for (const std::int64_t part : parts) id = ImHashData(&part, sizeof part, id);
    return id;
}

std::string ellipsized_text(const Ui& ui, const std::string& text, const FontId& font, float max_width) {
    ImFont* f = ui.font(font);
    if (f == nullptr) return text;
    return ellipsized(f, ui.ctx().font_line_size(font), text, max_width);
}

void note_if_cut(Ui& ui, const Rect& r, const std::string& text) {
    if (text.empty()) return;
    ui.ctx().note_placed_text({text, r.min, r.max});
    const Rect clip = ui.clip_rect();
    if (r.max.x <= clip.max.x + 0.5f || r.min.x >= clip.max.x) return;
    if (r.max.y <= clip.min.y || r.min.y >= clip.max.y) return;
    ui.ctx().note_cut_text(text);
}

Rect Ui::clip_rect() const {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    return {vec(w->ClipRect.Min), vec(w->ClipRect.Max)};
}

// ---- Widgets -------------------------------------------------------------------

Response button(Ui& ui, Button b) {
    const Spacing& sp = ui.style().spacing;
    const float gap = b.gap < 0 ? sp.icon_spacing : b.gap;
    std::string text;
    for (const Atom& a : b.content) text += a.text;
    const std::string& salt = !b.id_salt.empty() ? b.id_salt : !b.label.empty() ? b.label : text;
    const ImGuiID id = id_of(salt);

    std::vector<Vec2> sizes;
    float content_w = 0, content_h = 0;
    for (Atom& a : b.content)
        if (!a.paint && a.font.family.empty()) a.font = ui.style().font(kButton);
    for (const Atom& a : b.content) {
        const Vec2 s = a.paint ? a.size : ui.text_size(a.text, a.font);
        sizes.push_back(s);
        content_w += s.x;
        content_h = std::max(content_h, s.y);
    }
    if (b.content.size() > 1) content_w += gap * float(b.content.size() - 1);
    const float icon_w = b.icon_box > 0 ? b.icon_box + (b.content.empty() ? 0 : gap) : 0;
    const float w = b.exact_width ? *b.exact_width : std::max(b.min_size.x, content_w + icon_w + 2 * sp.button_padding.x);
    const float h = std::max({b.min_size.y, content_h + 2 * sp.button_padding.y, sp.interact_size.y});
    const Rect r = ui.allocate({w, h});
    note_if_cut(ui, r, text);
    if (b.exact_width && !b.truncate && *b.exact_width + 0.5f < content_w + icon_w + 2 * sp.button_padding.x)
        ui.ctx().note_cut_text(text);

    Response resp = interact_item(ui, id, r, Sense::Click, b.enabled);
    if (b.preferred_focus && resp.enabled) {
        auto& noted = ui.ctx().keyboard_focus().now;
        if (!noted.empty() && noted.back().id == id) noted.back().preferred = true;
    }
    resp.open = b.open;
    resp.label = b.label.empty() ? text : b.label;
    if (b.restyle) b.restyle(b, resp);
    if (!ImGui::IsRectVisible(im(r.min), im(r.max))) return resp;

    const Visuals& vis = ui.visuals();
    const WidgetVisuals& v = vis.widgets.of(resp.state());
    const bool frame = b.frame && (b.frame_when_inactive || b.selected || resp.hovered || resp.held || b.open);
    ImDrawList* list = ui.painter();
    const float keep = vis.disabled_alpha;
    if (frame) {
        const Color32 fill = b.fill.value_or(b.selected ? vis.selection.bg_fill : v.weak_bg_fill);
        const Stroke stroke = b.stroke.value_or(b.selected ? vis.selection.stroke : v.bg_stroke);
        const float rounding = b.rounding.value_or(v.rounding);
        paint_box(list, r.expand(v.expansion), rounding, ImDrawFlags_RoundCornersAll, faded(fill, resp.enabled, keep),
                  {stroke.width, faded(stroke.color, resp.enabled, keep)});
    }
    const Color32 text_color = faded(vis.override_text_color.value_or(v.fg_stroke.color), resp.enabled, keep);

    // Content: centred, or from the left padding; text atoms give way to the icon box.
    const float inner_left = r.min.x + sp.button_padding.x;
    const float inner_right = r.max.x - sp.button_padding.x - icon_w;
    float x = b.left_align || content_w > inner_right - inner_left ? inner_left : r.min.x + (w - icon_w - content_w) / 2;
    const float cy = r.center().y;
    list->PushClipRect(im(r.min), im(r.max), true);
    for (std::size_t i = 0; i < b.content.size(); ++i) {
        const Atom& a = b.content[i];
        const Color32 color = a.color ? faded(*a.color, resp.enabled, keep) : text_color;
        if (a.paint) {
            a.paint(ui, {{x, cy - sizes[i].y / 2}, {x + sizes[i].x, cy + sizes[i].y / 2}}, color);
        } else {
            std::string shown = a.text;
            if (b.truncate)
                shown = ellipsized(ui.font(a.font), ui.ctx().font_line_size(a.font), a.text, std::max(0.0f, inner_right - x));
            add_text(ui, a.font, {x, cy - sizes[i].y / 2}, color, shown);
        }
        x += sizes[i].x + gap;
    }
    list->PopClipRect();
    if (b.icon_box > 0 && b.paint_icon) {
        const float ix = r.max.x - sp.button_padding.x - b.icon_box;
        WidgetVisuals icon_v = v;
        icon_v.fg_stroke.color = text_color;
        b.paint_icon(ui, {{ix, cy - b.icon_box / 2}, {ix + b.icon_box, cy + b.icon_box / 2}}, icon_v);
    }
    return resp;
}

Response label(Ui& ui, const std::string& text, std::optional<FontId> font, std::optional<Color32> color) {
    const FontId f = font.value_or(ui.style().font(kBody));
    const Rect r = ui.allocate(ui.text_size(text, f));
    note_if_cut(ui, r, text);
    Response resp;
    resp.id = id_of("##label" + text);
    resp.rect = r;
    resp.enabled = ui.enabled();
    resp.label = text;
    resp.hovered = ImGui::IsMouseHoveringRect(im(r.min), im(r.max)) && ImGui::IsWindowHovered();
    add_text(ui, f, r.min, faded(color.value_or(ui.visuals().text_color()), ui.enabled(), ui.visuals().disabled_alpha), text);
    return resp;
}

void separator(Ui& ui) {
    const Rect r = ui.allocate({ui.available_width(), 1});
    const Stroke s = ui.visuals().widgets.noninteractive.bg_stroke;
    ui.painter()->AddRectFilled(im(r.min), {r.max.x, r.min.y + std::max(1.0f, s.width)}, s.color.packed());
}

Response checkbox(Ui& ui, bool& value, const std::string& text, std::optional<Color32> label_color) {
    const Spacing& sp = ui.style().spacing;
    const FontId f = ui.style().font(kBody);
    const Vec2 ts = ui.text_size(text, f);
    const float box = sp.icon_width;
    const Rect r = ui.allocate({box + (text.empty() ? 0 : sp.icon_spacing + ts.x), std::max(sp.interact_size.y, ts.y)});
    Response resp = interact_item(ui, id_of("##check" + text), r, Sense::Click, true);
    resp.label = text;
    if (resp.clicked) {
        value = !value;
        resp.changed = true;
    }
    const Visuals& vis = ui.visuals();
    const WidgetVisuals& v = vis.widgets.of(resp.state());
    const float keep = vis.disabled_alpha;
    const float cy = r.center().y;
    const Rect b = Rect{{r.min.x, cy - box / 2}, {r.min.x + box, cy + box / 2}}.expand(v.expansion);
    ImDrawList* list = ui.painter();
    paint_box(list, b, std::min(v.rounding, 3.0f), ImDrawFlags_RoundCornersAll, faded(v.bg_fill, resp.enabled, keep),
              {v.bg_stroke.width, faded(v.bg_stroke.color, resp.enabled, keep)});
    if (value) {
        const ImVec2 points[3] = {{b.min.x + b.width() * 0.22f, b.min.y + b.height() * 0.52f},
                                  {b.min.x + b.width() * 0.42f, b.min.y + b.height() * 0.72f},
                                  {b.min.x + b.width() * 0.78f, b.min.y + b.height() * 0.30f}};
        list->AddPolyline(points, 3, faded(v.fg_stroke.color, resp.enabled, keep).packed(), ImDrawFlags_None,
                          std::max(2.0f, v.fg_stroke.width));
    }
    add_text(ui, f, {r.min.x + box + sp.icon_spacing, cy - ts.y / 2},
             faded(label_color.value_or(vis.text_color()), resp.enabled, keep), text);
    return resp;
}

bool combo_open(const std::string& id_salt) { return ImGui::IsPopupOpen(id_of(id_salt), ImGuiPopupFlags_None); }

Response combo_box(Ui& ui, const ComboBox& combo, const std::function<void(Ui&)>& popup) {
    const ImGuiID id = id_of(combo.id_salt);
    const bool open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    Button b;
    b.content.push_back(Atom::of_text(combo.selected_text, ui.style().font(kBody)));
    b.exact_width = combo.width;
    b.truncate = combo.truncate;
    b.left_align = true;
    b.open = open;
    b.id_salt = combo.id_salt;
    b.label = combo.selected_text;
    b.enabled = combo.enabled;
    b.icon_box = combo.icon_size;
    if (combo.icon) b.paint_icon = [&](const Ui& u, const Rect& r, const WidgetVisuals& v) { combo.icon(u, r, v, open); };
    Response resp = button(ui, std::move(b));
    resp.open = open;
    if (resp.clicked && !open) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);

    if (ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
        const Style& style = ui.style();
        const float m = style.spacing.menu_margin;
        // Below the button; above it when the window has more room there than below and not
        // the list's full height below, so that its entries stay inside the window.
        const float gap = style.spacing.item_spacing.y, tallest = 200;
        const float below = ui.ctx().viewport().inner_size.y - (resp.rect.max.y + gap), above = resp.rect.min.y - gap;
        const bool up = below < tallest && above > below;
        ImGui::SetNextWindowPos(up ? ImVec2{resp.rect.min.x, above} : ImVec2{resp.rect.min.x, resp.rect.max.y + gap},
                                ImGuiCond_Always, up ? ImVec2{0, 1} : ImVec2{0, 0});
        ImGui::SetNextWindowSizeConstraints({resp.rect.width(), 0},
                                            {FLT_MAX, std::clamp(up ? above : below, 2 * m, tallest)});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {m, m});
        const bool shown = ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                       ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        if (shown) {
            Ui inner = Ui::in_window(ui.ctx());
            inner.style_mut() = style;
            popup(inner);
            // A click inside the list closes it, as one outside does.
            if (combo.closes_on_click_inside && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                ImGui::IsMouseReleased(0))
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
    return resp;
}

float collapsing_header(Ui& ui, const CollapsingHeader& h) {
    const ImGuiID id = id_of(h.id_salt);
    bool open = ui.ctx().open_state(id).value_or(h.default_open);

    const Spacing& sp = ui.style().spacing;
    const Vec2 ts = ui.text_size(h.title, h.font);
    const float arrow = sp.icon_width;
    const Rect r = ui.allocate({ui.available_width(), std::max(sp.interact_size.y, ts.y + 2 * sp.button_padding.y)});
    Response resp = interact_item(ui, id, r, Sense::Click, true);
    if (resp.clicked) open = !open;
    ui.ctx().set_open_state(id, open);
    const float openness = ui.ctx().animate_bool(id, open);
    ui.ctx().record_access({id, AccessRole::Toggle, h.title, false, open, "", r.min, r.max});

    const Visuals& vis = ui.visuals();
    const WidgetVisuals& v = vis.widgets.of(resp.state());
    ImDrawList* list = ui.painter();
    if (resp.hovered || resp.held) paint_box(list, r, v.rounding, ImDrawFlags_RoundCornersAll, v.weak_bg_fill, {});
    // The arrow turns from right (closed) to down (open).
    const Vec2 c{r.min.x + arrow / 2, r.center().y};
    const float angle = openness * float(M_PI) / 2;
    const float s = arrow * 0.3f;
    auto turn = [&](float x, float y) {
        return ImVec2(c.x + x * std::cos(angle) - y * std::sin(angle), c.y + x * std::sin(angle) + y * std::cos(angle));
    };
    list->AddTriangleFilled(turn(s, 0), turn(-s * 0.6f, -s), turn(-s * 0.6f, s),
                            faded(v.fg_stroke.color, resp.enabled, vis.disabled_alpha).packed());
    add_text(ui, h.font, {r.min.x + arrow + sp.icon_spacing, r.center().y - ts.y / 2},
             faded(vis.text_color(), resp.enabled, vis.disabled_alpha), h.title);
    return openness;
}

void collapsing_body(Ui& ui, const std::string& id_salt, float openness, const std::function<void(Ui&)>& body) {
    if (openness <= 0) return;
    const ImGuiID id = id_of(id_salt + "##body");
    // Kept by value: the body's own items may grow the storage and leave a pointer dangling.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float full = storage->GetFloat(id, -1);
    const Vec2 at = ui.next_position();
    const bool clip = openness < 1 && full >= 0;
    if (clip) ui.painter()->PushClipRect({at.x, at.y}, {at.x + ui.max_width(), at.y + openness * full}, true);
    Ui inner = ui.child_at(at, ui.available_width(), Layout::TopDown);
    body(inner);
    Rect r = inner.min_rect();
    full = r.height();
    storage->SetFloat(id, full);
    if (clip) {
        ui.painter()->PopClipRect();
        r.max.y = r.min.y + openness * full;
    }
    if (openness < 1) ui.ctx().request_repaint();
    ui.take_rect(r);
}

// ---- Frames and modal areas -------------------------------------------------------

void paint_shadow(ImDrawList* list, const Shadow& shadow, const Rect& rect, float rounding) {
    if (shadow.color.is_transparent()) return;
    // The blur as stacked layers of equal alpha, each a little larger.
    constexpr int kLayers = 8;
    const Rect base{{rect.min.x + shadow.offset.x, rect.min.y + shadow.offset.y},
                    {rect.max.x + shadow.offset.x, rect.max.y + shadow.offset.y}};
    const Color32 layer = {std::uint8_t(shadow.color.r / kLayers), std::uint8_t(shadow.color.g / kLayers),
                           std::uint8_t(shadow.color.b / kLayers), std::uint8_t(std::max(1, shadow.color.a / kLayers))};
    for (int i = 0; i < kLayers; ++i) {
        const float grow = shadow.spread + shadow.blur * (float(i) + 0.5f) / kLayers - shadow.blur / 2;
        const Rect r = base.expand(grow);
        if (r.width() <= 0 || r.height() <= 0) continue;
        list->AddRectFilled(im(r.min), im(r.max), layer.packed(), std::max(0.0f, rounding + grow));
    }
}

void paint_frame(ImDrawList* list, const Frame& frame, const Rect& rect) {
    const float radius = corner_radius(frame.rounding);
    paint_shadow(list, frame.shadow, rect, radius);
    paint_box(list, rect, radius, corner_flags(frame.rounding), frame.fill, frame.stroke);
}

void show_frame(Ui& ui, const Frame& frame, const std::function<void(Ui&)>& content) {
    const Vec2 at = ui.next_position();
    const Margin& o = frame.outer_margin;
    const Margin& m = frame.inner_margin;
    const float width = ui.available_width() - o.left - o.right;
    ImDrawList* list = ui.painter();
    ImDrawListSplitter split;
    split.Split(list, 2);
    split.SetCurrentChannel(list, 1);
    Ui inner = ui.child_at({at.x + o.left + m.left, at.y + o.top + m.top}, width - m.left - m.right, Layout::TopDown);
    content(inner);
    const Rect c = inner.min_rect();
    // The frame spans the width it was given.
    const Rect r{{at.x + o.left, at.y + o.top}, {at.x + o.left + width, std::max(c.max.y, at.y + o.top + m.top) + m.bottom}};
    split.SetCurrentChannel(list, 0);
    paint_frame(list, frame, r);
    split.Merge(list);
    ui.take_rect({at, {r.max.x + o.right, r.max.y + o.bottom}});
}

ModalResponse show_modal(Context& ctx, const Modal& modal, const std::function<void(Ui&)>& content) {
    ModalResponse result;
    const ImGuiID key = ImGui::GetID(("##modal/" + modal.id).c_str());
    ctx.modal_stack().push_back(key);
    const auto& previous = ctx.previous_modal_stack();
    const bool topmost = !previous.empty() && previous.back() == key;
    ImGuiStorage* storage = ImGui::GetStateStorage();

    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiWindowFlags base = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                  ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                                  ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
    // The backdrop: the whole window, black at 100/255, with the frame's shadow of the last frame.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(("##backdrop/" + modal.id).c_str(), nullptr, base);
    if (modal.backdrop) modal.backdrop(ImGui::GetWindowDrawList());
    else ImGui::GetWindowDrawList()->AddRectFilled({0, 0}, io.DisplaySize, Color32::black_alpha(100).packed());
    const Rect last{{storage->GetFloat(key + 1), storage->GetFloat(key + 2)}, {storage->GetFloat(key + 3), storage->GetFloat(key + 4)}};
    if (last.width() > 0) paint_shadow(ImGui::GetWindowDrawList(), modal.frame.shadow, last, corner_radius(modal.frame.rounding));
    const bool backdrop_clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (backdrop_clicked) ctx.backdrop_press() = Context::BackdropPress{vec(io.MouseClickedPos[0]), io.MouseClickedTime[0]};
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();

    const Vec2 at = modal.position.value_or(Vec2{io.DisplaySize.x / 2, io.DisplaySize.y / 2});
    ImGui::SetNextWindowPos({at.x, at.y}, ImGuiCond_Always, {modal.pivot.x, modal.pivot.y});
    ImGui::Begin(("##modal/" + modal.id).c_str(), nullptr, (base & ~ImGuiWindowFlags_NoNav) | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    split.Split(list, 2);
    split.SetCurrentChannel(list, 1);
    Ui outer = Ui::in_region(ctx, vec(ImGui::GetCursorScreenPos()), 1e6f);
    Frame frame = modal.frame;
    frame.shadow = {};
    Ui inner = outer.child_at({outer.next_position().x + frame.inner_margin.left, outer.next_position().y + frame.inner_margin.top},
                              1e6f, Layout::TopDown);
    content(inner);
    const Rect c = inner.min_rect();
    const Rect r{{c.min.x - frame.inner_margin.left, c.min.y - frame.inner_margin.top},
                 {c.max.x + frame.inner_margin.right, c.max.y + frame.inner_margin.bottom}};
    split.SetCurrentChannel(list, 0);
    paint_frame(list, frame, r);
    split.Merge(list);
    ImGui::SetCursorScreenPos(im(r.max));
    ImGui::ItemSize(ImVec2(0, 0));
    ImGuiWindow* const sheet = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(sheet);
    ctx.keyboard_focus().sheets_now.push_back(sheet->ID);
    ImGui::End();
    // Drop-down lists and menus opened inside the sheet stay above it, to be seen and clicked.
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
        for (const ImGuiWindow* w = popup.Window ? popup.Window->ParentWindow : nullptr; w; w = w->ParentWindow) {
            if (w->RootWindow != sheet) continue;
            ImGui::BringWindowToDisplayFront(popup.Window);
            break;
        }
    }
    // The sheet's window and its shadow follow its content a frame late: a sheet
    // that appeared or changed its size is drawn again, input or not.
    if (last.min.x != r.min.x || last.min.y != r.min.y || last.max.x != r.max.x || last.max.y != r.max.y)
        ctx.request_repaint();
    storage->SetFloat(key + 1, r.min.x);
    storage->SetFloat(key + 2, r.min.y);
    storage->SetFloat(key + 3, r.max.x);
    storage->SetFloat(key + 4, r.max.y);

    result.rect = r;
    const bool escape = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Escape], false);
    result.should_close = topmost && (escape || (backdrop_clicked && !r.contains(vec(io.MousePos))));
    return result;
}

bool backdrop_drag_started(Context& ctx, const Rect& area) {
    auto& press = ctx.backdrop_press();
    const ImGuiIO& io = ImGui::GetIO();
    // Only the press still held, the one the backdrop saw.
    if (!press || !io.MouseDown[0] || io.MouseClickedTime[0] != press->time) return false;
    if (press->drag_reported || !ImGui::IsMouseDragging(ImGuiMouseButton_Left) || !area.contains(press->origin)) return false;
    press->drag_reported = true;
    return true;
}

// ---- The style for ImGui's own widgets -------------------------------------------

void apply_style_to_imgui(const Style& style) {
    ImGuiStyle& s = ImGui::GetStyle();
    const Visuals& v = style.visuals;
    const Spacing& sp = style.spacing;
    auto col = [](Color32 c) {
        const float a = c.a / 255.0f;
        return a == 0 ? ImVec4(0, 0, 0, 0) : ImVec4(c.r / 255.0f / a, c.g / 255.0f / a, c.b / 255.0f / a, a);
    };
    s.ItemSpacing = {sp.item_spacing.x, sp.item_spacing.y};
    s.FramePadding = {sp.button_padding.x, sp.button_padding.y};
    s.ItemInnerSpacing = {sp.icon_spacing, sp.icon_spacing};
    s.IndentSpacing = sp.indent;
    s.ScrollbarSize = sp.scroll_bar_width;
    s.WindowRounding = v.window_rounding;
    s.ChildRounding = v.window_rounding;
    s.PopupRounding = v.menu_rounding;
    s.FrameRounding = v.widgets.inactive.rounding;
    s.GrabRounding = v.widgets.inactive.rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    s.FrameBorderSize = v.widgets.inactive.bg_stroke.width;
    s.DisabledAlpha = v.disabled_alpha;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = col(v.text_color());
    c[ImGuiCol_TextDisabled] = col(v.weak_text());
    c[ImGuiCol_WindowBg] = col(v.panel_fill);
    c[ImGuiCol_ChildBg] = col(Color32::transparent());
    c[ImGuiCol_PopupBg] = col(v.window_fill);
    c[ImGuiCol_Border] = col(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = col(Color32::transparent());
    c[ImGuiCol_FrameBg] = col(v.text_edit_bg());
    c[ImGuiCol_FrameBgHovered] = col(v.text_edit_bg());
    c[ImGuiCol_FrameBgActive] = col(v.text_edit_bg());
    c[ImGuiCol_TitleBg] = col(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_TitleBgActive] = col(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_TitleBgCollapsed] = col(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_MenuBarBg] = col(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = col(Color32::transparent());
    c[ImGuiCol_ScrollbarGrab] = col(v.widgets.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = col(v.widgets.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = col(v.widgets.active.bg_fill);
    c[ImGuiCol_CheckMark] = col(v.widgets.inactive.fg_stroke.color);
    // A slider's bar beneath its value (tk::slider): the track, and the part up to the value.
    c[ImGuiCol_SliderGrab] = col(v.widgets.inactive.bg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = col(v.selection.stroke.color);
    c[ImGuiCol_Button] = col(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = col(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = col(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Header] = col(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = col(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = col(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Separator] = col(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = col(v.widgets.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = col(v.widgets.active.bg_stroke.color);
    c[ImGuiCol_ResizeGrip] = col(Color32::transparent());
    c[ImGuiCol_ResizeGripHovered] = col(v.widgets.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = col(v.widgets.active.bg_stroke.color);
    c[ImGuiCol_Tab] = col(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = col(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_TabActive] = col(v.selection.bg_fill);
    c[ImGuiCol_TabUnfocused] = col(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = col(v.selection.bg_fill);
    c[ImGuiCol_PlotLines] = col(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_PlotLinesHovered] = col(v.selection.stroke.color);
    c[ImGuiCol_PlotHistogram] = col(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_PlotHistogramHovered] = col(v.selection.stroke.color);
    c[ImGuiCol_TableHeaderBg] = col(v.faint_bg_color);
    c[ImGuiCol_TableBorderStrong] = col(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableBorderLight] = col(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableRowBg] = col(Color32::transparent());
    c[ImGuiCol_TableRowBgAlt] = col(v.faint_bg_color);
    c[ImGuiCol_TextSelectedBg] = col(v.selection.bg_fill);
    c[ImGuiCol_DragDropTarget] = col(v.selection.stroke.color);
    // The focus ring of every control is the toolkit's own (tk::focus), ImGui's widgets' too.
    c[ImGuiCol_NavHighlight] = col(Color32::transparent());
    c[ImGuiCol_NavWindowingHighlight] = col(v.selection.stroke.color);
    c[ImGuiCol_NavWindowingDimBg] = col(Color32::black_alpha(100));
    c[ImGuiCol_ModalWindowDimBg] = col(Color32::black_alpha(100));
}

Stroke focus_ring(const Visuals& visuals) { return {2, visuals.selection.stroke.color}; }

void note_focusable_item(Ui& ui, bool text_field) {
    if ((ImGui::GetCurrentContext()->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0 || !ui.enabled()) return;
    note_control(ui, ImGui::GetItemID(), {vec(ImGui::GetItemRectMin()), vec(ImGui::GetItemRectMax())}, text_field, true);
}

namespace {

double scalar_value(int type, const void* p) {
    switch (type) {
        case ImGuiDataType_S8: return *static_cast<const std::int8_t*>(p);
        case ImGuiDataType_U8: return *static_cast<const std::uint8_t*>(p);
        case ImGuiDataType_S16: return *static_cast<const std::int16_t*>(p);
        case ImGuiDataType_U16: return *static_cast<const std::uint16_t*>(p);
        case ImGuiDataType_S32: return *static_cast<const std::int32_t*>(p);
        case ImGuiDataType_U32: return *static_cast<const std::uint32_t*>(p);
        case ImGuiDataType_S64: return double(*static_cast<const std::int64_t*>(p));
        case ImGuiDataType_U64: return double(*static_cast<const std::uint64_t*>(p));
        case ImGuiDataType_Float: return *static_cast<const float*>(p);
        default: return *static_cast<const double*>(p);
    }
}

// How far along its range a value lies, 0 to 1, on the slider's scale.
float slider_ratio(double value, double low, double high, bool logarithmic) {
    if (!(high > low)) return 0;
    const double v = std::clamp(value, low, high);
    if (logarithmic && low > 0) return float(std::log(v / low) / std::log(high / low));
    return float((v - low) / (high - low));
}

}  // namespace

bool slider(int type, const char* id, void* value, const void* low, const void* high, const char* format, int flags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImU32 track = ImGui::GetColorU32(ImGuiCol_SliderGrab), filled = ImGui::GetColorU32(ImGuiCol_SliderGrabActive);
    // ImGui's grab is left undrawn: it would lie across the value's text.
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, IM_COL32(0, 0, 0, 0));
    const bool changed = ImGui::SliderScalar(id, type, value, low, high, format, flags);
    ImGui::PopStyleColor(2);
    // The bar in the frame's bottom padding, below the text: the range's track, filled up to
    // the value where ImGui's grab would have its middle.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float grab = style.GrabMinSize, inset = 2 + grab / 2;
    const float x0 = min.x + inset, x1 = std::max(x0, max.x - inset);
    const float ratio = slider_ratio(scalar_value(type, value), scalar_value(type, low), scalar_value(type, high),
                                     (flags & ImGuiSliderFlags_Logarithmic) != 0);
    const float x = x0 + ratio * (x1 - x0);
    const float bottom = max.y - std::max(1.0f, style.FramePadding.y / 2 - 1), top = bottom - kSliderBar;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled({x0, top}, {x1, bottom}, track, kSliderBar / 2);
    list->AddRectFilled({x0, top}, {std::max(x, x0 + kSliderBar), bottom}, filled, kSliderBar / 2);
    return changed;
}

}  // namespace orvo::ui::tk
