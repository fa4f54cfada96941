// The mini panel while the user keeps it on: shown, placed and answered
// once a frame; released as soon as nothing keeps it.

#include "orvo_ui/mini_panel/window.hpp"
#include "orvo_ui/shell/editor.hpp"

namespace orvo::ui::shell {

void Editor::show_mini_panel(tk::Context& c) {
    // 1. Shown while the user keeps it on.
    if (!preferences.keep_mini_panel) {
        mini = {};
        return;
    }
    if (!window_layer) {
        auto layer = platform::window_layer::Layer::open();
        if (!layer) return;  // no display server to place the window on
        window_layer = std::move(*layer);
    }
    // 3.-5. The idle controls in a row of their width.
    mini_panel::WindowInputs in;
    in.controls.state = mini_panel::Controls::Idle{true};
    in.sheet_open = false;
    in.may_record = enabled(Command::RecordScreen) && tour.step != 1 && tour.step != 7;
    {
        tk::Ui measure = tk::Ui::in_region(c, {0, 0}, 1);
        in.layout = mini_panel::PanelLayout::make(false, mini_panel::MiniCameraPosition::above, false,
                                                  {in.controls.width(measure), mini_panel::kRowHeight});
    }
    const mini_panel::WindowOutputs out = mini_panel::show_window(c, mini, *window_layer, in);
    // 6. The outputs.
    if (out.close) {
        preferences.keep_mini_panel = false;
        c.request_repaint();
    }
    if (out.open_editor) {
        c.send_viewport_command(tk::ViewportCommand::Restore);
        c.send_viewport_command(tk::ViewportCommand::Focus);
        if (auto r = run(Command::RecordScreen); !r) status = status_text(r.error());
        c.request_repaint();
    }
}

}  // namespace orvo::ui::shell
