// The editor's start-up until the editor screens exist: the window with its
// options, the workspace preferences read from the store and written back by
// the persistence hook, and the theme they choose.

#include "orvo_ui/start.hpp"

#include "orvo_ui/design/install.hpp"

#include "orvo_ui/finder.hpp"
#include "orvo_ui/preferences.hpp"

#include "orvo_core/embedded_file.hpp"

#include <imgui.h>

ORVO_EMBED_FILE(orvo_app_icon, ORVO_APP_ICON_FILE);
extern "C" const std::uint8_t orvo_app_icon_begin[];
extern "C" const std::uint8_t orvo_app_icon_end[];

namespace orvo::ui {

namespace {

// Holds the workspace preferences for the run; draws an empty window.
class WorkspaceHost final : public tk::App {
public:
    explicit WorkspaceHost(Preferences p) : preferences_(std::move(p)) {}
    void ui(tk::Context&) override {}
    std::array<float, 4> clear_color(const tk::Context&) const override {
        const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        return {fill.x, fill.y, fill.z, 1.0f};
    }
    void save(tk::Store& store) override { write_preferences(store, preferences_); }

private:
    Preferences preferences_;
};

}  // namespace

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

std::expected<void, std::string> run_editor(const std::optional<std::string>& project) {
    return tk::run_native(editor_window_options(), [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        if (project) return std::unexpected("cannot open " + *project + ": this editor build opens no projects yet");
        Preferences p = read_preferences(cc.storage);
        cc.ctx.set_theme_preference(p.appearance);
        design::install(cc.ctx);
        return std::make_unique<WorkspaceHost>(std::move(p));
    });
}

}  // namespace orvo::ui
