// The editor window's options and the application icon.

#include "orvo_ui/start.hpp"

#include "orvo_ui/finder.hpp"

#include "orvo_core/embedded_file.hpp"

ORVO_EMBED_FILE(orvo_app_icon, ORVO_APP_ICON_FILE);
extern "C" const std::uint8_t orvo_app_icon_begin[];
extern "C" const std::uint8_t orvo_app_icon_end[];

namespace orvo::ui {

std::span<const std::uint8_t> app_icon_png() { return {orvo_app_icon_begin, orvo_app_icon_end}; }

tk::WindowOptions editor_window_options() {
    tk::WindowOptions o;
    o.app_name = "OrvoPlenk";
    o.inner_size = {1160, 750};
    o.min_inner_size = tk::Vec2{550, 420};
    const auto icon = app_icon_png();
    o.icon_png.assign(icon.begin(), icon.end());
    o.transparent = true;
    o.visible = true;
    o.decorations = true;
    o.on_files_dropped = finder::receive;
    return o;
}

}  // namespace orvo::ui
