// The capture set-up sheet: its record, the per-frame work and the footer.

#include "orvo_ui/capture_setup/setup.hpp"

#include "orvo_capture/capture_backend.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/capture_setup/pickers.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "setup_texts.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace orvo::ui::capture_setup {

using permissions::Permission;
using permissions::Status;

namespace {

constexpr tk::Color32 kStartFill{196, 62, 41, 255};
constexpr design::Icon kSheetIcon{0xE29B};
constexpr design::Icon kStartIcon{0xE345};
constexpr float kSheetWidth = 680;

class EngineCatalog final : public Catalog {
public:
    explicit EngineCatalog(capture::SourceCatalog catalog) : catalog_(std::move(catalog)) {}
    const std::vector<capture::Source>& sources() const override { return catalog_.sources(); }
    std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t index, bool hide_own_windows) const override {
        return catalog_.thumbnail(index, hide_own_windows);
    }
    std::expected<std::pair<std::uint32_t, std::uint32_t>, capture::Error> capture_size(
        const capture::CaptureTarget& target, core::CaptureQuality quality) const override {
        return catalog_.capture_size(target, quality);
    }
    std::optional<std::int32_t> window_owner(std::uint32_t window) const override { return catalog_.window_owner(window); }
    bool chosen_in_dialog() const override { return catalog_.in_dialog(); }

private:
    capture::SourceCatalog catalog_;
};

CatalogLoad load_engine_catalog() {
    auto catalog = capture::SourceCatalog::load();
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    return engine_catalog(std::move(*catalog));
}

bool is_window(const capture::Source& s) { return std::holds_alternative<capture::CaptureTarget::Window>(s.target.value); }

Status status(const permissions::Access* access, Permission p) {
    return access ? permissions::status_of(*access, p) : Status::unknown;
}

std::string text_of(const capture::Error& e) { return capture::app_error(e).text(); }

// The same source for the size cache: the same kind and identifier, for a region the same display and bounds.
bool same_target(const capture::CaptureTarget& a, const capture::CaptureTarget& b) { return a == b; }

}  // namespace

std::shared_ptr<const Catalog> engine_catalog(capture::SourceCatalog catalog) {
    return std::make_shared<const EngineCatalog>(std::move(catalog));
}

// The state a load shares with its detached thread; a sheet dropped meanwhile only lets go of its share.
struct Setup::Loader {
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::optional<CatalogLoad> result;  // none with done: the thread ended abnormally
};

Setup::Setup(Setup&&) noexcept = default;
Setup& Setup::operator=(Setup&&) noexcept = default;
Setup::~Setup() = default;

Setup Setup::create(const CaptureDefaults& defaults, SetupServices services) {
    Setup s;
    if (!services.load) services.load = load_engine_catalog;
    if (!services.screen_access) services.screen_access = [] { return capture::has_screen_access(); };
    if (!services.every_window_recorded) services.every_window_recorded = [] { return capture::backend::on_portal(); };
    s.services_ = std::move(services);
    s.screen_access = s.services_.screen_access();
    s.every_window_recorded = s.services_.every_window_recorded();
    s.options = defaults.recording;
    if (s.services_.cameras) s.inputs.camera_lister = s.services_.cameras;
    if (s.options.devices.microphone) s.inputs.refresh_microphones();
    if (s.options.devices.camera) s.inputs.refresh_cameras();
    s.camera_from_defaults_ = s.options.devices.camera;
    if (s.screen_access) s.start_loader();
    s.folder_label = defaults.folder_label();
    return s;
}

void Setup::start_loader() {
    auto job = std::make_shared<Loader>();
    loader_ = job;
    std::thread([job, load = services_.load] {
        std::optional<CatalogLoad> out;
        try {
            out = load();
        } catch (...) {
            out.reset();
        }
        {
            std::lock_guard lock(job->mutex);
            job->result = std::move(out);
        }
        job->done.store(true, std::memory_order_release);
    }).detach();
}

void Setup::clear_pictures() { gallery.invalidate(); }

void Setup::append_to(const std::filesystem::path& folder) {
    append = true;
    folder_label = folder.string();
}

std::vector<std::size_t> Setup::visible_sources() const {
    std::vector<std::size_t> out;
    if (!catalog) return out;
    const std::string needle = core::utf8::to_lower(window_search);
    const auto& sources = catalog->sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (is_window(sources[i]) != (options.mode == Mode::window)) continue;
        if (!needle.empty() && core::utf8::to_lower(sources[i].name).find(needle) == std::string::npos) continue;
        out.push_back(i);
    }
    return out;
}

void Setup::select(std::optional<std::size_t> index) {
    editor.direct_selection.reset();
    window_focus.reset();
    notice.clear();
    selected = index;
    if (index && catalog && *index < catalog->sources().size())
        editor.region = options.sources.select(options.mode, catalog->sources()[*index]);
    else
        editor.region.reset();
    editor.drag_origin.reset();
}

void Setup::restore_source() {
    const std::vector<std::size_t> visible = visible_sources();
    std::optional<std::size_t> pick;
    if (catalog) pick = options.sources.resolve(options.mode, catalog->sources(), visible);
    select(pick);
    gallery.scroll_to_selection = true;
}

std::optional<capture::CaptureTarget> Setup::current_target() const {
    if (!catalog || !selected || *selected >= catalog->sources().size()) return std::nullopt;
    const capture::Source& source = catalog->sources()[*selected];
    if (options.mode != Mode::region) return source.target;
    const auto* display = std::get_if<capture::CaptureTarget::Display>(&source.target.value);
    if (!display || !editor.region) return std::nullopt;
    const capture::Region& r = *editor.region;
    return capture::CaptureTarget{capture::CaptureTarget::Region{display->id, r.x, r.y, r.width, r.height}};
}

std::optional<capture::CaptureTarget> Setup::ready_target(const permissions::Access* access) const {
    if (editor.direct_selection || loading()) return std::nullopt;
    // Where the desktop's dialog chooses the source, it also grants it: before any kept
    // choice the grant is not known, and the start's dialog decides.
    const Status screen = status(access, Permission::screen_recording);
    const bool dialog_decides = screen == Status::unknown && catalog && catalog->chosen_in_dialog();
    if (screen != Status::granted && !dialog_decides) return std::nullopt;
    const capture::Devices& d = options.devices;
    if (d.microphone && status(access, Permission::microphone) != Status::granted) return std::nullopt;
    if (d.camera && status(access, Permission::camera) != Status::granted) return std::nullopt;
    if (!inputs.available(d)) return std::nullopt;
    return current_target();
}

std::optional<RecordingRequest> Setup::ready_request(const capture::CaptureTarget& target) const {
    if (!catalog || !selected || *selected >= catalog->sources().size()) return std::nullopt;
    RecordingRequest request;
    if (const auto* region = std::get_if<capture::CaptureTarget::Region>(&target.value))
        request.label = fmt::format(fmt::runtime(setup_texts::kRegionLabel.get()), region->width, region->height);
    else
        request.label = catalog->sources()[*selected].name;
    request.devices = options.devices;
    request.target = target;
    request.start_delay = std::chrono::seconds(options.start_delay);
    if (options.limit) request.limit = std::chrono::seconds(*options.limit);
    request.append = append;
    request.self_view = options.devices.camera && options.recording_self_view.value_or(true);
    return request;
}

std::string Setup::capture_summary(const std::optional<capture::CaptureTarget>& target) {
    const core::CaptureQuality quality = options.devices.quality;
    std::string size(quality_text(quality).get());
    if (target && catalog) {
        const bool cached = size_cache.state != SizeCache::State::not_computed && same_target(size_cache.target, *target) &&
                            size_cache.quality == quality;
        if (!cached) {
            const auto measured = catalog->capture_size(*target, quality);
            size_cache = SizeCache{measured ? SizeCache::State::known : SizeCache::State::failed,
                                   measured ? measured->first : 0, measured ? measured->second : 0, *target, quality};
        }
        if (size_cache.state == SizeCache::State::known)
            size = fmt::format("{} × {} · {} fps", size_cache.width, size_cache.height,
                               quality == core::CaptureQuality::retina60 ? 60 : 30);
    }
    const std::string start = options.start_delay > 0
                                  ? fmt::format(fmt::runtime(setup_texts::kRecordingIn.get()), options.start_delay)
                                  : std::string(setup_texts::kStartImmediately.get());
    return fmt::format("{} · {}", size, start);
}

void Setup::poll_jobs(tk::Context& ctx, const permissions::Access* access) {
    // 1. Screen access as the permission state last reported it.
    const Status screen = status(access, Permission::screen_recording);
    if (screen != Status::unknown && (screen == Status::granted) != screen_access) {
        screen_access = screen == Status::granted;
        identification.reset();
        select(std::nullopt);
        catalog.reset();
        clear_pictures();
        if (screen_access)
            start_loader();
        else
            loader_.reset();
    }
    // 2. The gallery's pictures.
    gallery.collect(ctx);
    if (!gallery.jobs.empty()) ctx.request_repaint_after(0.040);
    // 3. The source list.
    if (loader_ && loader_->done.load(std::memory_order_acquire)) {
        select(std::nullopt);
        catalog.reset();
        clear_pictures();
        std::optional<CatalogLoad> result;
        {
            std::lock_guard lock(loader_->mutex);
            result = std::move(loader_->result);
        }
        loader_.reset();
        if (!result) {
            editor.error = std::string(setup_texts::kListFailed.get());
        } else if (*result) {
            catalog = std::move(**result);
            size_cache = {};
            restore_source();
        } else {
            editor.error = text_of(result->error());
        }
    }
    // 4. The device lists.
    std::optional<core::AppError> failure = inputs.microphones.poll();
    const bool cameras_listing = inputs.cameras.listing();
    if (auto camera = inputs.cameras.poll(); camera && !failure) failure = std::move(camera);
    // Where no camera exists the defaults' webcam would only hold the start back: it starts off.
    if (cameras_listing && !inputs.cameras.listing() && camera_from_defaults_) {
        camera_from_defaults_ = false;
        if (!failure && options.devices.camera && inputs.cameras.entries.empty()) {
            options.devices.camera = false;
            no_camera_found = true;
        }
    }
    if (failure) editor.error = failure->text();
    if (inputs.microphones.listing() || inputs.cameras.listing() || loading()) ctx.request_repaint_after(0.100);
    // 5. The display numbers.
    if (identification) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= identification->until)
            identification.reset();
        else
            ctx.request_repaint_after(std::chrono::duration<double>(identification->until - now).count());
    }
}

std::optional<Action> Setup::show(tk::Context& ctx, permissions::Permissions& permissions) {
    const permissions::Access* access = permissions.access ? &*permissions.access : nullptr;
    poll_jobs(ctx, access);
    // The region guide appeared since the last frame: lay the sheet out again at once.
    if (layout_generation != laid_out_generation_) {
        laid_out_generation_ = layout_generation;
        ctx.request_repaint();
    }
    // 6. The on-screen region picker.
    const bool picking_before = editor.direct_selection.has_value();
    if (picking_before) region::poll_direct_selection(editor, ctx);
    // 7. The sheet.
    bool close = false;
    std::optional<Action> action = draw(ctx, permissions, close);
    // 8. Closing, never while the picker runs.
    if (!action && close && !picking_before && !editor.direct_selection) action = Action{Action::Cancel{}};
    // 9. Bringing a chosen window to the front.
    if (!action && window_focus) {
        auto polled = window_focus->poll();
        if (polled && !*polled) {
            ctx.request_repaint_after(0.016);
        } else {
            // Done: the helper has raised the owner's window; the window manager moves the focus with it.
            if (!polled) notice = text_of(polled.error());
            window_focus.reset();
            ctx.request_repaint();
        }
    }
    return action;
}

std::optional<Action> Setup::draw(tk::Context& ctx, permissions::Permissions& permissions, bool& close) {
    const permissions::Access* access = permissions.access ? &*permissions.access : nullptr;
    std::optional<Action> action;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("capture", ctx), [&](tk::Ui& ui) {
        ui.set_enabled(!editor.direct_selection);
        design::dialog::prepare(ui, kSheetWidth);
        const std::string title((append ? setup_texts::kRecordAtEnd : setup_texts::kNewRecording).get());
        const tk::Vec2 top = ui.next_position();
        close = design::dialog::header(ui, kSheetIcon, title, true);
        ui.ctx().record_access({tk::id_of("capture/title"), tk::AccessRole::Other, title, false, std::nullopt, {}, top,
                                {top.x + ui.max_width(), ui.next_position().y}});
        design::dialog::body(ui, [&](tk::Ui& body) {
            tk::ScrollArea area;
            area.id_salt = "capture_fields";
            area.max_height = std::clamp(ctx.viewport().inner_size.y - 164.0f, 145.0f, 740.0f);
            tk::scroll_area(body, area, [&](tk::Ui& inner) {
                inner.spacing().item_spacing = {10, 8};
                if (practice) {
                    design::group_heading(inner, std::string(setup_texts::kPracticeTitle.get()));
                    design::wrapped_text(inner, shortcuts::ink_text(ctx, setup_texts::kPracticeText));
                    tk::separator(inner);
                }
                fields(inner, permissions);
            });
        });
        tk::separator(ui);
        const std::optional<capture::CaptureTarget> ready = ready_target(access);
        std::optional<capture::CaptureTarget> shown = ready;
        if (!shown && (options.mode != Mode::region || !editor.direct_selection)) shown = current_target();
        const std::string summary = capture_summary(shown);
        tk::Frame frame;
        frame.inner_margin = {18, 18, 12, 12};
        tk::show_frame(ui, frame, [&](tk::Ui& band) {
            design::dialog::footer(band, [&](tk::Ui& row) {
                row.spacing().item_spacing = {8, 5};
                const std::string start(setup_texts::kStart.get());
                const tk::Response go = kStartIcon.filled_action(start, kStartFill, false).show(row, ready.has_value());
                row.ctx().record_access({go.id, tk::AccessRole::Button, start, false, std::nullopt, {}, go.rect.min,
                                         go.rect.max});
                if (go.clicked && ready) {
                    if (auto request = ready_request(*ready)) action = Action{Action::Start{std::move(*request)}};
                }
                tk::Button cancel;
                cancel.content = {tk::Atom::of_text(std::string(setup_texts::kCancel.get()), {})};
                cancel.frame_when_inactive = false;
                cancel.min_size = {0, 30};
                const tk::Response c = tk::button(row, cancel);
                row.ctx().record_access({c.id, tk::AccessRole::Button, std::string(setup_texts::kCancel.get()), false,
                                         std::nullopt, {}, c.rect.min, c.rect.max});
                if (c.clicked) close = true;
                const float width = std::max(40.0f, row.available_width());
                const tk::FontId font = row.style().font(tk::kBody);
                tk::Response s = tk::label(row, tk::ellipsized_text(row, summary, font, width));
                s.on_hover_text(summary);
                row.ctx().record_access({s.id, tk::AccessRole::Other, summary, false, std::nullopt, {}, s.rect.min,
                                         s.rect.max});
            });
        });
    });
    if (modal.should_close) close = true;
    return action;
}

}  // namespace orvo::ui::capture_setup
