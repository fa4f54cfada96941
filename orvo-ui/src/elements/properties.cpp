#include "orvo_ui/elements/elements.hpp"
#include "orvo_ui/elements/item_name.hpp"

#include "focus.hpp"
#include "property_slider.hpp"

#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/inspector/fields.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <vector>

namespace orvo::ui::elements {

namespace {

using Type = core::GraphicKind::Type;
namespace controls = inspector::controls;

constexpr Text kSelected{"Вибраний елемент", "Selected element"};
constexpr Text kVisible{"Показувати", "Visible"};
constexpr Text kContent{"Вміст текстового блоку", "Text content"};
constexpr Text kFont{"Шрифт", "Font"};
constexpr Text kFontSize{"Розмір шрифту", "Font size"};
constexpr Text kFontSizeHover{"Розмір у пікселях для відео заввишки 1080 px. Змінюється пропорційно при експорті.",
                              "Pixels at 1080p. Scales proportionally with the export height."};
constexpr Text kBlurStrength{"Сила розмиття", "Blur strength"};
constexpr Text kColor{"Колір", "Color"};
constexpr Text kOpacity{"Непрозорість", "Opacity"};
constexpr Text kFill{"Заливка", "Fill"};
constexpr Text kStroke{"Товщина", "Stroke"};
constexpr Text kTiming{"Час на доріжці", "Timing"};
constexpr Text kSourceIn{"Вхід у джерелі", "Source in"};
constexpr Text kSourceOut{"Вихід у джерелі", "Source out"};
constexpr Text kBackward{"Шар нижче", "Send backward"};
constexpr Text kForward{"Шар вище", "Bring forward"};
constexpr Text kDelete{"Видалити", "Delete"};

constexpr design::Icon kBackwardIcon{0xE042}, kForwardIcon{0xE04A};
constexpr std::size_t kTextLimit = 2048;
constexpr int kFocusTries = 3;

struct FontChoice {
    core::TextFont font;
    const char* name;
};
constexpr std::array<FontChoice, 3> kFonts{{{core::TextFont::inter, "Inter"},
                                            {core::TextFont::source_serif4, "Source Serif 4"},
                                            {core::TextFont::ibm_plex_mono, "IBM Plex Mono"}}};

bool is_box(Type t) {
    return t == Type::rectangle || t == Type::ellipse || t == Type::rounded_square || t == Type::circle;
}
bool is_line(Type t) { return t == Type::line || t == Type::arrow; }
bool has_color(Type t) { return is_line(t) || is_box(t) || t == Type::redact || t == Type::text; }
bool has_opacity(Type t) {
    return is_line(t) || is_box(t) || t == Type::spotlight || t == Type::text || t == Type::gif;
}

// The text field's state between ImGui's callbacks: the buffer and how many
// more characters it may take in this frame.
struct Field {
    std::string* text;
    std::size_t room;
};

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<Field*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        field->text->resize(std::size_t(data->BufTextLen));
        data->Buf = field->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        if (field->room == 0) return 1;
        --field->room;
    }
    return 0;
}

// The text cut after `limit` characters.
std::string first_scalars(const std::string& text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < limit && at < text.size(); ++n) at += std::max<std::size_t>(1, core::utf8::sequence_length(text, at));
    return text.substr(0, std::min(at, text.size()));
}

// The multi-line field on the content; whether it changed it.
bool content_field(tk::Ui& ui, std::size_t index, std::string& content) {
    tk::Context& ctx = ui.ctx();
    const std::string label(kContent.get());
    controls::text(ui, label);
    const float width = ui.available_width();
    const float height = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    const tk::Rect rect = ui.allocate({width, height});
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // The focus mark stays until the field holds the keyboard (ImGui moves the
    // focus a frame after it is asked to), for a few frames at most.
    const std::string focus_key = text_focus_key(index);
    const std::string tries_key = focus_key + ":tries";
    const bool focus = ctx.temp_flag(focus_key);
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter;
    std::string buffer = content;
    ImGui::PushID("graphic_text");
    ImGui::PushID(static_cast<int>(index));
    // Typing over a selection replaces it: its characters make room.
    std::size_t selected = 0;
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetID("##content"))) {
        selected = static_cast<std::size_t>(std::abs(state->Stb.select_end - state->Stb.select_start));
    }
    // Escape ends the typing and keeps what was typed, as a click elsewhere does (the
    // field's own Escape would put back the text it started with, as a new edit).
    if (ImGui::GetActiveID() == ImGui::GetID("##content") &&
        ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape], false)) {
        ImGui::ClearActiveID();
        ctx.consume_key(0, tk::Key::Escape);
    }
    const std::size_t count = core::utf8::count_scalars(buffer);
    const std::size_t allowed = kTextLimit + selected;
    Field field{&buffer, count >= allowed ? 0 : allowed - count};
    bool changed = ImGui::InputTextMultiline("##content", buffer.data(), buffer.capacity() + 1, {width, height}, flags,
                                             field_callback, &field);
    tk::note_focusable_item(ui, true);
    const std::uint32_t id = ImGui::GetItemID();
    if (focus) {
        const auto tries = ctx.temp<int>(tries_key);
        const int done = tries ? *tries + 1 : 1;
        if (ImGui::IsItemActive()) {
            // A multi-line field selects nothing by itself when it takes the keyboard.
            if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) state->SelectAll();
        }
        if (ImGui::IsItemActive() || done >= kFocusTries) {
            ctx.set_temp_flag(focus_key, false);
            ctx.set_temp<int>(tries_key, nullptr);
        } else {
            ctx.set_temp(tries_key, std::make_shared<const int>(done));
        }
        ImGui::SetScrollHereY(0.5f);
    }
    ImGui::PopID();
    ImGui::PopID();
    ctx.record_access({id, tk::AccessRole::Other, label, false, std::nullopt, content, rect.min, rect.max, ui.enabled()});
    if (!changed) return false;
    buffer = first_scalars(without_controls(buffer), kTextLimit);
    if (buffer == content) return false;
    content = std::move(buffer);
    return true;
}

bool font_field(tk::Ui& ui, core::TextFont& font) {
    bool changed = false;
    std::string shown;
    const tk::Response r = design::select_field(ui, kFont, [&](tk::Ui& u, tk::ComboBox& combo) {
        for (const FontChoice& f : kFonts)
            if (f.font == font) combo.selected_text = f.name;
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (const FontChoice& f : kFonts) {
                tk::Button b;
                b.content = {tk::Atom::of_text(f.name, {})};
                b.selected = f.font == font;
                b.frame_when_inactive = false;
                b.left_align = true;
                if (controls::button(popup, b, f.name).clicked && f.font != font) {
                    font = f.font;
                    changed = true;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    });
    controls::record(ui, r, tk::AccessRole::Button, std::string(kFont.get()), false, std::nullopt, shown);
    return changed;
}

bool color_row(tk::Ui& ui, core::Rgb& color) {
    bool changed = false;
    ui.horizontal([&](tk::Ui& row) {
        float rgb[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
        ImGui::SetCursorScreenPos({row.next_position().x, row.next_position().y});
        ImGui::PushID("graphic_color");
        if (ImGui::ColorEdit3("##color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
            const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            const core::Rgb picked{byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
            changed = picked != color;
            color = picked;
        }
        const std::uint32_t id = ImGui::GetItemID();
        ImGui::PopID();
        const tk::Rect rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                            {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        row.take_rect(rect);
        const std::string label(kColor.get());
        row.ctx().record_access({id, tk::AccessRole::Button, label, false, std::nullopt,
                                 fmt::format("#{:02X}{:02X}{:02X}", color[0], color[1], color[2]), rect.min, rect.max});
        tk::label(row, label);
    });
    return changed;
}

// An icon-only tool button with its label as hover text; whether it was clicked while enabled.
bool layer_button(tk::Ui& ui, design::Icon icon, const std::string& label, bool enabled) {
    tk::Response r = icon.tool_button(ui, label, false, enabled);
    r.on_hover_text(label);
    controls::record(ui, r, tk::AccessRole::Button, label);
    return r.clicked && enabled;
}

}  // namespace

int opacity_percent(std::uint8_t opacity) { return static_cast<int>(std::lround(opacity * 100.0 / 255.0)); }

std::uint8_t opacity_of_percent(double percent) {
    return static_cast<std::uint8_t>(std::clamp(std::round(percent * 255.0 / 100.0), 0.0, 255.0));
}

std::string without_controls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t from = at;
        const char32_t c = core::utf8::next_scalar(text, at);
        if (at <= from) at = from + 1;
        const bool control = (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || (c >= 0x7F && c <= 0x9F);
        if (!control) out.append(text, from, at - from);
    }
    return out;
}

bool property_slider(tk::Ui& ui, const std::string& label, double& value, const controls::Number& slider) {
    bool changed = false;
    // The slider goes below its label where both do not fit in the width, and is never
    // narrower than its widest value.
    controls::Number wide = slider;
    wide.width = std::max(slider.width, controls::widest_shown_width(ui, slider, value) + 2 * ImGui::GetStyle().FramePadding.x);
    ui.horizontal_wrapped([&](tk::Ui& row) {
        tk::label(row, label);
        changed = controls::number(row, label, label, value, wide);
    });
    return changed;
}

clip::Result properties(tk::Ui& ui, clip::Clip& clip) {
    const std::vector<core::Graphic>& graphics = clip.project.manifest.graphics;
    if (graphics.empty()) return {};
    const std::size_t count = graphics.size();
    std::size_t index = clip.selected_graphic && *clip.selected_graphic < count ? *clip.selected_graphic : count - 1;
    const float slider_width = std::clamp(ui.available_width() - 75, 48.0f, 180.0f);

    std::string shown;
    const tk::Response pick = design::select_field(ui, kSelected, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = item_name(index, graphics[index].kind);
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            for (std::size_t i = 0; i < count; ++i) {
                ImGui::PushID(static_cast<int>(i));
                const std::string name = item_name(i, graphics[i].kind);
                tk::Button b;
                b.content = {tk::Atom::of_text(name, {})};
                b.selected = i == index;
                b.frame_when_inactive = false;
                b.left_align = true;
                b.id_salt = "element";
                if (controls::button(popup, b, name).clicked) {
                    index = i;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
        });
    });
    controls::record(ui, pick, tk::AccessRole::Button, std::string(kSelected.get()), false, std::nullopt, shown);
    clip.selected_graphic = index;

    const core::Graphic& stored = graphics[index];
    core::Graphic g = stored;
    const Type type = g.kind.type();
    controls::check(ui, g.visible, std::string(kVisible.get()));

    if (type == Type::text) {
        core::TextBlock& block = std::get<core::TextBlock>(g.kind.value);
        content_field(ui, index, block.content);
        font_field(ui, block.font);
        double size = block.size;
        controls::Number n{8, 256, 1, 0, false, "", " px", true, true, slider_width};
        ImGui::PushID("graphic_font_size");
        const bool moved = property_slider(ui, std::string(kFontSize.get()), size, n);
        if (ImGui::IsItemHovered()) tk::show_tooltip(std::string(kFontSizeHover.get()));
        ImGui::PopID();
        if (moved) block.size = static_cast<std::uint16_t>(std::clamp(std::lround(size), 8L, 256L));
    }
    if (type == Type::blur) {
        auto& blur = std::get<core::GraphicKind::Blur>(g.kind.value);
        double strength = blur.strength;
        controls::Number n{1, 100, 1, 0, false, "", "%", true, false, slider_width};
        if (property_slider(ui, std::string(kBlurStrength.get()), strength, n)) {
            blur.strength = static_cast<std::uint8_t>(std::clamp(std::lround(strength), 1L, 100L));
        }
    }
    if (has_color(type)) color_row(ui, g.color);
    if (has_opacity(type)) {
        double percent = opacity_percent(g.opacity);
        controls::Number n{0, 100, 1, 0, false, "", "%", true, false, slider_width};
        if (property_slider(ui, std::string(kOpacity.get()), percent, n)) g.opacity = opacity_of_percent(percent);
    }
    if (is_box(type)) controls::check(ui, g.filled, std::string(kFill.get()));
    if (is_line(type) || (is_box(type) && !g.filled)) {
        double percent = static_cast<double>(g.stroke) * 100;
        controls::Number n{0.05, 10, 0.01f, 2, true, "", "%", true, true, slider_width};
        if (property_slider(ui, std::string(kStroke.get()), percent, n)) {
            g.stroke = std::clamp(static_cast<float>(percent / 100), 0.0005f, 0.1f);
        }
    }

    ui.add_space(4);
    tk::separator(ui);
    const std::string group_id = "graphic_time";
    const tk::Vec2 top = ui.next_position();
    const float openness = design::disclosure_header(ui, kTiming, group_id, false);
    const tk::Rect header{top, {top.x + ui.max_width(), ui.min_rect().max.y}};
    ui.ctx().record_access({tk::id_of(group_id), tk::AccessRole::Toggle, std::string(kTiming.get()), false,
                            openness > 0, "", header.min, header.max});
    if (openness > 0) {
        design::disclosure_body(ui, group_id, openness, [&](tk::Ui& body) {
            const Tick length = g.range.end - g.range.start;
            const Tick gap = std::min(inspector::kLeastGap, length);
            if (auto v = inspector::seconds_field(body, std::string(kSourceIn.get()), g.range.start, Tick::zero(),
                                                  g.range.end - gap)) {
                g.range.start = *v;
            }
            if (auto v = inspector::seconds_field(body, std::string(kSourceOut.get()), g.range.end, g.range.start + gap,
                                                  clip.project.manifest.duration)) {
                g.range.end = *v;
            }
        });
    }

    tk::separator(ui);
    std::size_t target = index;
    bool remove = false;
    ui.horizontal([&](tk::Ui& row) {
        const std::string back(kBackward.get()), forward(kForward.get()), del(kDelete.get());
        if (layer_button(row, kBackwardIcon, back, index > 0)) target = index - 1;
        if (layer_button(row, kForwardIcon, forward, index + 1 < count)) target = index + 1;
        remove = controls::button(row, controls::kDeleteIcon.button(del), del).clicked;
    });

    if (!remove && target == index && g == stored) return {};
    std::vector<core::Graphic> list = graphics;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    std::optional<std::size_t> selection;
    if (remove) {
        if (!list.empty()) selection = std::min(index, list.size() - 1);
    } else {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), std::move(g));
        selection = target;
    }
    if (auto r = clip.graphics(std::move(list)); !r) return r;
    clip.selected_graphic = selection;
    return {};
}

}  // namespace orvo::ui::elements
