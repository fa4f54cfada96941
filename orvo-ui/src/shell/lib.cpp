// The editor's start-up, its application hooks, command dispatch and
// navigation, the frame logic and the frame drawing with its screen routing.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/design/spinner.hpp"
#include "orvo_ui/elements/toolbar.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/finder.hpp"
#include "orvo_ui/frame_export/frame_export.hpp"
#include "orvo_ui/shell/recording.hpp"
#include "orvo_ui/start.hpp"

#include "orvo_capture/interrupted.hpp"

#include "orvo_platform/desktop_handoff.hpp"

#include "drawing.hpp"
#include "texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

namespace orvo::ui::shell {

namespace {

constexpr const char* kLanguageKey = "orvoplenk.language";
constexpr float kNarrowWidth = 690;
constexpr float kCompactHeaderWidth = 760;
constexpr float kHeaderHeight = 40;
constexpr float kMenuBarHeight = 24;
constexpr float kHeaderMargin = 4;
constexpr float kZoomStep = 0.1f;
constexpr float kZoomMin = 0.2f, kZoomMax = 5.0f;

AppError error_of(std::string_view message) { return AppError{std::string(message), {}}; }

// The error as the program prints it, without the final line break. A cause that the
// message already ends with (an error whose text names its own cause) is not told again.
std::string report_text(AppError error) {
    std::erase_if(error.causes, [&](const std::string& cause) { return error.message.ends_with(": " + cause); });
    std::string text = error.report();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

float zoom_step(float zoom, int direction) {
    // Steps of a tenth, on the grid of tenths.
    const float next = std::round(zoom * 10.0f + float(direction)) / 10.0f;
    return std::clamp(next, kZoomMin, kZoomMax);
}

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A spinner of the default size, centred on `center`, above everything.
void spinner(tk::Context& ctx, tk::Vec2 center) {
    paint_spinner(ImGui::GetForegroundDrawList(), ctx, center, ctx.style().spacing.interact_size.y);
}

}  // namespace

void paint_spinner(ImDrawList* list, const tk::Context& ctx, tk::Vec2 center, float size) {
    design::paint_spinner(list, ctx.time(), center, size, ctx.style().visuals.text_color());
}

// ---- Start-up ----------------------------------------------------------------

std::expected<std::unique_ptr<Editor>, AppError> Editor::create(tk::CreationContext& cc, EditorServices services) {
    std::unique_ptr<Editor> e(new Editor);
    // 1. The GPU the preview draws on.
    if (!cc.gpu) return std::unexpected(error_of(texts::gpu_unavailable));
    e->render_state = clip::RenderHost{cc.gpu, &cc.ctx.textures()};
    e->ctx = &cc.ctx;
    e->store_ = cc.storage;
    // 3. The workspace preferences (defaults when there are none or they are unreadable).
    e->preferences = read_preferences(cc.storage);
    // 4. The design system.
    design::install(cc.ctx);
    // 5. The language: exactly "en" is English.
    const auto language = cc.storage ? cc.storage->get_string(kLanguageKey) : std::nullopt;
    Language::activate(language && *language == "en" ? Language::English : Language::Ukrainian);
    // 6. The theme.
    cc.ctx.set_theme_preference(e->preferences.appearance);
    // 7. The settings, or the built-in ones with the reason in the status line.
    const auto settings_file = Defaults::file();
    auto settings = settings_file ? Defaults::read(*settings_file)
                                  : std::expected<Defaults, AppError>(std::unexpected(settings_file.error()));
    if (settings) {
        e->defaults = std::move(*settings);
    } else {
        e->status = std::string(texts::settings_unreadable.get()) + " " + status_text(settings.error());
    }
    // 8. The permission states, read on a worker from now on (the user
    // defaults that keep the requests are read here already).
    std::optional<std::filesystem::path> folder = services.defaults_folder;
    if (!folder) folder = platform::storage_folder("OrvoPlenk");
    if (folder) {
        e->user_defaults = platform::UserDefaults::in_folder(*folder);
        (void)e->user_defaults->load();  // read without error reporting
    }
    e->permissions.emplace(permissions::Permissions::load(
        cc.ctx, e->user_defaults ? &*e->user_defaults : nullptr,
        services.access ? std::move(services.access) : permissions::system_access(), services.recording_access_program,
        e->repaint_relay.handle()));
    e->device_listers = std::move(services.device_listers);
    e->executable_path = std::move(services.executable);
    // 9. The recovery drafts that no running editor holds.
    e->recovery_clock = services.recovery_clock;
    e->recovery = recovery::Recovery(e->recovery_clock);
    if (auto found = e->recovery.discover(); !found) e->status = status_text(found.error());
    if (const auto recordings = e->defaults.capture.existing_directory())
        e->interrupted_takes = capture::interrupted::find_interrupted(*recordings / bundle_name());
    // 10. The menu bar, sending into the command channel (14.), whose senders ask for a repaint.
    auto menu = window_menu::NativeMenu::create(e->command_sender());
    if (!menu) return std::unexpected(std::move(menu.error()));
    e->native_menu.emplace(std::move(*menu));
    // 11. The status item; its menu sends over the command channel, which wakes the frame loop.
    {
        auto item = status_item::StatusBar::create(
            [sender = e->commands.sender(e->repaint_relay.handle())](Command c) { sender.send(c); });
        if (!item) return std::unexpected(std::move(item.error()));
        e->status_item.emplace(std::move(*item));
    }
    // 12. Everything of the window belongs to the main thread.
    if (!tk::on_main_thread()) return std::unexpected(error_of(texts::main_thread_required));
    // 13. The update guard with its texts.
    e->updates = std::move(services.updates);
    e->updates.relabel(update_texts());
    // 15. The bindings' chords as the menu items' key equivalents.
    if (auto r = e->native_menu->apply_bindings(e->defaults.shortcuts); !r) return std::unexpected(std::move(r.error()));
    // 16. The key bindings.
    e->defaults.shortcuts.install(cc.ctx);
    // 17. The toolkit has no keyboard zoom or quit shortcut of its own: the keys reach the bindings.
    // 18. The system-wide record shortcut; a refused chord leaves the editor without it.
    e->global_record = std::make_unique<GlobalRecord>(e->repaint_relay.handle(), std::move(services.hot_keys));
    if (auto r = e->global_record->set(e->defaults.shortcuts.get(Action::toggle)); !r) e->status = status_text(r.error());
    // 19. The live-zoom window (none without a display server).
    e->start_live_zoom();
    // 20. The onboarding tour from the user defaults.
    if (e->user_defaults) {
        e->tour = Tour::load(*e->user_defaults);
    } else {
        // Nothing stored: a first start.
        e->tour = Tour::load(platform::UserDefaults::in_folder({}));
    }
    // 21. The rest of the state starts as the record says.
    e->file_dialog = services.dialog ? std::move(services.dialog) : std::make_unique<platform::DesktopFileDialog>();
    return e;
}

CommandChannel::Sender Editor::command_sender() const {
    tk::Context* c = ctx;
    return commands.sender([c] {
        if (c) c->request_repaint();
    });
}

// ---- Hooks -------------------------------------------------------------------

std::array<float, 4> Editor::clear_color(const tk::Context& c) const {
    const tk::Color32 fill = c.style().visuals.panel_fill;
    return {fill.r / 255.0f, fill.g / 255.0f, fill.b / 255.0f, fill.a / 255.0f};
}

void Editor::save(tk::Store& store) { write_preferences(store, preferences); }

bool Editor::text_focused() const { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput; }

void Editor::raw_input_hook(tk::Context&, tk::RawInput& input) {
    if (modal_open() || tour.step != 0) Bindings::dialog_input(defaults.shortcuts.commands, input.events, text_focused());
}

// ---- Commands ----------------------------------------------------------------

bool Editor::modal_open() const {
    // Conditions in their order; those of dialogs and jobs not built here join with them.
    if (permissions && permissions->guide == permissions::Guide::open) return true;
    if (!recovery.offers.empty() && !(clip && clip->dirty)) return true;
    if (!interrupted_takes.empty() && !(clip && clip->dirty)) return true;
    if (take) return true;
    if (stitch) return true;
    if (loading) return true;
    if (settings_dialog) return true;
    if (exporter.open) return true;
    if (save_conflict) return true;
    if (mcp_dialog) return true;
    if (pending_destination) return true;
    if (palette) return true;
    if (shortcut_groups) return true;
    if (about_open) return true;
    if (setup) return true;
    return false;
}

bool Editor::enabled(Command c) const {
    if (take) return c == Command::ShowEditor;
    if (c == Command::Quit) return true;
    const auto phase = recording && recording->session ? std::optional(recording->session->phase().kind) : std::nullopt;
    if (c == Command::PauseRecording) return phase == capture::session::Phase::Recording;
    if (c == Command::ResumeRecording) return phase == capture::session::Phase::Paused;
    if (c == Command::ShowEditor) return true;
    if (c == Command::StopRecording) return recording && recording->session && !recording->session->stopping();
    if (modal_open()) return false;
    switch (c) {
        case Command::UseUkrainian: case Command::UseEnglish: case Command::OpenProject: case Command::Tour:
        case Command::KeyboardShortcuts: case Command::McpSetup: case Command::CommandMenu: case Command::ImportVideo: case Command::StitchProjects:
        case Command::Settings: case Command::BrowserRecording:
            return true;
        case Command::BackToHome: case Command::Save: case Command::ToggleInspector: case Command::CopyFrame:
        case Command::SavePng:
            return clip.has_value();
        case Command::Export: return clip && !exporter.job;
        case Command::Undo: return clip && clip->can_undo();
        case Command::Redo: return clip && clip->can_redo();
        case Command::SplitAtPlayhead: return clip && clip->can_split();
        case Command::RedactArea: case Command::BlurArea: case Command::SpotlightArea:
            return elements::toolbar::place_enabled(clip ? &*clip : nullptr, true);
        case Command::RecordScreen: return true;
        case Command::RecordAtEnd: return clip.has_value() && project_folder.has_value();
        default:
            // Commands whose actions this editor does not carry yet are offered nowhere.
            return false;
    }
}

Result Editor::run(Command c) {
    if (!tour_passes(tour.step, c)) return {};
    if (!enabled(c)) return {};
    if (ctx && c == Command::ShowEditor) main_window.reveal(*ctx);
    if (ctx && (c == Command::McpSetup || c == Command::Settings)) {
        ctx->send_viewport_command(tk::ViewportCommand::Restore);
        ctx->send_viewport_command(tk::ViewportCommand::Focus);
    }
    // Any command drops the armed element tool first.
    if (clip) clip->placement.reset();
    Result r;
    switch (c) {
        case Command::UseUkrainian:
        case Command::UseEnglish: {
            const Language wanted = c == Command::UseEnglish ? Language::English : Language::Ukrainian;
            if (Language::current() != wanted) {
                Language::activate(wanted);
                language_changed = true;
                updates.relabel(update_texts());
                if (native_menu) native_menu->relabel();
            }
            break;
        }
        case Command::KeyboardShortcuts:
            playback.stop();
            if (ctx) shortcut_groups = shortcuts::groups(*ctx, native_menu ? native_menu->shortcut_groups() : std::vector<shortcuts::Group>{});
            break;
        case Command::OpenProject: r = navigate(Destination::open()); break;
        case Command::BackToHome: r = navigate(Destination::home()); break;
        case Command::ImportVideo: r = navigate(Destination::import_movie()); break;
        case Command::StitchProjects: r = navigate(Destination::stitch()); break;
        case Command::Save: r = save_project(); break;
        case Command::ToggleInspector: inspector_visible = !inspector_visible; break;
        case Command::Tour:
            playback.stop();
            tour.restart();
            break;
        case Command::Undo:
        case Command::Redo: r = clip->apply_history(c == Command::Redo); break;
        case Command::SplitAtPlayhead: r = clip->split(); break;
        case Command::RedactArea:
        case Command::BlurArea:
        case Command::SpotlightArea: {
            const core::GraphicKind kind = c == Command::RedactArea ? core::GraphicKind{core::GraphicKind::Redact{}}
                                           : c == Command::BlurArea ? core::GraphicKind{core::GraphicKind::Blur{elements::toolbar::kBlurStrength}}
                                                                    : core::GraphicKind{core::GraphicKind::Spotlight{}};
            elements::toolbar::place_area(*clip, kind, playback, narrow_layout.value_or(false), inspector_visible);
            break;
        }
        case Command::ShowEditor: break;
        case Command::BrowserRecording: r = open_browser_studio(); break;
        case Command::RecordScreen:
        case Command::StopRecording:
            playback.stop();
            r = toggle_recording();
            break;
        case Command::RecordAtEnd:
            playback.stop();
            r = toggle_recording();
            if (r && setup && project_folder) setup->append_to(*project_folder);
            break;
        case Command::PauseRecording:
        case Command::ResumeRecording:
            if (recording && recording->session) recording->session->pause_resume();
            break;
        case Command::McpSetup:
            playback.stop();
            mcp_dialog = mcp_help::Dialog::create(project_folder);
            break;
        case Command::CommandMenu:
            playback.stop();
            palette = Palette{};
            break;
        case Command::Settings: {
            playback.stop();
            if (permissions && ctx) permissions->refresh(*ctx);
            auto read = Defaults::load();
            if (!read) return std::unexpected(std::move(read.error()));
            defaults = std::move(*read);
            settings_dialog.emplace(settings::Dialog::create(defaults, preferences.appearance, device_listers));
            settings_dialog->file_picker = file_dialog.get();
            if (global_record && global_record->window_only())
                settings_dialog->record_shortcut_reach = bindings_editor::RecordShortcutReach::own_windows;
            break;
        }
        case Command::Export: {
            playback.stop();
            auto read = Defaults::load();
            if (!read) return std::unexpected(std::move(read.error()));
            defaults = std::move(*read);
            exporter.show(defaults.export_.format, defaults.export_.options);
            break;
        }
        case Command::CopyFrame:
            // Playback goes on: the frame is the one under the playhead now.
            if (auto copied = frame_export::copy(*clip); !copied) return copied;
            status = std::string(frame_export::kCopied.get());
            break;
        case Command::SavePng: r = save_frame_png(); break;
        case Command::Quit:
            if (ctx) ctx->send_viewport_command(tk::ViewportCommand::Close);
            close_sent = true;
            break;
        default: return {};
    }
    if (!r) return r;
    if (ctx) ctx->request_repaint();
    return {};
}

Result Editor::navigate(Destination d) {
    if (clip && clip->dirty) {
        pending_destination = std::move(d);
        playback.stop();
        return {};
    }
    return go(std::move(d));
}

Result Editor::go(Destination d) {
    switch (d.kind) {
        case Destination::Kind::Open: {
            const auto folder = pick_project_folder();
            if (!folder && file_dialog && file_dialog->no_chooser()) return std::unexpected(error_of(no_file_chooser(ChooserTask::open_project)));
            if (!folder) return {};
            return open(*folder);
        }
        case Destination::Kind::Import: return import_movie();
        case Destination::Kind::Stitch:
            stitch.emplace();
            if (ctx) ctx->request_repaint();
            return {};
        case Destination::Kind::Record:
            if (!d.request) return std::unexpected(error_of("missing recording request"));
            return start_recording(*d.request);
        case Destination::Kind::Home:
            if (in_editor_step(tour.step)) {
                tour.saved = TourProgress::at(tour.step);
                tour.step = 0;
                tour.dirty = true;
            }
            clip.reset();
            playback.stop();
            status.clear();
            project_folder.reset();
            screen_handle.reset();
            if (ctx) ctx->set_title(std::string(texts::app_title));
            return {};
        case Destination::Kind::Project: {
            std::error_code ec;
            (void)std::filesystem::status(d.folder, ec);
            if (ec || !std::filesystem::exists(d.folder, ec)) {
                std::erase_if(preferences.recent, [&](const std::string& e) { return std::filesystem::path(e) == d.folder; });
                return std::unexpected(error_of(texts::project_moved.get()));
            }
            return open(d.folder);
        }
        case Destination::Kind::Quit:
            quit_confirmed = true;
            if (ctx) ctx->send_viewport_command(tk::ViewportCommand::Close);
            close_sent = true;
            return {};
    }
    return {};
}

void Editor::standard_item(tk::Context& c, window_menu::Standard item) {
    using window_menu::Standard;
    switch (item) {
        case Standard::About:
            if (!modal_open()) about_open = true;
            break;
        case Standard::Hide:
        case Standard::Minimize: c.send_viewport_command(tk::ViewportCommand::Minimize); break;
        case Standard::Zoom: main_window.toggle_maximized(c); break;
        case Standard::FullScreen:
            c.send_viewport_command(c.viewport().fullscreen ? tk::ViewportCommand::Windowed : tk::ViewportCommand::Fullscreen);
            break;
    }
    c.request_repaint();
}

bool Editor::safe_to_restart(const tk::Context&) const {
    if (modal_open()) return false;
    if (text_focused()) return false;
    if (clip && clip->dirty) return false;
    return true;
}

// ---- Frame logic -------------------------------------------------------------

void Editor::logic(tk::Context& c) {
    ctx = &c;
    close_sent = false;
    // 1. The update guard may hold the frame back.
    if (!updates.begin_editor_frame()) return;
    if (auto message = updates.take_restart_message()) status = std::move(*message);
    // 2. The voice-over take; a close request stops it and the window stays.
    poll_voiceover(c, c.viewport().close_requested);
    // 3. Documents handed over since the last frame.
    finder::drain(pending_documents);
    // 4. One of them, while the editor is free.
    if (!modal_open() && !pending_documents.empty()) {
        std::filesystem::path folder = std::move(pending_documents.front());
        pending_documents.pop_front();
        c.send_viewport_command(tk::ViewportCommand::Visible);
        c.send_viewport_command(tk::ViewportCommand::Focus);
        if (clip && clip->dirty) {
            pending_destination = Destination::project(std::move(folder));
            playback.stop();
        } else if (auto r = go(Destination::project(std::move(folder))); !r) {
            status = status_text(r.error());
        }
    }
    // 5. Interface size, not while a dialog or a text field has the keys.
    if (!modal_open() && !text_focused()) {
        if (Bindings::pressed(c, Action::larger, true)) c.set_zoom_factor(zoom_step(c.zoom_factor(), 1));
        if (Bindings::pressed(c, Action::larger_alternate, true)) c.set_zoom_factor(zoom_step(c.zoom_factor(), 1));
        if (Bindings::pressed(c, Action::smaller, true)) c.set_zoom_factor(zoom_step(c.zoom_factor(), -1));
        if (Bindings::pressed(c, Action::reset_scale, false)) c.set_zoom_factor(1.0f);
    }
    // 7. The status item follows the running recording.
    if (status_item) {
        status_item->refresh(status_item_recording());
        // 9. Its command items follow the commands' enabled states and the tour.
        for (const Command item : status_item::kItems) status_item->set_enabled(item, tour_passes(tour.step, item) && enabled(item));
    }
    // 8., 9. The menu items' checks and enabled states; then the key
    // equivalents of the enabled items, before any widget sees the keys.
    if (native_menu) {
        native_menu->sync([this](Command command) { return enabled(command); }, tour.step);
        if (const auto item = native_menu->take_key_equivalents(c, text_focused())) standard_item(c, *item);
    }
    // 10. The command channel, in arrival order; a failure does not stop the rest.
    while (const auto command = commands.try_receive()) {
        if (auto r = run(*command); !r) status = status_text(r.error());
    }
    // The end of the session, once.
    if (!ending_with_session && session_end_requests() > session_ends_seen) end_with_session(c);
    // The record shortcut; the running recording: a close request stops it first; its result.
    // Without global shortcuts on the desktop the window's own press of the chord stands in.
    if (global_record && global_record->window_only() && Bindings::pressed(c, Action::toggle, false))
        global_record->press_in_window();
    global_record_toggle();
    poll_quick_start(c);
    poll_recording(c);
    // 11. Close requests: unsaved edits ask first, unless a recording, a take or an export holds the close back.
    const bool asked_to_close = c.viewport().close_requested || close_sent;
    if (!exporter.job && !take && !quit_confirmed && asked_to_close && !recording && clip && clip->dirty) {
        c.send_viewport_command(tk::ViewportCommand::CancelClose);
        pending_destination = Destination::quit();
    }
    // 12. The export job: a close request cancels it and closes the window once it is collected.
    if (exporter.job) {
        if (asked_to_close) c.send_viewport_command(tk::ViewportCommand::CancelClose);
        export_::Polled polled = exporter.poll(asked_to_close);
        if (polled.status) status = std::move(*polled.status);
        if (polled.repaint_soon) c.request_repaint_after(0.15);
        if (polled.close_window) {
            c.send_viewport_command(tk::ViewportCommand::Close);
            close_sent = true;
        }
        if (polled.status) c.request_repaint();
    }
    // 15. The region guide; while the set-up sheet is open its drawing keeps the guide in step.
    if (!setup) sync_region_guide();
    // 16. The frame's answer to the guard.
    updates.end_editor_frame(safe_to_restart(c));
}

// ---- Frame drawing -----------------------------------------------------------

void Editor::status_bar(tk::Context& c, float height, float bottom) {
    const tk::Vec2 size = c.viewport().inner_size;
    ImGui::SetNextWindowPos({0, bottom - height});
    ImGui::SetNextWindowSize({size.x, height});
    const tk::Color32 fill = c.style().visuals.panel_fill;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, fill.a));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {16, 8});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("status", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
    tk::Ui ui = tk::Ui::in_window(c);
    bool dismiss = false, reveal = false;
    reveal_button.reset();
    ui.horizontal([&](tk::Ui& row) {
        tk::Response r = design::Icon{0xE1B2}.tool_button(row, std::string(texts::dismiss_message.get()), false, true);
        r.on_hover_text(std::string(texts::dismiss_message.get()));
        dismiss = r.clicked;
        dismiss_button = r.rect;
        if (exporter.last_output) {
            const tk::Response shown = tk::button(row, design::Icon{0xE247}.button(std::string(texts::show_in_folder.get())));
            reveal = shown.clicked;
            reveal_button = shown.rect;
        }
        // One line: a message wider than the bar ends in an ellipsis, the whole of it on hover.
        const tk::FontId font = row.style().font(tk::kBody);
        const std::string shown = tk::ellipsized_text(row, status, font, std::max(1.0f, row.available_width()));
        tk::Response text = tk::label(row, shown, font);
        text.on_hover_text(status);
        c.record_access({text.id, tk::AccessRole::Other, shown, false, std::nullopt, status, text.rect.min, text.rect.max});
    });
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (dismiss) status.clear();
    if (reveal && exporter.last_output) {
        // The file manager shows the folder that holds the file; it is not waited for.
        const std::filesystem::path folder = exporter.last_output->parent_path();
        if (auto started = platform::open_url(folder.string()); !started) status = started.error();
    }
}

void Editor::normal_screen(tk::Context& c, std::optional<AppError>& error) {
    const tk::Vec2 size = c.viewport().inner_size;
    // C.1. Layout flags from the width.
    const bool narrow = size.x < kNarrowWidth;
    if (narrow_layout != narrow) {
        narrow_layout = narrow;
        inspector_visible = !narrow;
    }
    compact_header = size.x < kCompactHeaderWidth;
    // C.2. The header panel. The window manager keeps its own title bar and
    // buttons, so the header needs no inset for them.
    // The menu bar above it.
    const float bar = native_menu ? kMenuBarHeight : 0;
    if (native_menu) {
        if (const auto item = native_menu->draw(c, bar)) standard_item(c, *item);
    }
    const float header_height = bar + kHeaderHeight;
    {
        ImGui::SetNextWindowPos({0, bar});
        ImGui::SetNextWindowSize({size.x, kHeaderHeight});
        const tk::Color32 fill = c.style().visuals.panel_fill;
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, fill.a));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12, kHeaderMargin});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("header", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        tk::Ui ui = tk::Ui::in_window(c);
        HeaderPanel panel;
        panel.project_open = clip.has_value();
        panel.compact = compact_header;
        header(ui, panel);
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        if (panel.command) {
            if (auto r = run(*panel.command); !r) {
                error = std::move(r.error());
                return;
            }
        }
    }
    // C.5. The bar of an open review session, nearest the window's bottom edge.
    c.set_panel_space({0, header_height, size.x, std::max(header_height, size.y)});
    exporter.session_panel(c);
    // C.6. The running export's progress, or the export sheet and the guide's request.
    if (exporter.job) {
        tk::Panel panel;
        panel.id = "export_progress";
        panel.side = tk::PanelSide::Bottom;
        panel.frame.inner_margin = {16, 16, 8, 8};
        panel.frame.fill = c.style().visuals.panel_fill;
        tk::show_panel(c, panel, [&](tk::Ui& ui) { exporter.progress_row(ui); });
    } else if (clip) {
        const bool guide = std::exchange(clip->guide_request, false);
        const auto [source_width, source_height] = clip->source_size();
        const bool confirmed =
            exporter.settings(c, clip->canvas.first, clip->canvas.second, source_width, source_height, clip->project,
                              [&] { return clip->edited_source_frames(); });
        if (guide || confirmed) {
            if (auto r = export_request(guide); !r) {
                error = std::move(r.error());
                return;
            }
        }
    }
    const float panels_bottom = std::max(header_height, c.panel_space()[3]);
    // C.7. The document dialogs; the stitch list after them (the toolkit draws only here).
    if (auto r = document_modal(c); !r) {
        error = std::move(r.error());
        return;
    }
    if (auto r = stitch_dialog(c); !r) status = status_text(r.error());
    // C.8. The settings dialog, while no destination waits.
    if (!pending_destination) settings_sheet(c);
    // C.9. The status bar while there is a message.
    float bottom = 0;
    dismiss_button.reset();
    reveal_button.reset();
    if (!status.empty()) {
        bottom = c.style().spacing.interact_size.y + 16;
        bottom = std::max(bottom, 30.0f + 16.0f);
        status_bar(c, bottom, panels_bottom);
    }
    // C.10. The editing screen of the open project in the space the header
    // and the status bar leave; the home screen without one.
    if (clip) {
        c.set_panel_space({0, header_height, size.x, std::max(header_height, panels_bottom - bottom)});
        if (auto r = editing_screen(c, narrow); !r) error = std::move(r.error());
        return;
    }
    {
        ImGui::SetNextWindowPos({0, header_height});
        ImGui::SetNextWindowSize({size.x, std::max(0.0f, panels_bottom - bottom - header_height)});
        const tk::Color32 fill = c.style().visuals.panel_fill;
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, fill.a));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 8});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("home", nullptr, kPanelFlags);
        tk::Ui ui = tk::Ui::in_window(c);
        Result r = home(ui);
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        if (!r) error = std::move(r.error());
    }
}

void Editor::ui(tk::Context& c) {
    ctx = &c;
    // 1. The update guard: a refused frame shows only the spinner.
    if (!updates.begin_editor_frame()) {
        c.request_repaint_after(0.2);
        const tk::Vec2 size = c.viewport().inner_size;
        spinner_center = tk::Vec2{size.x / 2, size.y / 2};
        spinner(c, *spinner_center);
        return;
    }
    spinner_center.reset();
    dialog_buttons.clear();
    dialogs_shown.clear();
    dialog_texts.clear();
    // 2. The appearance as it is before the frame; the window's layout.
    const tk::ThemePreference appearance = preferences.appearance;
    main_window.set_appearance(appearance == tk::ThemePreference::Dark    ? editor_window::Appearance::Dark
                               : appearance == tk::ThemePreference::Light ? editor_window::Appearance::Light
                                                                          : editor_window::Appearance::System);
    main_window.sync_layout(c.viewport(), c.time());
    // 3. Finished permission checks.
    if (permissions) permissions->poll(c);
    // 4. The permission guide opens by itself at most once a run, never over another dialog.
    if (permissions && !modal_open()) permissions->decide_guide(defaults.capture.recording.devices.typing_zoom);
    // 5. The mini panel.
    show_mini_panel(c);
    // 6. The tour's highlight belongs to the frame that draws the highlighted control.
    tour.target.reset();
    tour_practice_project();
    // 7. Screen routing; 8. its error.
    std::optional<AppError> error;
    update_media(c);
    if (take && clip) {
        if (auto r = voiceover_view(c); !r) error = std::move(r.error());
    } else {
        normal_screen(c, error);
        setup_frame(c);
    }
    if (error) frame_failed(*error);
    // 10. The open project's draft; none once the quit is confirmed (the edits were
    // saved, or declined and their draft deleted: a new one would bring them back).
    if (project_folder && clip && !quit_confirmed) {
        if (auto r = recovery.tick(&c, *project_folder, recovery::Session::of(*clip)); !r)
            status = fmt::format("{} · {}", texts::draft_failed.get(), status_text(r.error()));
    }
    // 11. A draft found at start, while no unsaved edits are open.
    offer_draft(c);
    offer_take(c);
    // 12. The permission guide while it is open.
    if (permissions) permissions->show_guide(c, defaults.capture.recording.devices.typing_zoom);
    // 13. The tour's card, which may ask for the practice recording.
    if (!modal_open() && tour.show(c)) {
        if (auto r = run(Command::RecordScreen); !r) status = status_text(r.error());
    }
    // 14. The tour's progress.
    if (user_defaults) tour.flush(*user_defaults);
    // 15. The appearance, written in the frame it changed.
    if (preferences.appearance != appearance) {
        c.set_theme_preference(preferences.appearance);
        if (store_) {
            write_preferences(*store_, preferences);
            store_->flush();
        }
        c.request_repaint();
    }
    // 16. The language, likewise.
    if (std::exchange(language_changed, false) && store_) {
        store_->set_string(kLanguageKey, Language::current() == Language::English ? "en" : "uk");
        store_->flush();
    }
    // 17.
    updates.end_editor_frame(safe_to_restart(c));
}

void Editor::frame_failed(const AppError& error) {
    playback.stop();
    // A running take stops and keeps what it recorded; the frame logic adds it.
    if (take) take->finish();
    status = status_text(error);
    if (ctx) ctx->request_repaint();
}

// ---- The program -------------------------------------------------------------

void Editor::end_with_session(tk::Context& c) {
    ending_with_session = true;
    if (project_folder && clip && clip->dirty) {
        recovery.next_write.reset();
        auto written = recovery.tick(&c, *project_folder, recovery::Session::of(*clip));
        if (written) written = recovery.join();
        if (!written) status = fmt::format("{} · {}", texts::draft_failed.get(), status_text(written.error()));
    }
    // A running recording closes the window once it is published.
    if (recording) {
        recording->close_requested = true;
        if (recording->session) recording->session->stop();
        return;
    }
    quit_confirmed = true;
    c.send_viewport_command(tk::ViewportCommand::Close);
    close_sent = true;
}

std::expected<void, std::string> run_editor_program(const std::optional<std::string>& project) {
    if (auto listening = listen_for_session_end(); !listening) return listening;
    return tk::run_native(editor_window_options(), [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        EditorServices services;
        services.recording_access_program = "/proc/self/exe";
        auto editor = Editor::create(cc, std::move(services));
        if (!editor) return std::unexpected(report_text(editor.error()));
        if (project) {
            if (auto r = (*editor)->open(*project); !r) {
                // The folder as given leads the load error.
                AppError e = std::move(r.error());
                e.message = *project + ": " + e.message;
                return std::unexpected(report_text(e));
            }
        }
        return std::unique_ptr<tk::App>(std::move(*editor));
    });
}

}  // namespace orvo::ui::shell
