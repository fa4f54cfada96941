#pragma once
// The input tap on a Wayland desktop, where the display server gives other
// programs no input: the kernel's evdev devices (/dev/input/event*, or the
// folder $ORVO_INPUT_DEVICES names), keyboards and pointers told apart by
// their capabilities, read through the calling thread's run loop. Clicks,
// wheel steps and keys come from the devices, the position of each from the
// screen stream's latest cursor (CursorPosition); a change of that position
// is a move. Keys are the same positional virtual key codes as on X11.
//
// A device's capabilities are read as the kernel's sysfs describes them
// (/sys/class/input/NAME/device/capabilities/{ev,key,rel,abs}); a folder
// "NAME.capabilities" beside the device, in the same format, takes their place
// (test folders of FIFOs carrying input_event records).
//
// Reading the devices needs the right to: on most systems membership of the
// `input` group. Without it the tap cannot start, as without input monitoring.

#include "orvo_platform/cursor_position.hpp"
#include "orvo_platform/input_tap.hpp"
#include "orvo_platform/run_loop.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform::input {

// Whether this session's input comes from the evdev devices: a Wayland session
// (WAYLAND_DISPLAY set) whose capture is not forced onto X11 (ORVO_CAPTURE_BACKEND=x11).
bool evdev_session();

// $ORVO_INPUT_DEVICES, else /dev/input.
std::filesystem::path input_devices_folder();

struct InputDevice {
    std::filesystem::path path;
    bool keyboard = false;
    bool pointer = false;
    bool readable = false;  // this user may open it for reading
};

// The keyboards and pointers of the folder (event* entries), by name.
std::vector<InputDevice> input_devices(const std::filesystem::path& folder);

// Whether this user may read the input devices: at least one keyboard or
// pointer, and every one of them readable.
bool input_devices_readable(const std::filesystem::path& folder);

class EvdevTap {
public:
    using Handler = InputTap::Handler;
    using Failure = InputTap::Failure;

    // Opens the folder's keyboards and pointers (keyboards only with keys
    // selected); fails when there is none or one cannot be read, naming it.
    static std::expected<EvdevTap, std::string> create(RunLoop& loop, InputTap::Options options, Handler handler,
                                                       Failure failure, CursorPosition& cursor,
                                                       const std::filesystem::path& folder);
    EvdevTap(EvdevTap&&) noexcept;
    EvdevTap& operator=(EvdevTap&&) noexcept;
    ~EvdevTap();

    // The pointer as the cursor last was, with the modifiers held; none before a first cursor.
    std::optional<PointerState> pointer();

    struct State;

private:
    explicit EvdevTap(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform::input
