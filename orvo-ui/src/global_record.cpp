// The system-wide record shortcut.

#include "orvo_ui/global_record.hpp"

#include "orvo_capture/catalog.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "bindings/texts.hpp"

#include <X11/keysym.h>

#include <fmt/format.h>

namespace orvo::ui {

namespace {

constexpr Text kRefused{"Стільниці не вдалося зареєструвати глобальну комбінацію. Виберіть іншу в налаштуваннях.",
                        "The desktop could not register the global shortcut. Choose another in Settings."};

core::AppError plain(std::string message) { return core::AppError{std::move(message), {}}; }

}  // namespace

std::optional<HotKey> hot_key(Chord chord) {
    const auto code = Chord::native_key(chord.key);
    if (!code) return std::nullopt;
    const std::uint32_t keysym = platform::hot_keys::keysym_of(*code);
    if (keysym == 0) return std::nullopt;
    namespace hk = platform::hot_keys;
    std::uint16_t mods = 0;
    if (chord.mods & kCommand) mods |= hk::kControl;  // Ctrl is the command key
    if (chord.mods & kShift) mods |= hk::kShift;
    if (chord.mods & kOption) mods |= hk::kAlt;
    if (chord.mods & kControl) mods |= hk::kSuper;
    return HotKey{keysym, mods, (keysym & 0xFFFF) | (std::uint32_t(mods) << 16)};
}

std::expected<std::unique_ptr<platform::hot_keys::Manager>, std::string> session_hot_keys(
    std::function<void(platform::hot_keys::Event)> handler) {
    platform::global_shortcuts::Options options;
    options.describe = [](std::uint32_t id) {
        return std::string(id == kEscapeHotKey ? bindings_texts::kZoomEscape.get() : title(Action::toggle).get());
    };
    return platform::global_shortcuts::open_for_session(std::move(handler), std::move(options));
}

GlobalRecord::GlobalRecord(std::function<void()> repaint, HotKeyManagerFactory factory)
    : repaint_(std::move(repaint)), factory_(std::move(factory)) {}

GlobalRecord::~GlobalRecord() { manager_.reset(); }

void GlobalRecord::queue(platform::hot_keys::Event e) {
    ShortcutEvent event;
    event.id = e.id;
    event.released = e.released;
    if (!e.released) event.display = capture::display_under_pointer();
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    if (repaint_) repaint_();
}

std::expected<void, core::AppError> GlobalRecord::ensure_manager() {
    if (manager_) return {};
    auto made = factory_([this](platform::hot_keys::Event e) { queue(e); });
    if (!made) return std::unexpected(plain(made.error()));
    manager_ = std::move(*made);
    return {};
}

std::expected<void, core::AppError> GlobalRecord::set(std::optional<Chord> chord) {
    std::optional<HotKey> wanted;
    if (!chord) {
        if (!registered_) return {};
    } else {
        wanted = hot_key(*chord);
        const std::string label = shortcuts::label(*chord);
        if (!wanted) return std::unexpected(core::AppError{fmt::format("{} · {}", kRefused.get(), label), {}});
        if (registered_ == wanted) return {};
        if (auto m = ensure_manager(); !m) return m;
        if (auto r = manager_->register_key(wanted->keysym, wanted->modifiers, wanted->id); !r)
            return std::unexpected(core::AppError{fmt::format("{} · {}", kRefused.get(), label), {r.error()}});
    }
    if (registered_) {
        if (auto r = manager_->unregister_key(registered_->id); !r) {
            if (wanted) (void)manager_->unregister_key(wanted->id);
            return std::unexpected(plain(r.error()));
        }
    }
    registered_ = wanted;
    held_ = false;
    return {};
}

std::expected<void, core::AppError> GlobalRecord::set_zoom_escape(bool on) {
    if (!on) escape_failed_ = false;
    if (on == escape_registered_ || (on && escape_failed_)) return {};
    if (auto m = ensure_manager(); !m) return m;
    if (on) {
        if (auto r = manager_->register_key(XK_Escape, 0, kEscapeHotKey); !r) {
            escape_failed_ = true;
            return std::unexpected(plain(r.error()));
        }
        escape_registered_ = true;
    } else {
        if (auto r = manager_->unregister_key(kEscapeHotKey); !r) return std::unexpected(plain(r.error()));
        escape_registered_ = false;
    }
    return {};
}

bool GlobalRecord::window_only() const {
    return manager_ && registered_ && manager_->reach() == platform::hot_keys::Reach::own_windows;
}

void GlobalRecord::press_in_window() {
    if (!window_only()) return;
    // A press and its release: a key seen in a window is not held across frames.
    queue(platform::hot_keys::Event{registered_->id, false});
    queue(platform::hot_keys::Event{registered_->id, true});
}

std::optional<ShortcutEvent> GlobalRecord::pressed() {
    std::lock_guard lock(mutex_);
    while (!events_.empty()) {
        ShortcutEvent e = events_.front();
        events_.pop_front();
        if (e.id == kEscapeHotKey && !e.released && escape_registered_) {
            e.escape = true;
            return e;
        }
        if (!registered_ || e.id != registered_->id) continue;
        if (e.released) {
            held_ = false;
            continue;
        }
        if (held_) continue;  // the key repeats while held
        held_ = true;
        return e;
    }
    return std::nullopt;
}

}  // namespace orvo::ui
