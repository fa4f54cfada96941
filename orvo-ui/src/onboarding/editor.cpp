// The tour's bar on the editing screen.

#include "orvo_ui/onboarding/editor.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/inspector/rail.hpp"

#include "../shell/texts.hpp"

#include <imgui.h>

#include <filesystem>

namespace orvo::ui::onboarding {

namespace {

constexpr Text kScreen{"Екран", "Screen"};
constexpr Text kWebcam{"Вебкамера", "Webcam"};
constexpr Text kMicrophone{"Мікрофон", "Microphone"};
constexpr Text kSystemAudio{"Системний звук", "System audio"};
constexpr Text kAudio{"Аудіо", "Audio"};
constexpr Text kAnnotations{"Анотації", "Annotations"};
constexpr Text kJumpToClick{"До першого кліку", "Jump to first click"};
constexpr Text kJumpToStroke{"До першого штриха", "Jump to first stroke"};
constexpr Text kTourOptions{"Опції туру", "Tour options"};
constexpr const char* kOptionsPopup = "tour_options";

BarGeometry& bar_geometry() {
    static BarGeometry g;
    return g;
}

// The kept spans of the edit over its trim (the whole recording without one), in output order.
template <class F>
void each_kept_span(const core::Manifest& m, F&& f) {
    const Tick low = m.trim ? m.trim->start : Tick{0};
    const Tick high = m.trim ? m.trim->end : m.duration;
    auto spans = m.kept_spans_in(low, high);
    while (const auto s = spans.next())
        if (f(s->range.start, s->range.end)) return;
}

bool is_system_audio(const core::AudioTrack& t) { return std::filesystem::path(t.asset).filename() == "system.wav"; }

void stop_playback(playback::Playback& p) {
    p.stop();
    p.last_time = 0;
}

}  // namespace

std::string track_summary(const core::Manifest& m) {
    std::vector<std::string> names{std::string(kScreen.get())};
    if (!m.cameras().empty()) names.emplace_back(kWebcam.get());
    bool microphone = false, system = false, other = false;
    for (const core::AudioTrack& t : m.audio) {
        if (t.is_microphone())
            microphone = true;
        else if (is_system_audio(t))
            system = true;
        else
            other = true;
    }
    if (microphone) names.emplace_back(kMicrophone.get());
    if (system) names.emplace_back(kSystemAudio.get());
    if (other) names.emplace_back(kAudio.get());
    if (!m.ink->empty()) names.emplace_back(kAnnotations.get());
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += " · ";
        out += names[i];
    }
    return out;
}

std::optional<Tick> first_click(const core::timeline::Project& project) {
    std::optional<Tick> found;
    each_kept_span(project.manifest, [&](Tick a, Tick b) {
        for (const core::timeline::ClickAt click : project.clicks_in(a, b)) {
            found = click.at;
            return true;
        }
        return false;
    });
    return found;
}

std::optional<Tick> first_stroke(const core::Manifest& m) {
    if (m.ink->empty()) return std::nullopt;
    std::optional<Tick> found;
    each_kept_span(m, [&](Tick a, Tick b) {
        for (const core::InkStroke& s : *m.ink) {
            if (s.points->empty()) continue;
            const Tick t = s.points->back().at.max(a);
            if (t < b && t < s.end && (!found || t < *found)) found = t;
        }
        return found.has_value();
    });
    return found;
}

std::vector<inspector::Section> section_buttons(std::uint64_t step, const core::Manifest& m) {
    using inspector::Section;
    switch (step) {
        case 5: return {Section::Zoom, Section::Background};
        case 8: {
            std::vector<Section> out;
            if (!m.cameras().empty()) out.push_back(Section::Camera);
            out.push_back(Section::Audio);
            if (!m.ink->empty()) out.push_back(Section::Annotations);
            return out;
        }
        case 9: return {Section::Captions, Section::Steps};
        default: return {};
    }
}

const BarGeometry& last_bar() { return bar_geometry(); }

void editor_bar(shell::Tour& tour, tk::Context& ctx, clip::Clip& clip, bool& inspector_visible,
                playback::Playback& playback) {
    BarGeometry& g = bar_geometry();
    g = BarGeometry{};
    if (!shell::in_editor_step(tour.step)) return;
    const std::uint64_t step = tour.step;
    std::uint64_t action = 0;
    std::optional<Tick> jump;
    std::optional<inspector::Section> open_section;

    const auto small_button = [&](tk::Ui& row, const std::string& label) {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(label, {}));
        const tk::Response r = tk::button(row, std::move(b));
        g.buttons.emplace_back(label, r.rect);
        return r.clicked;
    };

    tk::Panel panel;
    panel.id = "tour-editor";
    panel.side = tk::PanelSide::Top;
    panel.frame.inner_margin = {12, 12, 6, 6};
    panel.frame.fill = ctx.style().visuals.faint_bg_color;
    g.panel = tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        // 1. Counter, icon and title.
        ui.horizontal([&](tk::Ui& row) {
            tk::label(row, shell::tour_counter(step), std::nullopt, row.visuals().weak_text());
            const tk::Rect icon = row.allocate({16, 16});
            design::Icon{shell::tour_icon(step)}.paint(row, icon.center(), 15, row.visuals().text_color());
            tk::label(row, shell::tour_title(step), row.style().font(tk::kBody), row.visuals().widgets.active.fg_stroke.color);
        });
        // 2. The body, wrapped at blanks to the window's width, the drawing gesture named by its key here.
        design::wrapped_text(ui, shortcuts::ink_text(ctx, shell::tour_body_text(step)));
        // 3. What the project holds.
        if (step == 3) {
            g.summary = track_summary(clip.project.manifest);
            design::wrapped_text(ui, g.summary, std::nullopt, ui.visuals().weak_text());
        }
        // 4. The buttons.
        ui.horizontal([&](tk::Ui& row) {
            if (step == 3) {
                if (const auto click = first_click(clip.project))
                    if (small_button(row, std::string(kJumpToClick.get()))) jump = click;
                if (const auto stroke = first_stroke(clip.project.manifest))
                    if (small_button(row, std::string(kJumpToStroke.get()))) jump = stroke;
            }
            for (const inspector::Section section : section_buttons(step, clip.project.manifest))
                if (small_button(row, std::string(inspector::label(section).get()))) open_section = section;
            const tk::Response next = shell::Tour::next_button(row, step, action);
            g.buttons.emplace_back("next", next.rect);
            if (small_button(row, std::string(shell::texts::tour_back.get())))
                action = shell::tour_previous(step).value_or(1);
            tk::Button options;
            options.content.push_back(tk::Atom::of_text(std::string(kTourOptions.get()), {}));
            options.open = tk::popup_open(kOptionsPopup);
            const tk::Response menu = tk::button(row, std::move(options));
            g.buttons.emplace_back(std::string(kTourOptions.get()), menu.rect);
            if (menu.clicked) {
                if (tk::popup_open(kOptionsPopup))
                    tk::close_popup(kOptionsPopup);
                else
                    tk::open_popup(kOptionsPopup);
            }
            tk::popup_below(row, kOptionsPopup, menu.rect, [&](tk::Ui& list) {
                if (small_button(list, std::string(shell::texts::tour_remind.get()))) {
                    action = shell::kHideTour;
                    tk::close_popup(kOptionsPopup);
                }
                if (small_button(list, std::string(shell::texts::tour_skip.get()))) {
                    action = shell::kFinishTour;
                    tk::close_popup(kOptionsPopup);
                }
            });
        });
    });
    if (jump) {
        stop_playback(playback);
        clip.seek(*jump);
    }
    if (open_section) {
        clip.section = *open_section;
        inspector_visible = true;
    }
    if (action != 0) {
        stop_playback(playback);
        tour.apply(action, &ctx);
    }
}

}  // namespace orvo::ui::onboarding
