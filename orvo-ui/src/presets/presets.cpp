#include "orvo_ui/presets/presets.hpp"

#include "../file_prefix.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/rule_messages.hpp"
#include "orvo_i18n/text.hpp"

#include <cmath>
#include <utility>

#include <fcntl.h>

namespace orvo::ui::presets {

namespace json = core::json;

namespace {

// The fixed texts of this module; its errors are English only.
namespace texts {
constexpr std::string_view missing_directory = "Missing preset directory";
constexpr std::string_view too_large = "Style preset exceeds 512 KiB";
constexpr std::string_view version = "Unsupported OrvoPlenk style version";
constexpr std::string_view screen_size = "Invalid screen size";
constexpr std::string_view camera_layout = "Invalid camera layout";
constexpr std::string_view background = "Invalid preset background";
constexpr Text save_button{"Зберегти стиль…", "Save style preset…"};
constexpr Text apply_button{"Застосувати стиль…", "Apply style preset…"};
constexpr Text filter{"Шаблони оформлення", "Style presets"};
}  // namespace texts

AppError failure(std::string_view message) { return AppError{std::string(message), {}}; }
AppError json_failure(const core::JsonError& e) { return AppError{e.to_string(), {}}; }

std::vector<platform::FileFilter> filters() { return {{std::string(texts::filter.get()), {"*.orvostyle"}}}; }

tk::Button text_button(const Text& text) {
    tk::Button b;
    b.content = {tk::Atom::of_text(std::string(text.get()), {})};
    return b;
}

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }  // false for NaN

}  // namespace

ORVO_JSON_DEFINE(Preset, json::record<Preset>("Preset",
    json::required("version", &Preset::version),
    json::required("aspect", &Preset::aspect),
    json::required("screen_percent", &Preset::screen_percent),
    json::required("background", &Preset::background),
    json::required("rgb", &Preset::rgb),
    json::required("radius", &Preset::radius),
    json::defaulted("wallpaper", &Preset::wallpaper),
    json::required("cursor", &Preset::cursor),
    json::required("click_labels", &Preset::click_labels),
    json::required("click_ripples", &Preset::click_ripples),
    json::required("camera_circle", &Preset::camera_circle),
    json::required("camera_position", &Preset::camera_position),
    json::required("camera_size", &Preset::camera_size)))

Preset from_style(const core::Style& style) {
    Preset p;
    p.version = 1;
    p.aspect = style.aspect;
    p.screen_percent = style.screen_percent;
    p.background = style.backdrop;
    p.rgb = style.background_rgb;
    p.radius = style.corner_radius_px;
    if (style.backdrop == core::Backdrop::image) p.wallpaper = style.wallpaper;
    p.cursor = style.cursor;
    p.click_labels = style.show_clicks;
    p.click_ripples = style.click_ripples;
    p.camera_circle = style.overlay.circle;
    p.camera_position = style.overlay.position;
    p.camera_size = style.overlay.size;
    return p;
}

std::expected<std::string, AppError> to_text(const Preset& preset) {
    auto text = json::to_text(preset, json::Layout::Pretty);
    if (!text) return std::unexpected(json_failure(text.error()));
    return std::move(*text);
}

std::expected<Preset, AppError> parse(std::string_view text) {
    auto preset = json::from_text<Preset>(text);
    if (!preset) return std::unexpected(json_failure(preset.error()));
    return std::move(*preset);
}

Result check(const Preset& p) {
    if (p.version != 1) return std::unexpected(failure(texts::version));
    if (!p.cursor.validate()) return std::unexpected(failure(core::messages::cursor_size));
    if (p.screen_percent < 30 || p.screen_percent > 100) return std::unexpected(failure(texts::screen_size));
    if (!within(p.camera_size, 0.1, 0.6) || !within(p.camera_position.x, 0.0, 1.0) ||
        !within(p.camera_position.y, 0.0, 1.0)) {
        return std::unexpected(failure(texts::camera_layout));
    }
    if (p.wallpaper.has_value() != (p.background == core::Backdrop::image)) {
        return std::unexpected(failure(texts::background));
    }
    return {};
}

core::Style applied(const core::Style& style, const Preset& p) {
    core::Style out = style;
    out.aspect = p.aspect;
    out.screen_percent = p.screen_percent;
    out.backdrop = p.background;
    out.background_rgb = p.rgb;
    out.corner_radius_px = p.radius;
    out.cursor = p.cursor;
    out.show_clicks = p.click_labels;
    out.click_ripples = p.click_ripples;
    out.overlay.circle = p.camera_circle;
    out.overlay.position = p.camera_position;
    out.overlay.size = p.camera_size;
    if (p.wallpaper) out.wallpaper = p.wallpaper;
    return out;
}

Result save(const std::filesystem::path& path, const core::Style& style) {
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return std::unexpected(failure(texts::missing_directory));
    auto text = to_text(from_style(style));
    if (!text) return std::unexpected(std::move(text.error()));
    core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(core::app_error(std::error_code(errno, std::system_category())));
    if (auto w = core::write_file_atomically(dir.get(), path.filename().string(), *text, 0644); !w) {
        return std::unexpected(core::app_error(w.error()));
    }
    return {};
}

std::expected<Preset, AppError> load(const std::filesystem::path& path) {
    auto file = file_prefix::open(path);
    if (!file) return std::unexpected(core::app_error(file.error()));
    auto bytes = file_prefix::read(*file, kMaxPresetBytes + 1);
    if (!bytes) return std::unexpected(core::app_error(bytes.error()));
    if (bytes->size() > kMaxPresetBytes) return std::unexpected(failure(texts::too_large));
    auto preset = parse(*bytes);
    if (!preset) return preset;
    if (auto ok = check(*preset); !ok) return std::unexpected(std::move(ok.error()));
    return preset;
}

Result save_with_dialog(clip::Clip& clip, platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::save_file;
    request.title = std::string(texts::save_button.get());
    request.initial = std::filesystem::path(kSuggestedName);
    request.filters = filters();
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(AppError{chosen.error(), {}});
    if (chosen->empty()) return {};
    return save(chosen->front(), clip.project.manifest.style);
}

Result apply_with_dialog(clip::Clip& clip, platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::open_files;
    request.title = std::string(texts::apply_button.get());
    request.filters = filters();
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(AppError{chosen.error(), {}});
    if (chosen->empty()) return {};
    auto preset = load(chosen->front());
    if (!preset) return std::unexpected(std::move(preset.error()));
    core::Style style = applied(clip.project.manifest.style, *preset);
    if (auto ready = clip.prepare_style(style); !ready) return ready;
    if (auto r = clip.style(std::move(style)); !r) return std::unexpected(std::move(r.error()));
    return {};
}

Result controls(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog) {
    bool save_clicked = false, apply_clicked = false;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        for (const auto& [text, clicked] : {std::pair{texts::save_button, &save_clicked},
                                            std::pair{texts::apply_button, &apply_clicked}}) {
            const tk::Response r = tk::button(row, text_button(text));
            row.ctx().record_access({r.id, tk::AccessRole::Button, std::string(text.get()), false, std::nullopt, "",
                                     r.rect.min, r.rect.max});
            *clicked = r.clicked;
        }
    });
    if (save_clicked) return save_with_dialog(clip, dialog);
    if (apply_clicked) return apply_with_dialog(clip, dialog);
    return {};
}

}  // namespace orvo::ui::presets
