#pragma once
// An icon in the desktop's system tray by the XEmbed tray protocol: a window
// of its own X connection that asks the owner of _NET_SYSTEM_TRAY_S0 to dock
// it, and docks again whenever a tray appears. A click on it opens a small
// undecorated popup with the menu picture it was given; a click on one of the
// picture's rows reports that row. The connection's events are read on a
// thread of the icon's own; the callbacks run there.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform::tray {

// A picture: premultiplied ARGB32 pixels, rows of `width` pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// A row of the menu picture a click may choose.
struct MenuRow {
    int top = 0, bottom = 0;  // in the picture, bottom exclusive
    std::size_t id = 0;       // reported when chosen
};

struct Options {
    std::string title;       // _NET_WM_NAME of the icon window
    std::string class_name;  // WM_CLASS, instance and class alike
    std::function<void(std::size_t id)> chosen;  // a menu row was clicked
};

class Icon {
public:
    // Connects to $DISPLAY and creates the icon window; docks it when a tray runs.
    static std::expected<std::unique_ptr<Icon>, std::string> open(Options options);
    // Closes the menu and removes the icon from the tray.
    ~Icon();

    void set_picture(Picture picture);
    void set_title(const std::string& title);
    void set_menu(Picture picture, std::vector<MenuRow> rows);

    // Whether a tray took the icon.
    bool docked() const;
    std::uint32_t window() const;
    // The popup menu's window while it is open.
    std::optional<std::uint32_t> menu_window() const;
    // Opens the menu at a point of the screen, as a click on the icon does.
    void open_menu(int root_x, int root_y);

    struct Impl;

private:
    explicit Icon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::platform::tray
