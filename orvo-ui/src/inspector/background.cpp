#include "orvo_ui/inspector/background.hpp"

#include "controls.hpp"
#include "../file_prefix.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/inspector/canvas_palette.hpp"
#include "orvo_ui/presets/presets.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_render/error.hpp"
#include "orvo_render/image.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace orvo::ui::inspector {

namespace {

using controls::choice;
using controls::group;

constexpr Text kHeading{"Фон кадру", "Canvas background"};
constexpr Text kCustomImage{"Моє зображення", "Custom image"};
constexpr Text kAddImage{"Додати зображення…", "Add image…"};
constexpr Text kImageFilter{"Зображення", "Image"};
constexpr Text kDimensions{"Розміри кадру", "Canvas dimensions"};
constexpr Text kAspectLabel{"Формат кадру", "Canvas aspect ratio"};
constexpr Text kOriginal{"Як у записі", "Original size"};
constexpr Text kScreenSize{"Розмір екрана", "Screen size"};
constexpr Text kCrop{"Кадрування екрана", "Crop recording"};
constexpr Text kLeft{"Ліворуч", "Left edge"};
constexpr Text kTop{"Зверху", "Top edge"};
constexpr Text kRight{"Праворуч", "Right edge"};
constexpr Text kBottom{"Знизу", "Bottom edge"};
constexpr Text kResetCrop{"Скинути кадрування", "Reset crop"};
constexpr Text kPresets{"Шаблони оформлення", "Style presets"};
constexpr design::Icon kImageIcon{0xE0F6};

struct AspectChoice {
    core::AspectRatio aspect;
    std::string_view plain;  // the ratio's own text; empty: the translated name
};
constexpr std::array<AspectChoice, 5> kAspects{{
    {core::AspectRatio::original, ""},
    {core::AspectRatio::landscape, "16:9"},
    {core::AspectRatio::portrait, "9:16"},
    {core::AspectRatio::square, "1:1"},
    {core::AspectRatio::classic, "4:3"},
}};

core::AppError message(std::string text) { return core::AppError{std::move(text), {}}; }

void record(tk::Ui& ui, const tk::Response& r, const std::string& name, bool selected = false) {
    ui.ctx().record_access({r.id, tk::AccessRole::Button, name, selected, std::nullopt, "", r.rect.min, r.rect.max});
}

// An integer slider with a "%" suffix from `low` to `high`; typed values are held to the bounds.
bool percent_slider(tk::Ui& ui, const Text& caption, std::uint8_t& value, std::uint8_t low, std::uint8_t high) {
    bool changed = false;
    ui.horizontal([&](tk::Ui& row) {
        const std::string name(caption.get());
        ImGui::SetCursorScreenPos({row.next_position().x, row.next_position().y});
        ImGui::SetNextItemWidth(std::max(60.0f, row.available_width() - row.text_size(name, row.style().font(tk::kBody)).x - 12));
        ImGui::PushID(std::string(caption.en).c_str());
        std::uint8_t v = std::clamp(value, low, high);
        changed = tk::slider(ImGuiDataType_U8, "##slider", &v, &low, &high, "%u%%", ImGuiSliderFlags_AlwaysClamp);
        const ImGuiID id = ImGui::GetCurrentContext()->LastItemData.ID;
        tk::note_focusable_item(row, false);
        ImGui::PopID();
        const tk::Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                         {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        row.take_rect(r);
        row.ctx().record_access({id, tk::AccessRole::Other, name, false, std::nullopt, "", r.min, r.max});
        tk::label(row, name);
        v = std::clamp(v, low, high);
        changed = changed && v != value;
        if (changed) value = v;
    });
    return changed;
}

void dimensions(tk::Ui& ui, core::Style& style, bool& changed) {
    tk::label(ui, std::string(kAspectLabel.get()), ui.style().font(tk::kSmall));
    const bool narrow = ui.available_width() < 230;
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 2;
        row.spacing().button_padding.x = narrow ? 3 : 6;
        for (const AspectChoice& a : kAspects) {
            const std::string text = a.plain.empty() ? std::string(kOriginal.get()) : std::string(a.plain);
            const std::string salt = a.plain.empty() ? std::string("aspect-original") : "aspect-" + std::string(a.plain);
            if (choice(row, text, salt, style.aspect == a.aspect)) {
                style.aspect = a.aspect;
                changed = true;
            }
        }
    });
    changed |= percent_slider(ui, kScreenSize, style.screen_percent, 30, 100);
}

void crop(tk::Ui& ui, core::Style& style, bool& changed) {
    core::Crop& c = style.crop;
    const auto bound = [](std::uint8_t other) { return static_cast<std::uint8_t>(95 - std::min<std::uint8_t>(other, 95)); };
    const std::uint8_t left_max = bound(c.right), top_max = bound(c.bottom);
    changed |= percent_slider(ui, kLeft, c.left, 0, left_max);
    changed |= percent_slider(ui, kTop, c.top, 0, top_max);
    const std::uint8_t right_max = bound(c.left), bottom_max = bound(c.top);
    changed |= percent_slider(ui, kRight, c.right, 0, right_max);
    changed |= percent_slider(ui, kBottom, c.bottom, 0, bottom_max);
    tk::Button reset;
    reset.content = {tk::Atom::of_text(std::string(kResetCrop.get()), {})};
    const tk::Response r = tk::button(ui, reset);
    record(ui, r, std::string(kResetCrop.get()));
    if (r.clicked) {
        c = core::Crop{};
        changed = true;
    }
}

}  // namespace

std::expected<core::SharedText, core::AppError> read_background_image(const std::filesystem::path& path) {
    auto file = file_prefix::open(path);
    if (!file) return std::unexpected(core::app_error(file.error()));
    if (file->size > kMaxBackgroundFileBytes) {
        return std::unexpected(message(render::Error::make(render::Error::Code::background_file_too_large).message()));
    }
    auto bytes = file_prefix::read(*file, kMaxBackgroundFileBytes + 1);
    if (!bytes) return std::unexpected(core::app_error(bytes.error()));
    file->fd.reset();
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto text = render::layer::import_wallpaper(view);
    if (!text) return std::unexpected(message(text.error().message()));
    return std::move(*text);
}

std::expected<std::optional<core::SharedText>, core::AppError> pick_background_image(platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::open_files;
    request.title = std::string(kAddImage.get());
    request.filters = {{std::string(kImageFilter.get()), {"*.png", "*.jpg", "*.jpeg"}}};
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(message(dialog.no_chooser() ? no_file_chooser(ChooserTask::add_picture) : chosen.error()));
    if (chosen->empty()) return std::optional<core::SharedText>();
    auto picture = read_background_image(chosen->front());
    if (!picture) return std::unexpected(std::move(picture.error()));
    return std::optional<core::SharedText>(std::move(*picture));
}

Result background(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog) {
    tk::label(ui, std::string(kHeading.get()), ui.style().font(tk::kHeading));
    core::Style style = clip.project.manifest.style;
    bool changed = canvas_palette::show(ui, style);

    if (style.wallpaper && choice(ui, std::string(kCustomImage.get()), "canvas-custom-image",
                                  style.backdrop == core::Backdrop::image)) {
        style.backdrop = core::Backdrop::image;
        changed = true;
    }
    const tk::Response add = tk::button(ui, kImageIcon.button(std::string(kAddImage.get())));
    record(ui, add, std::string(kAddImage.get()));
    if (add.clicked) {
        auto picked = pick_background_image(dialog);
        if (!picked) return std::unexpected(std::move(picked.error()));
        if (*picked) {
            style.wallpaper = std::move(**picked);
            style.backdrop = core::Backdrop::image;
            changed = true;
        }
    }

    group(ui, kDimensions, "inspector_canvas_layout", true, [&](tk::Ui& body) { dimensions(body, style, changed); });
    group(ui, kCrop, "inspector_crop", false, [&](tk::Ui& body) { crop(body, style, changed); });

    if (changed) {
        if (auto r = clip.style(std::move(style)); !r) return std::unexpected(std::move(r.error()));
    }

    Result presets_result;
    group(ui, kPresets, "inspector_style_presets", false,
          [&](tk::Ui& body) { presets_result = presets::controls(body, clip, dialog); });
    return presets_result;
}

}  // namespace orvo::ui::inspector
