#include "orvo_platform/x11.hpp"

#include "x11_reply.hpp"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>

namespace orvo::platform::x11 {

namespace {

// A property's value: its type, item format and bytes; none when the window lacks it.
struct Property {
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;

    std::vector<std::uint32_t> items32() const {
        std::vector<std::uint32_t> out(format == 32 ? bytes.size() / 4 : 0);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
};

std::optional<Property> property(const Connection& c, std::uint32_t window, std::uint32_t name, std::uint32_t type) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    auto r = reply<xcb_get_property_reply_t>(
        "GetProperty", c.raw(), xcb_get_property_reply,
        xcb_get_property(c.raw(), 0, window, name, type, 0, 1u << 20));
    if (!r || (*r)->type == XCB_ATOM_NONE) return std::nullopt;
    Property p;
    p.type = (*r)->type;
    p.format = (*r)->format;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(r->get()));
    p.bytes.assign(data, data + xcb_get_property_value_length(r->get()));
    return p;
}

// A text property: UTF8_STRING as it is, STRING from Latin-1.
std::optional<std::string> text_property(const Connection& c, std::uint32_t window, std::uint32_t name) {
    auto p = property(c, window, name, XCB_GET_PROPERTY_TYPE_ANY);
    if (!p || p->format != 8) return std::nullopt;
    if (p->type != XCB_ATOM_STRING) return std::string(p->bytes.begin(), p->bytes.end());
    std::string out;
    for (std::uint8_t b : p->bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<std::uint32_t> cardinal(const Connection& c, std::uint32_t window, std::uint32_t name) {
    auto p = property(c, window, name, XCB_ATOM_CARDINAL);
    if (!p) return std::nullopt;
    auto items = p->items32();
    if (items.empty()) return std::nullopt;
    return items[0];
}

std::expected<std::vector<std::uint32_t>, X11Error> children(const Connection& c, std::uint32_t window,
                                                             std::uint32_t* parent = nullptr) {
    auto r = reply<xcb_query_tree_reply_t>("QueryTree", c.raw(), xcb_query_tree_reply,
                                           xcb_query_tree(c.raw(), window));
    if (!r) return std::unexpected(std::move(r.error()));
    if (parent != nullptr) *parent = (*r)->parent;
    const xcb_window_t* kids = xcb_query_tree_children(r->get());
    return std::vector<std::uint32_t>(kids, kids + xcb_query_tree_children_length(r->get()));
}

// The child of the root that holds the window.
std::uint32_t top_level_of(const Connection& c, std::uint32_t window) {
    std::uint32_t current = window;
    for (int depth = 0; depth < 64; ++depth) {
        std::uint32_t parent = 0;
        if (!children(c, current, &parent) || parent == XCB_WINDOW_NONE || parent == c.root()) return current;
        current = parent;
    }
    return current;
}

struct Desktop {
    std::optional<std::uint32_t> current;
    std::uint32_t hidden = 0, normal = 0, dialog = 0, window_type = 0, state = 0, desktop = 0, net_name = 0,
                  wm_class = 0;
};

std::optional<WindowInfo> describe(const Connection& c, std::uint32_t id, bool managed, const Desktop& d) {
    auto attrs = reply<xcb_get_window_attributes_reply_t>("GetWindowAttributes", c.raw(),
                                                          xcb_get_window_attributes_reply,
                                                          xcb_get_window_attributes(c.raw(), id));
    auto geometry = reply<xcb_get_geometry_reply_t>("GetGeometry", c.raw(), xcb_get_geometry_reply,
                                                    xcb_get_geometry(c.raw(), id));
    auto place = reply<xcb_translate_coordinates_reply_t>("TranslateCoordinates", c.raw(),
                                                          xcb_translate_coordinates_reply,
                                                          xcb_translate_coordinates(c.raw(), id, c.root(), 0, 0));
    // A window that went away while being listed is left out.
    if (!attrs || !geometry || !place) return std::nullopt;
    if ((*attrs)->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return std::nullopt;
    WindowInfo w;
    w.id = id;
    w.top_level = top_level_of(c, id);
    w.x = (*place)->dst_x;
    w.y = (*place)->dst_y;
    w.width = (*geometry)->width;
    w.height = (*geometry)->height;
    w.viewable = (*attrs)->map_state == XCB_MAP_STATE_VIEWABLE;
    w.override_redirect = (*attrs)->override_redirect != 0;
    w.managed = managed;
    if (auto state = property(c, id, d.state, XCB_ATOM_ATOM)) {
        auto atoms = state->items32();
        w.hidden = std::find(atoms.begin(), atoms.end(), d.hidden) != atoms.end();
    }
    if (auto desktop = cardinal(c, id, d.desktop); desktop && d.current) {
        w.on_current_desktop = *desktop == 0xFFFFFFFFu || *desktop == *d.current;
    }
    if (auto type = property(c, id, d.window_type, XCB_ATOM_ATOM)) {
        auto atoms = type->items32();
        if (!atoms.empty()) w.normal_or_dialog = atoms[0] == d.normal || atoms[0] == d.dialog;
    }
    w.title = text_property(c, id, d.net_name);
    if (!w.title) w.title = text_property(c, id, XCB_ATOM_WM_NAME);
    if (auto cls = property(c, id, d.wm_class, XCB_ATOM_STRING); cls && cls->format == 8) {
        std::string both(cls->bytes.begin(), cls->bytes.end());
        const std::size_t nul = both.find('\0');
        w.instance_name = both.substr(0, nul);
        if (nul != std::string::npos) {
            std::string rest = both.substr(nul + 1);
            w.class_name = rest.substr(0, rest.find('\0'));
        }
    }
    w.pid = window_pid(c, id);
    return w;
}

}  // namespace

std::expected<std::vector<Monitor>, X11Error> monitors(const Connection& c) {
    auto r = reply<xcb_randr_get_monitors_reply_t>("RandR GetMonitors", c.raw(), xcb_randr_get_monitors_reply,
                                                   xcb_randr_get_monitors(c.raw(), c.root(), 1));
    if (!r) return std::unexpected(std::move(r.error()));
    std::vector<Monitor> out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r->get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        Monitor m;
        m.name = it.data->name;
        m.primary = it.data->primary != 0;
        m.x = it.data->x;
        m.y = it.data->y;
        m.width = it.data->width;
        m.height = it.data->height;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
        m.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(it.data));
        auto name = reply<xcb_get_atom_name_reply_t>("GetAtomName", c.raw(), xcb_get_atom_name_reply,
                                                     xcb_get_atom_name(c.raw(), m.name));
        if (name) m.name_text.assign(xcb_get_atom_name_name(name->get()), xcb_get_atom_name_name_length(name->get()));
        out.push_back(std::move(m));
    }
    return out;
}

std::expected<std::optional<std::vector<std::uint8_t>>, X11Error> output_edid(const Connection& c,
                                                                               std::uint32_t output) {
    const std::uint32_t edid = c.atom("EDID");
    auto r = reply<xcb_randr_get_output_property_reply_t>(
        "RandR GetOutputProperty", c.raw(), xcb_randr_get_output_property_reply,
        xcb_randr_get_output_property(c.raw(), output, edid, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024, 0, 0));
    if (!r) return std::unexpected(std::move(r.error()));
    if ((*r)->type == XCB_ATOM_NONE || (*r)->format != 8 || (*r)->num_items == 0) return std::nullopt;
    const std::uint8_t* data = xcb_randr_get_output_property_data(r->get());
    return std::vector<std::uint8_t>(data, data + xcb_randr_get_output_property_data_length(r->get()));
}

std::expected<Pointer, X11Error> query_pointer(const Connection& c) {
    auto r = reply<xcb_query_pointer_reply_t>("QueryPointer", c.raw(), xcb_query_pointer_reply,
                                              xcb_query_pointer(c.raw(), c.root()));
    if (!r) return std::unexpected(std::move(r.error()));
    return Pointer{(*r)->root_x, (*r)->root_y};
}

std::optional<std::int32_t> client_pid(const Connection& c, std::uint32_t resource) {
    const auto* ext = xcb_get_extension_data(c.raw(), &xcb_res_id);
    if (ext == nullptr || !ext->present) return std::nullopt;
    xcb_res_client_id_spec_t spec{resource, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply<xcb_res_query_client_ids_reply_t>("X-Resource QueryClientIds", c.raw(),
                                                     xcb_res_query_client_ids_reply,
                                                     xcb_res_query_client_ids(c.raw(), 1, &spec));
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r->get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) == 1) {
            return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> window_pid(const Connection& c, std::uint32_t window) {
    if (auto pid = client_pid(c, window)) return pid;
    if (auto pid = cardinal(c, window, c.atom("_NET_WM_PID"))) return static_cast<std::int32_t>(*pid);
    return std::nullopt;
}

std::expected<OuterFrame, X11Error> outer_frame(const Connection& c, std::uint32_t window) {
    auto g = reply<xcb_get_geometry_reply_t>("GetGeometry", c.raw(), xcb_get_geometry_reply,
                                             xcb_get_geometry(c.raw(), top_level_of(c, window)));
    if (!g) return std::unexpected(std::move(g.error()));
    // A child of the root: its position is in root coordinates; the border lies around it.
    const std::uint32_t border = (*g)->border_width;
    return OuterFrame{(*g)->x, (*g)->y, (*g)->width + 2 * border, (*g)->height + 2 * border};
}

std::optional<std::uint32_t> active_window(const Connection& c) {
    auto p = property(c, c.root(), c.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!p) return std::nullopt;
    const auto items = p->items32();
    if (items.empty() || items[0] == XCB_WINDOW_NONE) return std::nullopt;
    return items[0];
}

namespace {

bool supports(const Connection& c, std::uint32_t atom) {
    if (atom == XCB_ATOM_NONE) return false;
    const auto p = property(c, c.root(), c.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!p) return false;
    const auto atoms = p->items32();
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// A _NET_ACTIVE_WINDOW request: `source` 1 for an application, 2 for a pager.
std::expected<void, X11Error> request_active(const Connection& c, std::uint32_t window, std::uint32_t source,
                                             std::uint32_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = c.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = source;
    message.data.data32[1] = time;
    message.data.data32[2] = active_window(c).value_or(XCB_WINDOW_NONE);
    return check("SendEvent", c.raw(),
                 xcb_send_event_checked(c.raw(), 0, c.root(),
                                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                        reinterpret_cast<const char*>(&message)));
}

// The server's time now, read from the PropertyNotify of an empty append to a property of
// the window; none when the event does not come within a second.
std::optional<std::uint32_t> server_time(const Connection& c, std::uint32_t window) {
    xcb_connection_t* x = c.raw();
    const std::uint32_t atom = c.atom("_ORVOPLENK_TIME");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(x, XCB_PROP_MODE_APPEND, window, atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(x);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::optional<std::uint32_t> time;
    while (!time && std::chrono::steady_clock::now() < end) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (event == nullptr) {
            if (xcb_connection_has_error(x) != 0) break;
            pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
            ::poll(&fd, 1, 50);
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == window && notify->atom == atom) time = notify->time;
        }
        std::free(event);
    }
    const std::uint32_t none = 0;
    xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &none);
    xcb_flush(x);
    return time;
}

}  // namespace

std::expected<void, X11Error> activate_window(const Connection& c, std::uint32_t window) {
    if (!supports(c, c.atom("_NET_ACTIVE_WINDOW"))) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        return check("ConfigureWindow", c.raw(),
                     xcb_configure_window_checked(c.raw(), top_level_of(c, window), XCB_CONFIG_WINDOW_STACK_MODE, &above));
    }
    // The request comes from a pager, which window managers obey.
    return request_active(c, window, 2, XCB_CURRENT_TIME);
}

std::expected<void, X11Error> bring_back_own_window(const Connection& c, std::uint32_t window) {
    if (!supports(c, c.atom("_NET_ACTIVE_WINDOW"))) {
        if (auto mapped = check("MapWindow", c.raw(), xcb_map_window_checked(c.raw(), window)); !mapped) return mapped;
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        return check("ConfigureWindow", c.raw(),
                     xcb_configure_window_checked(c.raw(), top_level_of(c, window), XCB_CONFIG_WINDOW_STACK_MODE, &above));
    }
    // A request without a time is taken as an old client's and may be held back as focus
    // stealing; one with the server's time now is the user's latest wish.
    return request_active(c, window, 1, server_time(c, window).value_or(XCB_CURRENT_TIME));
}

std::expected<std::vector<WindowInfo>, X11Error> list_windows(const Connection& c) {
    Desktop d;
    d.current = cardinal(c, c.root(), c.atom("_NET_CURRENT_DESKTOP"));
    d.hidden = c.atom("_NET_WM_STATE_HIDDEN");
    d.normal = c.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    d.dialog = c.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    d.window_type = c.atom("_NET_WM_WINDOW_TYPE");
    d.state = c.atom("_NET_WM_STATE");
    d.desktop = c.atom("_NET_WM_DESKTOP");
    d.net_name = c.atom("_NET_WM_NAME");
    d.wm_class = XCB_ATOM_WM_CLASS;

    auto top = children(c, c.root());  // bottom first
    if (!top) return std::unexpected(std::move(top.error()));
    std::reverse(top->begin(), top->end());

    std::vector<WindowInfo> out;
    auto stacking = property(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (stacking) {
        auto clients = stacking->items32();  // bottom first
        for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
            if (auto w = describe(c, *it, true, d)) out.push_back(std::move(*w));
        }
        for (std::uint32_t id : *top) {
            if (auto w = describe(c, id, false, d); w && w->override_redirect && w->viewable) out.push_back(std::move(*w));
        }
    } else {
        for (std::uint32_t id : *top) {
            if (auto w = describe(c, id, false, d)) out.push_back(std::move(*w));
        }
    }
    return out;
}

}  // namespace orvo::platform::x11
