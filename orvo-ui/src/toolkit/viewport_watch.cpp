#include "viewport_watch.hpp"

#include <X11/Xlib.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace orvo::ui::tk {

ViewportWatch::ViewportWatch(_XDisplay* display, std::uint64_t window) : window_display_(display), window_(window) {
    if (display == nullptr || window == 0) return;
    own_ = xcb_connect(DisplayString(display), nullptr);
    if (xcb_connection_has_error(own_) != 0) {
        xcb_disconnect(own_);
        own_ = nullptr;
        return;
    }
    const std::uint32_t window_events =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(own_, xcb_window_t(window_), XCB_CW_EVENT_MASK, &window_events);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(own_)).data;
    if (screen != nullptr) {
        const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(own_, screen->root, XCB_CW_EVENT_MASK, &root_events);
        xcb_randr_select_input(own_, screen->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    watch_ancestors();
    xcb_flush(own_);
}

ViewportWatch::~ViewportWatch() {
    if (own_ != nullptr) xcb_disconnect(own_);
}

// The window manager's frames between the window and the root: their moves move the window.
void ViewportWatch::watch_ancestors() {
    xcb_window_t at = xcb_window_t(window_);
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(own_, xcb_query_tree(own_, at), nullptr);
        if (tree == nullptr) return;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == XCB_NONE || parent == root) return;
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(own_, parent, XCB_CW_EVENT_MASK, &events);
        at = parent;
    }
}

bool ViewportWatch::changed() {
    if (own_ == nullptr || xcb_connection_has_error(own_) != 0) return true;
    // The window's requests (a new size, a map) go to the server before the question does; its
    // answer comes after every event the server sent before it.
    XFlush(window_display_);
    std::free(xcb_get_input_focus_reply(own_, xcb_get_input_focus(own_), nullptr));
    bool any = std::exchange(first_, false);
    bool reparented = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(own_)) {
        const std::uint8_t type = e->response_type & 0x7f;
        // An error (a frame window gone before the watch reached it) changes nothing the record reads.
        if (type != 0) any = true;
        reparented = reparented || type == XCB_REPARENT_NOTIFY;
        std::free(e);
    }
    if (reparented) watch_ancestors();
    return any;
}

}  // namespace orvo::ui::tk
