// The editing screen: the timeline panel with its transport, the inspector as
// a side panel or a sheet, the preview canvas, and around them the frame's
// edit bookkeeping, the playback clock and the editor's keys.

#include "orvo_ui/shell/editor.hpp"

#include "../inspector/controls.hpp"

#include "orvo_ui/annotations/annotations.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/captions/captions.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/editor/layout.hpp"
#include "orvo_ui/effects.hpp"
#include "orvo_ui/elements/elements.hpp"
#include "orvo_ui/elements/placement.hpp"
#include "orvo_ui/elements/toolbar.hpp"
#include "orvo_ui/inspector/fields.hpp"
#include "orvo_ui/inspector/rail.hpp"
#include "orvo_ui/inspector/sections.hpp"
#include "orvo_ui/onboarding/editor.hpp"
#include "orvo_ui/preview_zoom/preview_zoom.hpp"
#include "orvo_ui/sound/import.hpp"
#include "orvo_ui/timeline/delete.hpp"
#include "orvo_ui/timeline/lanes.hpp"
#include "orvo_ui/timeline/toolbar.hpp"
#include "orvo_ui/voice/voice.hpp"
#include "orvo_ui/voiceover/voiceover.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::shell {

namespace {

constexpr Text kGoToStart{"На початок", "Go to start"};
constexpr Text kGoToStartSequence{"Перейти до першого кадру монтажу", "Go to the first frame of the sequence"};
constexpr Text kGoToStartSource{"Перейти до першого невирізаного кадру запису",
                                "Go to the earliest retained frame of the recording"};
constexpr Text kPreviousFrame{"Попередній кадр", "Previous frame"};
constexpr Text kPlay{"Відтворити", "Play"};
constexpr Text kPause{"Пауза", "Pause"};
constexpr Text kPlayPause{"Відтворення / пауза", "Play / pause"};
constexpr Text kNextFrame{"Наступний кадр", "Next frame"};
constexpr Text kRecordVoiceover{"Записати озвучення", "Record voiceover"};
constexpr Text kRecordVoiceoverHover{"Записати голос із мікрофона під час відтворення з поточної позиції",
                                     "Record from the microphone while playing from the playhead"};
constexpr Text kPlayheadPosition{"Позиція відтворення", "Playhead position"};
constexpr Text kTimeFieldHover{"Перетягніть для перемотування або двічі клацніть, щоб ввести час",
                               "Drag to scrub or double-click to enter a time"};
constexpr Text kCollapseProperties{"Згорнути властивості", "Collapse properties"};
constexpr Text kAddAudioTrack{"Аудіодоріжка…", "Add audio track…"};
constexpr Text kReplaceWithFile{"Замінити аудіофайлом…", "Replace with audio file…"};
constexpr Text kAudioFilter{"Аудіо", "Audio"};
constexpr Text kRerecordVoiceover{"Перезаписати озвучення", "Re-record voiceover"};
constexpr Text kReplaceWithVoiceover{"Замінити доріжку озвученням", "Replace track with voiceover"};
constexpr Text kVoiceEnhancement{"Обробка голосу", "Voice enhancement"};
constexpr std::string_view kMissingProjectDirectory = "missing project directory";

constexpr std::size_t kAudioTrackLimit = 16;
constexpr std::uint16_t kVoiceoverIcon = 0xE118;

// The tour steps at which the editor takes keys and voice-over.
bool free_step(std::uint64_t step) { return step == 0 || in_editor_step(step); }

bool pointer_held() {
    const ImGuiIO& io = ImGui::GetIO();
    for (bool down : io.MouseDown)
        if (down) return true;
    return false;
}

bool pressed_in_frame(const tk::Context& c) {
    for (const tk::Event& e : c.input().events) {
        if (const auto* k = std::get_if<tk::KeyEvent>(&e); k && k->pressed) return true;
        if (const auto* b = std::get_if<tk::ButtonEvent>(&e); b && b->pressed) return true;
    }
    return false;
}

bool window_lost_focus(const tk::Context& c) {
    for (const tk::Event& e : c.input().events)
        if (const auto* f = std::get_if<tk::FocusEvent>(&e); f && !f->focused) return true;
    return false;
}

tk::Frame panel_frame(tk::Margin margin, tk::Color32 fill) {
    tk::Frame f;
    f.inner_margin = margin;
    f.fill = fill;
    return f;
}

// Seconds of the field as ticks: rounded, saturated, a non-number 0.
Tick field_ticks(double seconds) { return Tick::from_seconds(seconds); }

// The canvas frame's size in whole pixels.
std::pair<std::uint32_t, std::uint32_t> pixel_size(const tk::Rect& frame, float pixels_per_point) {
    const auto pixels = [&](float points) { return std::uint32_t(std::max(1.0f, std::round(points * pixels_per_point))); };
    return {pixels(frame.width()), pixels(frame.height())};
}

// Where the composed frame goes inside the canvas frame. The clip is asked to compose the
// next frame (an element being placed draws one in this frame) at the frame's size in pixels;
// a frame composed at that size is drawn 1:1 at the nearest pixel corner (at most half a
// pixel off the frame), any other stretched over it.
tk::Rect preview_image_rect(clip::Clip& c, const tk::Rect& frame, float pixels_per_point) {
    const std::pair shown = pixel_size(frame, pixels_per_point);
    c.shown_pixels = shown;
    if (shown != std::pair{c.compositor().canvas_width(), c.compositor().canvas_height()}) return frame;
    const tk::Vec2 corner{std::round(frame.min.x * pixels_per_point) / pixels_per_point,
                          std::round(frame.min.y * pixels_per_point) / pixels_per_point};
    return {corner, {corner.x + float(shown.first) / pixels_per_point, corner.y + float(shown.second) / pixels_per_point}};
}

}  // namespace

// What the editing screen's areas share within one frame.
struct Editor::ScreenFrame {
    explicit ScreenFrame(tk::Context& c) : ctx(c) {}
    tk::Context& ctx;
    bool narrow = false;
    bool keyboard = false;
    bool playback_keys = false;
    bool voiceover_allowed = false;
    bool sheet_open = false;
    bool toggle = false;
    int step = 0;
    bool reveal_playhead = false;
    bool section_picked = false;
    timeline::RecordScene record_at_end = timeline::RecordScene::Hidden;
    std::optional<std::pair<int, std::size_t>> voiceover;  // (kind, track)
};

void Editor::transport_group(tk::Ui& row, ScreenFrame& f) {
    clip::Clip& c = *clip;
    tk::Context& ctx = f.ctx;
    const auto hint = [&](const Text& text, tk::Key key) {
        return shortcuts::control_hint(ctx, text.get(), shortcuts::Shortcut{{}, key});
    };
    // The buttons show only icons: their names and hover texts go to assistive technology.
    const auto name = [&](const tk::Response& r, const Text& label, bool pressed = false) {
        inspector::controls::record(row, r, tk::AccessRole::Button, std::string(label.get()), pressed);
    };
    // 1. Go to start.
    {
        tk::Response r = design::Icon{0xE15F}.tool_button(row, std::string(kGoToStart.get()), false, true);
        r.on_hover_text(std::string(c.source_view ? kGoToStartSource.get() : kGoToStartSequence.get()));
        name(r, kGoToStart);
        editor_geometry.go_to_start = r.rect;
        if (r.clicked) {
            playback.stop();
            c.seek_start();
            f.reveal_playhead = true;
        }
    }
    // 2. Previous frame.
    {
        tk::Response r = design::Icon{0xE3E9}.tool_button(row, std::string(kPreviousFrame.get()), false, true);
        r.on_hover_text(hint(kPreviousFrame, tk::Key::ArrowLeft));
        name(r, kPreviousFrame);
        editor_geometry.previous_frame = r.rect;
        if (r.clicked) f.step = -1;
    }
    // 3. Play or pause.
    {
        const bool playing = playback.playing;
        tk::Response r = design::Icon{playing ? std::uint16_t(0xE12E) : std::uint16_t(0xE13C)}.tool_button(
            row, std::string(playing ? kPause.get() : kPlay.get()), playing, true);
        r.on_hover_text(hint(kPlayPause, tk::Key::Space));
        name(r, playing ? kPause : kPlay, playing);
        editor_geometry.play = r.rect;
        if (tour.step == 3) tour.target = r.rect;
        if (r.clicked) f.toggle = true;
    }
    // 4. Next frame.
    {
        tk::Response r = design::Icon{0xE3EA}.tool_button(row, std::string(kNextFrame.get()), false, true);
        r.on_hover_text(hint(kNextFrame, tk::Key::ArrowRight));
        name(r, kNextFrame);
        editor_geometry.next_frame = r.rect;
        if (r.clicked) f.step = 1;
    }
    // 5. Record voiceover.
    {
        const bool enabled = f.voiceover_allowed && c.project.manifest.audio.size() < kAudioTrackLimit;
        tk::Response r = design::Icon{kVoiceoverIcon}.tool_button(row, std::string(kRecordVoiceover.get()), false, enabled);
        r.on_hover_text(std::string(kRecordVoiceoverHover.get()));
        name(r, kRecordVoiceover);
        editor_geometry.record_voiceover = r.rect;
        editor_geometry.record_voiceover_enabled = enabled;
        if (r.clicked && enabled) f.voiceover = std::pair<int, std::size_t>{0, 0};
    }
    // 6. The time field.
    time_field(row, f);
}

void Editor::time_field(tk::Ui& row, ScreenFrame& f) {
    clip::Clip& c = *clip;
    const core::Manifest& m = c.project.manifest;
    const double value = (c.source_view ? c.source_playhead : c.playhead).to_seconds();
    const double high = (c.source_view ? m.duration : m.edited_duration()).to_seconds();
    std::optional<double> changed;

    const tk::FontId font = row.style().font(tk::kBody);
    const std::string shown = editor::time_field_text(value);
    const float width = std::max(row.text_size("00:00.000", font).x, row.text_size(shown, font).x) + 16;
    const float height = row.style().spacing.interact_size.y;
    const std::string id_salt = "playhead_time";
    const std::uint32_t id = tk::id_of(id_salt);
    tk::Rect rect;
    std::string description(kTimeFieldHover.get());

    if (time_edit) {
        // Typing a time: Enter takes it, Escape or a click elsewhere drops it.
        rect = row.allocate({width, height});
        ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
        ImGui::SetNextItemWidth(width);
        char buffer[64];
        const std::size_t n = std::min(time_edit->size(), sizeof buffer - 1);
        std::copy_n(time_edit->data(), n, buffer);
        buffer[n] = '\0';
        ImGui::PushID(id_salt.c_str());
        if (!time_edit_focused) {
            ImGui::SetKeyboardFocusHere();
            time_edit_focused = true;
        }
        const bool entered = ImGui::InputText("##typed", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue |
                                                                                  ImGuiInputTextFlags_AutoSelectAll);
        const bool active = ImGui::IsItemActive();
        ImGui::PopID();
        *time_edit = buffer;
        if (entered) {
            if (const auto parsed = design::parse_timecode(*time_edit)) changed = std::clamp(*parsed, 0.0, high);
            time_edit.reset();
        } else if (!active && time_edit_started + 1 < f.ctx.frame_number()) {
            // The focus went elsewhere (or Escape): the typed text is dropped.
            time_edit.reset();
        }
    } else {
        rect = row.allocate({width, height});
        tk::Response r = tk::interact(row, id, rect, tk::Sense::ClickAndDrag);
        const tk::WidgetVisuals& look = row.visuals().widgets.of(r.state());
        ImDrawList* list = row.painter();
        list->AddRectFilled({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y},
                            IM_COL32(look.weak_bg_fill.r, look.weak_bg_fill.g, look.weak_bg_fill.b, look.weak_bg_fill.a),
                            look.rounding);
        const tk::Vec2 size = row.text_size(shown, font);
        list->AddText(row.font(font), font.size, {rect.center().x - size.x / 2, rect.center().y - size.y / 2},
                      IM_COL32(look.fg_stroke.color.r, look.fg_stroke.color.g, look.fg_stroke.color.b, look.fg_stroke.color.a),
                      shown.c_str());
        r.on_hover_text(description);
        if (r.hovered || r.held) f.ctx.set_cursor(tk::CursorIcon::ResizeHorizontal);
        if (r.dragged && r.drag_delta.x != 0) changed = std::clamp(value + 0.01 * double(r.drag_delta.x), 0.0, high);
        if (r.double_clicked) {
            time_edit = shown;
            time_edit_focused = false;
            time_edit_started = f.ctx.frame_number();
        }
    }
    editor_geometry.time_field = rect;
    editor_geometry.time_text = time_edit ? *time_edit : shown;
    f.ctx.record_access({id, tk::AccessRole::Other, std::string(kPlayheadPosition.get()), false, std::nullopt,
                         description, rect.min, rect.max, row.enabled()});
    if (!changed) return;
    playback.stop();
    Tick t = field_ticks(*changed);
    if (c.source_view) t = m.output_time(t);
    c.seek_output(t);
}

Result Editor::timeline_panel(tk::Context& ctx, ScreenFrame& f) {
    clip::Clip& c = *clip;
    const auto [l, t, r, b] = ctx.panel_space();
    const float w = r - l, h = b - t;
    editor::TimelineContent content;
    content.camera_rows = c.media_rows ? c.media_rows->camera.size() : 0;
    content.annotation_extra = annotations::extra_height(*c.project.manifest.ink);
    const std::size_t audio_rows = c.media_rows ? c.media_rows->audio.size() : 0;
    content.lanes = effects::lane_count(c.project) + audio_rows + c.project.manifest.graphics.size();
    const float height = editor::timeline_height(w, h, content);

    const float zoom_at_start = c.zoom_factor;
    Result result;
    bool record_clicked = false;
    tk::Panel panel;
    panel.id = "timeline";
    panel.side = tk::PanelSide::Bottom;
    panel.exact_size = height;
    panel.frame = panel_frame({12, 12, 5, 5}, ctx.style().visuals.faint_bg_color);
    const tk::Rect rect = tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        ui.spacing().item_spacing = {4, 2};
        {
            tk::Ui bar = ui;
            bar.spacing().item_spacing = {2, 2};
            auto clicked = timeline::toolbar(ui, c, f.record_at_end, [&](tk::Ui& row) { transport_group(row, f); });
            if (!clicked) {
                result = std::unexpected(std::move(clicked.error()));
                return;
            }
            record_clicked = *clicked;
        }
        tk::separator(ui);
        tk::ScrollArea area;
        area.id_salt = "timeline_scroll";
        area.max_height = std::max(1.0f, b - 5 - ui.next_position().y);
        tk::scroll_area(ui, area, [&](tk::Ui& inner) {
            bool playing = playback.playing;
            result = timeline::lanes(inner, c, playing, inspector_visible, f.reveal_playhead, zoom_at_start);
            if (!playing && playback.playing) playback.stop();
        });
    });
    editor_geometry.timeline = rect;
    if (tour.step == 4 || tour.step == 8) tour.target = rect;
    if (!result) return result;
    if (record_clicked) record_at_end_clicked = true;
    return {};
}

Result Editor::inspector_body(tk::Ui& ui, ScreenFrame& f) {
    clip::Clip& c = *clip;
    ui.add_space(4);
    ui.spacing().item_spacing.y = 8;
    const bool audio = c.section == inspector::Section::Audio;
    if (audio) {
        // 2. The track choice and the import buttons.
        inspector::select_audio_track(ui, c);
        bool add = false, replace = false;
        {
            tk::Button b = design::Icon{0xE13D}.button(std::string(kAddAudioTrack.get()));
            b.enabled = c.project.manifest.audio.size() < kAudioTrackLimit;
            const tk::Response r = tk::button(ui, std::move(b));
            editor_geometry.add_audio_track = r.rect;
            editor_geometry.add_audio_track_enabled = r.enabled;
            add = r.clicked && r.enabled;
        }
        if (c.selected_audio) {
            tk::Button b;
            b.content.push_back(tk::Atom::of_text(std::string(kReplaceWithFile.get()), {}));
            replace = tk::button(ui, std::move(b)).clicked;
        }
        if (add || replace) {
            platform::FileDialogRequest request;
            request.kind = platform::FileDialogKind::open_files;
            request.filters.push_back(
                {std::string(kAudioFilter.get()), {"*.wav", "*.aiff", "*.m4a", "*.aac", "*.mp3", "*.caf", "*.flac"}});
            auto chosen = file_dialog ? file_dialog->run(request)
                                      : std::expected<std::vector<std::filesystem::path>, std::string>{};
            if (!chosen) return std::unexpected(AppError{chosen.error(), {}});
            if (!chosen->empty()) {
                if (!project_folder) return std::unexpected(AppError{std::string(kMissingProjectDirectory), {}});
                const std::size_t index = replace && c.selected_audio ? *c.selected_audio : 0;
                if (auto r = sound::import(c, *project_folder, chosen->front(), replace, index); !r) return r;
            }
        }
        // 3. A take over the selected track.
        if (c.selected_audio && *c.selected_audio < c.project.manifest.audio.size()) {
            const std::size_t i = *c.selected_audio;
            const core::AudioTrack& track = c.project.manifest.audio[i];
            const bool found = f.voiceover_allowed && voiceover::rerecord_range(c.project.manifest, track).has_value();
            const bool is_voice = std::filesystem::path(track.asset).filename().string().starts_with("voiceover-");
            tk::Button b = design::Icon{kVoiceoverIcon}.button(
                std::string(is_voice ? kRerecordVoiceover.get() : kReplaceWithVoiceover.get()));
            b.enabled = f.voiceover_allowed && found;
            if (tk::button(ui, std::move(b)).clicked && f.voiceover_allowed && found)
                f.voiceover = std::pair<int, std::size_t>{1, i};
        }
    }
    // 4. The section.
    {
        bool playing = playback.playing;
        const Result r = inspector::show(ui, c, playing, preferences, defaults.capture.recording.devices.auto_zoom,
                                         *file_dialog, speech);
        if (!playing && playback.playing) playback.stop();
        // A caption loop starts playback here; the clock repeats its range.
        if (playing && !playback.playing) playback.playing = true;
        if (c.transcript.looping && playback.playing) c.loop_range = c.transcript.looping;
        if (!r) return r;
    }
    // 5. Voice clean-up of the selected track.
    if (audio && project_folder && c.selected_audio) {
        std::optional<AppError> error;
        design::disclosure(ui, kVoiceEnhancement, "voice_enhancement", false, [&](tk::Ui& inner) {
            if (auto r = voice::controls(inner, c); !r) error = std::move(r.error());
        });
        if (error) return std::unexpected(std::move(*error));
    }
    return {};
}

Result Editor::inspector_panel(tk::Context& ctx, ScreenFrame& f) {
    clip::Clip& c = *clip;
    const auto [l, t, r, b] = ctx.panel_space();
    const float width = editor::inspector_width(r - l);
    const design::Icon look_icon = inspector::icon(c.section);
    const std::string look_title(inspector::label(c.section).get());
    Result result;
    bool collapse = false;
    tk::Panel panel;
    panel.id = "inspector";
    panel.side = tk::PanelSide::Right;
    panel.exact_size = width;
    panel.frame = panel_frame({14, 14, 10, 10}, ctx.style().visuals.faint_bg_color);
    editor_geometry.inspector = tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        ui.horizontal([&](tk::Ui& row) {
            const float title_width = std::max(row.available_width() - 32 - 8, 1.0f);
            tk::Ui title = row.child_at(row.next_position(), title_width, tk::Layout::LeftToRight, false, 30.0f);
            design::panel_title(title, look_icon, look_title);
            row.take_rect({row.next_position(), {row.next_position().x + title_width, row.next_position().y + 30}});
            tk::Response close = design::Icon{0xE1B2}.tool_button(row, std::string(kCollapseProperties.get()), false, true);
            close.on_hover_text(std::string(kCollapseProperties.get()));
            editor_geometry.collapse_inspector = close.rect;
            collapse = close.clicked;
        });
        tk::separator(ui);
        tk::ScrollArea area;
        area.id_salt = fmt::format("inspector_body{}", int(c.section));
        area.max_height = std::max(1.0f, b - 10 - ui.next_position().y);
        if (f.section_picked) area.scroll_to_y = 0.0f;
        tk::scroll_area(ui, area, [&](tk::Ui& inner) { result = inspector_body(inner, f); });
    });
    if (collapse) inspector_visible = false;
    return result;
}

Result Editor::inspector_sheet(tk::Context& ctx, ScreenFrame& f) {
    clip::Clip& c = *clip;
    const design::Icon look_icon = inspector::icon(c.section);
    const std::string look_title(inspector::label(c.section).get());
    Result result;
    bool close = false;
    const tk::ModalResponse response = tk::show_modal(ctx, design::dialog::sheet("compact_inspector", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, editor::kSheetMax);
        close = design::dialog::header(ui, look_icon, look_title, true);
        tk::Frame frame;
        frame.inner_margin = {18, 18, 10, 10};
        tk::show_frame(ui, frame, [&](tk::Ui& body) {
            body.spacing().item_spacing = {10, 8};
            tk::ScrollArea area;
            area.id_salt = fmt::format("inspector_body{}", int(c.section));
            area.max_height = std::max(ctx.viewport().inner_size.y - 110, 70.0f);
            if (f.section_picked) area.scroll_to_y = 0.0f;
            tk::scroll_area(body, area, [&](tk::Ui& inner) { result = inspector_body(inner, f); });
        });
    });
    editor_geometry.sheet = response.rect;
    if (close || response.should_close) inspector_visible = false;
    return result;
}

Result Editor::preview_canvas(tk::Context& ctx, ScreenFrame& f, bool compact) {
    clip::Clip& c = *clip;
    const tk::Color32 fill = ctx.dark_theme() ? editor::kCanvasDark : editor::kCanvasLight;
    tk::Panel panel;
    panel.id = "canvas";
    panel.side = tk::PanelSide::Central;
    panel.frame = panel_frame(compact ? tk::Margin{12, 12, 5, 12} : tk::Margin{24, 24, 5, 24}, fill);
    Result result;
    // The central panel takes what the other panels left.
    const auto [l, t, r, b] = ctx.panel_space();
    const tk::Margin& m = panel.frame.inner_margin;
    const tk::Rect available{{l + m.left, t + m.top}, {std::max(l + m.left, r - m.right), std::max(t + m.top, b - m.bottom)}};
    editor_geometry.canvas_area = tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        const tk::Rect frame = editor::canvas_frame(available, float(c.canvas.first), float(c.canvas.second));
        editor_geometry.canvas = frame;
        const tk::Visuals& v = ui.visuals();
        ImDrawList* list = ui.painter();
        tk::paint_shadow(list, v.window_shadow, frame, 0);
        if (const auto texture = c.texture()) {
            const tk::Rect image = preview_image_rect(c, frame, ctx.pixels_per_point());
            list->AddImage(tk::TextureRegistry::as_imgui(*texture), {image.min.x, image.min.y}, {image.max.x, image.max.y});
        }
        tk::stroke_rect(list, frame, 0, 0, 0, v.window_stroke);
        ui.take_rect(frame);
        // An armed element tool owns the canvas.
        if (c.placement) {
            result = elements::placement::draw_placement(ui, frame, c, inspector_visible, f.narrow);
            return;
        }
        bool playing = playback.playing;
        const auto follow = [&] {
            if (!playing && playback.playing) playback.stop();
        };
        if (f.keyboard && !f.sheet_open && !ctx.popup_open()) {
            result = preview_zoom::show(ui, frame, c, playing);
            follow();
            if (!result) return;
        }
        camera::preview(ui, frame, c, playing, inspector_visible);
        follow();
        result = elements::preview(ui, frame, c, playing, inspector_visible);
        follow();
        if (!result) return;
        result = captions::preview(ui, frame, c, playing, inspector_visible);
        follow();
    });
    return result;
}

void Editor::drop_placement(tk::Context& ctx, ScreenFrame& f) {
    clip::Clip& c = *clip;
    const elements::placement::Placement& p = *c.placement;
    const core::Manifest& m = c.project.manifest;
    bool drop = playback.playing || !f.keyboard || (f.narrow && inspector_visible) ||
                (elements::placement::on_screen(p.kind.type()) && m.style.hide_screen) ||
                m.graphics.size() >= elements::placement::kMaxElements;
    if (!drop && !ctx.popup_open() && !ctx.text_field_has_focus()) {
        // Both keys are taken out of the input, so that neither acts further.
        const bool pointer = shortcuts::key(ctx, tk::Key::V, false);
        const bool dismiss = shortcuts::key(ctx, tk::Key::Escape, false);
        drop = pointer || dismiss;
    }
    if (!drop && p.dragging && window_lost_focus(ctx)) drop = true;
    if (drop) c.placement.reset();
}

Result Editor::element_toolbar(tk::Context& ctx) {
    Result result;
    tk::Panel panel;
    panel.id = "element_toolbar";
    panel.side = tk::PanelSide::Top;
    panel.exact_size = editor::kElementToolbarHeight;
    panel.frame = panel_frame({8, 8, 8, 8}, ctx.dark_theme() ? editor::kCanvasDark : editor::kCanvasLight);
    editor_geometry.element_toolbar = tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        result = elements::toolbar::toolbar(ui, *clip, playback, *file_dialog);
    });
    return result;
}

Result Editor::editing_screen(tk::Context& ctx, bool narrow) {
    clip::Clip& c = *clip;
    const tk::Rect shown_canvas = editor_geometry.canvas;  // the last frame's
    editor_geometry = EditorGeometry{};
    // 1. The tour's bar.
    if (!modal_open()) onboarding::editor_bar(tour, ctx, c, inspector_visible, playback);
    // 2. The frame's flags.
    ScreenFrame f{ctx};
    f.narrow = narrow;
    const bool step_free = free_step(tour.step);
    f.keyboard = !modal_open() && step_free;
    f.sheet_open = narrow && inspector_visible && f.keyboard;
    f.playback_keys = f.keyboard && !(narrow && inspector_visible) && !ctx.popup_open() &&
                      (!ctx.wants_keyboard() || timeline::has_focus(ctx));
    f.voiceover_allowed = !modal_open() && step_free && !c.voice_job;
    if (project_folder)
        f.record_at_end = step_free && enabled(Command::RecordAtEnd) ? timeline::RecordScene::Enabled
                                                                     : timeline::RecordScene::Disabled;
    record_at_end_clicked = false;
    // 3. Edit bookkeeping and the clock.
    const double now = ctx.time();
    if (c.commit_at && (now >= *c.commit_at || pressed_in_frame(ctx))) {
        c.commit_at.reset();
        c.finish_edit(now);
    }
    playback.advance(c, &ctx, now);
    // 4. The timeline panel.
    if (auto r = timeline_panel(ctx, f); !r) return r;
    // 5. The rail.
    f.section_picked = inspector::rail(ctx, c, inspector_visible);
    // 6. The inspector.
    if (narrow && inspector_visible && f.keyboard) {
        if (auto r = inspector_sheet(ctx, f); !r) return r;
    } else if (!narrow && inspector_visible) {
        if (auto r = inspector_panel(ctx, f); !r) return r;
    }
    // 7. Delete.
    if (f.keyboard && !f.sheet_open && !ctx.popup_open() && !ctx.text_field_has_focus()) {
        if (timeline::has_focus(ctx) ||
            (inspector_visible && c.section == inspector::Section::Annotations && !ctx.wants_keyboard())) {
            auto deleted = timeline::delete_shortcut(ctx, c);
            if (!deleted) return std::unexpected(std::move(deleted.error()));
            if (*deleted) playback.stop();
        }
    }
    // 8. Playback keys.
    if (f.playback_keys) {
        if (shortcuts::key(ctx, tk::Key::Space, false)) f.toggle = true;
        if (shortcuts::key(ctx, tk::Key::ArrowLeft, true)) f.step = -1;
        if (shortcuts::key(ctx, tk::Key::ArrowRight, true)) f.step = 1;
    }
    // 9. A caption loop lives only while the Captions section is shown.
    if (c.transcript.looping && !(inspector_visible && c.section == inspector::Section::Captions)) {
        c.transcript.looping.reset();
        c.loop_range.reset();
        playback.stop();
    }
    // 10. The clock's transport.
    if (auto r = playback.transport(c, f.toggle, f.step, &ctx); !r) return r;
    if (!c.loop_range) c.transcript.looping.reset();
    // 11. Rules that drop the armed element tool.
    if (c.placement) drop_placement(ctx, f);
    // 12. The frame at the playhead, with the element being drawn, at the size the canvas was
    // shown at last. One that could not be drawn is told once the canvas (with the last good
    // frame) is in place.
    Result frame;
    {
        if (shown_canvas.width() > 0 && shown_canvas.height() > 0)
            c.shown_pixels = pixel_size(shown_canvas, ctx.pixels_per_point());
        const core::Graphic* sketch = c.placement && c.placement->sketch ? &*c.placement->sketch : nullptr;
        frame = c.draw(sketch);
    }
    // 13. The element toolbar.
    if (auto r = element_toolbar(ctx); !r) return r;
    // 14. The canvas.
    if (auto r = preview_canvas(ctx, f, compact_header); !r) return r;
    if (!frame) return frame;
    // 15. A finished gesture is one undo step.
    if (!pointer_held()) c.finish_edit(now);
    // 16. Record at end.
    if (project_folder && record_at_end_clicked) {
        if (auto r = run(Command::RecordAtEnd); !r) return r;
    }
    // 17. A voice-over take asked for in this frame.
    editor_geometry.voiceover_request = f.voiceover;
    if (f.voiceover) {
        const auto [kind, track] = *f.voiceover;
        return begin_voiceover(kind == 1 ? std::optional<std::size_t>(track) : std::nullopt);
    }
    return {};
}

}  // namespace orvo::ui::shell
