// The home screen: the mark and name, recording and opening, the browser
// studio, and the recently opened projects.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/install.hpp"

#include "orvo_core/utf8.hpp"

#include "texts.hpp"
#include "drawing.hpp"

#include <imgui.h>

#include <cmath>

namespace orvo::ui::shell {

namespace {

float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

tk::Button quiet_button(std::string text) {
    tk::Button b;
    b.content.push_back(tk::Atom::of_text(std::move(text), {}));
    b.frame_when_inactive = false;
    return b;
}

}  // namespace

Result Editor::home(tk::Ui& ui) {
    std::optional<Command> command;
    std::optional<std::string> chosen;
    bool clear = false;

    // Top space: 17 % of the height, 12 to 100 points.
    home_geometry.clear_button.reset();
    home_geometry.recent_rows.clear();
    home_geometry.recent_names.clear();
    const float available_height = ImGui::GetContentRegionAvail().y;
    home_geometry.top_space = to_32nd(std::clamp(available_height * 0.17f, 12.0f, 100.0f));
    ui.add_space(home_geometry.top_space);

    const float available = ui.available_width();
    const float column = std::min(available, 492.0f);
    const float margin = to_32nd(std::max(0.0f, (available - column) / 2));
    home_geometry.column_width = column;
    home_geometry.content_width = std::max(column - 16, 180.0f);

    tk::Ui body = ui.child_at(tk::Vec2{ui.next_position().x + margin, ui.next_position().y}, home_geometry.content_width,
                              tk::Layout::TopDown);
    // The mark.
    const tk::Rect mark = body.allocate({46, 46});
    design::Icon{0xE000}.paint(body, mark.center(), 44, design::kMarkColor);
    body.add_space(10);
    tk::label(body, "OrvoPlenk", tk::FontId{34, design::kInterSemiBold});
    tk::label(body, std::string(texts::subtitle.get()), body.style().font(tk::kSmall));
    body.add_space(12);
    // The actions, wrapping when the column is narrow.
    body.centered_row(tk::Layout::LeftToRight, body.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        const tk::Response record =
            design::Icon{0xE345}.filled_action(std::string(texts::record_screen.get()), kRecordColor, false).show(row);
        if (record.clicked) command = Command::RecordScreen;
        home_geometry.record_button = record.rect;
        if (tour.step == 2) tour.target = record.rect;
        const tk::Response open = tk::button(row, design::Icon{0xE247}.button(std::string(texts::open_project.get())));
        if (open.clicked) command = Command::OpenProject;
        home_geometry.open_button = open.rect;
    });
    {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(std::string(texts::browser_recording.get()), {}));
        b.frame = false;
        if (tk::button(body, std::move(b)).clicked) command = Command::BrowserRecording;
    }
    if (!preferences.recent.empty()) {
        body.add_space(24);
        tk::separator(body);
        body.horizontal([&](tk::Ui& row) {
            tk::label(row, std::string(texts::recent_projects.get()), tk::FontId{13, design::kInterSemiBold});
            tk::Ui right = row.child_at(row.next_position(), row.available_width(), tk::Layout::RightToLeft, false,
                                        row.style().spacing.interact_size.y);
            tk::Response r = tk::button(right, quiet_button(std::string(texts::clear_list.get())));
            r.on_hover_text(std::string(texts::clear_list_hover.get()));
            row.take(right);
            home_geometry.clear_button = r.rect;
            if (r.clicked) clear = true;
        });
        for (std::size_t i = 0; i < preferences.recent.size(); ++i) {
            const std::string& path = preferences.recent[i];
            std::string name = core::utf8::lossy(std::filesystem::path(path).stem().native());
            home_geometry.recent_names.push_back(name);
            tk::Button b;
            b.content.push_back(design::Icon{0xE0D0}.atom(16));
            b.content.push_back(tk::Atom::of_text(std::move(name), {}));
            b.exact_width = home_geometry.content_width;
            b.min_size = {0, 36};
            b.frame_when_inactive = false;
            b.left_align = true;
            b.id_salt = "recent-" + std::to_string(i);
            tk::Response r = tk::button(body, std::move(b));
            r.on_hover_text(path);
            home_geometry.recent_rows.push_back(r.rect);
            if (r.clicked) chosen = path;
        }
    }
    ui.take(body);

    if (clear) preferences.recent.clear();
    if (command)
        if (auto r = run(*command); !r) return r;
    if (chosen) return go(Destination::project(*chosen));
    return {};
}

}  // namespace orvo::ui::shell
