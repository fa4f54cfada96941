#include "orvo_ui/frame_export/frame_export.hpp"

#include "orvo_ui/frame_image/frame_image.hpp"
#include "orvo_ui/timeline/time_text.hpp"

#include "orvo_platform/desktop_handoff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace orvo::ui::frame_export {

namespace {

using core::AppError;

constexpr std::string_view kBundleExtension = ".orvoplenk";
constexpr std::string_view kPng = "png";

AppError plain(std::string message) { return AppError{std::move(message), {}}; }

bool is_png_extension(const std::string& extension) {
    // extension() includes the dot.
    if (extension.size() != kPng.size() + 1) return false;
    for (std::size_t i = 0; i < kPng.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(extension[i + 1])) != kPng[i]) return false;
    }
    return true;
}

}  // namespace

std::string suggested_name(std::string_view display_name, Tick time) {
    std::string base(display_name);
    while (base.size() >= kBundleExtension.size() && base.ends_with(kBundleExtension)) {
        base.resize(base.size() - kBundleExtension.size());
    }
    std::replace_if(base.begin(), base.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    std::string stamp = timeline::time_text(time);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return fmt::format("{} - {}.png", base, stamp);
}

platform::FileDialogRequest save_request(const std::string& suggested,
                                         const std::optional<std::filesystem::path>& export_folder,
                                         const std::optional<std::filesystem::path>& project_folder) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::save_file;
    request.title = std::string(kDialogTitle.get());
    request.filters = {platform::FileFilter{"PNG", {"*.png"}}};
    std::optional<std::filesystem::path> folder = export_folder;
    if (!folder && project_folder && project_folder->has_parent_path()) folder = project_folder->parent_path();
    request.initial = folder ? *folder / suggested : std::filesystem::path(suggested);
    return request;
}

std::expected<Target, AppError> target(const std::filesystem::path& chosen) {
    Target out{chosen, chosen.has_extension()};
    if (!out.replace) out.path += ".png";
    if (!is_png_extension(out.path.extension().string())) {
        return std::unexpected(plain(fmt::format(fmt::runtime(kChooseExtension.get()), kPng)));
    }
    return out;
}

std::expected<std::optional<std::filesystem::path>, AppError> save_png(
    clip::Clip& clip, platform::FileDialog& dialog, const std::optional<std::filesystem::path>& export_folder,
    const std::optional<std::filesystem::path>& project_folder) {
    const Tick at = clip.source_view ? clip.source_playhead : clip.playhead;
    auto chosen = dialog.run(save_request(suggested_name(clip.name, at), export_folder, project_folder));
    if (!chosen) return std::unexpected(plain(chosen.error()));
    if (chosen->empty()) return std::optional<std::filesystem::path>{};
    auto where = target(chosen->front());
    if (!where) return std::unexpected(where.error());
    if (auto written = clip.write_frame_png(where->path, where->replace); !written) {
        return std::unexpected(written.error());
    }
    return std::optional<std::filesystem::path>{where->path};
}

std::expected<void, AppError> copy(clip::Clip& clip) {
    auto rgba = clip.frame_rgba();
    if (!rgba) return std::unexpected(rgba.error());
    std::vector<std::uint8_t> png;
    if (auto encoded = frame_image::encode_png(png, clip.canvas.first, clip.canvas.second, *rgba); !encoded) {
        return std::unexpected(plain(encoded.error()));
    }
    if (auto copied = platform::copy_png_to_clipboard(png); !copied) return std::unexpected(plain(copied.error()));
    return {};
}

}  // namespace orvo::ui::frame_export
