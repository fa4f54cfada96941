#pragma once
// An item of the desktop's status area by the StatusNotifierItem protocol:
// the item object (org.kde.StatusNotifierItem) and its menu
// (com.canonical.dbusmenu) served on a connection of the item's own, under a
// bus name of its own, and registered with the session's
// StatusNotifierWatcher, again whenever a watcher appears. The desktop's host
// draws the picture and the menu; a chosen menu entry is reported by its id.
// Every change is signalled: NewTitle and NewToolTip, NewIcon, NewStatus, and
// for the menu ItemsPropertiesUpdated (an entry's label, enabled or visible
// state) or LayoutUpdated (entries added, removed or turned into separators).
// Method calls are served on a thread of the item's own; `chosen` runs there.

#include "orvo_platform/tray_icon.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform::status_notifier {

// A row of the menu: an entry that can be chosen, or a separator.
struct MenuEntry {
    std::string label;
    bool separator = false;
    bool enabled = true;
    bool visible = true;
    std::size_t id = 0;  // reported when chosen
};

struct Options {
    std::string id;     // the item's stable name (its Id property)
    std::string title;  // Title and tool tip until set_title
    std::function<void(std::size_t id)> chosen;
};

// Whether a StatusNotifierWatcher owns its name on the session bus now.
bool watcher_present();

// The item's Status property: Active, or NeedsAttention while something the user
// follows is under way (the host then draws the attention picture, the same picture).
enum class Status : unsigned char { Active, NeedsAttention };

class Item {
public:
    // Connects to the session bus and serves the item; a missing bus is an error.
    static std::expected<std::unique_ptr<Item>, std::string> open(Options options);
    // Leaves the bus: the watcher drops the item.
    ~Item();

    // The picture, premultiplied ARGB32 as the tray takes it.
    void set_picture(const tray::Picture& picture);
    // The title and the tool tip.
    void set_title(const std::string& title);
    void set_menu(std::vector<MenuEntry> entries);
    void set_status(Status status);

    // Whether a watcher owns its name on the item's connection, as last told by
    // the bus; none until the bus has answered once.
    std::optional<bool> watcher_on_bus() const;

    // Whether the watcher took the item's registration.
    bool registered() const;
    // The item's bus name.
    const std::string& bus_name() const;

    struct Impl;

private:
    explicit Item(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The icon pixmap of the protocol: rows of non-premultiplied ARGB32 in network byte order.
std::vector<unsigned char> network_argb(const tray::Picture& picture);

}  // namespace orvo::platform::status_notifier
