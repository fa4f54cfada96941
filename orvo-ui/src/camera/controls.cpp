#include "orvo_ui/camera/camera.hpp"

#include "../inspector/controls.hpp"
#include "texts.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/inspector/background.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <utility>

namespace orvo::ui::camera {

namespace {

namespace ic = inspector::controls;

const Text& shown_label(const core::CameraBackground& b) {
    if (b.is_original()) return texts::kOriginalBackground;
    if (b.is_transparent()) return texts::kTransparentBackground;
    if (b.as_color() != nullptr) return texts::kColor;
    return texts::kImage;
}

// One entry of the background pop-up; whether it was clicked.
bool entry(tk::Ui& popup, const Text& text, bool selected) {
    tk::Button b;
    b.content = {tk::Atom::of_text(std::string(text.get()), {})};
    b.selected = selected;
    b.frame_when_inactive = false;
    b.left_align = true;
    b.id_salt = std::string(text.en);
    if (!ic::button(popup, b, std::string(text.get())).clicked) return false;
    ImGui::CloseCurrentPopup();
    return true;
}

// The colour button of a coloured background; whether the colour changed.
bool color_button(tk::Ui& ui, core::Rgb& rgb) {
    std::array<float, 3> f{};
    for (std::size_t i = 0; i < 3; ++i) f[i] = static_cast<float>(rgb[i]) / 255.0f;
    const float side = ImGui::GetFrameHeight();
    const tk::Rect rect = ui.allocate({side, side});
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::BeginDisabled(!ui.enabled());
    const bool edited = ImGui::ColorEdit3("##webcam_color", f.data(),
                                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                              ImGuiColorEditFlags_NoTooltip);
    const std::uint32_t id = ImGui::GetItemID();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    if (hovered) tk::show_tooltip(std::string(texts::kColor.get()));
    ui.ctx().record_access({id, tk::AccessRole::Button, std::string(texts::kColor.get()), false, std::nullopt,
                            fmt::format("#{:02X}{:02X}{:02X}", rgb[0], rgb[1], rgb[2]), rect.min, rect.max,
                            ui.enabled()});
    if (!edited) return false;
    const core::Rgb before = rgb;
    for (std::size_t i = 0; i < 3; ++i) {
        const float v = std::clamp(f[i], 0.0f, 1.0f) * 255.0f;
        rgb[i] = static_cast<std::uint8_t>(std::lround(v));
    }
    return rgb != before;
}

void small_text(tk::Ui& ui, const std::string& text) {
    const tk::Response r = tk::label(ui, text, ui.style().font(tk::kSmall));
    ic::record(ui, r, tk::AccessRole::Other, text);
}

// A horizontal row of selectable choices; the chosen value when a click picked a different one.
template <class T, std::size_t N>
std::optional<T> choice_row(tk::Ui& ui, const std::array<std::pair<T, const Text*>, N>& choices, T current,
                            const char* salt) {
    std::optional<T> picked;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        for (const auto& [value, text] : choices) {
            if (ic::choice(row, std::string(text->get()), fmt::format("{}-{}", salt, text->en), current == value))
                picked = value;
        }
    });
    return picked;
}

}  // namespace

std::expected<bool, core::AppError> background_control(tk::Ui& ui, core::CameraBackground& background,
                                                       platform::FileDialog& dialog) {
    const core::CameraBackground before = background;
    bool request = false;
    std::string shown;
    const tk::Response field = design::select_field(ui, texts::kWebcamBackground, [&](tk::Ui& u, tk::ComboBox& combo) {
        combo.selected_text = std::string(shown_label(background).get());
        shown = combo.selected_text;
        return tk::combo_box(u, combo, [&](tk::Ui& popup) {
            if (entry(popup, texts::kOriginalBackground, background.is_original()) && !background.is_original())
                background = core::CameraBackground::original();
            if (entry(popup, texts::kTransparentBackground, background.is_transparent()) && !background.is_transparent())
                background = core::CameraBackground::transparent();
            if (entry(popup, texts::kColor, background.as_color() != nullptr) && background.as_color() == nullptr)
                background = core::CameraBackground::color(kDefaultBackgroundColor);
            if (entry(popup, texts::kChooseImage, background.as_image() != nullptr)) request = true;
        });
    });
    ic::record(ui, field, tk::AccessRole::Button, std::string(texts::kWebcamBackground.get()), false, std::nullopt,
               shown);
    if (core::Rgb* rgb = std::get_if<core::Rgb>(&background.value)) color_button(ui, *rgb);
    if (request) {
        auto picked = inspector::pick_background_image(dialog);
        if (!picked) {
            background = before;
            return std::unexpected(std::move(picked.error()));
        }
        if (*picked) background = core::CameraBackground::image(std::move(**picked));
    }
    return background != before;
}

bool microphone_heard(const core::Manifest& manifest) {
    for (const core::AudioTrack& t : manifest.audio)
        if (t.is_microphone() && !t.muted && t.gain > 0) return true;
    return false;
}

std::string double_tap_hint(const tk::Context& ctx) {
    const auto bindings = Bindings::installed(ctx);
    std::string out(texts::kDoubleTap.get());
    const std::string_view word = shortcuts::gesture_word(bindings->recording.presenter);
    for (std::size_t at = out.find("Shift"); at != std::string::npos; at = out.find("Shift", at + word.size()))
        out.replace(at, 5, word);
    return out;
}

void focus_hint(tk::Ui& ui, core::PresenterMode mode, bool microphone) {
    if (mode == core::PresenterMode::off) return;
    if (mode == core::PresenterMode::auto_)
        ic::wrapped_text(ui, std::string(microphone ? texts::kAutoHint.get() : texts::kEnableMicrophone.get()));
    ic::wrapped_text(ui, double_tap_hint(ui.ctx()));
}

bool focus_control(tk::Ui& ui, core::PresenterMode& mode, bool microphone) {
    small_text(ui, std::string(texts::kPresenterFocus.get()));
    static constexpr std::array<std::pair<core::PresenterMode, const Text*>, 3> kModes{{
        {core::PresenterMode::off, &texts::kOff},
        {core::PresenterMode::auto_, &texts::kAuto},
        {core::PresenterMode::shortcut, &texts::kShortcut},
    }};
    const std::optional<core::PresenterMode> picked = choice_row(ui, kModes, mode, "presenter");
    if (picked) mode = *picked;
    focus_hint(ui, mode, microphone);
    return picked.has_value();
}

}  // namespace orvo::ui::camera
