// The editor's ways out of the open project: the export request, the frame
// saved as a PNG file, and the voice-over take with its frame logic and the
// screen that stands in for the editor while it runs.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/frame_export/frame_export.hpp"
#include "orvo_ui/voiceover/view.hpp"

#include "orvo_i18n/text.hpp"

#include <imgui.h>

namespace orvo::ui::shell {

Result Editor::export_request(bool guide) {
    export_::Source source;
    source.project = clip ? &clip->project : nullptr;
    source.folder = project_folder;
    source.screen_fd = screen_handle.get();
    source.export_folder = defaults.export_.folder;
    if (!file_dialog) return {};
    auto started = exporter.start(guide, source, *file_dialog);
    if (!started) return std::unexpected(AppError{std::move(started.error()), {}});
    if (!*started) return {};
    status.clear();
    playback.stop();
    if (ctx) ctx->request_repaint();
    return {};
}

Result Editor::save_frame_png() {
    playback.stop();
    if (!clip || !file_dialog) return {};
    auto saved = frame_export::save_png(*clip, *file_dialog, defaults.export_.folder, project_folder);
    if (!saved) return std::unexpected(std::move(saved.error()));
    if (!*saved) return {};
    status = frame_saved((*saved)->string());
    exporter.last_output = std::move(**saved);
    return {};
}

Result Editor::begin_voiceover(std::optional<std::size_t> rerecord) {
    auto started = voiceover::Take::begin(clip ? &*clip : nullptr, project_folder, rerecord,
                                          defaults.capture.recording.devices.microphone_id, repaint_relay.handle(),
                                          voiceover_capture);
    if (!started) return std::unexpected(std::move(started.error()));
    playback.stop();
    take.reset();
    take.emplace(std::move(*started));
    if (ctx) ctx->request_repaint();
    return {};
}

void Editor::poll_voiceover(tk::Context& c, bool close_requested) {
    if (!take) return;
    if (close_requested) {
        // The window stays; the take ends and its recording is still added.
        c.send_viewport_command(tk::ViewportCommand::CancelClose);
        take->finish();
    }
    auto outcome = take->poll(clip ? &*clip : nullptr, status, [&c](double seconds) { c.request_repaint_after(seconds); });
    if (!outcome) return;
    take.reset();
    if (!*outcome) {
        status = status_text(outcome->error());
        return;
    }
    inspector_visible = true;
    c.request_repaint();
}

Result Editor::voiceover_view(tk::Context& c) {
    if (!clip || !take) return {};
    clip::Clip& cl = *clip;
    const tk::Vec2 size = c.viewport().inner_size;
    c.set_panel_space({0, 0, size.x, size.y});
    bool cancelled = false;
    {
        tk::Panel panel;
        panel.id = "dubbing_transport";
        panel.side = tk::PanelSide::Bottom;
        panel.frame.inner_margin = {14, 14, 10, 10};
        panel.frame.fill = c.style().visuals.panel_fill;
        tk::show_panel(c, panel, [&](tk::Ui& ui) { cancelled = voiceover::transport(ui, *take, cl.playhead); });
    }
    if (auto r = cl.draw(); !r) return r;
    {
        tk::Panel panel;
        panel.id = "dubbing_preview";
        panel.side = tk::PanelSide::Central;
        panel.frame.inner_margin = {12, 12, 12, 12};
        panel.frame.fill = c.style().visuals.extreme_bg_color;
        const auto [l, t, r, b] = c.panel_space();
        const tk::Rect area{{l + 12, t + 12}, {std::max(l + 12, r - 12), std::max(t + 12, b - 12)}};
        tk::show_panel(c, panel, [&](tk::Ui& ui) {
            const tk::Rect shown = voiceover::preview_rect(area, cl.canvas);
            if (const auto texture = cl.texture()) {
                ui.painter()->AddImage(tk::TextureRegistry::as_imgui(*texture), {shown.min.x, shown.min.y},
                                       {shown.max.x, shown.max.y});
            }
            ui.take_rect(shown);
        });
    }
    if (cancelled) {
        // The recording is discarded with the take; the playhead goes back to where it began.
        const Tick start = take->start();
        take.reset();
        cl.seek_output(start.clamp(Tick::zero(), cl.project.manifest.edited_duration()));
    }
    return {};
}

}  // namespace orvo::ui::shell
