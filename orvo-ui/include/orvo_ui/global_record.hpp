#pragma once
// The system-wide record shortcut: the `toggle` binding registered as a hot
// key of the desktop, so that a recording starts and stops from any program,
// and while the live-zoom panel is active a plain Escape beside it. Presses
// are queued by the hot keys' thread and collected once a frame. The session
// decides where the keys come from: X11's key grabs, the GlobalShortcuts
// portal of a Wayland desktop, or, on a Wayland desktop without that portal,
// the editor's own windows, which hand their presses of the chord in.

#include "orvo_core/app_error.hpp"
#include "orvo_platform/global_shortcuts.hpp"
#include "orvo_platform/hot_keys.hpp"
#include "orvo_ui/bindings/bindings.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvo::ui {

struct ShortcutEvent {
    std::optional<std::uint32_t> display;  // under the pointer at a press; none for a release
    std::uint32_t id = 0;
    bool released = false;
    bool escape = false;  // set in the press that `pressed` returns for Escape
};

inline constexpr std::uint32_t kEscapeHotKey = 114;

// A chord as a hot key: its key's keysym, its modifiers as the desktop's, and
// the identifier (the keysym's low bits, the modifiers shifted left by 16).
struct HotKey {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;
    std::uint32_t id = 0;
    friend bool operator==(const HotKey&, const HotKey&) = default;
};
std::optional<HotKey> hot_key(Chord chord);

using HotKeyManagerFactory = std::function<std::expected<std::unique_ptr<platform::hot_keys::Manager>, std::string>(
    std::function<void(platform::hot_keys::Event)>)>;

// The hot keys of this session (platform::global_shortcuts::open_for_session), the
// portal's shortcuts described by the record action's title.
std::expected<std::unique_ptr<platform::hot_keys::Manager>, std::string> session_hot_keys(
    std::function<void(platform::hot_keys::Event)> handler);

class GlobalRecord {
public:
    // `repaint` is called from the hot keys' thread after each queued event.
    explicit GlobalRecord(std::function<void()> repaint, HotKeyManagerFactory factory = session_hot_keys);
    ~GlobalRecord();
    GlobalRecord(const GlobalRecord&) = delete;
    GlobalRecord& operator=(const GlobalRecord&) = delete;

    // Makes the registered record hot key match the chord (none: no hot key);
    // a refused chord leaves the previous one registered.
    std::expected<void, core::AppError> set(std::optional<Chord> chord);
    std::expected<void, core::AppError> set_zoom_escape(bool on);
    // At most one press, without waiting; the events after it stay queued.
    std::optional<ShortcutEvent> pressed();

    bool escape_registered() const { return escape_registered_; }

    // Whether the registered chord reaches only the editor's own windows (no
    // global shortcuts on this desktop): their presses of it come through
    // `press_in_window`.
    bool window_only() const;
    // A press of the record chord seen by one of the editor's windows; queued like a hot key's.
    void press_in_window();

private:
    std::expected<void, core::AppError> ensure_manager();
    void queue(platform::hot_keys::Event e);

    std::function<void()> repaint_;
    HotKeyManagerFactory factory_;
    std::mutex mutex_;
    std::deque<ShortcutEvent> events_;
    std::optional<HotKey> registered_;
    bool held_ = false;
    bool escape_failed_ = false;
    bool escape_registered_ = false;
    // Last, so that it goes first: its thread ends before the queue does.
    std::unique_ptr<platform::hot_keys::Manager> manager_;
};

}  // namespace orvo::ui
