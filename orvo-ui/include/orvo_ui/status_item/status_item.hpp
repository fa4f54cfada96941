#pragma once
// The editor's item in the desktop's system tray: the product mark while no
// recording runs, a clock badge with the elapsed or countdown time and a state
// sign during one, and a menu of the recording and editor commands that sends
// them over the command channel. Where the session bus can be reached the item
// is a StatusNotifierItem with its menu over dbusmenu, registered with every
// StatusNotifierWatcher that appears; while no watcher is on the bus an XEmbed
// icon stands in its place, which without a tray waits unseen (the null item)
// and docks once a tray appears.

#include "orvo_ui/shell/commands.hpp"

#include "orvo_capture/session_control.hpp"
#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/status_notifier.hpp"
#include "orvo_platform/tray_icon.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvo::ui::status_item {

// The autosave name the desktop knows the item by (its window class).
inline constexpr const char* kAutosaveName = "OrvoPlenkRecorder";

// What the item reads of the running recording.
struct Recording {
    capture::session::Phase::Kind phase = capture::session::Phase::Recording;
    std::int64_t countdown_seconds = 1;  // whole seconds left in the countdown
    std::string elapsed;                 // "mm:ss"
    // While stopping: whether the finished recording is being opened, or added to the open project.
    enum class Opening : std::uint8_t { None, Open, Add };
    Opening opening = Opening::None;
};

// The command items of the menu, in menu order.
inline constexpr std::array<shell::Command, 8> kItems{
    shell::Command::RecordScreen, shell::Command::PauseRecording, shell::Command::ResumeRecording,
    shell::Command::StopRecording, shell::Command::ShowEditor, shell::Command::ShowMiniPanel,
    shell::Command::Settings, shell::Command::Quit};

struct Item {
    shell::Command command;
    std::string text;
    bool shown = true;
    bool enabled = true;  // as the frame logic keeps it
};

// Everything the item shows for a recording (or none) in the current language.
struct View {
    std::array<Item, kItems.size()> items;
    std::string status;               // S
    std::optional<std::string> time;  // T
    std::string title;
};
View view_of(const std::optional<Recording>& recording);

// "mm:ss" of whole seconds, minutes not limited to two digits.
std::string minutes_seconds(std::int64_t seconds);

// The clock badge of a phase with its time text, and where its parts went (for checks).
struct Badge {
    platform::tray::Picture picture;
    double text_width = 0, text_height = 0;  // the measured label
    int sign_x = 0;                           // sx
};
Badge clock_badge(capture::session::Phase::Kind phase, const std::string& time);

// The product mark decoded from its SVG at a size, in colour; the error text when it cannot be decoded.
std::expected<platform::tray::Picture, core::AppError> mark_picture(int size);

class StatusBar {
public:
    // Builds the item, refreshed once for no recording; `send` gets the command
    // of a chosen menu item, on the tray's thread. Without a display to reach
    // the item stays a null item.
    static std::expected<StatusBar, core::AppError> create(std::function<void(shell::Command)> send);

    StatusBar(StatusBar&&) noexcept;
    StatusBar& operator=(StatusBar&&) noexcept;
    ~StatusBar();

    // Brings the menu and the picture up to date; cheap when nothing changed.
    void refresh(const std::optional<Recording>& recording);

    // Enables or disables a command's item; the menu is redrawn only on a change.
    void set_enabled(shell::Command command, bool enabled);

    // What the last refresh showed.
    const View& view() const;
    const platform::tray::Picture& picture() const;
    // The XEmbed tray icon behind the item; null for the null item without a
    // display, and while a StatusNotifierWatcher is on the bus.
    platform::tray::Icon* icon() const;
    // The StatusNotifierItem behind the item; null without a session bus.
    platform::status_notifier::Item* notifier() const;
    // The length the item asks for: the picture's width plus 8 with a time, none (variable) without.
    std::optional<int> length() const;

    struct State;

private:
    explicit StatusBar(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::ui::status_item
