#include "orvo_ui/inspector/canvas_palette.hpp"

#include "orvo_ui/design/icon.hpp"

#include "orvo_platform/gpu_texture.hpp"
#include "orvo_render/canvas_gradient.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvo::ui::inspector::canvas_palette {

namespace {

constexpr float kCellSpacing = 4;
constexpr float kCellHeight = 47;
constexpr float kMinCell = 58;
constexpr float kMaxCell = 86;
constexpr design::Icon kCheck{0xE06C};

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

std::uint8_t srgb_byte(float linear) {
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255.0));
}

tk::Color32 color_of(const core::Rgb& rgb) { return {rgb[0], rgb[1], rgb[2], 255}; }

// A gradient's thumbnail on the GPU with its interface identifier; made once
// per context and kept in its temporary data.
struct Thumbnail {
    platform::Texture texture;
    tk::TextureRegistry::Id id = 0;
};

std::shared_ptr<const Thumbnail> thumbnail(tk::Context& ctx, core::Backdrop backdrop) {
    const std::string key = fmt::format("canvas-gradient-thumbnail:{}", static_cast<int>(backdrop));
    if (auto kept = ctx.temp<Thumbnail>(key)) return kept;
    const std::vector<std::uint8_t> pixels = gradient_thumbnail(backdrop);
    if (pixels.empty()) return nullptr;
    auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, kThumbnailWidth, kThumbnailHeight);
    if (!texture || !texture->write(0, pixels)) return nullptr;
    const tk::TextureRegistry::Id id = ctx.textures().register_native(texture->name(), tk::TextureFilter::Linear);
    auto made = std::make_shared<const Thumbnail>(Thumbnail{std::move(*texture), id});
    ctx.set_temp(key, made);
    return made;
}

// The rectangle with its corners on whole physical pixels.
tk::Rect snapped(const tk::Rect& r) {
    const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
    return {{snap(r.min.x), snap(r.min.y)}, {snap(r.max.x), snap(r.max.y)}};
}

// The outline of a selectable item in its state: the selection's look, else the hovered widget's.
void selectable_outline(const tk::Ui& ui, const tk::Rect& r, bool selected) {
    const tk::Visuals& v = ui.visuals();
    const tk::Color32 fill = selected ? v.selection.bg_fill : v.widgets.hovered.weak_bg_fill;
    const tk::Stroke stroke = selected ? v.selection.stroke : v.widgets.hovered.bg_stroke;
    const tk::Rect inset = r.expand(-1);
    ui.painter()->AddRectFilled(im(inset.min), im(inset.max), fill.packed(), 6);
    if (stroke.visible()) ui.painter()->AddRect(im(inset.min), im(inset.max), stroke.color.packed(), 6, 0, stroke.width);
}

bool cell(tk::Ui& row, const Entry& entry, float width, core::Style& style) {
    const std::string name(entry.name.get());
    tk::Response r = row.allocate_response({width, kCellHeight}, fmt::format("canvas-cell-{}", static_cast<int>(entry.backdrop)));
    const bool selected = style.backdrop == entry.backdrop;
    const tk::Rect c = r.rect;
    if (selected || r.hovered || r.has_focus) selectable_outline(row, c, selected);
    const tk::Rect swatch{{c.min.x + 4, c.min.y + 4}, {c.max.x - 4, c.min.y + 28}};
    ImDrawList* p = row.painter();
    if (entry.backdrop == core::Backdrop::solid) {
        p->AddRectFilled(im(swatch.min), im(swatch.max), color_of(style.background_rgb).packed(), 3);
    } else if (auto t = thumbnail(row.ctx(), entry.backdrop)) {
        const tk::Rect s = snapped(swatch);
        p->AddImageRounded(tk::TextureRegistry::as_imgui(t->id), im(s.min), im(s.max), {0, 0}, {1, 1}, IM_COL32_WHITE, 3);
    }
    if (selected) {
        const tk::Vec2 mark{swatch.max.x - 10, swatch.center().y};
        p->AddCircleFilled(im(mark), 7, tk::Color32::black_alpha(185).packed());
        kCheck.paint(row, mark, 10, tk::Color32::white());
    }
    const tk::FontId small = row.style().font(tk::kSmall);
    const tk::Vec2 size = row.text_size(name, small);
    const tk::Color32 text = selected ? row.visuals().selection.stroke.color
                                      : row.visuals().widgets.of(r.state()).fg_stroke.color;
    p->AddText(row.font(small), small.size, {c.center().x - size.x / 2, c.max.y - 3 - size.y}, text.packed(),
               name.c_str());
    if (r.hovered) row.ctx().set_cursor(tk::CursorIcon::PointingHand);
    r.on_hover_text(name);
    row.ctx().record_access({r.id, tk::AccessRole::Button, name, selected, std::nullopt, name, c.min, c.max});
    if (r.clicked && !selected) {
        style.backdrop = entry.backdrop;
        return true;
    }
    return false;
}

bool swatch(tk::Ui& row, const Swatch& s, core::Style& style) {
    const std::string name(s.name.get());
    tk::Response r = row.allocate_response({32, 32}, fmt::format("canvas-swatch-{}", s.name.en));
    const bool selected = style.background_rgb == s.rgb;
    const tk::Rect square = r.rect.expand(-4);
    ImDrawList* p = row.painter();
    p->AddRectFilled(im(square.min), im(square.max), color_of(s.rgb).packed(), 4);
    if (selected || r.has_focus) {
        const tk::Stroke stroke = row.visuals().selection.stroke;
        const tk::Rect o = square.expand(-1);
        p->AddRect(im(o.min), im(o.max), stroke.color.packed(), 6, 0, std::max(stroke.width, 1.0f));
    }
    if (selected) kCheck.paint(row, square.center(), 15, s.rgb[0] >= 151 ? tk::Color32::black() : tk::Color32::white());
    r.on_hover_text(name);
    row.ctx().record_access({r.id, tk::AccessRole::Button, name, selected, std::nullopt, name, r.rect.min, r.rect.max});
    if (r.clicked && !selected) {
        style.background_rgb = s.rgb;
        return true;
    }
    return false;
}

}  // namespace

Grid grid(float available_width) {
    const int n = std::clamp(static_cast<int>(std::floor((available_width + kCellSpacing) / kMinCell)), 1, 4);
    const float w = std::floor(std::min((available_width - static_cast<float>(n - 1) * kCellSpacing) / static_cast<float>(n), kMaxCell));
    return {n, w};
}

std::vector<std::uint8_t> gradient_thumbnail(core::Backdrop backdrop) {
    const auto gradient = render::canvas_gradient(backdrop);
    if (!gradient) return {};
    std::vector<std::uint8_t> out(std::size_t{kThumbnailWidth} * kThumbnailHeight * 4);
    for (std::uint32_t i = 0; i < kThumbnailWidth * kThumbnailHeight; ++i) {
        const std::uint32_t x = i % kThumbnailWidth, y = i / kThumbnailWidth;
        const auto c = gradient->sample((static_cast<float>(x) + 0.5f) / kThumbnailWidth,
                                        (static_cast<float>(y) + 0.5f) / kThumbnailHeight);
        out[i * 4 + 0] = srgb_byte(c[0]);
        out[i * 4 + 1] = srgb_byte(c[1]);
        out[i * 4 + 2] = srgb_byte(c[2]);
        out[i * 4 + 3] = 255;
    }
    return out;
}

std::string hex_code(const core::Rgb& rgb) { return fmt::format("#{:02X}{:02X}{:02X}", rgb[0], rgb[1], rgb[2]); }

bool show(tk::Ui& ui, core::Style& style) {
    const Grid g = grid(ui.available_width());
    bool changed = false;
    for (std::size_t first = 0; first < kEntries.size(); first += static_cast<std::size_t>(g.columns)) {
        ui.horizontal([&](tk::Ui& row) {
            row.spacing().item_spacing.x = kCellSpacing;
            const std::size_t end = std::min(kEntries.size(), first + static_cast<std::size_t>(g.columns));
            for (std::size_t i = first; i < end; ++i) changed |= cell(row, kEntries[i], g.cell_width, style);
        });
    }
    if (style.backdrop == core::Backdrop::solid) changed |= solid_colors(ui, style);
    return changed;
}

bool solid_colors(tk::Ui& ui, core::Style& style) {
    bool changed = false;
    ui.horizontal([&](tk::Ui& row) {
        float rgb[3] = {style.background_rgb[0] / 255.0f, style.background_rgb[1] / 255.0f,
                        style.background_rgb[2] / 255.0f};
        ImGui::SetCursorScreenPos({row.next_position().x, row.next_position().y});
        ImGui::PushID("canvas-custom-color");
        if (ImGui::ColorEdit3("##color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
            const core::Rgb picked{static_cast<std::uint8_t>(std::lround(std::clamp(rgb[0], 0.0f, 1.0f) * 255)),
                                   static_cast<std::uint8_t>(std::lround(std::clamp(rgb[1], 0.0f, 1.0f) * 255)),
                                   static_cast<std::uint8_t>(std::lround(std::clamp(rgb[2], 0.0f, 1.0f) * 255))};
            if (picked != style.background_rgb) {
                style.background_rgb = picked;
                changed = true;
            }
        }
        ImGui::PopID();
        row.take_rect({{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                       {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
        tk::label(row, hex_code(style.background_rgb), tk::FontId{ui.style().font(tk::kBody).size, tk::kMonospace});
    });
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 2;
        for (const Swatch& s : kSwatches) changed |= swatch(row, s, style);
    });
    return changed;
}

}  // namespace orvo::ui::inspector::canvas_palette
