#pragma once
// Whether this process may record the screen and listen to input, asked of the
// display server without asking the user anything.

namespace orvo::capture::permissions {

struct RecordingGrants {
    bool screen_recording = false;  // the display opens and the root window's pixels can be read
    bool input_monitoring = false;  // raw input events (XInput 2.2) can be selected on the root window
};

// Cannot fail: a display that cannot be opened grants nothing.
RecordingGrants recording_grants();

// Whether the X11 display that DISPLAY names accepts a connection (false when DISPLAY is unset).
bool x11_display_opens();

}  // namespace orvo::capture::permissions
