#include "accessibility.hpp"

#include <atspi/atspi.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <functional>

namespace orvo::focus_helper {

void AccessibleRelease::operator()(AtspiAccessible* a) const {
    if (a != nullptr) g_object_unref(a);
}

namespace {

// At most this many elements are looked at when searching a window for its focus.
constexpr int kSearchLimit = 4000;
constexpr int kDepthLimit = 64;

template <class T>
struct ObjectRelease {
    void operator()(T* p) const {
        if (p != nullptr) g_object_unref(p);
    }
};
template <class T>
using ObjectRef = std::unique_ptr<T, ObjectRelease<T>>;

struct BoxRelease {
    void operator()(void* p) const { g_free(p); }
};
template <class T>
using Boxed = std::unique_ptr<T, BoxRelease>;

// A call's error, dropped: true when there was one.
bool failed(GError*& error) {
    if (error == nullptr) return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

std::optional<std::int32_t> process_of(AtspiAccessible* a) {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(a, &error);
    if (failed(error)) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

std::optional<AtspiRole> role_of(AtspiAccessible* a) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (failed(error)) return std::nullopt;
    return role;
}

bool has_state(AtspiAccessible* a, AtspiStateType state) {
    ObjectRef<AtspiStateSet> set(atspi_accessible_get_state_set(a));
    return set && atspi_state_set_contains(set.get(), state);
}

// Forgets what the library keeps of an object and everything below it, so that
// states are asked afresh: a focus change may be on its way still as an event.
void forget(AtspiAccessible* a) { atspi_accessible_clear_cache(a); }

// A rectangle with its size above 0 both ways; none otherwise.
std::optional<Rect> sized(const AtspiRect* r) {
    if (r == nullptr || r->width <= 0 || r->height <= 0) return std::nullopt;
    return Rect{static_cast<double>(r->x), static_cast<double>(r->y), static_cast<double>(r->width),
                static_cast<double>(r->height)};
}

std::optional<Rect> extents_of(AtspiAccessible* a) {
    ObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(a));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    Boxed<AtspiRect> r(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error));
    if (failed(error)) return std::nullopt;
    return sized(r.get());
}

AccessibleRef child_at(AtspiAccessible* a, int index) {
    GError* error = nullptr;
    AccessibleRef child(atspi_accessible_get_child_at_index(a, index, &error));
    if (failed(error)) return nullptr;
    return child;
}

int child_count(AtspiAccessible* a) {
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(a, &error);
    return failed(error) ? -1 : n;
}

bool is_window_role(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

// The frame of the element's window: its nearest frame, window or dialog (itself included).
std::optional<Rect> window_frame_of(AtspiAccessible* element) {
    AccessibleRef current(ATSPI_ACCESSIBLE(g_object_ref(element)));
    for (int depth = 0; current && depth < kDepthLimit; ++depth) {
        const auto role = role_of(current.get());
        if (!role || *role == ATSPI_ROLE_APPLICATION) return std::nullopt;
        if (is_window_role(*role)) return extents_of(current.get());
        GError* error = nullptr;
        AccessibleRef parent(atspi_accessible_get_parent(current.get(), &error));
        if (failed(error)) return std::nullopt;
        current = std::move(parent);
    }
    return std::nullopt;
}

// The range of the element's text: its first selection, else its caret, with
// the bounds of the selected characters or of the caret (the leading edge of
// the character after it, no width).
void read_range(AtspiAccessible* element, ElementFacts& facts) {
    ObjectRef<AtspiText> text(atspi_accessible_get_text_iface(element));
    if (!text) return;
    GError* error = nullptr;
    const int selections = atspi_text_get_n_selections(text.get(), &error);
    if (!failed(error) && selections > 0) {
        Boxed<AtspiRange> range(atspi_text_get_selection(text.get(), 0, &error));
        if (!failed(error) && range && range->start_offset < range->end_offset) {
            facts.has_range = true;
            Boxed<AtspiRect> r(atspi_text_get_range_extents(text.get(), range->start_offset, range->end_offset,
                                                            ATSPI_COORD_TYPE_SCREEN, &error));
            if (!failed(error) && r) {
                facts.range_bounds = Rect{static_cast<double>(r->x), static_cast<double>(r->y),
                                          static_cast<double>(r->width), static_cast<double>(r->height)};
            }
            return;
        }
    }
    const int caret = atspi_text_get_caret_offset(text.get(), &error);
    if (failed(error) || caret < 0) return;
    facts.has_range = true;
    Boxed<AtspiRect> r(atspi_text_get_character_extents(text.get(), caret, ATSPI_COORD_TYPE_SCREEN, &error));
    if (!failed(error) && r) {
        facts.range_bounds =
            Rect{static_cast<double>(r->x), static_cast<double>(r->y), 0.0, static_cast<double>(r->height)};
    }
}

ElementFacts facts_of(AtspiAccessible* element) {
    ElementFacts facts;
    const auto role = role_of(element);
    if (!role) return facts;
    facts.has_role = true;
    facts.secure = *role == ATSPI_ROLE_PASSWORD_TEXT;
    facts.text_role = *role == ATSPI_ROLE_TEXT || *role == ATSPI_ROLE_ENTRY || *role == ATSPI_ROLE_COMBO_BOX;
    if (facts.secure) return facts;
    read_range(element, facts);
    facts.element_frame = extents_of(element);
    return facts;
}

// The first element below `root` (itself included) with the focused state, depth first.
AccessibleRef search_focus(AtspiAccessible* root, int& budget, int depth) {
    if (--budget < 0 || depth > kDepthLimit) return nullptr;
    if (has_state(root, ATSPI_STATE_FOCUSED)) return AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(root)));
    const int n = child_count(root);
    for (int i = 0; i < n && budget >= 0; ++i) {
        AccessibleRef child = child_at(root, i);
        if (!child) continue;
        if (AccessibleRef found = search_focus(child.get(), budget, depth + 1)) return found;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Accessibility> Accessibility::connect(int timeout_ms) {
    if (atspi_init() > 1) return nullptr;
    // Every call is limited, a just-started application's too (no grace period).
    atspi_set_timeout(timeout_ms, -1);
    if (atspi_get_a11y_bus() == nullptr) return nullptr;
    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop || child_count(desktop.get()) < 0) return nullptr;
    return std::unique_ptr<Accessibility>(new Accessibility());
}

std::unique_ptr<Accessibility> Accessibility::connect_or_exit(int timeout_ms, int silent_exit) {
    struct Watch {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
    };
    auto watch = std::make_shared<Watch>();
    std::thread([watch, silent_exit] {
        std::unique_lock lock(watch->mutex);
        if (!watch->answered.wait_for(lock, kBusLookupLimit, [&] { return watch->done; })) std::_Exit(silent_exit);
    }).detach();
    auto connected = connect(timeout_ms);
    {
        std::lock_guard lock(watch->mutex);
        watch->done = true;
    }
    watch->answered.notify_all();
    return connected;
}

Accessibility::~Accessibility() {
    if (listener_ != nullptr) {
        atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
        g_object_unref(listener_);
    }
}

void Accessibility::on_focus(AtspiEvent* event, void* self_pointer) {
    auto* self = static_cast<Accessibility*>(self_pointer);
    if (event->source != nullptr && event->detail1 != 0) {
        if (const auto pid = process_of(event->source)) {
            self->focused_[*pid] = AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(event->source)));
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void Accessibility::follow_focus() {
    if (listener_ != nullptr) return;
    listener_ = atspi_event_listener_new(&Accessibility::on_focus, this, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(listener_, "object:state-changed:focused", &error);
    failed(error);
}

void Accessibility::take_events() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

AccessibleRef Accessibility::application(std::int32_t pid) {
    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    const int n = child_count(desktop.get());
    for (int i = 0; i < n; ++i) {
        AccessibleRef app = child_at(desktop.get(), i);
        if (app && process_of(app.get()) == pid) return app;
    }
    return nullptr;
}

AccessibleRef Accessibility::last_focused(std::int32_t pid) {
    const auto it = focused_.find(pid);
    if (it == focused_.end()) return nullptr;
    forget(it->second.get());
    if (!has_state(it->second.get(), ATSPI_STATE_FOCUSED)) {
        focused_.erase(it);
        return nullptr;
    }
    return AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(it->second.get())));
}

std::optional<std::int32_t> Accessibility::active_application() {
    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    forget(desktop.get());
    const int apps = child_count(desktop.get());
    for (int i = 0; i < apps; ++i) {
        AccessibleRef app = child_at(desktop.get(), i);
        if (!app) continue;
        const int n = child_count(app.get());
        for (int j = 0; j < n; ++j) {
            AccessibleRef window = child_at(app.get(), j);
            if (!window) continue;
            forget(window.get());
            if (has_state(window.get(), ATSPI_STATE_ACTIVE)) return process_of(app.get());
        }
    }
    return std::nullopt;
}

std::optional<FocusedElement> Accessibility::focused_element(std::int32_t pid) {
    AccessibleRef element = last_focused(pid);
    if (!element) {
        AccessibleRef app = application(pid);
        if (!app) return std::nullopt;
        const int n = child_count(app.get());
        for (int i = 0; i < n && !element; ++i) {
            AccessibleRef window = child_at(app.get(), i);
            if (!window) continue;
            forget(window.get());
            if (!has_state(window.get(), ATSPI_STATE_ACTIVE)) continue;
            int budget = kSearchLimit;
            element = search_focus(window.get(), budget, 0);
        }
    }
    if (!element) return std::nullopt;
    return FocusedElement{facts_of(element.get()), window_frame_of(element.get())};
}

std::optional<std::vector<AccessibleWindow>> Accessibility::windows(std::int32_t pid) {
    AccessibleRef app = application(pid);
    if (!app) return std::nullopt;
    const int n = child_count(app.get());
    if (n < 0) return std::nullopt;
    std::vector<AccessibleWindow> out;
    for (int i = 0; i < n; ++i) {
        AccessibleRef window = child_at(app.get(), i);
        if (!window) continue;
        AccessibleWindow w;
        w.bounds = extents_of(window.get());
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_name(window.get(), &error);
        if (!failed(error) && name != nullptr) w.title = name;
        g_free(name);
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace orvo::focus_helper
