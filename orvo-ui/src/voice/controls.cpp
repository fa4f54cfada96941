#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voice/voice.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

namespace orvo::ui::voice {
namespace {

// A turning arc as high as an interactive widget; its angle follows the clock.
tk::Atom spinner(const tk::Ui& ui) {
    const float side = ui.style().spacing.interact_size.y;
    return tk::Atom::painted({side, side}, [](const tk::Ui& u, const tk::Rect& r, tk::Color32 c) {
        const float radius = std::min(r.width(), r.height()) / 2 - 1;
        const float start = static_cast<float>(std::fmod(u.ctx().time() * 2.0 * M_PI, 2.0 * M_PI));
        ImDrawList* list = u.painter();
        list->PathArcTo({r.center().x, r.center().y}, radius, start, start + static_cast<float>(M_PI) * 1.5f, 24);
        list->PathStroke(IM_COL32(c.r, c.g, c.b, c.a), 0, 2.0f);
    });
}

tk::Button text_button(const Text& text) {
    tk::Button b;
    b.content = {tk::Atom::of_text(std::string(text.get()), {})};
    return b;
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
            tk::label(row, std::string(kRunning.get()));
        });
        ui.ctx().request_repaint();
        return {};
    }
    if (tracks.size() >= encode::voice::kMaxTracks) {
        tk::label(ui, std::string(encode::voice::kFreeLane.get()));
        return {};
    }
    tk::label(ui, std::string(kExplanation.get()));
    std::optional<bool> chosen;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        if (tk::button(row, text_button(encode::voice::kReduceNoiseLabel)).clicked) chosen = false;
        if (tk::button(row, text_button(encode::voice::kPodcastLabel)).clicked) chosen = true;
    });
    if (chosen) return start(clip, *chosen, &ui.ctx());
    return {};
}

}  // namespace orvo::ui::voice
