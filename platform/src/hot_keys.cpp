// Hot keys over xcb.

#include "orvo_platform/hot_keys.hpp"

#include <xcb/xcb.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <X11/keysym.h>

#include <array>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvo::platform::hot_keys {

namespace {

// Num Lock (Mod2) and Caps Lock change nothing about which hot key was pressed.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kRelevant = kShift | kControl | kAlt | kSuper;

struct Grab {
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers = 0;
};

class XcbManager final : public Manager {
public:
    XcbManager(xcb_connection_t* c, xcb_window_t root, int wake, std::function<void(Event)> handler)
        : c_(c), root_(root), wake_(wake), handler_(std::move(handler)) {
        thread_ = std::thread([this] { read_events(); });
    }
    ~XcbManager() override {
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
        xcb_disconnect(c_);
    }

    std::expected<void, std::string> register_key(std::uint32_t keysym, std::uint16_t modifiers, std::uint32_t id) override {
        const auto keycodes = keycodes_of(keysym);
        if (keycodes.empty()) return std::unexpected(std::string("no key of the keyboard gives that key"));
        std::vector<std::pair<xcb_keycode_t, std::uint16_t>> done;
        for (const xcb_keycode_t k : keycodes)
            for (const std::uint16_t lock : kLockVariants) {
                const auto cookie = xcb_grab_key_checked(c_, 1, root_, std::uint16_t(modifiers | lock), k, XCB_GRAB_MODE_ASYNC,
                                                         XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
                    const int code = e->error_code;
                    std::free(e);
                    for (const auto& [dk, dm] : done) xcb_ungrab_key(c_, dk, root_, dm);
                    xcb_flush(c_);
                    return std::unexpected(code == XCB_ACCESS ? std::string("the key is grabbed by another program")
                                                              : "X error " + std::to_string(code));
                }
                done.emplace_back(k, std::uint16_t(modifiers | lock));
            }
        std::lock_guard lock(mutex_);
        grabs_[id] = Grab{keycodes, modifiers};
        return {};
    }

    std::expected<void, std::string> unregister_key(std::uint32_t id) override {
        Grab grab;
        {
            std::lock_guard lock(mutex_);
            const auto it = grabs_.find(id);
            if (it == grabs_.end()) return std::unexpected(std::string("no such hot key"));
            grab = it->second;
        }
        for (const xcb_keycode_t k : grab.keycodes)
            for (const std::uint16_t lock : kLockVariants) {
                const auto cookie = xcb_ungrab_key_checked(c_, k, root_, std::uint16_t(grab.modifiers | lock));
                if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
                    const int code = e->error_code;
                    std::free(e);
                    return std::unexpected("X error " + std::to_string(code));
                }
            }
        std::lock_guard lock(mutex_);
        grabs_.erase(id);
        return {};
    }

private:
    std::vector<xcb_keycode_t> keycodes_of(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const xcb_keycode_t first = setup->min_keycode, last = setup->max_keycode;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, std::uint8_t(last - first + 1)), nullptr);
        std::vector<xcb_keycode_t> out;
        if (map == nullptr) return out;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        for (int k = first; k <= last; ++k)
            for (int i = 0; i < std::min(per, 2); ++i)
                if (syms[(k - first) * per + i] == keysym) {
                    out.push_back(xcb_keycode_t(k));
                    break;
                }
        std::free(map);
        return out;
    }

    void read_events() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                deliver(e);
                std::free(e);
            }
            if (xcb_connection_has_error(c_)) return;
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
        }
    }

    void deliver(const xcb_generic_event_t* e) {
        const std::uint8_t type = e->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
        std::optional<std::uint32_t> id;
        {
            std::lock_guard lock(mutex_);
            if (type == XCB_KEY_RELEASE) {
                // The modifiers may be let go first: a release belongs to the hot key its key pressed.
                const auto down = down_.find(k->detail);
                if (down == down_.end()) return;
                id = down->second;
                down_.erase(down);
            } else {
                const std::uint16_t mods = k->state & kRelevant;
                for (const auto& [gid, grab] : grabs_)
                    if (grab.modifiers == mods &&
                        std::find(grab.keycodes.begin(), grab.keycodes.end(), k->detail) != grab.keycodes.end())
                        id = gid;
                if (id) down_[k->detail] = *id;
            }
        }
        if (id) handler_(Event{*id, type == XCB_KEY_RELEASE});
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    int wake_;
    std::function<void(Event)> handler_;
    std::mutex mutex_;
    std::map<std::uint32_t, Grab> grabs_;
    std::map<xcb_keycode_t, std::uint32_t> down_;  // keys of hot keys pressed and not yet released
    std::thread thread_;
};

}  // namespace

std::uint32_t keysym_of(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') return XK_a + std::uint32_t(code[3] - 'A');
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return XK_0 + std::uint32_t(code[5] - '0');
    if (code.size() >= 2 && code[0] == 'F' && code.size() <= 3) {
        int n = 0;
        for (const char ch : code.substr(1)) {
            if (ch < '0' || ch > '9') return 0;
            n = n * 10 + (ch - '0');
        }
        return n >= 1 && n <= 35 ? XK_F1 + std::uint32_t(n - 1) : 0;
    }
    static const std::map<std::string_view, std::uint32_t> kNamed = {
        {"ArrowDown", XK_Down},      {"ArrowLeft", XK_Left},      {"ArrowRight", XK_Right},     {"ArrowUp", XK_Up},
        {"Escape", XK_Escape},       {"Tab", XK_Tab},             {"Backspace", XK_BackSpace},  {"Enter", XK_Return},
        {"Delete", XK_Delete},       {"Home", XK_Home},           {"End", XK_End},              {"PageUp", XK_Prior},
        {"PageDown", XK_Next},       {"Space", XK_space},         {"Comma", XK_comma},          {"Minus", XK_minus},
        {"Period", XK_period},       {"Equal", XK_equal},         {"Semicolon", XK_semicolon},  {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright}, {"Backquote", XK_grave}, {"Backslash", XK_backslash}, {"Slash", XK_slash},
        {"Quote", XK_apostrophe},
    };
    const auto it = kNamed.find(code);
    return it == kNamed.end() ? 0 : it->second;
}

std::expected<std::unique_ptr<Manager>, std::string> Manager::open(std::function<void(Event)> handler) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return std::unexpected(std::string("cannot connect to the X server"));
    }
    // A held key: one press and one release, not the server's repeated pairs.
    auto* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool xkb = use != nullptr && use->supported;
    std::free(use);
    if (xkb) {
        const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        xcb_disconnect(c);
        return std::unexpected(std::string("cannot make the hot keys' wake-up descriptor"));
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    return std::unique_ptr<Manager>(new XcbManager(c, root, wake, std::move(handler)));
}

}  // namespace orvo::platform::hot_keys
