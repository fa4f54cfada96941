// The region editor and the on-screen selection.

#include "orvo_ui/capture_setup/region.hpp"

#include "orvo_platform/x11.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "picker_texts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::capture_setup::region {

namespace {

// Whether a compositing manager draws the windows, so that a transparent window is unseen.
bool windows_composited() {
    auto c = platform::x11::Connection::open();
    return c && platform::x11::compositor_running(*c);
}

std::uint32_t to_display(float at, float origin, float scale, std::uint32_t limit) {
    const double v = std::round(double(at - origin) / double(scale));
    return std::uint32_t(std::clamp(v, 0.0, double(limit)));
}

// One whole-number drag field with its caption; its value kept within low..high.
void bounds_field(tk::Ui& row, const Text& caption, std::uint32_t& value, std::uint32_t low, std::uint32_t high) {
    const tk::Response label = tk::label(row, std::string(caption.get()));
    const tk::Vec2 at = row.next_position();
    ImGui::SetCursorScreenPos({at.x, at.y});
    ImGui::SetNextItemWidth(64);
    ImGui::PushID(std::string(caption.en).c_str());
    ImGui::DragScalar("##bound", ImGuiDataType_U32, &value, 1.0f, &low, &high, "%u", ImGuiSliderFlags_AlwaysClamp);
    tk::note_focusable_item(row, false);
    const ImGuiID id = ImGui::GetCurrentContext()->LastItemData.ID;
    ImGui::PopID();
    value = std::clamp(value, low, std::max(low, high));
    const tk::Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                     {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    row.take_rect(r);
    row.ctx().record_access({id, tk::AccessRole::Other, label.label, false, std::nullopt, std::to_string(value), r.min, r.max});
}

}  // namespace

std::expected<DirectSelection, capture::Error> DirectSelection::open(tk::Context* window, std::uint32_t display,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::optional<capture::Region> initial) {
    auto picker = capture::region_picker::RegionPicker::open(display, width, height, initial);
    if (!picker) return std::unexpected(std::move(picker.error()));
    DirectSelection s;
    s.picker_.emplace(std::move(*picker));
    s.window_ = window;
    if (window != nullptr) {
        s.alpha_ = window->viewport().opacity;
        if (windows_composited()) {
            window->send_viewport_opacity(0);
        } else {
            s.unmapped_ = true;
            window->send_viewport_command(tk::ViewportCommand::Hidden);
        }
    }
    return s;
}

DirectSelection::DirectSelection(DirectSelection&& other) noexcept
    : picker_(std::move(other.picker_)),
      window_(std::exchange(other.window_, nullptr)),
      alpha_(other.alpha_),
      unmapped_(other.unmapped_) {
    other.picker_.reset();
}

DirectSelection& DirectSelection::operator=(DirectSelection&& other) noexcept {
    if (this != &other) {
        give_back();
        picker_ = std::move(other.picker_);
        other.picker_.reset();
        window_ = std::exchange(other.window_, nullptr);
        alpha_ = other.alpha_;
        unmapped_ = other.unmapped_;
    }
    return *this;
}

DirectSelection::~DirectSelection() { give_back(); }

void DirectSelection::give_back() {
    if (window_ != nullptr) {
        if (unmapped_)
            window_->send_viewport_command(tk::ViewportCommand::Visible);
        else
            window_->send_viewport_opacity(alpha_);
        window_->send_viewport_command(tk::ViewportCommand::Focus);
        window_ = nullptr;
    }
    picker_.reset();  // ends the picker program
}

float thumbnail_scale(float available_width, float window_height, std::uint32_t width, std::uint32_t height) {
    const float h = std::clamp(window_height / 4, 80.0f, 182.0f);
    const float by_width = available_width / float(width);
    const float by_height = h / float(height);
    if (std::isnan(by_height)) return by_width;
    return std::min(by_width, by_height);
}

std::optional<capture::Region> drag_region(tk::Vec2 origin, tk::Vec2 pointer, const tk::Rect& t, float scale,
                                           std::uint32_t width, std::uint32_t height) {
    const auto clamp = [&](tk::Vec2 p) {
        return tk::Vec2{std::clamp(p.x, t.min.x, t.max.x), std::clamp(p.y, t.min.y, t.max.y)};
    };
    const tk::Vec2 a = clamp(origin), b = clamp(pointer);
    const std::uint32_t x0 = to_display(std::min(a.x, b.x), t.min.x, scale, width);
    const std::uint32_t y0 = to_display(std::min(a.y, b.y), t.min.y, scale, height);
    const std::uint32_t x1 = to_display(std::max(a.x, b.x), t.min.x, scale, width);
    const std::uint32_t y1 = to_display(std::max(a.y, b.y), t.min.y, scale, height);
    if (x1 < x0 + 2 || y1 < y0 + 2) return std::nullopt;
    return capture::Region{x0, y0, x1 - x0, y1 - y0};
}

EditorResult editor(tk::Ui& ui, EditorState& state, const EditorSource& on, gallery::Gallery& gallery,
                    SourceChoices& choices) {
    EditorResult result;
    const capture::Source& source = *on.source;
    const std::uint32_t dw = source.width, dh = source.height;
    const tk::Visuals& vis = ui.visuals();

    // The thumbnail.
    const float scale = thumbnail_scale(ui.available_width(), ui.ctx().viewport().inner_size.y, dw, dh);
    const tk::Rect thumb = ui.allocate({float(dw) * scale, float(dh) * scale});
    tk::Response r = tk::interact(ui, tk::id_of("region_thumbnail"), thumb, tk::Sense::Drag);
    ImDrawList* list = ui.painter();
    list->AddRectFilled({thumb.min.x, thumb.min.y}, {thumb.max.x, thumb.max.y}, IM_COL32(40, 40, 40, 255), 3);
    const gallery::Still still = gallery.snapshot(ui.ctx(), on.pictures, on.index, on.hide_controls);
    switch (still.state) {
    case gallery::Still::State::pending:
        design::paint_spinner(list, ui.ctx().time(), thumb.center(), 20, tk::Color32{255, 255, 255, 255});
        break;
    case gallery::Still::State::ready:
        list->AddImage(tk::TextureRegistry::as_imgui(still.texture->id), {thumb.min.x, thumb.min.y}, {thumb.max.x, thumb.max.y});
        break;
    case gallery::Still::State::unavailable: {
        const std::string text(texts::kPreviewUnavailable.get());
        const tk::FontId small = ui.style().font(tk::kSmall);
        const tk::Vec2 size = ui.text_size(text, small);
        const tk::Vec2 c = thumb.center();
        list->AddText(ui.font(small), small.size, {c.x - size.x / 2, c.y - size.y / 2}, IM_COL32(255, 255, 255, 255), text.c_str());
        tk::note_if_cut(ui, {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}}, text);
        break;
    }
    }
    if (r.hovered || r.held) ui.ctx().set_cursor(tk::CursorIcon::Crosshair);
    // The drag's start is kept on the picture, not on the window: the sheet grows by the bounds
    // when the first region appears and moves the thumbnail under the pointer.
    if (r.drag_started && r.press_origin)
        state.drag_origin = tk::Vec2{r.press_origin->x - thumb.min.x, r.press_origin->y - thumb.min.y};
    if ((r.dragged || r.drag_started || r.drag_stopped) && r.interact_pointer && state.drag_origin) {
        const tk::Vec2 origin{thumb.min.x + state.drag_origin->x, thumb.min.y + state.drag_origin->y};
        state.region = drag_region(origin, *r.interact_pointer, thumb, scale, dw, dh);
    }
    if (r.drag_stopped) state.drag_origin.reset();

    if (!state.region) {
        const tk::Response hint =
            tk::label(ui, std::string(texts::kDragToSelect.get()), ui.style().font(tk::kSmall), vis.weak_text());
        ui.ctx().record_access({hint.id, tk::AccessRole::Other, hint.label, false, std::nullopt, "", hint.rect.min, hint.rect.max});
    } else {
        const capture::Region& g = *state.region;
        const tk::Rect inside{{thumb.min.x + float(g.x) * scale, thumb.min.y + float(g.y) * scale},
                              {thumb.min.x + float(g.x + g.width) * scale, thumb.min.y + float(g.y + g.height) * scale}};
        const ImU32 dim = IM_COL32(0, 0, 0, 56);
        const auto shade = [&](tk::Vec2 a, tk::Vec2 b) {
            if (b.x > a.x && b.y > a.y) list->AddRectFilled({a.x, a.y}, {b.x, b.y}, dim);
        };
        shade(thumb.min, {thumb.max.x, inside.min.y});
        shade({thumb.min.x, inside.max.y}, thumb.max);
        shade({thumb.min.x, inside.min.y}, {inside.min.x, inside.max.y});
        shade({inside.max.x, inside.min.y}, {thumb.max.x, inside.max.y});
        list->AddRect({inside.min.x, inside.min.y}, {inside.max.x, inside.max.y}, IM_COL32(255, 161, 140, 255), 0, 0, 2);
    }
    ui.ctx().record_access({r.id, tk::AccessRole::Other, "region_thumbnail", false, std::nullopt, "", thumb.min, thumb.max});

    // The buttons.
    ui.horizontal([&](tk::Ui& row) {
        const std::string text(state.region ? texts::kEditOnScreen.get() : texts::kSelectOnScreen.get());
        tk::Button pick = design::Icon{0xE257}.button(text);
        pick.enabled = !on.loading;
        pick.label = text;
        const tk::Response pressed = tk::button(row, std::move(pick));
        row.ctx().record_access({pressed.id, tk::AccessRole::Button, text, false, std::nullopt, "", pressed.rect.min, pressed.rect.max});
        const auto* display = std::get_if<capture::CaptureTarget::Display>(&source.target.value);
        if (pressed.clicked && display != nullptr) {
            result.hide_identification = true;
            auto opened = DirectSelection::open(&row.ctx(), display->id, dw, dh, state.region);
            if (!opened) {
                state.error = std::string(texts::kPickerFailed.get());
            } else {
                state.error.clear();
                state.direct_selection.reset();
                state.direct_selection.emplace(std::move(*opened));
                gallery.set_suspended(true);
                row.ctx().request_repaint();
            }
        }
        if (!state.region) {
            tk::Button bounds;
            bounds.content = {tk::Atom::of_text(std::string(texts::kEnterBounds.get()), {})};
            const tk::Response b = tk::button(row, std::move(bounds));
            row.ctx().record_access({b.id, tk::AccessRole::Button, b.label, false, std::nullopt, "", b.rect.min, b.rect.max});
            if (b.clicked) state.region = capture::Region{0, 0, dw, dh};
        }
    });

    // The bounds.
    if (state.region && dw >= 2 && dh >= 2) {
        capture::Region& g = *state.region;
        ui.horizontal([&](tk::Ui& row) {
            bounds_field(row, texts::kFieldX, g.x, 0, dw - 2);
            bounds_field(row, texts::kFieldY, g.y, 0, dh - 2);
            g.width = std::min(g.width, dw - g.x);
            g.height = std::min(g.height, dh - g.y);
            bounds_field(row, texts::kFieldWidth, g.width, 2, dw - g.x);
            bounds_field(row, texts::kFieldHeight, g.height, 2, dh - g.y);
        });
    }

    if (choices.region) choices.region->bounds = state.region;
    return result;
}

void poll_direct_selection(EditorState& state, tk::Context& ctx) {
    if (!state.direct_selection) return;
    auto outcome = state.direct_selection->poll();
    if (outcome && outcome->kind == capture::region_picker::PollOutcome::Kind::pending) {
        ctx.request_repaint_after(0.033);
        return;
    }
    state.direct_selection.reset();
    if (!outcome)
        state.error = outcome.error().to_string();
    else if (outcome->kind == capture::region_picker::PollOutcome::Kind::picked)
        state.region = outcome->region;
}

}  // namespace orvo::ui::capture_setup::region
