#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voice/voice.hpp"

#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/design/wrapped_text.hpp"

#include <string>
#include <vector>

namespace orvo::ui::voice {
namespace {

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
        design::working_note(ui, std::string(kRunning.get()));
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
