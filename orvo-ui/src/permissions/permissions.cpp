// The permissions: states, requests, rows and the start-up guide.

#include "orvo_ui/permissions/permissions.hpp"

#include "orvo_capture/capture_backend.hpp"
#include "orvo_core/json.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "texts.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace orvo::ui::permissions {

namespace {

constexpr std::array<Descriptor, 5> kDescriptors{{
    {{"Запис екрана", "Screen recording"},
     {"Для запису екрана, вікна або ділянки та системного звуку.", "For recording a display, window, or region and its system audio."},
     "Privacy_ScreenCapture"},
    {{"Моніторинг введення", "Input monitoring"},
     {"Для рухів курсора, кліків і автоматичного зуму. Запис екрана працює й без цього дозволу.",
      "For cursor movement, clicks and automatic zoom. Screen recording also works without it."},
     "Privacy_ListenEvent"},
    {{"Шина доступності", "Accessibility bus"},
     {"Для зуму під час введення та виведення вибраного вікна на передній план.",
      "Used to zoom while typing and bring the selected window to the front."},
     "Privacy_Accessibility"},
    {{"Мікрофон", "Microphone"},
     {"Використовується, коли ви записуєте голос із мікрофона.", "Used when you record your voice with a microphone."},
     "Privacy_Microphone"},
    {{"Камера", "Camera"},
     {"Використовується, коли ви додаєте вебкамеру до запису.", "Used when you include your webcam in a recording."},
     "Privacy_Camera"},
}};

class SystemAccess final : public AccessSource {
public:
    Access check() override { return Access::check(); }
    std::expected<void, std::string> request(Permission p) override {
        auto r = capture::permissions::request(p);
        if (!r) return std::unexpected(r.error().to_string());
        return {};
    }
};

bool settled(Status s) { return s == Status::granted || s == Status::restricted; }

std::string_view status_word(Status s) {
    switch (s) {
    case Status::granted: return texts::kGranted.get();
    case Status::not_requested: return texts::kNotRequested.get();
    case Status::denied: return texts::kDenied.get();
    case Status::restricted: return texts::kRestricted.get();
    case Status::not_granted: return texts::kNotGranted.get();
    case Status::unknown: return texts::kUnknown.get();
    }
    return texts::kUnknown.get();
}

// A label that the widget record reports under its text, wrapped to the ui's width.
void text(tk::Ui& ui, std::string_view t, std::optional<tk::FontId> font = {}, std::optional<tk::Color32> color = {}) {
    design::wrapped_text(ui, std::string(t), font, color);
}

tk::Response button(tk::Ui& ui, std::string_view label, bool enabled) {
    tk::Button b;
    b.content = {tk::Atom::of_text(std::string(label), {})};
    b.enabled = enabled;
    const tk::Response r = tk::button(ui, std::move(b));
    tk::AccessInfo info{r.id, tk::AccessRole::Button, std::string(label), false, std::nullopt, "", r.rect.min, r.rect.max};
    info.enabled = r.enabled;
    ui.ctx().record_access(std::move(info));
    return r;
}

}  // namespace

struct Permissions::Job {
    std::atomic<bool> done{false};
    std::optional<Check> check;  // none: the check ended abnormally
};

const Descriptor& descriptor(Permission p) { return kDescriptors[std::size_t(p)]; }

Status status_of(const Access& a, Permission p) {
    switch (p) {
    case Permission::screen_recording: return a.screen;
    case Permission::input_monitoring: return a.input;
    case Permission::accessibility: return a.accessibility;
    case Permission::microphone: return a.microphone;
    case Permission::camera: return a.camera;
    }
    return Status::unknown;
}

std::shared_ptr<AccessSource> system_access() { return std::make_shared<SystemAccess>(); }

std::optional<std::array<bool, 2>> read_grants(std::string_view output) {
    auto v = core::json::parse(output);
    if (!v || !v->is_array() || v->items().size() != 2) return std::nullopt;
    const auto& items = v->items();
    if (!items[0].is_bool() || !items[1].is_bool()) return std::nullopt;
    return std::array<bool, 2>{items[0].as_bool(), items[1].as_bool()};
}

std::array<bool, 2> fresh_process_grants(const std::filesystem::path& executable) {
    platform::SpawnRequest request;
    request.program = executable;
    request.args = {"--check-recording-access"};
    auto ran = platform::run_collecting(request);
    if (!ran || !ran->status.success()) return {false, false};
    return read_grants(ran->out).value_or(std::array<bool, 2>{false, false});
}

std::string requested_key(Permission p) { return "orvoplenk.permissions.requested." + std::string(descriptor(p).anchor); }

std::set<Permission> requested_set(const platform::UserDefaults& defaults) {
    std::set<Permission> out;
    for (const Permission p : kAll) {
        const auto v = defaults.get(requested_key(p));
        if (v && std::holds_alternative<bool>(*v) && std::get<bool>(*v)) out.insert(p);
    }
    return out;
}

Permissions Permissions::load(tk::Context& ctx, platform::UserDefaults* defaults, std::shared_ptr<AccessSource> source,
                              std::filesystem::path executable, std::function<void()> repaint) {
    Permissions p;
    p.defaults_ = defaults;
    p.source_ = std::move(source);
    p.executable_ = std::move(executable);
    p.repaint_ = std::move(repaint);
    if (defaults != nullptr) {
        const auto dismissed = defaults->get(std::string(kGuideDismissedKey));
        const bool was = dismissed && std::holds_alternative<bool>(*dismissed) && std::get<bool>(*dismissed);
        p.guide = was ? Guide::dismissed : Guide::unseen;
        p.requested = requested_set(*defaults);
    }
    p.refresh(ctx);
    return p;
}

Permissions::Permissions(Permissions&&) noexcept = default;
Permissions& Permissions::operator=(Permissions&&) noexcept = default;
// A check still running keeps its own share of its result, which is lost.
Permissions::~Permissions() = default;

void Permissions::write_key(const std::string& key) {
    if (defaults_ == nullptr) return;
    defaults_->set(key, true);
    if (auto saved = defaults_->save(); !saved) error = saved.error().message();
}

void Permissions::refresh(tk::Context& ctx, std::optional<Permission> request) {
    if (worker_) return;
    if (request) {
        error.clear();
        requested.insert(*request);
        write_key(requested_key(*request));
    }
    next_check = ctx.time() + 2;
    auto job = std::make_shared<Job>();
    try {
        std::thread([job, asked = requested, request, source = source_, exe = executable_, repaint = repaint_] {
            try {
                Check c;
                if (request)
                    if (auto r = source->request(*request); !r) c.request_error = r.error();
                c.access = source->check();
                const bool fresh = (asked.count(Permission::screen_recording) && c.access.screen != Status::granted) ||
                                   (asked.count(Permission::input_monitoring) && c.access.input != Status::granted);
                if (fresh && !exe.empty()) c.helper_grants = fresh_process_grants(exe);
                job->check = std::move(c);
            } catch (...) {
                job->check.reset();
            }
            job->done.store(true, std::memory_order_release);
            if (repaint) repaint();
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread: nothing runs, the statuses stay
    }
    worker_ = std::move(job);
}

void Permissions::poll(tk::Context& ctx) {
    const bool focused = ctx.viewport().focused;
    if (worker_ && worker_->done.load(std::memory_order_acquire)) {
        const std::shared_ptr<Job> job = std::move(worker_);
        worker_.reset();
        if (!job->check) {
            error = std::string(texts::kCheckFailed.get());
        } else {
            helper_grants = job->check->helper_grants;
            access = job->check->access;
            if (job->check->request_error) error = *job->check->request_error;
        }
    }
    if (focused && !was_focused) refresh(ctx);
    was_focused = focused;
    if (worker_) ctx.request_repaint_after(0.150);
}

bool Permissions::waiting_for_restart(Permission p) const {
    if (p != Permission::screen_recording && p != Permission::input_monitoring) return false;
    const bool fresh = helper_grants[p == Permission::screen_recording ? 0 : 1];
    return fresh && (!access || status_of(*access, p) != Status::granted);
}

bool Permissions::ready(bool typing_zoom) const {
    return access && access->screen == Status::granted && access->input == Status::granted &&
           (access->accessibility == Status::granted || !typing_zoom);
}

void Permissions::decide_guide(bool typing_zoom) {
    if (guide != Guide::unseen || !access) return;
    guide = ready(typing_zoom) ? Guide::dismissed : Guide::open;
}

void Permissions::periodic(tk::Context& ctx) {
    if (!next_check) return;
    if (ctx.time() >= *next_check && !checking()) refresh(ctx);
    ctx.request_repaint_after(2.0);
}

void Permissions::row(tk::Ui& ui, Permission p, Status status) {
    const Descriptor& d = descriptor(p);
    const bool restart = waiting_for_restart(p);
    const tk::FontId small = ui.style().font(tk::kSmall);
    const tk::Color32 weak = ui.visuals().weak_text();
    ui.horizontal([&](tk::Ui& line) {
        text(line, d.title.get(), line.style().font(tk::kButton));
        text(line, restart ? texts::kAvailableAfterRestart.get() : status_word(status), small, weak);
    });
    text(ui, d.purpose.get(), small, weak);
    if (restart) {
        text(ui, texts::kRestartText.get());
        return;
    }
    const bool in_requested = requested.count(p) > 0;
    const bool input_group = p == Permission::input_monitoring && platform::input::evdev_session();
    // The session's backend does not change while it runs.
    static const bool portal = capture::backend::on_portal();
    if (p == Permission::screen_recording && portal && status != Status::granted) {
        text(ui, texts::kDesktopDialog.get(), small, weak);
        ui.add_space(2);
        return;
    }
    if (!settled(status)) {
        const bool input_denied = p == Permission::input_monitoring && status == Status::denied && !in_requested;
        const bool offer = status == Status::not_requested || (status == Status::not_granted && !in_requested) || input_denied;
        if (offer)
            ui.horizontal([&](tk::Ui& line) {
                if (button(line, texts::kRequestAccess.get(), !checking()).clicked) refresh(line.ctx(), p);
            });
        // No settings pane to open: the row says what the session lacks and how to get it.
        if (!input_group) text(ui, texts::kWhatToDo[std::size_t(p)].get(), small, weak);
    }
    // On a Wayland desktop input monitoring is membership of the input group: no dialog grants it.
    if (input_group && status != Status::granted) text(ui, texts::kInputGroup.get(), small, weak);
    ui.add_space(2);
}

void Permissions::recheck_button(tk::Ui& ui) {
    if (button(ui, texts::kCheckAgain.get(), !checking()).clicked) refresh(ui.ctx());
}

void Permissions::settings_rows(tk::Ui& ui) {
    const bool missing = !access || std::any_of(kAll.begin(), kAll.end(), [&](Permission p) {
        return status_of(*access, p) != Status::granted;
    });
    if (missing) periodic(ui.ctx());
    if (!access) {
        if (error.empty()) text(ui, texts::kChecking.get());
    } else {
        for (std::size_t i = 0; i < kAll.size(); ++i) {
            if (i > 0) tk::separator(ui);
            row(ui, kAll[i], status_of(*access, kAll[i]));
        }
    }
    recheck_button(ui);
    if (!error.empty()) text(ui, error, std::nullopt, ui.visuals().error_fg_color);
}

void Permissions::recording_blockers(tk::Ui& ui, const capture::Devices& devices) {
    const auto missing = [&](Permission p) { return status_of(*access, p) != Status::granted; };
    const bool recheck = !access || missing(Permission::screen_recording) || missing(Permission::input_monitoring) ||
                         (devices.typing_zoom && missing(Permission::accessibility)) ||
                         (devices.microphone && missing(Permission::microphone)) ||
                         (devices.camera && missing(Permission::camera));
    if (recheck) periodic(ui.ctx());
    if (access) {
        for (const Permission p : kAll) {
            const bool wanted = p == Permission::screen_recording || (p == Permission::microphone && devices.microphone) ||
                                (p == Permission::camera && devices.camera);
            if (wanted && missing(p)) row(ui, p, status_of(*access, p));
        }
    }
    if (!error.empty()) {
        text(ui, error, std::nullopt, ui.visuals().error_fg_color);
        recheck_button(ui);
    }
}

bool guide_card(tk::Ui& ui, Permissions& permissions, bool typing_zoom, bool ready) {
    bool close = false;
    const tk::Vec2 screen = ui.ctx().viewport().inner_size;
    design::dialog::prepare(ui, 460);
    if (design::dialog::header(ui, design::Icon{0xE1FF}, std::string(texts::kGuideTitle.get()), true)) close = true;
    design::dialog::body_frame(ui, [&](tk::Ui& inner) {
        tk::ScrollArea area;
        area.id_salt = "permission-guide-body";
        area.max_height = std::max(64.0f, screen.y - 150);
        tk::scroll_area(inner, area, [&](tk::Ui& content) {
            text(content, texts::kGuideIntro.get());
            if (permissions.access) {
                std::vector<Permission> listed{Permission::screen_recording, Permission::input_monitoring};
                if (typing_zoom) listed.push_back(Permission::accessibility);
                for (const Permission p : listed) {
                    tk::separator(content);
                    permissions.row(content, p, status_of(*permissions.access, p));
                }
            }
            if (!permissions.error.empty()) text(content, permissions.error, std::nullopt, content.visuals().error_fg_color);
        });
    });
    // The footer draws the separator above it.
    design::dialog::footer(ui, [&](tk::Ui& row) {
        row.spacing().item_spacing = {8, 5};
        if (button(row, ready ? texts::kDone.get() : texts::kSetUpLater.get(), true).clicked) close = true;
    });
    return close;
}

void Permissions::show_guide(tk::Context& ctx, bool typing_zoom) {
    if (guide != Guide::open) return;
    const bool is_ready = ready(typing_zoom);
    const auto& previous = ctx.previous_modal_stack();
    const bool topmost = !previous.empty() && previous.back() == ImGui::GetID("##modal/permission-onboarding");
    bool close = false;
    const tk::ModalResponse shown = tk::show_modal(ctx, design::dialog::sheet("permission-onboarding", ctx), [&](tk::Ui& ui) {
        close = guide_card(ui, *this, typing_zoom, is_ready);
    });
    if (close || shown.should_close) {
        guide = Guide::dismissed;
        write_key(std::string(kGuideDismissedKey));
        return;
    }
    if (!guide_prompted) {
        guide_prompted = true;
        ctx.request_repaint();
        return;
    }
    if (was_focused && topmost && !checking() && access) {
        std::optional<Permission> candidate;
        if (access->screen != Status::granted && !helper_grants[0])
            candidate = Permission::screen_recording;
        else if (access->input != Status::granted && !helper_grants[1])
            candidate = Permission::input_monitoring;
        else if (typing_zoom && access->accessibility != Status::granted)
            candidate = Permission::accessibility;
        if (candidate) {
            const Status s = status_of(*access, *candidate);
            if ((s == Status::not_requested || s == Status::not_granted) && !requested.count(*candidate)) {
                refresh(ctx, candidate);
                return;
            }
        }
    }
    periodic(ctx);
}

}  // namespace orvo::ui::permissions
