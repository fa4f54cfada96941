#include "orvo_platform/desktop_look.hpp"

#include <gio/gio.h>

#include <cstring>

namespace orvo::platform {

namespace {
constexpr const char* kSettingsInterface = "org.gnome.desktop.interface";
}

DesktopLook read_desktop_look() {
    DesktopLook look;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return look;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSettingsInterface, TRUE);
    if (schema == nullptr) return look;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    if (g_settings_schema_has_key(schema, "enable-animations"))
        look.reduce_motion = g_settings_get_boolean(settings, "enable-animations") == FALSE;
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        gchar* scheme = g_settings_get_string(settings, "color-scheme");
        if (scheme != nullptr) {
            if (std::strcmp(scheme, "prefer-dark") == 0) look.prefers_dark = true;
            else if (std::strcmp(scheme, "prefer-light") == 0 || std::strcmp(scheme, "default") == 0) look.prefers_dark = false;
            g_free(scheme);
        }
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return look;
}

}  // namespace orvo::platform
