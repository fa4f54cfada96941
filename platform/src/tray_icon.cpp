#include "orvo_platform/tray_icon.hpp"

#include "orvo_platform/x11.hpp"
#include "x11_reply.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvo::platform::tray {

namespace {

constexpr std::uint32_t kRequestDock = 0;      // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kXembedMapped = 1;     // XEMBED_MAPPED
constexpr std::uint32_t kBackground = 0x242429;  // behind the picture's transparent parts
constexpr int kStripRows = 32;                   // rows per image request

// The picture over the background colour, as the pixels of a 24-bit window.
std::vector<std::uint32_t> opaque_pixels(const Picture& p) {
    std::vector<std::uint32_t> out(p.pixels.size());
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t s = p.pixels[i];
        const std::uint32_t a = s >> 24;
        std::uint32_t v = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t src = (s >> shift) & 0xFF;
            const std::uint32_t bg = (kBackground >> shift) & 0xFF;
            v |= std::min<std::uint32_t>(255, src + (bg * (255 - a) + 127) / 255) << shift;
        }
        out[i] = v;
    }
    return out;
}

}  // namespace

struct Icon::Impl {
    x11::Connection connection;
    Options options;
    std::uint32_t window = 0;
    std::uint32_t gc = 0;
    std::uint8_t depth = 24;
    std::uint32_t tray_atom = 0, manager_atom = 0, opcode_atom = 0, wake_atom = 0, name_atom = 0, utf8_atom = 0;

    mutable std::mutex mutex;
    Picture picture;
    Picture menu;
    std::vector<MenuRow> rows;
    std::uint32_t manager = 0;  // the tray's window while docked
    std::uint32_t popup = 0;    // the open menu's window
    int popup_x = 0, popup_y = 0;

    std::atomic<bool> stopping{false};
    std::thread thread;

    explicit Impl(x11::Connection c) : connection(std::move(c)) {}

    xcb_connection_t* raw() const { return connection.raw(); }

    void put(std::uint32_t target, const Picture& p) {
        if (p.width <= 0 || p.height <= 0) return;
        const std::vector<std::uint32_t> pixels = opaque_pixels(p);
        for (int y = 0; y < p.height; y += kStripRows) {
            const int rows_here = std::min(kStripRows, p.height - y);
            xcb_put_image(raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, static_cast<std::uint16_t>(p.width),
                          static_cast<std::uint16_t>(rows_here), 0, static_cast<std::int16_t>(y), 0, depth,
                          static_cast<std::uint32_t>(rows_here * p.width * 4),
                          reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y) * p.width));
        }
    }

    // Asks the current owner of the tray selection to take the icon; false without one.
    bool dock_locked() {
        auto owner = x11::reply<xcb_get_selection_owner_reply_t>("GetSelectionOwner", raw(), xcb_get_selection_owner_reply,
                                                                  xcb_get_selection_owner(raw(), tray_atom));
        if (!owner || (*owner)->owner == XCB_NONE) {
            manager = 0;
            return false;
        }
        manager = (*owner)->owner;
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(raw(), manager, XCB_CW_EVENT_MASK, &events);
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = manager;
        m.type = opcode_atom;
        m.data.data32[0] = XCB_CURRENT_TIME;
        m.data.data32[1] = kRequestDock;
        m.data.data32[2] = window;
        xcb_send_event(raw(), 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(raw());
        return true;
    }

    void close_menu_locked() {
        if (popup == 0) return;
        xcb_ungrab_pointer(raw(), XCB_CURRENT_TIME);
        xcb_destroy_window(raw(), popup);
        popup = 0;
        xcb_flush(raw());
    }

    void open_menu_locked(int x, int y) {
        close_menu_locked();
        if (menu.width <= 0 || menu.height <= 0) return;
        // Below and right of the point, kept on the screen.
        x = std::clamp(x, 0, std::max(0, int(connection.screen_width()) - menu.width));
        if (y + menu.height > connection.screen_height()) y = std::max(0, y - menu.height);
        popup = xcb_generate_id(raw());
        const std::uint32_t values[] = {kBackground, 1,
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(raw(), XCB_COPY_FROM_PARENT, popup, connection.root(), static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(menu.width),
                          static_cast<std::uint16_t>(menu.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection.root_visual(), XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        popup_x = x;
        popup_y = y;
        xcb_map_window(raw(), popup);
        put(popup, menu);
        // Every click now comes here: one outside closes the menu.
        xcb_grab_pointer(raw(), 0, popup, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
        xcb_flush(raw());
    }

    void run() {
        while (!stopping.load()) {
            xcb_generic_event_t* e = xcb_wait_for_event(raw());
            if (e == nullptr) return;  // the connection broke
            std::optional<std::size_t> chosen;
            {
                std::lock_guard lock(mutex);
                handle(e, chosen);
            }
            std::free(e);
            if (chosen && options.chosen) options.chosen(*chosen);
        }
    }

    void handle(xcb_generic_event_t* e, std::optional<std::size_t>& chosen) {
        switch (e->response_type & 0x7F) {
            case XCB_CLIENT_MESSAGE: {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                // A new tray announces itself on the root window.
                if (m->type == manager_atom && m->data.data32[1] == tray_atom) dock_locked();
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
                if (d->window == manager) manager = 0;
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                if (r->window == window && r->parent == connection.root()) manager = 0;
                break;
            }
            case XCB_EXPOSE: {
                auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
                if (x->count != 0) break;
                if (x->window == window) put(window, picture);
                if (popup != 0 && x->window == popup) put(popup, menu);
                xcb_flush(raw());
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                if (popup != 0) {
                    const int px = b->root_x - popup_x, py = b->root_y - popup_y;
                    if (px >= 0 && px < menu.width) {
                        for (const MenuRow& row : rows) {
                            if (py >= row.top && py < row.bottom) chosen = row.id;
                        }
                    }
                    close_menu_locked();
                } else if (b->event == window) {
                    open_menu_locked(b->root_x, b->root_y);
                }
                break;
            }
            default: break;
        }
    }
};

std::expected<std::unique_ptr<Icon>, std::string> Icon::open(Options options) {
    auto c = x11::Connection::open();
    if (!c) return std::unexpected(c.error().text);
    auto impl = std::make_unique<Impl>(std::move(*c));
    Impl& i = *impl;
    i.options = std::move(options);
    xcb_connection_t* raw = i.raw();
    i.tray_atom = i.connection.atom("_NET_SYSTEM_TRAY_S0");
    i.manager_atom = i.connection.atom("MANAGER");
    i.opcode_atom = i.connection.atom("_NET_SYSTEM_TRAY_OPCODE");
    i.wake_atom = i.connection.atom("_ORVO_TRAY_WAKE");
    i.name_atom = i.connection.atom("_NET_WM_NAME");
    i.utf8_atom = i.connection.atom("UTF8_STRING");
    const std::uint32_t xembed_info = i.connection.atom("_XEMBED_INFO");

    i.depth = i.connection.root_depth();
    i.window = xcb_generate_id(raw);
    const std::uint32_t values[] = {kBackground, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    auto made = x11::check("CreateWindow", raw,
                           xcb_create_window_checked(raw, XCB_COPY_FROM_PARENT, i.window, i.connection.root(), 0, 0, 18,
                                                     18, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, i.connection.root_visual(),
                                                     XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values));
    if (!made) return std::unexpected(made.error().text);
    i.gc = xcb_generate_id(raw);
    xcb_create_gc(raw, i.gc, i.window, 0, nullptr);

    std::string wm_class = i.options.class_name;
    wm_class.push_back('\0');
    wm_class += i.options.class_name;
    wm_class.push_back('\0');
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, i.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    const std::uint32_t info[] = {0, kXembedMapped};
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, i.window, xembed_info, xembed_info, 32, 2, info);
    // Tray announcements arrive on the root window.
    const std::uint32_t root_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(raw, i.connection.root(), XCB_CW_EVENT_MASK, &root_events);

    std::unique_ptr<Icon> icon(new Icon(std::move(impl)));
    icon->set_title(icon->impl_->options.title);
    {
        std::lock_guard lock(icon->impl_->mutex);
        icon->impl_->dock_locked();
    }
    icon->impl_->thread = std::thread([p = icon->impl_.get()] { p->run(); });
    return icon;
}

Icon::Icon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Icon::~Icon() {
    Impl& i = *impl_;
    {
        std::lock_guard lock(i.mutex);
        i.close_menu_locked();
        xcb_destroy_window(i.raw(), i.window);
        i.stopping = true;
        // The reading thread waits for an event: send it one.
        const std::uint32_t values[] = {0};
        const std::uint32_t wake = xcb_generate_id(i.raw());
        xcb_create_window(i.raw(), 0, wake, i.connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = wake;
        m.type = i.wake_atom;
        xcb_send_event(i.raw(), 0, wake, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_destroy_window(i.raw(), wake);
        xcb_flush(i.raw());
    }
    if (i.thread.joinable()) i.thread.join();
}

void Icon::set_picture(Picture picture) {
    Impl& i = *impl_;
    std::lock_guard lock(i.mutex);
    if (picture.width > 0 && picture.height > 0 &&
        (picture.width != i.picture.width || picture.height != i.picture.height)) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height)};
        xcb_configure_window(i.raw(), i.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // WM_NORMAL_HINTS with the minimum size: trays that honour it keep the picture whole.
        std::uint32_t hints[18] = {};
        hints[0] = 16;  // PMinSize
        hints[5] = size[0];
        hints[6] = size[1];
        xcb_change_property(i.raw(), XCB_PROP_MODE_REPLACE, i.window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
    }
    i.picture = std::move(picture);
    i.put(i.window, i.picture);
    xcb_flush(i.raw());
}

void Icon::set_title(const std::string& title) {
    Impl& i = *impl_;
    std::lock_guard lock(i.mutex);
    xcb_change_property(i.raw(), XCB_PROP_MODE_REPLACE, i.window, i.name_atom, i.utf8_atom, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(i.raw(), XCB_PROP_MODE_REPLACE, i.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_flush(i.raw());
}

void Icon::set_menu(Picture picture, std::vector<MenuRow> rows) {
    Impl& i = *impl_;
    std::lock_guard lock(i.mutex);
    i.menu = std::move(picture);
    i.rows = std::move(rows);
    if (i.popup != 0) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(std::max(1, i.menu.width)),
                                      static_cast<std::uint32_t>(std::max(1, i.menu.height))};
        xcb_configure_window(i.raw(), i.popup, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        i.put(i.popup, i.menu);
        xcb_flush(i.raw());
    }
}

bool Icon::docked() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->manager != 0;
}

std::uint32_t Icon::window() const { return impl_->window; }

std::optional<std::uint32_t> Icon::menu_window() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->popup == 0) return std::nullopt;
    return impl_->popup;
}

void Icon::open_menu(int root_x, int root_y) {
    std::lock_guard lock(impl_->mutex);
    impl_->open_menu_locked(root_x, root_y);
}

}  // namespace orvo::platform::tray
