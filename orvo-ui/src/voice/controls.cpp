#include "orvo_ui/clip/clip.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voice/voice.hpp"

#include "orvo_ui/design/spinner.hpp"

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

// A text broken at blanks into lines that fit the ui's width (a word wider
// than the width keeps a line of its own), recorded as one item for readers
// of the frame's accessibility records.
void note(tk::Ui& ui, const Text& text) {
    const std::string whole(text.get());
    const tk::FontId font = ui.style().font(tk::kBody);
    const float width = ui.available_width();
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at <= whole.size();) {
        const std::size_t blank = std::min(whole.find(' ', at), whole.size());
        const std::string word = whole.substr(at, blank - at);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && ui.text_size(longer, font).x > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        at = blank + 1;
    }
    if (!line.empty()) lines.push_back(line);
    tk::Rect area;
    ui.vertical([&](tk::Ui& column) {
        for (const auto& l : lines) tk::label(column, l);
        area = column.min_rect();
    });
    ui.ctx().record_access({tk::id_of("##voice-note" + whole), tk::AccessRole::Other, whole, false, std::nullopt, "",
                            area.min, area.max});
}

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
