#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voice/voice.hpp"

#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/design/wrapped_text.hpp"

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvo::ui::voice {
namespace {

// A turning arc as high as an interactive widget; its angle follows the clock.
tk::Atom spinner(const tk::Ui& ui) {
    const float side = ui.style().spacing.interact_size.y;
    return tk::Atom::painted({side, side}, [](const tk::Ui& u, const tk::Rect& r, tk::Color32 c) {
        design::paint_spinner(u.painter(), u.ctx().time(), r.center(), std::min(r.width(), r.height()), c);
    });
}

void note(tk::Ui& ui, const Text& text) { design::wrapped_text(ui, std::string(text.get())); }

bool text_button(tk::Ui& ui, const Text& text) {
    tk::Button b;
    b.content = {tk::Atom::of_text(std::string(text.get()), {})};
    const auto r = tk::button(ui, std::move(b));
    ui.ctx().record_access({r.id, tk::AccessRole::Button, std::string(text.get()), false, std::nullopt, "", r.rect.min,
                            r.rect.max});
    return r.clicked;
}

}  // namespace

std::expected<void, core::AppError> controls(tk::Ui& ui, clip::Clip& clip) {
    const auto& tracks = clip.project.manifest.audio;
    if (!clip.selected_audio || *clip.selected_audio >= tracks.size()) return {};
    if (clip.voice_job) {
        ui.horizontal([&](tk::Ui& row) {
            tk::Button spin;
            spin.content = {spinner(row)};
            spin.frame = false;
            spin.enabled = false;
            spin.label = std::string(kRunning.get());
            tk::button(row, std::move(spin));
            const auto r = tk::label(row, std::string(kRunning.get()));
            row.ctx().record_access({r.id, tk::AccessRole::Other, r.label, false, std::nullopt, "", r.rect.min, r.rect.max});
        });
        ui.ctx().request_repaint();
        return {};
    }
    if (tracks.size() >= encode::voice::kMaxTracks) {
        note(ui, encode::voice::kFreeLane);
        return {};
    }
    note(ui, kExplanation);
    std::optional<bool> chosen;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        if (text_button(row, encode::voice::kReduceNoiseLabel)) chosen = false;
        if (text_button(row, encode::voice::kPodcastLabel)) chosen = true;
    });
    if (chosen) return start(clip, *chosen, &ui.ctx());
    return {};
}

}  // namespace orvo::ui::voice
