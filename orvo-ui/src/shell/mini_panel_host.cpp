// The mini panel while a recording runs, the set-up sheet is open or the
// user keeps it on: its self view, its controls for the recording's state,
// its window once a frame and what its controls ask; the live-zoom window
// made at start-up and the live-zoom panel of each recording.

#include "orvo_ui/live_zoom/zoom_panel.hpp"
#include "orvo_ui/mini_panel/window.hpp"
#include "orvo_ui/shell/editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace orvo::ui::shell {

namespace {

namespace wl = platform::window_layer;
using Phase = capture::session::Phase;

constexpr Text kOpening{"Відкриваємо запис…", "Opening recording…"};
constexpr Text kAddingScene{"Додавання сцени…", "Adding scene…"};
constexpr Text kSavingRecording{"Зберігаємо запис…", "Saving recording…"};
constexpr Text kSeconds{"{} с", "{} s"};

// The monitor the running take records, where the desktop says which it is.
std::optional<capture::session::MonitorPlace> recorded_monitor(const Recording& rec) {
    if (!rec.session) return std::nullopt;
    capture::session::Control& control = *rec.session->control();
    std::lock_guard lock(control.mutex);
    return control.clock.monitor;
}

// Where a take's picture comes from on the screen, when the desktop records every window
// (the screen-sharing portal) and the panel is to be hidden from it: a region of the
// monitor chosen in the desktop's dialog, or all of it. With one screen that is the one;
// with several it is the screen at the place the desktop gave for the monitor (Xwayland's
// root is the compositor's space), and unknown when the desktop gave none.
std::optional<wl::Rect> recorded_area(const wl::Layer& layer, const Recording& rec) {
    if (!rec.panel_kept_out) return std::nullopt;
    if (std::holds_alternative<capture::CaptureTarget::Window>(rec.source.value)) return std::nullopt;
    const std::vector<wl::Screen> screens = layer.screens();
    const wl::Screen* chosen = screens.size() == 1 ? &screens.front() : nullptr;
    if (screens.size() > 1)
        if (const auto monitor = recorded_monitor(rec)) {
            const wl::Rect place = layer.to_points({monitor->x, monitor->y, monitor->width, monitor->height});
            const auto it = std::ranges::find_if(screens, [&](const wl::Screen& s) { return s.frame == place; });
            if (it != screens.end()) chosen = &*it;
        }
    if (chosen == nullptr) return std::nullopt;
    const wl::Rect& screen = chosen->frame;
    if (const auto* region = std::get_if<capture::CaptureTarget::Region>(&rec.source.value))
        // Points from the screen's top left, y down, into screen points, y up.
        return wl::Rect{screen.x + region->x, screen.max_y() - region->y - region->height, double(region->width),
                        double(region->height)};
    return screen;
}

}  // namespace

mini_panel::Controls Editor::mini_controls() const {
    using C = mini_panel::Controls;
    if (!recording) return C{C::Idle{!setup}};
    if (recording_opening) return C{C::Busy{std::string(recording->appending ? kAddingScene.get() : kOpening.get())}};
    if (!recording->session) return C{C::Busy{std::string(kSavingRecording.get())}};
    const auto& session = *recording->session;
    if (session.stopping()) return C{C::Busy{std::string(kSavingRecording.get())}};
    if (session.phase().kind == Phase::Countdown)
        return C{C::Countdown{fmt::format(fmt::runtime(kSeconds.get()), session.countdown_seconds().value_or(0))}};
    return C{C::Recording{session.elapsed()}};
}

Editor::ZoomWindowHold::~ZoomWindowHold() {
    if (started) live_zoom::ZoomWindow::stop();
}

wl::Layer* Editor::layer() {
    if (!window_layer) {
        auto opened = wl::Layer::open();
        if (!opened) return nullptr;  // no display server to place windows on
        window_layer = std::move(*opened);
    }
    return window_layer.get();
}

void Editor::start_live_zoom() {
    wl::Layer* l = layer();
    if (l == nullptr) return;
    // A run without the zoom window records without live zoom.
    zoom_window.started = live_zoom::ZoomWindow::start(*l).has_value();
}

RecordingPanels Editor::recording_panels(const capture_setup::RecordingRequest& request) {
    RecordingPanels out;
    // The self view shares its camera with the recording, or closes.
    if (request.self_view && request.devices.camera)
        out.feed = std::make_unique<capture::self_view::PreviewFeed>(mini.preview_feed(request.devices.camera_id));
    else
        mini.self_view.reset();
    if (wl::Layer* l = layer(); l != nullptr && zoom_window.started) {
        auto panel = live_zoom::ZoomPanel::make(*l, [&](std::uint32_t zoom, std::optional<std::uint32_t> second) {
            capture::live_zoom::LiveZoom state(zoom, second);
            out.live_zoom = state;
            return std::make_unique<live_zoom::CaptureEngine>(std::move(state));
        });
        if (panel) out.zoom.emplace(std::move(*panel));
        else out.live_zoom.reset();
    }
    return out;
}

void Editor::sync_zoom_escape() {
    if (!global_record) return;
    const bool zoomed = recording && recording->zoom && recording->zoom->state() == live_zoom::ZoomPanel::State::zoomed;
    // A key that cannot be armed or disarmed is left as it is.
    if (zoomed != global_record->escape_registered()) (void)global_record->set_zoom_escape(zoomed);
}

void Editor::show_mini_panel(tk::Context& c) {
    sync_zoom_escape();
    // 1. Shown while a recording runs, the set-up sheet is open or the user keeps it on.
    if (!recording && !setup && !preferences.keep_mini_panel) {
        mini = {};
        return;
    }
    wl::Layer* l = layer();
    if (l == nullptr) return;
    // The live zoom follows the session: it may zoom only while recording and not stopping.
    if (recording && recording->zoom && recording->session) {
        const auto& session = *recording->session;
        recording->zoom->update(session.phase().kind == Phase::Recording && !session.stopping());
        const auto state = recording->zoom->state();
        if (state == live_zoom::ZoomPanel::State::picking || state == live_zoom::ZoomPanel::State::zoomed)
            c.request_repaint_after(0.050);
    }
    // 2. The self view: the recording's, the sheet's, or the saved choice.
    bool camera = false;
    std::optional<std::string> camera_id;
    core::CameraBackground background;
    if (recording) {
        camera = recording->self_view_feed != nullptr;
        camera_id = recording->camera_id;
        background = recording->camera_background;
    } else if (setup) {
        const auto& o = setup->options;
        camera = o.devices.camera && o.recording_self_view.value_or(true);
        camera_id = o.devices.camera_id;
        background = o.devices.camera_background;
    } else {
        const auto& o = defaults.capture.recording;
        camera = o.devices.camera && defaults.mini_self_view;
        camera_id = o.devices.camera_id;
        background = o.devices.camera_background;
    }
    if (camera) (void)mini_panel::self_view::SelfView::select(mini.self_view, camera_id);
    else mini.self_view.reset();
    // 3. The controls for the recording's state.
    mini_panel::WindowInputs in;
    in.controls = mini_controls();
    in.sheet_open = setup.has_value();
    in.may_record = enabled(Command::RecordScreen) && tour.step != 1 && tour.step != 7;
    in.camera_background = background;
    if (recording && recording->session) {
        Recording& rec = *recording;
        const auto& session = *rec.session;
        in.stopping = session.stopping();
        mini_panel::RecordingRow row;
        row.phase = session.phase().kind;
        row.recording_hint = rec.status();
        if (rec.zoom) {
            row.live_zoom = true;
            row.zoomed = rec.zoom->state() == live_zoom::ZoomPanel::State::zoomed;
            row.zoom_area = rec.zoom->engine().bounds().has_value();
        }
        row.pause_button = [&rec](tk::Ui& ui, mini_panel::HoverHint& hint) { rec.pause_button(ui, &hint); };
        in.recording = std::move(row);
        if (l->on_main_thread()) in.recorded_area = recorded_area(*l, rec);
        // The tour's practice recording shows its hints above the row.
        if (rec.live_guide) in.guide = &*rec.live_guide;
    }
    // 4. The layout around a row of the controls' width.
    {
        tk::Ui measure = tk::Ui::in_region(c, {0, 0}, 1);
        in.layout = mini_panel::PanelLayout::make(mini.self_view.has_value(),
                                                  mini_panel::MiniCameraPosition(defaults.mini_camera_position),
                                                  in.guide != nullptr,
                                                  {in.controls.width(measure), mini_panel::kRowHeight});
    }
    // 5. The window.
    const mini_panel::WindowOutputs out = mini_panel::show_window(c, mini, *l, in);
    // 6. The outputs.
    if (out.close) {
        preferences.keep_mini_panel = false;
        c.request_repaint();
    }
    if (out.open_editor) {
        c.send_viewport_command(tk::ViewportCommand::Restore);
        c.send_viewport_command(tk::ViewportCommand::Focus);
        if (!setup)
            if (auto r = run(Command::RecordScreen); !r) status = status_text(r.error());
        c.request_repaint();
    }
    if (out.next_step && recording && recording->live_guide) {
        recording->live_guide->advance();
        c.request_repaint();
    }
    if (out.live_zoom && recording && recording->zoom) {
        recording->zoom->toggle();
        c.request_repaint();
    }
    if (out.record_or_stop)
        if (auto r = toggle_recording(); !r) status = status_text(r.error());
}

}  // namespace orvo::ui::shell
