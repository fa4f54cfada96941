// The settings dialog's row controls (row, switch, folder row) and its pages.

#include "orvo_ui/settings/dialog.hpp"

#include "texts.hpp"

#include "orvo_ui/bindings/editor.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/capture_setup/pickers.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/export/export.hpp"
#include "orvo_ui/form/choice.hpp"
#include "orvo_ui/inspector/fields.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <utility>

namespace orvo::ui::settings {

namespace {

namespace t = texts;

constexpr tk::Color32 kSwitchOn = tk::Color32::rgb(0xC43E29);
constexpr float kSwitchControl = 40;
constexpr float kFolderControl = 172;

void record_page(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, std::string label, bool selected = false,
            std::optional<bool> on = std::nullopt, std::string description = {}) {
    tk::AccessInfo info{r.id, role, std::move(label), selected, on, std::move(description), r.rect.min, r.rect.max};
    info.enabled = r.enabled;
    ui.ctx().record_access(std::move(info));
}

// The switch of a toggle row: 38 x 26, a 36 x 20 track and a knob of radius 7.
tk::Response switch_control(tk::Ui& ui, const Text& title, bool& flag) {
    tk::Response r = ui.allocate_response({38, 26}, fmt::format("switch/{}", title.en));
    if (r.clicked) {
        flag = !flag;
        r.changed = true;
    }
    const bool on = flag;
    const float k = ui.ctx().animate_bool(r.id, on);
    const tk::Visuals& v = ui.visuals();
    const tk::Color32 off_track = v.dark_mode ? tk::Color32::rgb(0x4A4A4E) : tk::Color32::rgb(0xD4D4D8);
    const tk::Color32 off_knob = v.dark_mode ? tk::Color32::rgb(0xE4E4E7) : tk::Color32::white();
    tk::Color32 track = tk::mix_gamma(off_track, kSwitchOn, k);
    if (!r.enabled) track.a = std::uint8_t(track.a * v.disabled_alpha);
    const tk::Vec2 c = r.rect.center();
    const tk::Rect box{{c.x - 18, c.y - 10}, {c.x + 18, c.y + 10}};
    ImDrawList* list = ui.painter();
    list->AddRectFilled({box.min.x, box.min.y}, {box.max.x, box.max.y}, track.packed(), 10);
    const tk::Stroke outline = r.has_focus ? v.selection.stroke : v.widgets.of(r.state()).bg_stroke;
    if (outline.visible()) tk::stroke_rect(list, box, outline.width / 2, 10, ImDrawFlags_RoundCornersAll, outline);
    const float x = box.min.x + 10 + (box.width() - 20) * k;
    tk::Color32 knob = on ? tk::Color32::white() : off_knob;
    if (!r.enabled) knob.a = std::uint8_t(knob.a * v.disabled_alpha);
    list->AddCircleFilled({x, c.y}, 7, knob.packed());
    if (r.hovered && r.enabled) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
    record_page(ui, r, tk::AccessRole::Toggle, std::string(title.get()), false, flag);
    return r;
}

// The given file dialog, else the desktop's.
platform::FileDialog& dialog_or(platform::FileDialog* given, platform::ZenityFileDialog& zenity) {
    return given ? *given : zenity;
}

// A select field, reported to accessibility under its caption with the text it shows.
tk::Response select(tk::Ui& ui, const Text& caption, const design::SelectContents& contents) {
    std::string shown;
    const tk::Response r = design::select_field(ui, caption, [&](tk::Ui& u, tk::ComboBox& combo) {
        tk::Response inner = contents(u, combo);
        shown = combo.selected_text;
        return inner;
    });
    record_page(ui, r, tk::AccessRole::Other, std::string(caption.get()), false, std::nullopt, std::move(shown));
    return r;
}

// A select field over fixed values.
template <class T, std::size_t N>
tk::Response select_row(tk::Ui& ui, const Text& caption, const std::array<std::pair<T, Text>, N>& values, T& value) {
    return select(ui, caption, [&](tk::Ui& u, tk::ComboBox& combo) {
        return form::choice(u, combo, std::span<const std::pair<T, Text>>(values), value);
    });
}

}  // namespace

tk::Response row(tk::Ui& ui, const Text& title, const std::string& hint, float control_width,
                 const std::function<tk::Response(tk::Ui&)>& control) {
    const float a = ui.available_width();
    const float c = control_width;
    const std::string name(title.get());
    auto labels = [&](tk::Ui& col) {
        // A title longer than its column goes on over more lines.
        const tk::FontId body = col.style().font(tk::kBody);
        if (col.text_size(name, body).x <= col.available_width())
            tk::label(col, name);
        else
            for (const std::string& line : design::wrapped_lines(col, name, body, col.available_width())) tk::label(col, line);
        if (!hint.empty()) {
            const tk::FontId font = col.style().font(tk::kBody);
            const std::string shown = tk::ellipsized_text(col, hint, font, col.available_width());
            tk::Response h = tk::label(col, shown, font, col.visuals().weak_text());
            h.on_hover_text(hint);
            record_page(col, h, tk::AccessRole::Other, hint);
        }
    };
    ImGui::PushID(std::string(title.en).c_str());
    tk::Response result;
    if (a - c < 170) {
        ui.vertical([&](tk::Ui& col) {
            labels(col);
            result = control(col);
        });
    } else {
        const float spacing = ui.style().spacing.item_spacing.x;
        const float left = a - c - spacing;
        const tk::Vec2 at = ui.next_position();
        tk::Ui text = ui.child_at(at, left, tk::Layout::TopDown);
        labels(text);
        const float height = std::max(30.0f, text.min_rect().height());
        tk::Ui right = ui.child_at({at.x + left + spacing, at.y}, c, tk::Layout::RightToLeft, false, height);
        result = control(right);
        ui.allocate({a, std::max(height, right.min_rect().height())});
    }
    ImGui::PopID();
    return result;
}

bool toggle(tk::Ui& ui, const Text& title, bool& flag) {
    const tk::Response r = row(ui, title, {}, kSwitchControl, [&](tk::Ui& u) { return switch_control(u, title, flag); });
    ui.add_space(2);
    return r.changed;
}

bool Dialog::folder_row(tk::Ui& ui, const Text& label, std::optional<std::filesystem::path>& folder,
                        const std::string& placeholder) {
    bool changed = false;
    const std::string hint = folder ? folder->string() : placeholder;
    row(ui, label, hint, kFolderControl, [&](tk::Ui& u) {
        // Right to left: the reset button stands after the chooser.
        tk::Response last;
        if (folder) {
            const std::string reset(t::kUseDefaultFolder.get());
            tk::Response r = design::Icon{0xE2A1}.tool_button(u, reset, false, true);
            r.on_hover_text(reset);
            record_page(u, r, tk::AccessRole::Button, reset);
            if (r.clicked) {
                folder.reset();
                changed = true;
            }
        }
        const std::string choose(t::kChooseFolder.get());
        tk::Button b = design::Icon{0xE247}.button(choose);
        b.id_salt = "choose-folder";
        last = tk::button(u, std::move(b));
        record_page(u, last, tk::AccessRole::Button, choose);
        if (last.clicked) {
            platform::ZenityFileDialog zenity;
            platform::FileDialog& picker = dialog_or(file_picker, zenity);
            platform::FileDialogRequest request;
            request.kind = platform::FileDialogKind::open_folders;
            request.title = std::string(label.get());
            std::error_code ec;
            if (folder && std::filesystem::is_directory(*folder, ec)) request.initial = *folder;
            // The picker blocks the frame loop while it is open.
            auto picked = picker.run(request);
            if (!picked) {
                error = picked.error();
            } else if (!picked->empty()) {
                folder = picked->front();
                changed = true;
            }
        }
        return last;
    });
    ui.add_space(2);
    return changed;
}

void Dialog::poll_devices(tk::Ui& ui) {
    for (capture_setup::DeviceList* list : {&microphones, &cameras}) {
        if (auto failed = list->poll()) error = failed->text();
    }
    if (microphones.listing() || cameras.listing()) ui.ctx().request_repaint_after(0.1);
}

void Dialog::fields(tk::Ui& ui, Section page, permissions::Permissions* permissions) {
    design::panel_title(ui, design::Icon{icon(page)}, std::string(title(page).get()));
    ui.add_space(6);
    capture::Devices& d = pending.capture.recording.devices;
    if (page == Section::Audio || page == Section::Camera) poll_devices(ui);
    switch (page) {
        case Section::General: {
            static constexpr std::array<std::pair<Language::Value, Text>, 2> kLanguages{
                {{Language::Ukrainian, t::kUkrainianName}, {Language::English, t::kEnglishName}}};
            Language::Value chosen = language;
            select_row(ui, t::kLanguage, kLanguages, chosen);
            language = chosen;
            static constexpr std::array<std::pair<tk::ThemePreference, Text>, 3> kThemes{
                {{tk::ThemePreference::System, t::kSystem}, {tk::ThemePreference::Light, t::kLight},
                 {tk::ThemePreference::Dark, t::kDark}}};
            select_row(ui, t::kColorMode, kThemes, theme);
            break;
        }
        case Section::KeyboardShortcuts: bindings_editor::fields(ui, pending.shortcuts, awaiting_chord, record_shortcut_reach); break;
        case Section::Recording: {
            folder_row(ui, t::kNewRecordingsFolder, pending.capture.folder, pending.capture.folder_label());
            static constexpr std::array<std::pair<capture_setup::Mode, Text>, 3> kModes{
                {{capture_setup::Mode::display, t::kScreen}, {capture_setup::Mode::window, t::kWindow},
                 {capture_setup::Mode::region, t::kRegion}}};
            select_row(ui, t::kRecordingSource, kModes, pending.capture.recording.mode);
            if (pending.capture.recording.mode == capture_setup::Mode::display) {
                static constexpr std::array<std::pair<bool, Text>, 2> kDisplays{
                    {{false, t::kLastSelectedDisplay}, {true, t::kDisplayUnderPointer}}};
                select_row(ui, t::kShortcutDisplay, kDisplays, pending.capture.shortcut_display_under_pointer);
            }
            toggle(ui, t::kHideControls, d.hide_controls);
            design::group_heading(ui, std::string(t::kQualityAndTimers.get()));
            select(ui, t::kRecordingQuality,
                                 [&](tk::Ui& u, tk::ComboBox& c) { return capture_setup::quality_picker(u, c, d.quality); });
            design::field_pair(
                ui,
                [&](tk::Ui& u) {
                    select(u, t::kStartTimer, [&](tk::Ui& f, tk::ComboBox& c) {
                        return capture_setup::start_timer(f, c, pending.capture.recording.start_delay);
                    });
                },
                [&](tk::Ui& u) {
                    select(u, t::kAutoStop, [&](tk::Ui& f, tk::ComboBox& c) {
                        return capture_setup::auto_stop(f, c, pending.capture.recording.limit);
                    });
                });
            design::group_heading(ui, std::string(t::kCursorAndClicks.get()));
            toggle(ui, t::kClickRipples, d.click_ripples);
            break;
        }
        case Section::AutoZoom:
            design::wrapped_text(ui, std::string(t::kNewRecordingsNote.get()));
            inspector::auto_zoom_fields(ui, d.auto_zoom);
            tk::separator(ui);
            toggle(ui, t::kTypingZoom, d.typing_zoom);
            break;
        case Section::Audio:
            toggle(ui, t::kSystemAudio, d.system_audio);
            if (toggle(ui, t::kMicrophone, d.microphone) && d.microphone) refresh_microphones();
            if (d.microphone) {
                select(ui, t::kMicrophone, [&](tk::Ui& u, tk::ComboBox& c) {
                    return microphones.picker(u, c, t::kMicrophone, d.microphone_id, t::kSystemMicrophone);
                });
            }
            design::group_heading(ui, std::string(t::kSoundEffects.get()));
            toggle(ui, t::kClickSounds, d.click_sounds);
            break;
        case Section::Camera: {
            if (toggle(ui, t::kWebcam, d.camera) && d.camera) refresh_cameras();
            if (d.camera) {
                select(ui, t::kCamera, [&](tk::Ui& u, tk::ComboBox& c) {
                    return cameras.picker(u, c, t::kCamera, d.camera_id, t::kSystemCamera);
                });
                platform::ZenityFileDialog zenity;
                platform::FileDialog& picker = dialog_or(file_picker, zenity);
                if (auto picked = camera::background_control(ui, d.camera_background, picker); !picked)
                    error = picked.error().text();
                camera::focus_control(ui, d.presenter_mode, d.microphone);
            }
            design::group_heading(ui, std::string(t::kMiniPanel.get()));
            {
                // Greyed while the webcam is off, and then shown off.
                tk::Ui group = ui.child_at(ui.next_position(), ui.available_width(), tk::Layout::TopDown);
                group.spacing() = ui.spacing();
                group.set_enabled(d.camera);
                bool idle = d.camera && pending.mini_self_view;
                if (toggle(group, t::kSelfViewIdle, idle) && d.camera) pending.mini_self_view = idle;
                bool recording = d.camera && pending.capture.recording.recording_self_view.value_or(true);
                if (toggle(group, t::kSelfViewRecording, recording) && d.camera)
                    pending.capture.recording.recording_self_view = recording;
                ui.take(group);
            }
            static constexpr std::array<std::pair<MiniCameraPosition, Text>, 4> kPositions{
                {{MiniCameraPosition::above, t::kAbovePanel}, {MiniCameraPosition::below, t::kBelowPanel},
                 {MiniCameraPosition::left, t::kLeftOfPanel}, {MiniCameraPosition::right, t::kRightOfPanel}}};
            select_row(ui, t::kCameraPosition, kPositions, pending.mini_camera_position);
            break;
        }
        case Section::Annotations: {
            toggle(ui, t::kLiveInk, d.live_ink);
            tk::Ui group = ui.child_at(ui.next_position(), ui.available_width(), tk::Layout::TopDown);
            group.spacing() = ui.spacing();
            group.set_enabled(d.live_ink);
            static constexpr std::array<std::pair<core::InkDisappearance, Text>, 2> kDisappearance{
                {{core::InkDisappearance::fade, t::kFade}, {core::InkDisappearance::instant, t::kInstant}}};
            select_row(group, t::kInkDisappearance, kDisappearance, d.ink_disappearance);
            ui.take(group);
            ui.add_space(8);
            design::wrapped_text(ui, shortcuts::ink_text(ui.ctx(), t::kInkHelp));
            break;
        }
        case Section::Export: {
            ExportDefaults& x = pending.export_;
            folder_row(ui, t::kExportFolder, x.folder, std::string(t::kBesideProject.get()));
            tk::label(ui, std::string(t::kFormat.get()));
            export_::format_control(ui, x.format, x.options);
            const bool gif = x.format == encode::ExportFormat::gif;
            if (!gif) {
                select(ui, t::kMp4Quality,
                       [&](tk::Ui& u, tk::ComboBox& c) { return export_::quality_control(u, c, x.options); });
            }
            design::field_pair(
                ui,
                [&](tk::Ui& u) {
                    select(u, t::kLongestEdge,
                           [&](tk::Ui& f, tk::ComboBox& c) { return export_::size_control(f, c, x.options.long_edge); });
                },
                [&](tk::Ui& u) {
                    std::uint8_t fps = export_::fps_byte(x.options);
                    select(u, t::kFramesPerSecond,
                           [&](tk::Ui& f, tk::ComboBox& c) { return export_::rate_control(f, c, gif, fps); });
                    export_::set_fps_byte(x.options, fps);
                });
            break;
        }
        case Section::Permissions:
            if (permissions) permissions->settings_rows(ui);
            break;
    }
}

}  // namespace orvo::ui::settings
