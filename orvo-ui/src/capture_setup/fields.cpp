// The scrolling body of the capture set-up sheet: the source row and cards,
// the region editor, the inputs with their permission rows, and the device
// and option disclosures.

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/capture_setup/pickers.hpp"
#include "orvo_ui/capture_setup/setup.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_ui/form/choice.hpp"
#include "picker_texts.hpp"
#include "setup_texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace orvo::ui::capture_setup {

namespace stexts = setup_texts;
using permissions::Permission;
using permissions::Status;

namespace {

constexpr design::Icon kRefreshIcon{0xE145};
constexpr float kSwitchColumns = 450;

constexpr std::array<std::pair<core::InkDisappearance, Text>, 2> kDisappearances{{
    {core::InkDisappearance::fade, stexts::kFade},
    {core::InkDisappearance::instant, stexts::kInstant},
}};
constexpr std::array<std::pair<core::PresenterMode, Text>, 3> kPresenterModes{{
    {core::PresenterMode::off, stexts::kOff},
    {core::PresenterMode::auto_, stexts::kAuto},
    {core::PresenterMode::shortcut, stexts::kShortcut},
}};

void weak(tk::Ui& ui, const std::string& text) { design::wrapped_text(ui, text, {}, ui.visuals().weak_text()); }
void weak(tk::Ui& ui, const Text& text) { weak(ui, std::string(text.get())); }

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, std::string label, std::string value = {}) {
    ui.ctx().record_access({r.id, role, std::move(label), false, std::nullopt, std::move(value), r.rect.min, r.rect.max});
}

tk::Response check(tk::Ui& ui, bool& value, const Text& label, const std::string& hover = {}) {
    tk::Response r = design::dialog::check(ui, value, label);
    if (!hover.empty()) r.on_hover_text(hover);
    ui.ctx().record_access({r.id, tk::AccessRole::Toggle, std::string(label.get()), false, value, hover, r.rect.min,
                            r.rect.max});
    return r;
}

int grow_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(std::size_t(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// A single-line field over `text` as wide as the row; whether the text changed in this frame.
bool search_field(tk::Ui& ui, std::string& text) {
    const std::string hint(stexts::kSearchHint.get());
    const tk::Vec2 at = ui.next_position();
    const float width = ui.available_width();
    ImGui::SetCursorScreenPos({at.x, at.y});
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 7});
    if (!ui.enabled()) ImGui::BeginDisabled();
    const bool changed = ImGui::InputTextWithHint("##capture-window-search", hint.c_str(), text.data(),
                                                  text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_text, &text);
    tk::note_focusable_item(ui, true);
    if (!ui.enabled()) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    // The hint, drawn by the field itself inside its padding, is checked like any laid-out text.
    if (text.empty()) {
        const tk::Vec2 size = ui.text_size(hint, ui.style().font(tk::kBody));
        tk::note_if_cut(ui, {{lo.x + 8, lo.y + 7}, {lo.x + 8 + size.x, lo.y + 7 + size.y}}, hint);
    }
    ui.allocate({width, hi.y - lo.y});
    ui.ctx().record_access({ImGui::GetID("##capture-window-search"), tk::AccessRole::Other,
                            std::string(stexts::kSearchName.get()), false, std::nullopt, text, {lo.x, lo.y}, {hi.x, hi.y}});
    return changed;
}

// A frame around content as wide as the content, so that what follows in its row keeps its place
// (tk::show_frame spans the whole available width).
void content_frame(tk::Ui& ui, const tk::Frame& frame, const std::function<void(tk::Ui&)>& content) {
    const tk::Vec2 at = ui.next_position();
    const tk::Margin& m = frame.inner_margin;
    ImDrawList* list = ui.painter();
    ImDrawListSplitter split;
    split.Split(list, 2);
    split.SetCurrentChannel(list, 1);
    tk::Ui inner = ui.child_at({at.x + m.left, at.y + m.top}, std::max(0.0f, ui.available_width() - m.left - m.right),
                               tk::Layout::TopDown);
    content(inner);
    const tk::Rect used = inner.min_rect();
    const tk::Rect r{at, {std::max(used.max.x, at.x + m.left) + m.right, std::max(used.max.y, at.y + m.top) + m.bottom}};
    split.SetCurrentChannel(list, 0);
    tk::paint_frame(list, frame, r);
    split.Merge(list);
    ui.take_rect(r);
}

bool has_saved(const SourceChoices& c, Mode mode) {
    switch (mode) {
        case Mode::display: return c.display.has_value();
        case Mode::window: return c.window.has_value();
        case Mode::region: return c.region.has_value();
    }
    return false;
}

}  // namespace

void Setup::choose_card(tk::Context& ctx, std::size_t index) {
    select(index);
    const capture::Source& source = catalog->sources()[index];
    const auto* window = std::get_if<capture::CaptureTarget::Window>(&source.target.value);
    if (!window || catalog->chosen_in_dialog()) return;
    const std::optional<std::int32_t> owner = catalog->window_owner(window->number);
    if (!owner) {
        notice = std::string(stexts::kWindowGone.get());
    } else if (*owner == std::int32_t(::getpid())) {
        // One of this program's own windows: it comes forward without the helper.
        ctx.send_viewport_command(tk::ViewportCommand::Focus);
    } else if (auto focus = capture::focus::WindowFocus::prepare(window->number, *owner)) {
        window_focus = std::move(*focus);
    } else {
        notice = std::string(stexts::kFocusFailed.get());
    }
}

void Setup::fields(tk::Ui& ui, permissions::Permissions& permissions) {
    tk::Context& ctx = ui.ctx();
    const permissions::Access* access = permissions.access ? &*permissions.access : nullptr;
    ui.spacing().item_spacing = {10, 8};
    capture::Devices& devices = options.devices;

    // 1. The mode and the source buttons.
    const Mode mode_before = options.mode;
    ui.horizontal([&](tk::Ui& row) {
        tk::Frame frame;
        frame.inner_margin = {2, 2, 2, 2};
        frame.rounding = tk::Corners::same(8);
        frame.fill = row.visuals().faint_bg_color;
        content_frame(row, frame, [&](tk::Ui& inner) { mode_picker(inner, options.mode); });
        const std::string refresh(stexts::kRefresh.get());
        tk::Response r = kRefreshIcon.tool_button(row, refresh, false, !loading() && screen_access);
        r.on_hover_text(std::string(stexts::kRefreshHover.get()));
        if (r.clicked && !loading() && screen_access) {
            editor.error.clear();
            identification.reset();
            window_focus.reset();
            notice.clear();
            start_loader();
        }
        if (options.mode != Mode::window) {
            static const std::vector<capture::Source> kNone;
            const auto& sources = catalog ? catalog->sources() : kNone;
            const bool can = services_.layer != nullptr && identify::can_identify(loading(), sources);
            if (identify::identify_button(row, can) && can) {
                if (auto failed = identify::identify(*services_.layer, identification, sources))
                    editor.error = std::move(*failed);
                ctx.request_repaint();
            }
        }
    });
    if (options.mode != mode_before) {
        identification.reset();
        window_search.clear();
        editor.error.clear();
        restore_source();
    }
    // 2.
    ui.add_space(4);
    // 3. No pictures are taken while the display numbers or the on-screen picker are shown.
    gallery.set_suspended(identification.has_value() || editor.direct_selection.has_value());

    // 4. The sources.
    if (screen_access) {
        if (options.mode == Mode::window && search_field(ui, window_search)) restore_source();
        const std::vector<std::size_t> visible = visible_sources();
        if (options.mode == Mode::window && visible.empty() && !loading() && editor.error.empty())
            weak(ui, stexts::kNoWindows);
        const bool region_single = options.mode == Mode::region && selected && visible.size() == 1;
        if (catalog && !visible.empty() && !region_single) {
            ImGui::PushID(int(options.mode));
            const auto clicked = gallery.show(ui, catalog, visible, devices.hide_controls, selected);
            ImGui::PopID();
            if (clicked) choose_card(ctx, *clicked);
        }
    }
    // 5.
    if (!notice.empty()) weak(ui, notice);
    // 6.
    if (loading()) {
        ui.horizontal([&](tk::Ui& row) {
            const tk::Rect cell = row.allocate({18, 18});
            design::paint_spinner(row.painter(), ctx.time(), cell.center(), 16, row.visuals().text_color());
            tk::label(row, std::string(stexts::kFinding.get()));
        });
    }
    // 7.
    if (options.mode == Mode::region && selected && catalog && *selected < catalog->sources().size()) {
        region::EditorSource on;
        on.source = &catalog->sources()[*selected];
        on.index = *selected;
        on.pictures = catalog;
        on.hide_controls = devices.hide_controls;
        on.loading = loading();
        const region::EditorResult r = region::editor(ui, editor, on, gallery, options.sources);
        if (r.hide_identification) identification.reset();
    }
    // 8.
    if (screen_access && window_search.empty() && !loading() && !selected && editor.error.empty()) {
        if (has_saved(options.sources, options.mode))
            weak(ui, stexts::kPreviousGone);
        else if (options.mode != Mode::window)
            weak(ui, stexts::kNoSources);
    }
    // 9.
    ui.add_space(2);
    // 10. The inputs; a list is read afresh when its input is turned on.
    const bool microphone_before = devices.microphone, camera_before = devices.camera;
    if (ui.available_width() >= kSwitchColumns) {
        switches(ui, input_items(devices));
    } else {
        for (const auto& item : input_items(devices)) input_switch(ui, item->icon, item->label, *item->flag);
    }
    if (devices.microphone && !microphone_before) inputs.refresh_microphones();
    if (devices.camera && !camera_before) inputs.refresh_cameras();
    if (devices.camera != camera_before) no_camera_found = false;
    // 11.
    const bool reading = inputs.microphones.listing() || inputs.cameras.listing();
    const bool missing = !reading && !inputs.available(devices);
    if (missing) weak(ui, texts::kDeviceUnavailable);
    if (no_camera_found) weak(ui, stexts::kNoCameraFound);
    // 12.
    permissions.recording_blockers(ui, devices);
    if (access && access->screen != Status::unknown) {
        if (access->input != Status::granted) permissions.row(ui, Permission::input_monitoring, access->input);
        if (devices.typing_zoom && access->accessibility != Status::granted)
            permissions.row(ui, Permission::accessibility, access->accessibility);
    }
    // 13.
    if (!editor.error.empty()) design::wrapped_text(ui, editor.error, {}, ui.visuals().error_fg_color);
    // 14.
    if (devices.microphone || devices.camera)
        design::disclosure(ui, stexts::kDevicesTitle, "capture_input_details", missing,
                           [&](tk::Ui& inner) { device_details(inner); });
    // 15.
    design::disclosure(ui, stexts::kMoreTitle, "capture_quality_timers_effects", false, [&](tk::Ui& inner) {
        recording_format(inner, options);
        tk::separator(inner);
        more_options(inner);
    });
}

void Setup::device_details(tk::Ui& ui) {
    capture::Devices& devices = options.devices;
    if (devices.microphone && devices.camera) {
        inputs.device_pickers(ui, devices);
    } else if (devices.microphone) {
        design::select_field(ui, texts::kMicrophone, [&](tk::Ui& field, tk::ComboBox& combo) {
            return inputs.microphones.picker(field, combo, texts::kMicrophone, devices.microphone_id,
                                             texts::kSystemMicrophone);
        });
    } else if (devices.camera) {
        design::select_field(ui, texts::kCamera, [&](tk::Ui& field, tk::ComboBox& combo) {
            return inputs.cameras.picker(field, combo, texts::kCamera, devices.camera_id, texts::kSystemCamera);
        });
    }
    if (!devices.camera) return;
    if (services_.file_dialog) {
        auto changed = camera::background_control(ui, devices.camera_background, *services_.file_dialog);
        if (!changed) editor.error = changed.error().text();
    }
    bool self_view = options.recording_self_view.value_or(true);
    if (check(ui, self_view, stexts::kSelfView, std::string(stexts::kSelfViewHover.get())).changed)
        options.recording_self_view = self_view;
}

void Setup::more_options(tk::Ui& ui) {
    capture::Devices& devices = options.devices;
    design::field_pair(
        ui,
        [&](tk::Ui& cell) {
            check(cell, devices.typing_zoom, stexts::kTypingZoom, std::string(stexts::kTypingZoomHover.get()));
            if (options.mode != Mode::window && check(cell, devices.hide_controls, stexts::kHideControls).changed)
                clear_pictures();
            if (options.mode != Mode::window && devices.hide_controls && every_window_recorded)
                weak(cell, stexts::kEveryWindowRecorded);
        },
        [&](tk::Ui& cell) {
            check(cell, devices.click_ripples, stexts::kRipples, std::string(stexts::kRipplesHover.get()));
            check(cell, devices.click_sounds, stexts::kClickSounds);
        });
    tk::separator(ui);
    check(ui, devices.live_ink, stexts::kDraw, shortcuts::ink_text(ui.ctx(), stexts::kDrawHover));
    const auto disappearance = [&](tk::Ui& cell) {
        design::select_field(cell, stexts::kDisappearance, [&](tk::Ui& field, tk::ComboBox& combo) {
            return form::choice(field, combo, std::span<const std::pair<core::InkDisappearance, Text>>(kDisappearances),
                                devices.ink_disappearance);
        });
    };
    const auto presenter = [&](tk::Ui& cell) {
        design::select_field(cell, stexts::kPresenter, [&](tk::Ui& field, tk::ComboBox& combo) {
            return form::choice(field, combo, std::span<const std::pair<core::PresenterMode, Text>>(kPresenterModes),
                                devices.presenter_mode);
        });
    };
    if (devices.live_ink && devices.camera)
        design::field_pair(ui, disappearance, presenter);
    else if (devices.live_ink)
        disappearance(ui);
    else if (devices.camera)
        presenter(ui);
    if (devices.camera) camera::focus_hint(ui, devices.presenter_mode, devices.microphone);
    const std::string folder = fmt::format(fmt::runtime(stexts::kFolder.get()), folder_label);
    const float width = std::max(40.0f, ui.available_width());
    tk::Response r = tk::label(ui, tk::ellipsized_text(ui, folder, ui.style().font(tk::kBody), width));
    r.on_hover_text(folder);
    record(ui, r, tk::AccessRole::Other, folder);
}

}  // namespace orvo::ui::capture_setup
