// The StatusNotifierItem and its dbusmenu over GDBus.

#include "orvo_platform/status_notifier.hpp"

#include "session_bus.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace orvo::platform::status_notifier {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

std::atomic<int> next_item{1};

// dbusmenu reads an underscore as the mnemonic mark: a plain one is doubled.
std::string menu_label(const std::string& label) {
    std::string out;
    for (const char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

GVariant* pixmaps_of(const tray::Picture& picture) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (picture.width > 0 && picture.height > 0) {
        const auto bytes = network_argb(picture);
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", picture.width, picture.height, data);
    }
    return g_variant_builder_end(&list);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

const char* status_name(Status s) { return s == Status::NeedsAttention ? "NeedsAttention" : "Active"; }

// Whether two menus have the same entries in the same places, so that a host
// keeps its layout and takes the entries' new properties alone.
bool same_layout(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].separator != b[i].separator) return false;
    return true;
}

bool same_properties(const MenuEntry& a, const MenuEntry& b) {
    return a.label == b.label && a.enabled == b.enabled && a.visible == b.visible;
}

}  // namespace

std::vector<unsigned char> network_argb(const tray::Picture& picture) {
    std::vector<unsigned char> out;
    out.reserve(picture.pixels.size() * 4);
    for (const std::uint32_t p : picture.pixels) {
        const unsigned a = p >> 24;
        auto channel = [&](int shift) -> unsigned char {
            const unsigned v = (p >> shift) & 0xFF;
            if (a == 0) return 0;
            return static_cast<unsigned char>(std::min(255u, (v * 255 + a / 2) / a));
        };
        out.push_back(static_cast<unsigned char>(a));
        out.push_back(channel(16));
        out.push_back(channel(8));
        out.push_back(channel(0));
    }
    return out;
}

struct Item::Impl {
    Options options;
    std::string bus_name;
    mutable std::mutex mutex;
    std::string title;
    tray::Picture picture;
    std::vector<MenuEntry> entries;
    Status status = Status::Active;
    std::uint32_t revision = 1;
    std::atomic<bool> registered{false};
    // The watcher as the bus last told: -1 not yet told, 0 absent, 1 present.
    std::atomic<int> watcher{-1};
    guint item_object = 0, menu_object = 0, name_owner = 0, watcher_watch = 0;
    GDBusNodeInfo* node = nullptr;
    std::unique_ptr<session_bus::Loop> loop;

    ~Impl() {
        loop.reset();
        if (node != nullptr) g_dbus_node_info_unref(node);
    }

    void emit(const char* path, const char* interface, const char* signal, GVariant* args = nullptr) {
        if (!loop) {
            if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
            return;
        }
        g_dbus_connection_emit_signal(loop->connection(), nullptr, path, interface, signal, args, nullptr);
    }

    // The properties of one menu entry (id 0 is the root).
    GVariant* entry_properties(int id) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (id == 0) {
            g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else {
            const MenuEntry& e = entries[std::size_t(id - 1)];
            if (e.separator) {
                g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
            } else {
                g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(e.label).c_str()));
                g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(e.enabled));
            }
            g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(e.visible));
        }
        return g_variant_builder_end(&props);
    }

    bool known(int id) const { return id >= 0 && std::size_t(id) <= entries.size(); }

    GVariant* layout(int id, int depth) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0 && depth != 0) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                g_variant_builder_add(&children, "v", layout(int(i + 1), depth - 1));
        }
        return g_variant_new("(i@a{sv}@av)", id, entry_properties(id), g_variant_builder_end(&children));
    }

    void choose(int id) {
        std::size_t chosen = 0;
        {
            std::lock_guard lock(mutex);
            if (id < 1 || std::size_t(id) > entries.size()) return;
            const MenuEntry& e = entries[std::size_t(id - 1)];
            if (e.separator || !e.enabled || !e.visible) return;
            chosen = e.id;
        }
        if (options.chosen) options.chosen(chosen);
    }

    GVariant* item_property(const char* name) const {
        std::lock_guard lock(mutex);
        const std::string p = name;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(options.id.c_str());
        if (p == "Title") return g_variant_new_string(title.c_str());
        if (p == "Status") return g_variant_new_string(status_name(status));
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
            p == "AttentionMovieName")
            return g_variant_new_string("");
        if (p == "IconPixmap" || p == "AttentionIconPixmap") return pixmaps_of(picture);
        if (p == "OverlayIconPixmap") return empty_pixmaps();
        if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), title.c_str(), "");
        if (p == "ItemIsMenu") return g_variant_new_boolean(TRUE);
        if (p == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    GVariant* menu_property(const char* name) const {
        const std::string p = name;
        if (p == "Version") return g_variant_new_uint32(3);
        if (p == "TextDirection") return g_variant_new_string("ltr");
        if (p == "Status") return g_variant_new_string("normal");
        if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    void menu_call(const gchar* method, GVariant* args, GDBusMethodInvocation* call) {
        const std::string m = method;
        if (m == "GetLayout") {
            gint32 parent = 0, depth = -1;
            g_variant_get_child(args, 0, "i", &parent);
            g_variant_get_child(args, 1, "i", &depth);
            std::lock_guard lock(mutex);
            if (!known(parent)) {
                g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error.UnknownId", "no such menu entry");
                return;
            }
            g_dbus_method_invocation_return_value(call, g_variant_new("(u@(ia{sv}av))", revision, layout(parent, depth)));
        } else if (m == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get_child(args, 0, "ai", &ids);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            {
                std::lock_guard lock(mutex);
                gint32 id = 0;
                while (g_variant_iter_next(ids, "i", &id))
                    if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, entry_properties(id));
            }
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(call, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        } else if (m == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            g_variant_get(args, "(i&s)", &id, &name);
            std::lock_guard lock(mutex);
            GVariant* value = nullptr;
            if (known(id)) {
                GVariant* props = g_variant_ref_sink(entry_properties(id));
                value = g_variant_lookup_value(props, name, nullptr);
                g_variant_unref(props);
            }
            if (value == nullptr) {
                g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
        } else if (m == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            g_variant_get_child(args, 0, "i", &id);
            g_variant_get_child(args, 1, "&s", &event);
            const std::string what = event;
            g_dbus_method_invocation_return_value(call, nullptr);
            if (what == "clicked") choose(id);
        } else if (m == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get_child(args, 0, "a(isvu)", &events);
            std::vector<int> clicked;
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const gchar* event = nullptr;
            GVariant* data = nullptr;
            guint32 time = 0;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &time)) {
                bool ok = false;
                {
                    std::lock_guard lock(mutex);
                    ok = known(id);
                }
                if (!ok) g_variant_builder_add(&errors, "i", id);
                else if (std::string(event) == "clicked") clicked.push_back(id);
                g_variant_unref(data);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(call, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (const int c : clicked) choose(c);
        } else if (m == "AboutToShow") {
            g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
        } else if (m == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }

    void register_with_watcher(GDBusConnection* bus) {
        g_dbus_connection_call(
            bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
            g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply == nullptr) return;
                g_variant_unref(reply);
                static_cast<Impl*>(data)->registered = true;
            },
            this);
    }

    std::expected<void, std::string> setup(GDBusConnection* bus);
    void teardown(GDBusConnection* bus);
};

namespace {

void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* call, gpointer) {
    // The host opens the menu itself (ItemIsMenu): a click asks for nothing more.
    const std::string m = method;
    if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu" || m == "Scroll") {
        g_dbus_method_invocation_return_value(call, nullptr);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                           gpointer data) {
    GVariant* v = static_cast<Item::Impl*>(data)->item_property(name);
    if (v == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
}

void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
                  GDBusMethodInvocation* call, gpointer data) {
    static_cast<Item::Impl*>(data)->menu_call(method, args, call);
}

GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                           gpointer data) {
    GVariant* v = static_cast<Item::Impl*>(data)->menu_property(name);
    if (v == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
}

const GDBusInterfaceVTable kItemTable{on_item_call, on_item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuTable{on_menu_call, on_menu_property, nullptr, {}};

}  // namespace

std::expected<void, std::string> Item::Impl::setup(GDBusConnection* bus) {
    GError* error = nullptr;
    item_object = g_dbus_connection_register_object(bus, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface),
                                                    &kItemTable, this, nullptr, &error);
    if (item_object == 0) return std::unexpected("the status item cannot be served: " + session_bus::take_error(error));
    menu_object = g_dbus_connection_register_object(bus, kMenuPath, g_dbus_node_info_lookup_interface(node, kMenuInterface),
                                                    &kMenuTable, this, nullptr, &error);
    if (menu_object == 0) return std::unexpected("the status menu cannot be served: " + session_bus::take_error(error));
    // The name first, then the watcher: a watcher that appears later is told again.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (reply == nullptr) return std::unexpected("the status item's bus name cannot be taken: " + session_bus::take_error(error));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != 1) return std::unexpected("the status item's bus name " + bus_name + " is taken");
    watcher_watch = g_bus_watch_name_on_connection(
        bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection* c, const gchar*, const gchar*, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            impl->watcher = 1;
            impl->register_with_watcher(c);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            impl->registered = false;
            impl->watcher = 0;
        },
        this, nullptr);
    return {};
}

void Item::Impl::teardown(GDBusConnection* bus) {
    if (watcher_watch != 0) g_bus_unwatch_name(watcher_watch);
    if (item_object != 0) g_dbus_connection_unregister_object(bus, item_object);
    if (menu_object != 0) g_dbus_connection_unregister_object(bus, menu_object);
}

bool watcher_present() {
    auto bus = session_bus::open();
    return bus && session_bus::has_owner(bus->get(), kWatcher);
}

std::expected<std::unique_ptr<Item>, std::string> Item::open(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->title = options.title;
    impl->options = std::move(options);
    impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_item++);
    GError* error = nullptr;
    impl->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (impl->node == nullptr) return std::unexpected(session_bus::take_error(error));
    Impl* raw = impl.get();
    auto loop = session_bus::Loop::start([raw](GDBusConnection* bus) { return raw->setup(bus); },
                                         [raw](GDBusConnection* bus) { raw->teardown(bus); });
    if (!loop) return std::unexpected(loop.error());
    impl->loop = std::move(*loop);
    return std::unique_ptr<Item>(new Item(std::move(impl)));
}

Item::Item(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Item::~Item() = default;

void Item::set_picture(const tray::Picture& picture) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->picture = picture;
    }
    impl_->emit(kItemPath, kItemInterface, "NewIcon");
}

void Item::set_title(const std::string& title) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->title == title) return;
        impl_->title = title;
    }
    impl_->emit(kItemPath, kItemInterface, "NewTitle");
    impl_->emit(kItemPath, kItemInterface, "NewToolTip");
}

void Item::set_menu(std::vector<MenuEntry> entries) {
    std::lock_guard lock(impl_->mutex);
    if (!same_layout(impl_->entries, entries)) {
        impl_->entries = std::move(entries);
        const std::uint32_t revision = ++impl_->revision;
        impl_->emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
        return;
    }
    // The same entries in the same places: only the ones that changed are told.
    std::vector<int> changed;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!same_properties(impl_->entries[i], entries[i])) changed.push_back(int(i + 1));
    impl_->entries = std::move(entries);
    if (changed.empty()) return;
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    for (const int id : changed) g_variant_builder_add(&updated, "(i@a{sv})", id, impl_->entry_properties(id));
    GVariantBuilder removed;
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    impl_->emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
                g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated), g_variant_builder_end(&removed)));
}

void Item::set_status(Status status) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->status == status) return;
        impl_->status = status;
    }
    impl_->emit(kItemPath, kItemInterface, "NewStatus", g_variant_new("(s)", status_name(status)));
}

std::optional<bool> Item::watcher_on_bus() const {
    const int w = impl_->watcher;
    if (w < 0) return std::nullopt;
    return w == 1;
}

bool Item::registered() const { return impl_->registered; }
const std::string& Item::bus_name() const { return impl_->bus_name; }

}  // namespace orvo::platform::status_notifier
