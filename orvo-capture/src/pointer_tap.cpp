#include "orvo_capture/pointer_tap.hpp"

#include "orvo_capture/host_clock.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/run_loop.hpp"

#include "texts.hpp"

#include <array>
#include <utility>

namespace orvo::capture::pointer {

namespace {

using core::EventKind;
using core::MouseButton;
using gesture_keys::GestureKey;
namespace input = platform::input;

struct ModifierKey {
    std::uint16_t left, right;
    std::uint64_t right_flag;
};
// By GestureKey: option, shift, command, control.
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {58, 61, input::kRightOptionFlag},
    {56, 60, input::kRightShiftFlag},
    {55, 54, input::kRightCommandFlag},
    {59, 62, input::kRightControlFlag},
}};
const ModifierKey& modifier_key(GestureKey key) { return kModifierKeys[static_cast<std::size_t>(key) & 3]; }

// Keys that type or edit text: letters, digits, punctuation, Return, Space,
// Delete, the keypad and forward delete; not Tab, Escape, arrows, function or modifier keys.
bool is_typing_key(std::uint16_t code) {
    return code <= 47 || code == 49 || code == 50 || code == 51 || code == 65 || code == 67 || code == 69 ||
           code == 75 || code == 76 || code == 78 || (code >= 81 && code <= 95) || code == 102 || code == 104 ||
           code == 117;
}

constexpr Tick kProbeInterval{63'504'000'000};  // 0.25 s

}  // namespace

bool DoubleTap::update(bool pressed, Tick at) {
    const bool was_down = down;
    down = pressed;
    if (!pressed || was_down) return false;
    if (last_press) {
        const double since = (at - *last_press).to_seconds();
        if (since >= 0.07 && since <= 0.4) {
            last_press.reset();
            return true;
        }
    }
    last_press = at;
    return false;
}

std::optional<GestureKey> presenter_key(const Devices& options) {
    if (!options.camera || options.presenter_mode == core::PresenterMode::off) return std::nullopt;
    return options.gesture_keys.presenter;
}

PointerTelemetry::PointerTelemetry(Geometry& geometry, TapSetup setup, const Devices& options)
    : geometry_(geometry), setup_(setup), draw_key_(options.gesture_keys.draw), presenter_key_(presenter_key(options)) {}

std::optional<Tick> PointerTelemetry::now(std::int64_t host_ns) const {
    const auto first = geometry_.first_screen_host_time.get();
    if (!first) return std::nullopt;
    return take_time(host_ns, *first);
}

void PointerTelemetry::record(const input::PointerState& pointer, EventKind kind, std::optional<MouseButton> button,
                              std::optional<Tick> at) {
    if (stopped) return;
    Rect rect;
    {
        std::lock_guard lock(geometry_.capture_rect.mutex);
        rect = geometry_.capture_rect.value;
    }
    const double x = (pointer.x - rect.x) / rect.width;
    const double y = (pointer.y - rect.y) / rect.height;
    const std::uint32_t window = pointer.window;
    const bool drawing = setup_.ink_active && (pointer.flags & gesture_keys::modifier_mask(draw_key_)) != 0;

    bool inside = !pointer.off_screen && window != geometry_.zoom_window && window != geometry_.zoom_second_window &&
                  !geometry_.picking.load(std::memory_order_relaxed) && x >= 0 && x <= 1 && y >= 0 && y <= 1;
    if (inside && setup_.target_window && window > 0 && window != *setup_.target_window) {
        inside = setup_.ink_active && window == setup_.ink_window;
    }
    if (!at) return;

    core::Event event;
    event.at = *at;
    if (inside) {
        if (last_ && last_->x == x && last_->y == y && last_->drawing == drawing &&
            (kind == EventKind::move || drawing)) {
            return;
        }
        last_ = Last{x, y, drawing};
        event.kind = drawing ? EventKind::ink_cursor : kind;
        event.position = {x, y};
    } else {
        if (!last_) return;
        event.kind = EventKind::leave;
        event.position = {last_->x, last_->y};
        last_.reset();
    }
    if (event.kind == EventKind::click) event.button = button;
    if (events.size() >= kMaxEvents) {
        stopped = true;
        return;
    }
    events.push_back(event);
    // A line a kill cuts short ends what a recovery reads; a failing journal stops only itself.
    if (setup_.journal != nullptr) {
        const bool ok = core::write_event(setup_.journal, event).has_value() && std::fputc('\n', setup_.journal) != EOF &&
                        std::fflush(setup_.journal) == 0;
        if (!ok) setup_.journal = nullptr;
    }
}

void PointerTelemetry::initial_sample(const input::PointerState& pointer) {
    sampled_at_start_ = true;
    record(pointer, EventKind::move, std::nullopt, Tick::zero());
}

void PointerTelemetry::handle(const input::InputEvent& event, std::int64_t host_ns,
                              const std::function<std::optional<std::int32_t>()>& active_process) {
    switch (event.kind) {
        case input::InputKind::left_down:
            return record(event.pointer, EventKind::click, MouseButton::left, now(host_ns));
        case input::InputKind::right_down:
            return record(event.pointer, EventKind::click, MouseButton::right, now(host_ns));
        case input::InputKind::other_down:
            return record(event.pointer, EventKind::click, MouseButton::other, now(host_ns));
        case input::InputKind::scroll: return record(event.pointer, EventKind::scroll, std::nullopt, now(host_ns));
        case input::InputKind::key_down: return probe(event, host_ns, active_process);
        case input::InputKind::flags_changed: return modifiers(event, host_ns);
        case input::InputKind::move: {
            if (const auto at = now(host_ns)) return record(event.pointer, EventKind::move, std::nullopt, at);
            return before_start(event.pointer);
        }
    }
}

void PointerTelemetry::before_start(const input::PointerState& pointer) {
    // A tap that knew the pointer when it started has its sample at tick 0. One that did not
    // (a screen stream's cursor comes with its first buffers) takes the latest place before
    // the first frame as the pointer's place there.
    if (sampled_at_start_) return;
    if (!events.empty() && events.back().at == Tick::zero() &&
        (events.back().kind == EventKind::move || events.back().kind == EventKind::ink_cursor)) {
        events.pop_back();
        last_.reset();
    }
    record(pointer, EventKind::move, std::nullopt, Tick::zero());
}

void PointerTelemetry::probe(const input::InputEvent& event, std::int64_t host_ns,
                             const std::function<std::optional<std::int32_t>()>& active_process) {
    if ((event.pointer.flags & (input::kCommandFlag | input::kControlFlag)) != 0) return;
    if (!event.key || !is_typing_key(*event.key)) return;
    if (setup_.focus == nullptr) return;
    const auto at = now(host_ns);
    if (!at) return;
    if (last_probe_ && *at - *last_probe_ < kProbeInterval) return;
    last_probe_ = *at;
    Rect rect;
    {
        std::lock_guard lock(geometry_.capture_rect.mutex);
        rect = geometry_.capture_rect.value;
    }
    const std::int32_t process = active_process ? active_process().value_or(0) : 0;
    setup_.focus->probe(*at, host_ns, process, rect);
}

void PointerTelemetry::modifiers(const input::InputEvent& event, std::int64_t host_ns) {
    if (!event.key) return;
    if (setup_.ink_active) {
        const ModifierKey& draw = modifier_key(draw_key_);
        if (*event.key == draw.left || *event.key == draw.right) {
            record(event.pointer, EventKind::move, std::nullopt, now(host_ns));
        }
    }
    if (presenter_key_ && *event.key == modifier_key(*presenter_key_).right) {
        const auto at = now(host_ns);
        if (!at) return;
        const bool pressed = (event.pointer.flags & modifier_key(*presenter_key_).right_flag) != 0;
        if (presenter_tap_.update(pressed, *at)) {
            std::lock_guard lock(geometry_.marks.mutex);
            geometry_.marks.value.push_back(*at);
        }
    }
}

PointerOutcome PointerTelemetry::finish() && {
    PointerOutcome out;
    out.events = std::move(events);
    if (stopped) out.notice = texts::pointer_interrupted;
    return out;
}

std::expected<PointerOutcome, Error> with_pointer(bool system_cursor, Geometry& geometry, const TapSetup& setup,
                                                  const Devices& options, const TakeBody& body,
                                                  const std::string* display, const Untapped& untapped) {
    auto system_pointer = [&]() -> std::expected<PointerOutcome, Error> {
        if (auto ran = body(false); !ran) return std::unexpected(std::move(ran.error()));
        return PointerOutcome{{}, texts::system_pointer};
    };
    if (system_cursor) return system_pointer();
    auto without_tap = [&]() -> std::expected<PointerOutcome, Error> { return untapped ? untapped() : system_pointer(); };

    PointerTelemetry telemetry(geometry, setup, options);
    const bool keys = setup.focus != nullptr || setup.ink_active || presenter_key(options).has_value();
    // The take runs inside the tap; the tap's first pointer is the telemetry's first sample.
    const auto run_in = [&](auto& tap) -> std::expected<PointerOutcome, Error> {
        if (auto pointer = tap->pointer()) telemetry.initial_sample(*pointer);
        auto ran = body(true);
        tap.reset();
        if (!ran) return std::unexpected(std::move(ran.error()));
        return std::move(telemetry).finish();
    };
    // A Wayland desktop gives no program the input: the kernel's devices do, where this user may read them.
    if (input::evdev_session()) {
        std::optional<input::EvdevTap> tap;
        auto created = input::EvdevTap::create(
            platform::RunLoop::current(), {.keys = keys},
            [&](const input::InputEvent& event) { telemetry.handle(event, host_time_ns(), [] { return std::optional<std::int32_t>(); }); },
            [&] { telemetry.disable(); }, input::session_cursor(), input::input_devices_folder());
        if (!created) return without_tap();
        tap.emplace(std::move(*created));
        return run_in(tap);
    }
    std::optional<input::InputTap> tap;
    auto active = [&tap]() -> std::optional<std::int32_t> { return tap ? tap->active_process() : std::nullopt; };
    auto created = input::InputTap::create(
        platform::RunLoop::current(), {.keys = keys},
        [&](const input::InputEvent& event) { telemetry.handle(event, host_time_ns(), active); },
        [&] { telemetry.disable(); }, display);
    if (!created) return without_tap();
    tap.emplace(std::move(*created));
    return run_in(tap);
}

}  // namespace orvo::capture::pointer
