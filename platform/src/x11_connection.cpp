#include "orvo_platform/x11.hpp"

#include "x11_reply.hpp"

#include <fmt/format.h>
#include <xcb/randr.h>
#include <xcb/res.h>

#include <cstring>
#include <string>
#include <utility>

namespace orvo::platform::x11 {

X11Error request_error(const char* request, int error_code) {
    return {fmt::format("X11 {} request failed with error {}", request, error_code)};
}

std::expected<void, X11Error> check(const char* request, xcb_connection_t* c, xcb_void_cookie_t cookie) {
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return std::unexpected(request_error(request, code));
    }
    return {};
}

const xcb_visualtype_t* find_visual(const Connection& c, std::uint32_t visual, std::uint8_t* depth) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c.raw())); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != c.root()) continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == visual) {
                    if (depth != nullptr) *depth = d.data->depth;
                    return v.data;
                }
            }
        }
    }
    return nullptr;
}

std::expected<Connection, X11Error> Connection::open(const std::string* display) {
    int screen_number = 0;
    xcb_connection_t* raw = xcb_connect(display ? display->c_str() : nullptr, &screen_number);
    Connection c;
    c.c_ = raw;
    if (raw == nullptr || xcb_connection_has_error(raw) != 0) {
        return std::unexpected(X11Error{display ? fmt::format("cannot connect to the X display {}", *display)
                                                : std::string("cannot connect to the X display")});
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(raw));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::unexpected(X11Error{"the X display has no such screen"});
    c.root_ = it.data->root;
    c.root_visual_ = it.data->root_visual;
    c.root_depth_ = it.data->root_depth;
    c.width_ = it.data->width_in_pixels;
    c.height_ = it.data->height_in_pixels;

    // Monitors need RandR 1.5 and client ids X-Resource 1.2; the versions are announced first.
    auto randr = reply<xcb_randr_query_version_reply_t>("RandR QueryVersion", raw, xcb_randr_query_version_reply,
                                                        xcb_randr_query_version(raw, 1, 5));
    if (!randr) return std::unexpected(std::move(randr.error()));
    if ((*randr)->major_version < 1 || ((*randr)->major_version == 1 && (*randr)->minor_version < 5)) {
        return std::unexpected(X11Error{"the X server lacks RandR 1.5 monitors"});
    }
    if (const auto* res = xcb_get_extension_data(raw, &xcb_res_id); res != nullptr && res->present) {
        xcb_discard_reply(raw, xcb_res_query_version(raw, 1, 2).sequence);
    }
    return c;
}

Connection::Connection(Connection&& o) noexcept
    : c_(std::exchange(o.c_, nullptr)), root_(o.root_), root_visual_(o.root_visual_), root_depth_(o.root_depth_),
      width_(o.width_), height_(o.height_) {}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        if (c_ != nullptr) xcb_disconnect(c_);
        c_ = std::exchange(o.c_, nullptr);
        root_ = o.root_;
        root_visual_ = o.root_visual_;
        root_depth_ = o.root_depth_;
        width_ = o.width_;
        height_ = o.height_;
    }
    return *this;
}

Connection::~Connection() {
    if (c_ != nullptr) xcb_disconnect(c_);
}

bool compositor_running(const Connection& c) {
    int n = 0;
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c.raw())); s.rem; xcb_screen_next(&s), ++n) {
        if (s.data->root == c.root()) break;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(n);
    const std::uint32_t atom = c.atom(name.c_str());
    if (atom == XCB_ATOM_NONE) return false;
    auto owner = reply<xcb_get_selection_owner_reply_t>("GetSelectionOwner", c.raw(), xcb_get_selection_owner_reply,
                                                        xcb_get_selection_owner(c.raw(), atom));
    return owner && (*owner)->owner != XCB_WINDOW_NONE;
}

std::uint64_t modifier_flags(std::uint16_t state) {
    std::uint64_t flags = 0;
    if ((state & XCB_MOD_MASK_SHIFT) != 0) flags |= 0x20000;
    if ((state & XCB_MOD_MASK_CONTROL) != 0) flags |= 0x100000;
    if ((state & XCB_MOD_MASK_1) != 0) flags |= 0x80000;
    if ((state & XCB_MOD_MASK_4) != 0) flags |= 0x40000;
    return flags;
}

std::expected<PointerState, X11Error> pointer_state(const Connection& c) {
    auto r = reply<xcb_query_pointer_reply_t>("QueryPointer", c.raw(), xcb_query_pointer_reply,
                                              xcb_query_pointer(c.raw(), c.root()));
    if (!r) return std::unexpected(std::move(r.error()));
    return PointerState{(*r)->root_x, (*r)->root_y, modifier_flags((*r)->mask)};
}

bool Connection::broken() const { return c_ == nullptr || xcb_connection_has_error(c_) != 0; }

std::uint32_t Connection::atom(const char* name) const {
    auto r = reply<xcb_intern_atom_reply_t>("InternAtom", c_, xcb_intern_atom_reply,
                                            xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    return r ? (*r)->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

}  // namespace orvo::platform::x11
