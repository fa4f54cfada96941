#include "orvo_ui/sequence/transition.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/timeline/items.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

namespace orvo::ui::sequence::transition {

namespace {

using core::Transition;
using core::TransitionSound;

constexpr std::array<std::pair<Transition, Text>, 4> kTransitions{{
    {Transition::cut, {"Склейка", "Cut"}},
    {Transition::cross_dissolve, {"Перетікання", "Cross dissolve"}},
    {Transition::fade_black, {"Через чорний", "Fade through black"}},
    {Transition::fade_white, {"Через білий", "Fade through white"}},
}};
constexpr std::array<std::pair<TransitionSound, Text>, 4> kSounds{{
    {TransitionSound::auto_, {"За типом переходу", "Match transition"}},
    {TransitionSound::silent, {"Без звуку", "Silent"}},
    {TransitionSound::whoosh, {"Свист", "Whoosh"}},
    {TransitionSound::chime, {"Дзвін", "Chime"}},
}};
constexpr Text kIncoming{"Перехід у сцену", "Incoming transition"};
constexpr Text kDuration{"Тривалість", "Duration"};
constexpr Text kSound{"Звук переходу", "Transition sound"};
constexpr Text kPreview{"Прев’ю", "Preview"};

tk::Color32 scaled(tk::Color32 c, float f) {
    auto s = [f](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * f)); };
    return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// One of the values: a wrapping row of buttons, or a drop-down field. Whether one was chosen.
template <class T, std::size_t N>
bool choose(tk::Ui& ui, const Text& caption, const std::array<std::pair<T, Text>, N>& values, T& value, bool compact) {
    bool chosen = false;
    const std::string caption_en(caption.en);
    if (compact) {
        tk::label(ui, std::string(caption.get()), ui.style().font(tk::kSmall), ui.visuals().weak_text());
        ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
            for (const auto& [v, text] : values) {
                tk::Button b;
                b.content = {tk::Atom::of_text(std::string(text.get()), {})};
                b.selected = v == value;
                b.id_salt = caption_en + "/" + std::string(text.en);
                const tk::Response r = tk::button(row, b);
                row.ctx().record_access({r.id, tk::AccessRole::Button, std::string(text.get()), v == value, std::nullopt, "",
                                         r.rect.min, r.rect.max});
                if (r.clicked) {
                    value = v;
                    chosen = true;
                }
            }
        });
        return chosen;
    }
    std::string shown;
    const tk::Response field = design::select_field(ui, caption, [&](tk::Ui& u, tk::ComboBox& combo) {
        for (const auto& [v, text] : values)
            if (v == value) combo.selected_text = std::string(text.get());
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (const auto& [v, text] : values) {
                tk::Button b;
                b.content = {tk::Atom::of_text(std::string(text.get()), {})};
                b.selected = v == value;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = caption_en + "/" + std::string(text.en);
                if (tk::button(popup, b).clicked) {
                    value = v;
                    chosen = true;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    });
    ui.ctx().record_access({field.id, tk::AccessRole::Button, std::string(caption.get()), false, std::nullopt, shown,
                            field.rect.min, field.rect.max});
    return chosen;
}

}  // namespace

std::span<const std::pair<Transition, Text>> transitions() { return kTransitions; }
std::span<const std::pair<TransitionSound, Text>> sounds() { return kSounds; }

std::string title(std::size_t n) {
    if (Language::current() == Language::English) return fmt::format("Transition between scenes {} and {}", n, n + 1);
    return fmt::format("Перехід між сценами {} і {}", n, n + 1);
}

std::shared_ptr<const std::vector<std::string>> titles(tk::Context& ctx, std::size_t count) {
    struct Kept {
        Language language;
        std::shared_ptr<const std::vector<std::string>> titles;
    };
    constexpr const char* kKey = "transition-markers/titles";
    const Language language = Language::current();
    if (auto kept = ctx.temp<Kept>(kKey); kept && kept->language == language && kept->titles->size() >= count) return kept->titles;
    auto made = std::make_shared<std::vector<std::string>>();
    made->reserve(count);
    for (std::size_t n = 1; n <= count; ++n) made->push_back(title(n));
    ctx.set_temp<Kept>(kKey, std::make_shared<const Kept>(Kept{language, made}));
    return made;
}

void fields(tk::Ui& ui, core::Scene& scene, core::SoundEffects& effects, bool compact) {
    choose(ui, kIncoming, kTransitions, scene.transition, compact);
    if (scene.transition != Transition::cut) {
        ui.horizontal([&](tk::Ui& row) {
            const tk::Response caption = tk::label(row, std::string(kDuration.get()));
            ImGui::SetCursorScreenPos({row.next_position().x, row.next_position().y});
            ImGui::SetNextItemWidth(110);
            const std::uint16_t low = 50, high = 2000;
            ImGui::PushID("transition_ms");
            ImGui::DragScalar("##duration", ImGuiDataType_U16, &scene.transition_ms, 5.0f, &low, &high, "%u ms",
                              ImGuiSliderFlags_AlwaysClamp);
            tk::note_focusable_item(row, false);
            ImGui::PopID();
            row.take_rect({{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
            ui.ctx().record_access({ImGui::GetCurrentContext()->LastItemData.ID, tk::AccessRole::Other, caption.label, false, std::nullopt, "",
                                    {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
        });
        scene.transition_ms = std::clamp<std::uint16_t>(scene.transition_ms, 50, 2000);
    }
    if (choose(ui, kSound, kSounds, scene.transition_sound, compact) && scene.transition_sound != TransitionSound::silent)
        effects.transitions.enabled = true;
}

ButtonResult button(tk::Ui& ui, const timeline::Reach& reach, const tk::Rect& rect, std::uint32_t id, const std::string& name,
                    core::Scene& scene, core::SoundEffects& effects) {
    ButtonResult result;
    tk::Response r = timeline::lane_item(ui, reach, id, rect, tk::Sense::ClickAndDrag);
    r.label = name;
    if (r.hovered) {
        ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
        r.on_hover_text(name);
    }
    bool open = tk::popup_open_id(id);
    if (r.clicked) {
        if (open)
            tk::close_popup_id(id);
        else
            tk::open_popup_id(id);
        open = tk::popup_open_id(id);
    }
    r.open = open;
    ui.ctx().record_access({id, tk::AccessRole::Other, name, false, std::nullopt, name, rect.min, rect.max});

    const tk::Visuals& vis = ui.visuals();
    const tk::WidgetVisuals& state = vis.widgets.of(r.held ? tk::WidgetState::Active : r.hovered ? tk::WidgetState::Hovered : tk::WidgetState::Inactive);
    const tk::Color32 a = scene.transition != Transition::cut || open || r.has_focus ? vis.selection.stroke.color : state.fg_stroke.color;
    const float inset = std::min(rect.width() * 0.1f, 1.0f);
    const tk::Rect body{{rect.min.x + inset, rect.min.y + 1}, {rect.max.x - inset, rect.max.y - 1}};
    ImDrawList* list = ui.painter();
    list->AddRectFilled({body.min.x, body.min.y}, {body.max.x, body.max.y}, state.weak_bg_fill.packed(), 4);
    tk::stroke_rect(list, body, 0.5f, 4, ImDrawFlags_RoundCornersAll, {1, scaled(a, 0.65f)});
    if (body.width() > 5) {
        const float h = std::min(body.width() - 3, 13.0f) * 0.5f;
        const tk::Vec2 c = body.center();
        list->AddRect({c.x - h, c.y - 6}, {c.x + h, c.y + 6}, a.packed(), 1, ImDrawFlags_RoundCornersAll, 1);
        list->AddTriangleFilled({c.x - h, c.y + 6}, {c.x + h, c.y - 6}, {c.x + h, c.y + 6}, a.packed());
    }
    // The pop-up's body only while it is open (it shows nothing otherwise).
    if (open) {
        ImGui::PushID(int(id));
        tk::popup_below_id(ui, id, rect, 248, [&](tk::Ui& inner) {
            inner.set_width(248);
            inner.spacing().item_spacing = {5, 5};
            tk::label(inner, name);
            tk::separator(inner);
            fields(inner, scene, effects, true);
            tk::separator(inner);
            tk::Button preview;
            preview.content = {design::Icon{0xE13C}.atom(14), tk::Atom::of_text(std::string(kPreview.get()), {})};
            preview.id_salt = "preview";
            const tk::Response pr = tk::button(inner, preview);
            inner.ctx().record_access({pr.id, tk::AccessRole::Button, std::string(kPreview.get()), false, std::nullopt, "", pr.rect.min,
                                       pr.rect.max});
            if (pr.clicked) result.preview = true;
        });
        ImGui::PopID();
    }
    result.response = std::move(r);
    return result;
}

}  // namespace orvo::ui::sequence::transition
