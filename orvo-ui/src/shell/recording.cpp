// Recording from the editor: the set-up sheet, the start of a capture session
// from its request, the running recording's frame, and opening or appending
// what it recorded.

#include "orvo_ui/shell/recording.hpp"

#include "orvo_capture/capture_backend.hpp"

#include "orvo_capture/append.hpp"
#include "orvo_core/atomic_file.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/settings/capture.hpp"
#include "orvo_ui/shell/editor.hpp"
#include "orvo_platform/thread_name.hpp"

#include "../capture_setup/setup_texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <sys/stat.h>
#include <cerrno>
#include <ctime>

namespace orvo::ui::shell {

namespace {

using permissions::Permission;
using permissions::Status;

constexpr Text kRecordingIn{"Запис через {} с", "Recording in {} s"};
constexpr Text kPreparing{"Підготовка до запису екрана…", "Preparing screen recording…"};
constexpr Text kPausing{"Призупиняємо…", "Pausing…"};
constexpr Text kPaused{"Запис призупинено", "Recording paused"};
constexpr Text kSaving{"Зберігаємо запис…", "Saving recording…"};
constexpr Text kResume{"Продовжити запис", "Resume recording"};
constexpr Text kPause{"Призупинити запис", "Pause recording"};
constexpr Text kCancelCountdown{"Скасувати відлік", "Cancel countdown"};
constexpr Text kStopping{"Завершення…", "Stopping…"};
constexpr Text kStop{"Зупинити запис", "Stop recording"};
constexpr Text kTooManyTracks{"У проєкті може бути до 16 окремих аудіодоріжок.",
                              "A project can contain up to 16 separate audio tracks."};
constexpr Text kCouldNotRecord{"Не вдалося записати екран", "Couldn’t record the screen"};
constexpr Text kOpeningCrashed{"Потік запису аварійно завершився", "The recording stopped unexpectedly"};
constexpr Text kSavedTo{"Запис збережено у {}", "Recording saved to {}"};
constexpr Text kSavedNotOpened{"Запис збережено у {}, але його не вдалося відкрити",
                               "Recording saved to {}, but it couldn’t be opened"};
constexpr Text kAppended{"Запис додано в кінець таймлайну", "Recording added to the end of the timeline"};
constexpr Text kCouldNotSave{"Не вдалося зберегти налаштування.", "Could not save settings."};
constexpr std::string_view kMissingDestination = "missing append destination";
constexpr std::string_view kMissingProject = "missing project";
constexpr std::string_view kMissingRevision = "missing project revision";
constexpr tk::Color32 kStopFill{0xA9, 0x35, 0x3D, 0xFF};

std::string str(const Text& t) { return std::string(t.get()); }
AppError plain(std::string_view message) { return AppError{std::string(message), {}}; }
std::string path_text(const std::filesystem::path& p) { return core::utf8::lossy(p.native()); }

// The error under a context line: the line is the message, the error's own lines its causes.
AppError under(std::string context, AppError inner) {
    AppError out{std::move(context), {}};
    out.causes.push_back(std::move(inner.message));
    for (auto& c : inner.causes) out.causes.push_back(std::move(c));
    return out;
}

// The guide over a recorded region; none for a display or a window.
std::optional<display_overlay::GuideTarget> guide_target(const capture::CaptureTarget& target) {
    const auto* region = std::get_if<capture::CaptureTarget::Region>(&target.value);
    if (!region) return std::nullopt;
    return display_overlay::GuideTarget{region->display, {region->x, region->y, region->width, region->height}};
}

}  // namespace

AppendTarget::AppendTarget(AppendTarget&& other) noexcept
    : project(std::move(other.project)), take(std::exchange(other.take, {})), digest(other.digest), keep(other.keep) {}

AppendTarget& AppendTarget::operator=(AppendTarget&& other) noexcept {
    if (this != &other) {
        AppendTarget gone(std::move(*this));
        project = std::move(other.project);
        take = std::exchange(other.take, {});
        digest = other.digest;
        keep = other.keep;
    }
    return *this;
}

AppendTarget::~AppendTarget() {
    if (keep || take.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(take, ec);
}

std::expected<std::filesystem::path, AppError> make_take_folder(const std::filesystem::path& project) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = project / ("take-" + core::random_name_part());
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(core::app_error(std::error_code(errno, std::generic_category())));
    }
    return std::unexpected(core::app_error(std::make_error_code(std::errc::file_exists)));
}

std::string bundle_name() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    return recording_filename(fmt::format("{}.{:03}", stamp, now.tv_nsec / 1000000));
}

std::string countdown_text(std::int64_t seconds) { return fmt::format(fmt::runtime(kRecordingIn.get()), seconds); }

std::expected<QuickStart, AppError> QuickStart::start(
    std::function<std::expected<capture_setup::RecordingRequest, AppError>()> work, std::function<void()> repaint) {
    QuickStart job;
    job.state = std::make_shared<State>();
    try {
        job.thread = std::thread([state = job.state, work = std::move(work), repaint = std::move(repaint)] {
            orvo::platform::set_current_thread_name("orvo-global-record");
            try {
                state->result = work();
            } catch (...) {
                state->panicked = true;
            }
            state->done.store(true, std::memory_order_release);
            if (repaint) repaint();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::app_error(e.code()));
    }
    return job;
}

QuickStart& QuickStart::operator=(QuickStart&& other) noexcept {
    if (this != &other) {
        if (thread.joinable()) thread.join();
        state = std::move(other.state);
        thread = std::move(other.thread);
    }
    return *this;
}

// A thread left running could still be inside the source lookup while the process exits.
QuickStart::~QuickStart() {
    if (thread.joinable()) thread.join();
}

std::string Recording::status() const {
    if (!session) return label;
    const capture::session::Phase phase = session->phase();
    if (phase.kind == capture::session::Phase::Countdown) return countdown_text(session->countdown_seconds().value_or(0));
    std::string name;
    switch (phase.kind) {
        case capture::session::Phase::Starting: name = str(kPreparing); break;
        case capture::session::Phase::Recording: name = label; break;
        case capture::session::Phase::PauseRequested: name = str(kPausing); break;
        case capture::session::Phase::Paused: name = str(kPaused); break;
        case capture::session::Phase::Stopping: name = str(kSaving); break;
        case capture::session::Phase::Countdown: break;
    }
    return fmt::format("{}  {}", name, session->elapsed());
}

void Recording::pause_button(tk::Ui& ui, mini_panel::HoverHint* hint) {
    const auto kind = session ? session->phase().kind : capture::session::Phase::Starting;
    const bool paused = kind == capture::session::Phase::Paused;
    const bool enabled = kind == capture::session::Phase::Recording || paused;
    const std::string text = str(paused ? kResume : kPause);
    const design::Icon icon{std::uint16_t(paused ? 0xE13C : 0xE12E)};
    tk::Response r;
    if (hint) {
        r = icon.tool_button(ui, text, false, enabled);
        hint->attach(r, text);
    } else {
        tk::Button b = icon.button(text);
        b.enabled = enabled;
        r = tk::button(ui, std::move(b));
    }
    ui.ctx().record_access({r.id, tk::AccessRole::Button, text, false, std::nullopt, {}, r.rect.min, r.rect.max, enabled});
    if (r.clicked && enabled && session) session->pause_resume();
}

// ---- The editor's side ---------------------------------------------------------

Result Editor::toggle_recording() {
    if (recording) {
        if (recording->session) recording->session->stop();
        if (ctx) ctx->request_repaint();
        return {};
    }
    if (permissions && ctx) permissions->refresh(*ctx);
    auto read = Defaults::load();
    if (!read) return std::unexpected(std::move(read.error()));
    defaults = std::move(*read);
    capture_setup::SetupServices services;
    services.window = ctx;
    services.file_dialog = file_dialog.get();
    // The display numbers are shown through the editor's window layer (shared with the mini panel).
    services.layer = layer();
    setup.emplace(capture_setup::Setup::create(defaults.capture, std::move(services)));
    setup->practice = tour.step == 2;
    // The sheet is drawn in the editor's window: asked for from the status item or the record
    // shortcut while the window is minimised or behind others, the window comes forward with it.
    if (ctx) {
        if (ctx->viewport().minimized || !ctx->viewport().visible) {
            ctx->send_viewport_command(tk::ViewportCommand::Restore);
            ctx->send_viewport_command(tk::ViewportCommand::Visible);
        }
        main_window.bring_to_front(*ctx);
    }
    return {};
}

Result Editor::begin_request(capture_setup::RecordingRequest request) {
    if (request.append) {
        if (auto saved = save_project(); !saved) return saved;
        return start_recording(std::move(request));
    }
    auto shared = std::make_shared<const capture_setup::RecordingRequest>(std::move(request));
    if (clip && clip->dirty) {
        pending_destination = Destination::record_request(std::move(shared));
        playback.stop();
        return {};
    }
    return go(Destination::record_request(std::move(shared)));
}

Result Editor::start_recording(capture_setup::RecordingRequest request) {
    request.devices.gesture_keys = defaults.shortcuts.recording;
    std::optional<AppendTarget> append;
    std::filesystem::path folder;
    if (request.append) {
        if (!project_folder) return std::unexpected(plain(kMissingDestination));
        if (!clip) return std::unexpected(plain(kMissingProject));
        const std::size_t tracks = clip->project.manifest.audio.size() + (request.devices.system_audio ? 1 : 0) +
                                   (request.devices.microphone ? 1 : 0);
        if (tracks > kMaxAudioTracks) return std::unexpected(plain(kTooManyTracks.get()));
        if (!clip->project.revision) return std::unexpected(plain(kMissingRevision));
        auto take = make_take_folder(*project_folder);
        if (!take) return std::unexpected(std::move(take.error()));
        append.emplace();
        append->project = *project_folder;
        append->take = *take;
        append->digest = *clip->project.revision;
        folder = *take;
    } else {
        auto directory = defaults.capture.directory();
        if (!directory) return std::unexpected(std::move(directory.error()));
        folder = *directory;
    }
    const std::filesystem::path destination = folder / bundle_name();
    RecordingPanels panels = recording_panels(request);
    auto session = capture::session::Session::start_interactive(
        destination, request.target, request.devices,
        request.limit ? std::optional<std::chrono::nanoseconds>(*request.limit) : std::nullopt, request.start_delay,
        panels.feed.get(), panels.live_zoom);
    if (!session) return std::unexpected(capture::app_error(session.error()));
    auto r = std::make_unique<Recording>();
    r->label = request.label;
    r->self_view_feed = std::move(panels.feed);
    r->camera_id = request.devices.camera_id;
    r->camera_background = request.devices.camera_background;
    if (panels.zoom) r->zoom.emplace(std::move(*panels.zoom));
    r->append = std::move(append);
    r->appending = r->append.has_value();
    r->source = request.target;
    if (tour.step == 2) r->live_guide = onboarding::live::LiveGuide::make(request.devices);
    r->session.emplace(std::move(*session));
    r->live_ink = request.devices.live_ink;
    r->panel_kept_out = request.devices.hide_controls && capture::backend::on_portal();
    if (ctx) {
        ctx->request_repaint();
        if (!ctx->viewport().fullscreen && !records_own_window(request.target)) {
            ctx->send_viewport_command(tk::ViewportCommand::Minimize);
            r->minimized_for_recording = true;
        }
    }
    recording = std::move(r);
    // The item shows the take at once.
    if (status_item) status_item->refresh(status_item_recording());
    playback.stop();
    status.clear();
    return {};
}

bool Editor::record_button(tk::Ui& ui) {
    if (!recording || !recording->session) return false;
    const auto& session = *recording->session;
    if (session.phase().kind == capture::session::Phase::Countdown) {
        const std::string text = str(kCancelCountdown);
        const tk::Response r = tk::button(ui, design::Icon{0xE1B2}.button(text));
        ui.ctx().record_access({r.id, tk::AccessRole::Button, text, false, std::nullopt, {}, r.rect.min, r.rect.max});
        return r.clicked;
    }
    const bool stopping = session.stopping();
    const std::string text = str(stopping ? kStopping : kStop);
    const tk::Response r = design::Icon{0xE167}.filled_action(text, kStopFill, false).show(ui, !stopping);
    ui.ctx().record_access({r.id, tk::AccessRole::Button, text, false, std::nullopt, {}, r.rect.min, r.rect.max, !stopping});
    return r.clicked && !stopping;
}

void Editor::finish_recording(std::optional<AppError> error, std::optional<LocalClip> opened, std::string message) {
    const bool close = recording->close_requested;
    const bool minimized = recording->minimized_for_recording;
    const bool practice = recording->live_guide.has_value();
    recording.reset();
    if (ctx) {
        if (minimized) ctx->send_viewport_command(tk::ViewportCommand::Restore);
        if (!close) main_window.bring_to_front(*ctx);
        ctx->request_repaint();
    }
    if (error) {
        status = status_text(*error);
        return;
    }
    if (close) {
        quit_confirmed = true;
        if (ctx) ctx->send_viewport_command(tk::ViewportCommand::Close);
        close_sent = true;
        return;
    }
    if (opened) {
        install_local_clip(std::move(*opened));
        // The tour's practice recording, finished while the tour still waits for it.
        if (practice && tour.step == 2) tour.apply(3, ctx);
        status = std::move(message);
    }
}

void Editor::poll_recording(tk::Context& c) {
    if (!recording) return;
    // 1. A close asked for while recording stops the recording first.
    if (c.viewport().close_requested && !quit_confirmed) {
        c.send_viewport_command(tk::ViewportCommand::CancelClose);
        recording->close_requested = true;
        if (recording->session) recording->session->stop();
    }
    // 3. The session's result.
    if (!recording_opening) {
        auto result = recording->session ? recording->session->try_finish() : std::nullopt;
        if (!result) {
            c.request_repaint_after(0.100);
            return;
        }
        if (!*result) {
            finish_recording(under(str(kCouldNotRecord), capture::app_error(result->error())), std::nullopt, {});
            return;
        }
        if (!**result || (!recording->append && recording->close_requested)) {
            finish_recording(std::nullopt, std::nullopt, {});
            return;
        }
        const capture::session::Published published = std::move(***result);
        std::optional<AppendTarget> append = std::move(recording->append);
        recording->append.reset();
        if (append) append->keep = true;
        auto job = LoadingJob::start(
            "orvo-open-recording",
            [published, project = append ? append->project : std::filesystem::path(),
             digest = append ? append->digest : core::Sha256Digest{}, appending = append.has_value()]() -> std::expected<LocalClip::Loaded, AppError> {
                std::filesystem::path folder = published.destination;
                if (appending) {
                    // The take stays inside the project; the project refers to its files.
                    if (auto appended = capture::append::append_recording(project, folder, digest); !appended)
                        return std::unexpected(under(fmt::format(fmt::runtime(kSavedTo.get()), path_text(folder)),
                                                     capture::app_error(appended.error())));
                    folder = project;
                }
                auto loaded = LocalClip::load(folder);
                if (!loaded)
                    return std::unexpected(under(fmt::format(fmt::runtime(kSavedNotOpened.get()), path_text(folder)),
                                                 std::move(loaded.error())));
                return loaded;
            });
        if (!job) {
            finish_recording(std::move(job.error()), std::nullopt, {});
            return;
        }
        std::string message = append ? str(kAppended)
                                     : fmt::format(fmt::runtime(kSavedTo.get()), path_text(published.destination));
        for (const std::string& note : published.notes) message += " " + note;
        recording_message = std::move(message);
        recording_opening.emplace(std::move(*job));
        c.request_repaint_after(0.100);
        return;
    }
    // 4. The opening thread.
    if (!recording_opening->finished()) {
        c.request_repaint_after(0.100);
        return;
    }
    LoadingJob job = std::move(*recording_opening);
    recording_opening.reset();
    if (job.thread.joinable()) job.thread.join();
    if (job.state->panicked || !job.state->result) {
        finish_recording(plain(kOpeningCrashed.get()), std::nullopt, {});
        return;
    }
    auto loaded = std::move(*job.state->result);
    if (!loaded) {
        finish_recording(std::move(loaded.error()), std::nullopt, {});
        return;
    }
    if (recording->close_requested) {
        finish_recording(std::nullopt, std::nullopt, {});
        return;
    }
    auto local = LocalClip::finish(std::move(*loaded), render_state);
    if (!local) {
        finish_recording(std::move(local.error()), std::nullopt, {});
        return;
    }
    finish_recording(std::nullopt, std::move(*local), std::move(recording_message));
}

void Editor::global_record_toggle() {
    if (!global_record) return;
    while (const auto press = global_record->pressed()) {
        if (press->released) continue;
        if (press->escape) {
            // The zoom-escape key zooms back out, and does nothing else.
            if (recording && recording->zoom && recording->zoom->state() == live_zoom::ZoomPanel::State::zoomed)
                recording->zoom->toggle();
            continue;
        }
        // 2. A running recording stops, unless it is stopping already.
        if (recording) {
            if (recording->session && recording->session->stopping()) continue;
            if (auto r = toggle_recording(); !r) status = status_text(r.error());
            continue;
        }
        // 3. A ready sheet starts.
        if (setup) {
            const permissions::Access* access = permissions && permissions->access ? &*permissions->access : nullptr;
            const auto target = setup->ready_target(access);
            auto request = target ? setup->ready_request(*target) : std::nullopt;
            if (!request) continue;  // a sheet that is not ready ignores the press
            if (auto kept = Defaults::remember_recording(defaults.capture.recording, setup->options); !kept) {
                status = fmt::format("{} {}", kCouldNotSave.get(), status_text(kept.error()));
                continue;
            }
            setup.reset();
            if (auto r = begin_request(std::move(*request)); !r) status = status_text(r.error());
            continue;
        }
        // 4. A second press cancels the quick start: its result is never applied.
        if (quick_start) {
            quick_starts_let_go.push_back(std::move(*quick_start));
            quick_start.reset();
            continue;
        }
        // 5. Only while the editor is free, and not on the tour's welcome cards.
        if (modal_open() || exporter.job || tour.step == 1 || tour.step == 7) continue;
        // 6. The settings as they are now.
        auto read = Defaults::load();
        if (!read) {
            status = status_text(read.error());
            continue;
        }
        defaults = std::move(*read);
        // 7. Without the grants the set-up sheet asks for them.
        const capture::Devices& devices = defaults.capture.recording.devices;
        const auto granted = [&](Permission p) {
            return permissions && permissions->access && permissions::status_of(*permissions->access, p) == Status::granted;
        };
        if (!granted(Permission::screen_recording) || (devices.microphone && !granted(Permission::microphone)) ||
            (devices.camera && !granted(Permission::camera))) {
            if (auto r = run(Command::RecordScreen); !r) status = status_text(r.error());
            continue;
        }
        // 8. The saved source, found on a thread of its own.
        auto source = shortcut_source(defaults.capture, press->display);
        auto job = QuickStart::start(
            [options = defaults.capture.recording, source = std::move(source)]()
                -> std::expected<capture_setup::RecordingRequest, AppError> {
                if (!source) return std::unexpected(source.error());
                return quick_request(options, *source);
            },
            repaint_relay.handle());
        if (!job) {
            status = status_text(job.error());
            continue;
        }
        quick_start.emplace(std::move(*job));
        if (ctx) ctx->request_repaint();
    }
}

void Editor::poll_quick_start(tk::Context& c) {
    std::erase_if(quick_starts_let_go, [](const QuickStart& job) { return job.finished(); });
    if (!quick_start) return;
    if (!quick_start->finished()) {
        c.request_repaint_after(0.040);
        return;
    }
    QuickStart job = std::move(*quick_start);
    quick_start.reset();
    if (job.thread.joinable()) job.thread.join();
    if (job.state->panicked || !job.state->result) {
        status = str(capture_setup::setup_texts::kListFailed);
        return;
    }
    // What the user turned to meanwhile goes first.
    const bool guide_open = permissions && permissions->guide == permissions::Guide::open;
    if (guide_open || modal_open() || exporter.job) return;
    auto result = std::move(*job.state->result);
    if (!result) {
        if (auto r = run(Command::RecordScreen); !r) {
            status = status_text(r.error());
        } else if (setup) {
            setup->editor.error = result.error().text();
        }
        return;
    }
    if (clip && clip->dirty) {
        if (auto r = run(Command::ShowEditor); !r) {
            status = status_text(r.error());
            return;
        }
    }
    auto request = std::make_shared<const capture_setup::RecordingRequest>(std::move(*result));
    if (clip && clip->dirty) {
        pending_destination = Destination::record_request(std::move(request));
        playback.stop();
        return;
    }
    if (auto r = go(Destination::record_request(std::move(request))); !r) status = status_text(r.error());
}

std::optional<status_item::Recording> Editor::status_item_recording() const {
    if (!recording) return std::nullopt;
    status_item::Recording out;
    if (!recording->session) {
        out.phase = capture::session::Phase::Stopping;
    } else {
        const capture::session::Session& session = *recording->session;
        out.phase = session.phase().kind;
        out.countdown_seconds = session.countdown_seconds().value_or(1);
        out.elapsed = session.elapsed();
    }
    if (recording_opening) {
        // The session has finished: what remains is opening or adding its take.
        out.phase = capture::session::Phase::Stopping;
        out.opening = recording->appending ? status_item::Recording::Opening::Add : status_item::Recording::Opening::Open;
    }
    return out;
}

bool Editor::records_own_window(const capture::CaptureTarget& target) {
    if (!std::holds_alternative<capture::CaptureTarget::Window>(target.value)) return false;
    const platform::window_layer::Layer* own = layer();
    return own && mini_panel::is_own_window(*own, target);
}

void Editor::sync_region_guide() {
    std::optional<display_overlay::GuideTarget> target;
    if (recording) {
        if (recording->session && !recording->session->is_finished()) {
            const auto kind = recording->session->phase().kind;
            if (kind == capture::session::Phase::Countdown || kind == capture::session::Phase::Starting ||
                kind == capture::session::Phase::Recording)
                target = guide_target(recording->source);
        }
    } else if (setup && setup->options.mode == capture_setup::Mode::region && !setup->editor.direct_selection) {
        if (const auto current = setup->current_target()) target = guide_target(*current);
    }
    if (!target && !region_guide) return;
    platform::window_layer::Layer* on = layer();
    if (!on) return;  // no display server to place the guide on
    display_overlay::RegionGuide::update(*on, region_guide, target);
    // The sheet notes the guide's visibility; each appearance is a new layout of it.
    if (setup) {
        const bool visible = region_guide.has_value();
        if (visible && !setup->region_guide_visible) ++setup->layout_generation;
        setup->region_guide_visible = visible;
    }
}

void Editor::setup_frame(tk::Context& c) {
    if (!setup || !permissions) return;
    auto action = setup->show(c, *permissions);
    // The choices are kept when the sheet closes and whenever no button is held.
    if (action || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (auto kept = Defaults::remember_recording(defaults.capture.recording, setup->options); !kept)
            status = fmt::format("{} {}", kCouldNotSave.get(), status_text(kept.error()));
    }
    sync_region_guide();
    if (!action) return;
    std::optional<capture_setup::RecordingRequest> request;
    if (auto* start = std::get_if<capture_setup::Action::Start>(&action->value)) request = std::move(start->request);
    setup.reset();
    if (request)
        if (auto r = begin_request(std::move(*request)); !r) status = status_text(r.error());
}

}  // namespace orvo::ui::shell
