// Opening a project folder into an edit session, installing it as the open
// project, saving it back with the conflict check, and picking a folder.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/finder.hpp"

#include "orvo_core/utf8.hpp"
#include "plenk_media/byte_source.hpp"

#include "texts.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::ui::shell {

namespace {

using plenk::media::source::FileSource;

std::expected<std::unique_ptr<clip::ByteSource>, AppError> source_of(core::UniqueFd fd) {
    auto source = FileSource::adopt(fd.release());
    if (!source) return std::unexpected(AppError{source.error().to_string(), {}});
    return std::make_unique<FileSource>(std::move(*source));
}

// The last component of the path as given: "A.orvoplenk/" names A.orvoplenk,
// "." components are skipped, and a path ending in ".." has no name.
std::string display_name(const std::filesystem::path& path) {
    std::string last;
    for (const auto& part : path) {
        const std::string& p = part.native();
        if (p.empty() || p == "." || p == "/") continue;
        last = p;
    }
    return last == ".." ? std::string() : core::utf8::lossy(last);
}

}  // namespace

std::string status_text(const AppError& error) { return error.text(); }

std::expected<LocalClip::Loaded, AppError> LocalClip::load(const std::filesystem::path& path) {
    auto loaded = core::timeline::Project::load_with_screen(path.c_str());
    if (!loaded) return std::unexpected(core::app_error(loaded.error()));
    Loaded out;
    // The name as given, not canonicalised.
    out.name = display_name(path);
    std::error_code ec;
    out.folder = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(core::app_error("opening", path, ec));
    if (const auto& camera = loaded->project.manifest.camera) {
        const std::string reading = core::path_context("reading", out.folder / camera->asset);
        auto fd = loaded->project.open_asset(camera->asset);
        if (!fd) return std::unexpected(core::app_error(fd.error()));
        auto source = source_of(std::move(*fd));
        if (!source) return std::unexpected(std::move(source.error()).with_context(reading));
        out.camera_source = std::move(*source);
    }
    const std::string reading_screen = core::path_context("reading", out.folder / loaded->project.manifest.screen);
    core::UniqueFd duplicate(::fcntl(loaded->screen.get(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate.valid())
        return std::unexpected(core::app_error(std::error_code(errno, std::generic_category())).with_context(reading_screen));
    auto screen = source_of(std::move(duplicate));
    if (!screen) return std::unexpected(std::move(screen.error()).with_context(reading_screen));
    out.screen_source = std::move(*screen);
    out.screen = std::move(loaded->screen);
    out.project = std::move(loaded->project);
    return out;
}

std::expected<LocalClip, AppError> LocalClip::finish(Loaded loaded, const clip::RenderHost& render) {
    auto session = clip::Clip::open(std::move(loaded.name), std::move(loaded.project), std::move(loaded.screen_source),
                                    render, std::move(loaded.camera_source));
    if (!session) return std::unexpected(std::move(session.error()));
    return LocalClip{std::move(*session), std::move(loaded.folder), std::move(loaded.screen)};
}

std::expected<LocalClip, AppError> LocalClip::open(const std::filesystem::path& path, const clip::RenderHost& render) {
    auto loaded = load(path);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return finish(std::move(*loaded), render);
}

Result Editor::open(const std::filesystem::path& folder) {
    auto local = LocalClip::open(folder, render_state);
    if (!local) return std::unexpected(std::move(local.error()));
    install_local_clip(std::move(*local));
    return {};
}

void Editor::install_local_clip(LocalClip local) {
    // 1. The previous project's draft stays on disk for the next start.
    std::optional<AppError> draft_error;
    if (auto joined = recovery.detach(false); !joined) draft_error = std::move(joined.error());
    save_conflict = false;
    clip.reset();
    clip.emplace(std::move(local.clip));
    {
        repaint_relay.point_at(ctx);
        filmstrip::Strips strips = filmstrip::start_all(clip->project, repaint_relay.handle());
        clip->screen_strip = std::move(strips.screen);
        clip->camera_strips = std::move(strips.cameras);
    }
    playback.stop();
    status.clear();
    mcp_dialog.reset();
    exporter.reset_for_project();
    if (ctx) ctx->request_repaint();
    if (draft_error) status = status_text(*draft_error);
    // The recent list holds canonical paths, compared component by component.
    const std::string folder = local.folder.string();
    if (core::utf8::is_valid(folder)) {
        std::erase_if(preferences.recent, [&](const std::string& e) { return std::filesystem::path(e) == local.folder; });
        preferences.recent.insert(preferences.recent.begin(), folder);
        if (preferences.recent.size() > kRecentLimit) preferences.recent.resize(kRecentLimit);
    }
    if (ctx) ctx->set_title(fmt::format("{} — {}", clip->name, texts::app_title));
    project_folder = std::move(local.folder);
    screen_handle = std::move(local.screen);
}

void Editor::update_media(tk::Context& c) {
    if (!clip) return;
    bool waiting = false;
    clip->screen_strip.update(c);
    waiting = waiting || clip->screen_strip.receiving();
    for (filmstrip::Strip& strip : clip->camera_strips) {
        strip.update(c);
        waiting = waiting || strip.receiving();
    }
    repaint_relay.point_at(&c);
    clip->waveform_cache.update(clip->project, repaint_relay.handle());
    waiting = waiting || clip->waveform_cache.pending.has_value();
    if (waiting) c.request_repaint_after(0.1);
}

Result Editor::save_project() {
    if (!clip) return std::unexpected(AppError{std::string(texts::open_a_project_first), {}});
    if (!project_folder) return std::unexpected(AppError{std::string(texts::missing_project_folder), {}});
    if (!clip->dirty) return {};
    auto saved = clip->project.save_manifest(project_folder->c_str());
    if (!saved) {
        if (saved.error().kind() == core::Error::Kind::ManifestConflict) {
            save_conflict = true;
            if (ctx) ctx->request_repaint();
            return std::unexpected(AppError{std::string(texts::save_conflict.get()), {}});
        }
        return std::unexpected(core::app_error(saved.error()));
    }
    status = std::string(texts::changes_saved.get());
    clip->saved = clip->project.manifest;
    clip->dirty = false;
    // 7. The draft of the saved edits is retired.
    return recovery.retire();
}

std::optional<std::filesystem::path> Editor::pick_project_folder() {
    if (!file_dialog) return std::nullopt;
    auto chosen = finder::pick_projects(*file_dialog, std::string(texts::open_folder_title.get()), false);
    if (chosen.empty()) return std::nullopt;
    return chosen.back();
}

}  // namespace orvo::ui::shell
