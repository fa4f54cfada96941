#pragma once
// The desktop's look settings through GSettings (GIO): whether animations are
// wanted (org.gnome.desktop.interface enable-animations; false asks to reduce
// motion) and the colour scheme (color-scheme; "prefer-dark" is dark). A
// machine without the schema, or without a key, states nothing: no reduced
// motion, no colour scheme.

#include <optional>

namespace orvo::platform {

struct DesktopLook {
    bool reduce_motion = false;        // the desktop asks for no animations
    std::optional<bool> prefers_dark;  // none: the desktop states no colour scheme
};

// Reads the settings now (GSettings' backend, GSETTINGS_BACKEND included, is chosen once per process).
DesktopLook read_desktop_look();

}  // namespace orvo::platform
