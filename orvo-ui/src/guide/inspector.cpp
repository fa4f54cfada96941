#include "orvo_ui/guide/guide.hpp"

#include "../inspector/controls.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/titles.hpp"

#include "orvo_core/timeline/guide_steps.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_core/write_failure.hpp"
#include "orvo_encode/guide.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvo::ui::guide {

namespace {

namespace ic = inspector::controls;
using core::timeline::guide_timecode;

constexpr Text kIntro{"Виберіть кадри й опишіть дії для читача.",
                      "Choose frames and describe the actions for your reader."};
constexpr Text kFind{"Знайти кроки в записі", "Find steps in recording"};
constexpr Text kFindHover{
    "Запропонувати до 128 кадрів за кліками та малюнками. Для сцени без дій — кадр на початку.",
    "Suggest up to 128 frames from clicks and drawings, or a frame near the start of a scene without actions."};
constexpr Text kAddCurrent{"Додати поточний кадр", "Add current frame"};
constexpr Text kOutsideEdit{"Додайте кроки у доступну частину монтажу.", "Add steps to the visible edit."};
constexpr Text kStepOrder{"Порядок кроків", "Step order"};
constexpr Text kStepWord{"Крок", "Step"};
constexpr Text kStepTitle{"Назва кроку", "Step title"};
constexpr Text kInstructions{"Пояснення", "Instructions"};
constexpr Text kUseCurrent{"Замінити кадр поточним", "Use current frame"};
constexpr Text kDelete{"Видалити крок", "Delete step"};
constexpr Text kCopy{"Скопіювати таймкоди", "Copy timestamps"};
constexpr Text kSaveChapters{"Зберегти розділи WebVTT…", "Save WebVTT chapters…"};
constexpr Text kSaveGuide{"Зберегти інструкцію HTML…", "Save HTML guide…"};
constexpr Text kAlreadyListed{"Знайдені кадри вже є у списку.", "The suggested frames are already in the list."};
constexpr Text kCopied{"Таймкоди скопійовано", "Timestamps copied"};

constexpr design::Icon kFindIcon{0xE29B};
constexpr design::Icon kAddIcon{0xE13D};
constexpr std::string_view kStatusKey = "guide_status";
constexpr double kStatusSeconds = 2.0;
constexpr std::string_view kProjectSuffix = ".orvoplenk";

struct Status {
    double at = 0;
    std::string text;
};

void set_status(tk::Context& ctx, const Text& text) {
    ctx.set_temp(kStatusKey, std::make_shared<const Status>(Status{ctx.time(), std::string(text.get())}));
    ctx.request_repaint_after(kStatusSeconds);
}

// A note in the weak text colour, wrapped at blanks in the section's width.
void weak(tk::Ui& ui, const std::string& text) { ic::wrapped_text(ui, text, ui.visuals().weak_text()); }

bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::vector<core::GuideStep>::const_iterator find_at(const std::vector<core::GuideStep>& steps, Tick t) {
    return std::lower_bound(steps.begin(), steps.end(), t, [](const core::GuideStep& s, Tick at) { return s.at < at; });
}

void insert_sorted(std::vector<core::GuideStep>& steps, core::GuideStep step) {
    const auto place = std::lower_bound(steps.begin(), steps.end(), step.at,
                                        [](const core::GuideStep& s, Tick at) { return s.at < at; });
    steps.insert(place, std::move(step));
}

// Moves the playhead to the step's frame and selects the step.
void seek_to(clip::Clip& clip, Tick at, bool& playing) {
    const core::Manifest& m = clip.project.manifest;
    clip.selected_step = at;
    clip.seek_output(m.output_time(at).clamp(Tick{0}, m.edited_duration()));
    playing = false;
}

// Cuts the field's text to its limit as it is typed or pasted.
struct Limit {
    std::size_t scalars = 0;
};
int limit_text(ImGuiInputTextCallbackData* data) {
    const auto* limit = static_cast<const Limit*>(data->UserData);
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < limit->scalars) {
        at += std::max<std::size_t>(1, core::utf8::sequence_length(text, at));
        ++count;
    }
    if (at < text.size()) data->DeleteChars(static_cast<int>(at), static_cast<int>(text.size() - at));
    return 0;
}

// A full-width text field with its label and inner margin; the new text when it changed.
std::optional<std::string> text_field(tk::Ui& ui, const Text& label, const std::string& id, const std::string& value,
                                      std::size_t limit, bool multiline, tk::Vec2 margin) {
    // The caption names the field, which carries the name for accessibility.
    tk::label(ui, std::string(label.get()), ui.style().font(tk::kSmall));
    std::vector<char> buffer(limit * 4 + 1, '\0');
    std::copy_n(value.begin(), std::min(value.size(), buffer.size() - 1), buffer.begin());
    Limit bound{limit};
    const tk::Vec2 at = ui.next_position();
    const float width = ui.available_width();
    ImGui::SetCursorScreenPos({at.x, at.y});
    ImGui::PushID(id.c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {margin.x, margin.y});
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
    bool changed = false;
    if (multiline) {
        const float height = ImGui::GetTextLineHeight() * 2 + margin.y * 2;
        changed = ImGui::InputTextMultiline("##text", buffer.data(), buffer.size(), {width, height}, flags, limit_text,
                                            &bound);
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputText("##text", buffer.data(), buffer.size(), flags, limit_text, &bound);
    }
    tk::note_focusable_item(ui, true);
    const std::uint32_t item = ImGui::GetItemID();
    ImGui::PopStyleVar();
    ImGui::PopID();
    const tk::Rect rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                        {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    ui.take_rect(rect);
    const std::string typed(buffer.data());
    ui.ctx().record_access({item, tk::AccessRole::Other, std::string(label.get()), false, std::nullopt, typed, rect.min,
                            rect.max, ui.enabled()});
    if (!changed || typed == value) return std::nullopt;
    return typed;
}

// One row of the step list; whether it was clicked.
bool step_row(tk::Ui& ui, const std::string& timecode, const std::string& title, bool selected, std::size_t index) {
    tk::Button b;
    b.content = {tk::Atom::of_text(timecode, tk::FontId{ui.style().font(tk::kBody).size, tk::kMonospace}),
                 tk::Atom::of_text(title, ui.style().font(tk::kButton))};
    b.gap = 8;
    b.left_align = true;
    b.truncate = true;
    b.selected = selected;
    b.frame_when_inactive = false;
    b.exact_width = ui.available_width();
    b.min_size = {ui.available_width(), 30};
    b.id_salt = fmt::format("guide-step-{}", index);
    const std::string hover = fmt::format("{}   {}", timecode, title);
    return ic::button(ui, std::move(b), hover, hover).clicked;
}

}  // namespace

std::string cleaned(std::string_view text, bool keep_line_feeds, std::size_t limit) {
    std::string out;
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < limit) {
        const char32_t c = core::utf8::next_scalar(text, at);
        if (control_character(c) && !(keep_line_feeds && c == U'\n')) continue;
        core::utf8::append_scalar(out, c);
        ++count;
    }
    return out;
}

std::string chapters_file_name(std::string_view folder_name) {
    while (folder_name.size() >= kProjectSuffix.size() && folder_name.ends_with(kProjectSuffix))
        folder_name.remove_suffix(kProjectSuffix.size());
    return fmt::format("{}.vtt", folder_name);
}

std::string timestamps(const core::Manifest& manifest) {
    const std::vector<core::GuideEntry> order = manifest.guide_order();
    std::string out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) out += '\n';
        out += fmt::format("{}\t{}", guide_timecode(order[i].output),
                           manifest.steps[order[i].index].display_title(i + 1, kStepWord.get()));
    }
    return out;
}

Result inspector(tk::Ui& ui, clip::Clip& clip, bool& playing, platform::FileDialog& dialog) {
    tk::Context& ctx = ui.ctx();
    if (const auto status = ctx.temp<Status>(kStatusKey)) {
        const double age = ctx.time() - status->at;
        if (age >= 0 && age < kStatusSeconds) {
            weak(ui, status->text);
            ctx.request_repaint_after(kStatusSeconds - age);
        }
    }

    const core::Manifest& m = clip.project.manifest;
    const std::vector<core::GuideStep>& steps = m.steps;
    const Tick edited = m.edited_duration();
    const Tick t = m.source_time(clip.playhead.min(edited - Tick{1}).max(Tick{0}));
    const auto found = find_at(steps, t);
    const bool step_here = found != steps.end() && found->at == t;

    if (steps.empty()) ic::wrapped_text(ui, std::string(kIntro.get()));

    if (ic::icon_button(ui, kFindIcon, std::string(kFind.get()), false, steps.size() < kMaxSteps,
                        std::string(kFindHover.get()))
            .clicked) {
        std::vector<core::GuideStep> next = steps;
        std::optional<Tick> first;
        for (const core::timeline::SuggestedStep& s : clip.project.suggested_steps()) {
            if (next.size() >= kMaxSteps) break;
            const auto at = find_at(next, s.at);
            if (at != next.end() && at->at == s.at) continue;
            insert_sorted(next, core::GuideStep{s.at, std::string(core::timeline::step_title(s.kind).get()), {}});
            if (!first || s.at < *first) first = s.at;
        }
        if (!first) {
            set_status(ctx, kAlreadyListed);
            return {};
        }
        if (auto r = clip.steps(std::move(next)); !r) return r;
        seek_to(clip, *first, playing);
        return {};
    }

    if (ic::icon_button(ui, kAddIcon, std::string(kAddCurrent.get()), true, steps.size() < kMaxSteps || step_here)
            .clicked) {
        if (!step_here) {
            std::vector<core::GuideStep> next = steps;
            insert_sorted(next, core::GuideStep{t, {}, {}});
            if (auto r = clip.steps(std::move(next)); !r) return r;
        }
        clip.selected_step = t;
        playing = false;
        return {};
    }

    const std::vector<core::GuideEntry> order = m.guide_order();
    if (!steps.empty() && order.empty()) {
        weak(ui, std::string(kOutsideEdit.get()));
        return {};
    }
    if (order.empty()) return {};

    std::size_t selected = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (clip.selected_step == steps[order[i].index].at) selected = i;

    ic::heading(ui, std::string(kStepOrder.get()));
    std::optional<Tick> clicked;
    tk::ScrollArea list;
    list.id_salt = "guide_steps";
    list.max_height = 150;
    tk::scroll_area(ui, list, [&](tk::Ui& rows) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            const core::GuideStep& s = steps[order[i].index];
            if (step_row(rows, guide_timecode(order[i].output), s.display_title(i + 1, kStepWord.get()), i == selected, i))
                clicked = s.at;
        }
    });
    if (clicked) {
        seek_to(clip, *clicked, playing);
        return {};
    }

    tk::separator(ui);
    const std::size_t index = order[selected].index;
    const core::GuideStep& step = steps[index];
    const auto title = text_field(ui, kStepTitle, fmt::format("guide-title-{}", step.at.value), step.title, kMaxTitle,
                                  false, {10, 6});
    const auto note = text_field(ui, kInstructions, fmt::format("guide-note-{}", step.at.value), step.note, kMaxNote,
                                 true, {10, 8});
    if (title || note) {
        std::vector<core::GuideStep> next = steps;
        if (title) next[index].title = cleaned(*title, false, kMaxTitle);
        if (note) next[index].note = cleaned(*note, true, kMaxNote);
        if (next[index] == steps[index]) return {};
        return clip.steps(std::move(next));
    }

    if (ic::text_button(ui, std::string(kUseCurrent.get()), !step_here).clicked) {
        std::vector<core::GuideStep> next = steps;
        next[index].at = t;
        std::sort(next.begin(), next.end(), [](const core::GuideStep& a, const core::GuideStep& b) { return a.at < b.at; });
        if (auto r = clip.steps(std::move(next)); !r) return r;
        clip.selected_step = t;
        playing = false;
        return {};
    }
    if (ic::icon_button(ui, ic::kDeleteIcon, std::string(kDelete.get()), true).clicked) {
        std::vector<core::GuideStep> next = steps;
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
        if (auto r = clip.steps(std::move(next)); !r) return r;
        clip.selected_step.reset();
        return {};
    }

    tk::separator(ui);
    if (ic::text_button(ui, std::string(kCopy.get())).clicked) {
        ctx.copy_text(timestamps(m));
        set_status(ctx, kCopied);
    }
    if (ic::text_button(ui, std::string(kSaveChapters.get())).clicked) {
        platform::FileDialogRequest request;
        request.kind = platform::FileDialogKind::save_file;
        request.title = std::string(kSaveChapters.get());
        request.initial = std::filesystem::path(chapters_file_name(clip.name));
        request.filters = {{"WebVTT", {"*.vtt"}}};
        auto chosen = dialog.run(request);
        if (!chosen) return std::unexpected(core::AppError{chosen.error(), {}});
        if (!chosen->empty()) {
            if (auto r = encode::guide::write_chapters(m, chosen->front(), Language::current() == Language::English); !r) {
                core::AppError failed = encode::app_error(r.error());
                if (auto disk = core::destination_failure(failed, chosen->front())) return std::unexpected(std::move(*disk));
                return std::unexpected(std::move(failed));
            }
        }
    }
    if (ic::text_button(ui, std::string(kSaveGuide.get())).clicked) clip.guide_request = true;
    return {};
}

}  // namespace orvo::ui::guide
