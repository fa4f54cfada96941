// The grants on X11: screen recording when a 1x1 image of the root window can
// be read, input monitoring when XInput 2.2 raw events can be selected on it;
// on a Wayland desktop input monitoring when the input devices may be read.

#include "orvo_capture/recording_grants.hpp"

#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/simulated_status.hpp"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace orvo::capture::permissions {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

bool can_read_root(xcb_connection_t* c, xcb_window_t root) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u), &error);
    std::free(error);
    const bool ok = image != nullptr && xcb_get_image_data_length(image) > 0;
    std::free(image);
    return ok;
}

bool can_select_raw_input(xcb_connection_t* c, xcb_window_t root) {
    xcb_generic_error_t* error = nullptr;
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), &error);
    std::free(error);
    if (version == nullptr) return false;
    const bool new_enough = version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2);
    std::free(version);
    if (!new_enough) return false;

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head));
    const bool ok = error == nullptr;
    std::free(error);
    if (ok) {
        // Selected only to learn that it may be; nothing listens here.
        mask.bits = 0;
        std::free(xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head)));
    }
    return ok;
}

}  // namespace

bool x11_display_opens() {
    if (std::getenv("DISPLAY") == nullptr) return false;
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, nullptr));
    return xcb_connection_has_error(c.get()) == 0;
}

RecordingGrants recording_grants() {
    RecordingGrants grants;
    // On a Wayland desktop input monitoring is the right to read the kernel's input devices.
    const bool evdev = platform::input::evdev_session();
    if (evdev)
        grants.input_monitoring = platform::input::input_devices_readable(platform::input::input_devices_folder()) &&
                                  !platform::simulated::selected(platform::simulated::kInputMonitoringNotGranted);
    if (std::getenv("DISPLAY") == nullptr) return grants;
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get()) != 0) return grants;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    if (screen == nullptr) return grants;
    grants.screen_recording = can_read_root(c.get(), screen->root);
    if (!evdev)
        grants.input_monitoring = can_select_raw_input(c.get(), screen->root) &&
                                  !platform::simulated::selected(platform::simulated::kInputMonitoringNotGranted);
    return grants;
}

}  // namespace orvo::capture::permissions
