#include "orvo_ui/timeline/toolbar.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/timeline/delete.hpp"
#include "orvo_i18n/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orvo::ui::timeline {
namespace {

using design::Icon;

constexpr Text kSequence{"Монтаж", "Sequence"};
constexpr Text kSequenceHint{"Час у готовому відео після обрізки та перестановки сцен.",
                             "Time in the finished video after trimming and reordering scenes."};
constexpr Text kSource{"Оригінальний запис", "Original recording"};
constexpr Text kSourceHint{"Час від початку запису, до будь-яких правок.", "Time from the start of the recording, before any edits."};
constexpr Text kRecordScene{"Записати сцену", "Record scene"};
constexpr Text kRecordSceneHint{"Записати в кінець проєкту", "Record at end of project"};
constexpr Text kDelete{"Видалити", "Delete"};
constexpr Text kSplit{"Розрізати", "Split"};
constexpr Text kSplitHint{"Розділити фрагмент у позиції відтворення", "Split the clip at the playhead"};
constexpr Text kTimeline{"Таймлайн", "Timeline"};
constexpr Text kZoomIn{"Збільшити масштаб таймлайну", "Zoom in on timeline"};
constexpr Text kZoomOut{"Зменшити масштаб таймлайну", "Zoom out on timeline"};
constexpr Text kFitAll{"Вмістити все", "Fit all"};
constexpr Text kRedo{"Повторити зміну", "Redo"};
constexpr Text kUndo{"Скасувати зміну", "Undo"};
constexpr const char* kMore = "\u00B7\u00B7\u00B7";

constexpr Icon kRecordIcon{0xE13D};
constexpr Icon kDeleteIcon{0xE18E};
constexpr Icon kSplitIcon{0xE14E};
constexpr Icon kZoomIcon{0xE1B6};
constexpr Icon kRedoIcon{0xE2A0};
constexpr Icon kUndoIcon{0xE2A1};

constexpr float kBarHeight = 32;

std::string text(const Text& t) { return std::string(t.get()); }

void record(tk::Ui& ui, const tk::Response& r, tk::AccessRole role, const std::string& label, bool selected,
            const std::string& description) {
    tk::AccessInfo info{r.id, role, label, selected, std::nullopt, description, r.rect.min, r.rect.max};
    info.enabled = r.enabled;
    ui.ctx().record_access(std::move(info));
}

// Whether the toolbar is drawn inside a menu (its menus then open as submenus).
bool inside_menu() { return (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) != 0; }

// A button that opens a menu below it; inside a menu it carries an arrow.
// True while the menu is open; `body` draws it then.
bool menu_button(tk::Ui& ui, tk::Button b, const std::string& salt, const std::string& hover, const std::function<void(tk::Ui&)>& body,
                 std::optional<Icon> icon = {}) {
    const std::uint32_t id = tk::id_of("menu/" + salt);
    b.id_salt = salt;
    const bool was_open = tk::popup_open_id(id);
    b.open = was_open;
    if (inside_menu()) {
        b.icon_box = 8;
        b.paint_icon = [](const tk::Ui& u, const tk::Rect& r, const tk::WidgetVisuals& v) {
            const tk::Vec2 c = r.center();
            u.painter()->AddTriangleFilled({c.x - 2, c.y - 4}, {c.x - 2, c.y + 4}, {c.x + 3, c.y}, v.fg_stroke.color.packed());
        };
    }
    tk::Response r = icon ? icon->centered(ui, std::move(b), 15) : tk::button(ui, std::move(b));
    r.on_hover_text(hover);
    if (r.clicked) {
        if (was_open)
            tk::close_popup_id(id);
        else
            tk::open_popup_id(id);
    }
    record(ui, r, tk::AccessRole::Button, r.label, false, hover);
    return tk::popup_below_id(ui, id, r.rect, 0, body);
}

// A vertical line between groups of a row.
void row_separator(tk::Ui& ui) {
    const tk::Rect r = ui.allocate({6, 20});
    const float x = std::round(r.center().x) + 0.5f;
    ui.painter()->AddLine({x, r.min.y}, {x, r.max.y}, ui.visuals().widgets.noninteractive.bg_stroke.color.packed(), 1);
}

// The framed two-button switch between the views.
void view_switch(tk::Ui& ui, clip::Clip& clip, bool compact) {
    const tk::Vec2 at = ui.next_position();
    ImDrawList* list = ui.painter();
    ImDrawListSplitter split;
    split.Split(list, 2);
    split.SetCurrentChannel(list, 1);
    constexpr float margin = 2;
    tk::Ui inner = ui.child_at({at.x + margin, at.y + margin}, std::max(0.0f, ui.available_width() - 2 * margin), tk::Layout::LeftToRight,
                               false, ui.style().spacing.interact_size.y);
    inner.spacing().item_spacing.x = 2;
    inner.spacing().button_padding = compact ? tk::Vec2{4, 3} : tk::Vec2{9, 3};
    struct Choice {
        const Text& label;
        const Text& hint;
        bool source;
    };
    for (const Choice& c : {Choice{kSequence, kSequenceHint, false}, Choice{kSource, kSourceHint, true}}) {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(text(c.label), {}));
        b.min_size = {0, 23};
        b.selected = clip.source_view == c.source;
        b.frame_when_inactive = false;
        b.id_salt = c.source ? "view-source" : "view-sequence";
        tk::Response r = tk::button(inner, std::move(b));
        r.on_hover_text(text(c.hint));
        if (r.clicked) clip.source_view = c.source;
        record(inner, r, tk::AccessRole::Button, text(c.label), clip.source_view == c.source, text(c.hint));
    }
    const tk::Rect content = inner.min_rect();
    const tk::Rect frame{at, {content.max.x + margin, content.max.y + margin}};
    split.SetCurrentChannel(list, 0);
    tk::Frame f;
    f.fill = ui.visuals().widgets.inactive.bg_fill;
    f.stroke = ui.visuals().widgets.noninteractive.bg_stroke;
    f.rounding = tk::Corners::same(9);
    tk::paint_frame(list, f, frame);
    split.Merge(list);
    ui.take_rect(frame);
}

struct HistoryClicks {
    bool split = false, redo = false, undo = false;
};

// Split, the zoom menu, a separator, redo and undo, in drawing order.
HistoryClicks history_buttons(tk::Ui& ui, clip::Clip& clip) {
    const tk::Context& ctx = ui.ctx();
    HistoryClicks clicks;
    {
        tk::Response r = kSplitIcon.tool_button(ui, text(kSplit), false, clip.can_split());
        r.on_hover_text(text(kSplitHint));
        clicks.split = r.clicked;
        record(ui, r, tk::AccessRole::Button, text(kSplit), false, text(kSplitHint));
    }
    {
        tk::Button b;
        b.min_size = {32, 30};
        b.frame_when_inactive = false;
        b.label = text(kTimeline);
        menu_button(ui, std::move(b), "timeline-zoom", text(kTimeline), [&](tk::Ui& menu) {
            struct Step {
                const Text& label;
                float factor;  // 0: back to 1
            };
            for (const Step& s : {Step{kZoomIn, 2.0f}, Step{kZoomOut, 0.5f}, Step{kFitAll, 0.0f}}) {
                tk::Button item;
                item.content.push_back(tk::Atom::of_text(text(s.label), {}));
                item.frame_when_inactive = false;
                item.left_align = true;
                const tk::Response r = tk::button(menu, std::move(item));
                record(menu, r, tk::AccessRole::Button, text(s.label), false, "");
                if (r.clicked) {
                    clip.zoom_factor = s.factor == 0 ? 1.0f : clip.zoom_factor * s.factor;
                    ImGui::CloseCurrentPopup();
                }
            }
        }, kZoomIcon);
    }
    row_separator(ui);
    {
        const std::string hint = shortcuts::control_hint(ctx, text(kRedo), shortcuts::shortcut_of(Chord{kCommand | kShift, tk::Key::Z}));
        tk::Response r = kRedoIcon.tool_button(ui, text(kRedo), false, clip.can_redo());
        r.on_hover_text(hint);
        clicks.redo = r.clicked;
        record(ui, r, tk::AccessRole::Button, text(kRedo), false, hint);
    }
    {
        const std::string hint = shortcuts::control_hint(ctx, text(kUndo), shortcuts::shortcut_of(Chord{kCommand, tk::Key::Z}));
        tk::Response r = kUndoIcon.tool_button(ui, text(kUndo), false, clip.can_undo());
        r.on_hover_text(hint);
        clicks.undo = r.clicked;
        record(ui, r, tk::AccessRole::Button, text(kUndo), false, hint);
    }
    return clicks;
}

clip::Result run_history(clip::Clip& clip, const HistoryClicks& clicks) {
    if (clicks.redo)
        if (auto r = clip.apply_history(true); !r) return r;
    if (clicks.undo)
        if (auto r = clip.apply_history(false); !r) return r;
    if (clicks.split) return clip.split();
    return {};
}

// Record scene, delete and the history group, right to left.
std::expected<bool, clip::AppError> action_group(tk::Ui& ui, clip::Clip& clip, RecordScene state) {
    const float h = ui.style().spacing.item_spacing.x + kBarHeight;
    bool record_clicked = false;
    if (state != RecordScene::Hidden) {
        const bool enabled = state == RecordScene::Enabled;
        const std::string label = text(kRecordScene);
        tk::Response r;
        if (ui.available_width() >= 5 * h + 170) {
            tk::Button b = kRecordIcon.button(label);
            b.enabled = enabled;
            r = tk::button(ui, std::move(b));
        } else {
            r = kRecordIcon.tool_button(ui, label, false, enabled);
        }
        r.on_hover_text(text(kRecordSceneHint));
        record_clicked = r.clicked;
        record(ui, r, tk::AccessRole::Button, label, false, text(kRecordSceneHint));
    }

    const std::optional<deletion::Target> target = deletion::Target::selected(clip);
    bool delete_clicked = false;
    {
        const std::string hint = deletion::hint(ui.ctx(), target);
        tk::Response r = kDeleteIcon.tool_button(ui, text(kDelete), false, target.has_value());
        r.on_hover_text(hint);
        delete_clicked = r.clicked;
        record(ui, r, tk::AccessRole::Button, text(kDelete), false, hint);
    }

    clip::Result history;
    if (ui.available_width() >= 4 * h + 12) {
        history = run_history(clip, history_buttons(ui, clip));
    } else {
        tk::Button b;
        b.content.push_back(tk::Atom::of_text(kMore, {}));
        b.min_size = {32, 30};
        b.frame_when_inactive = false;
        b.label = kMore;
        HistoryClicks clicks;
        menu_button(ui, std::move(b), "timeline-history", "", [&](tk::Ui& menu) {
            menu.centered_row(tk::Layout::LeftToRight, kBarHeight, false, [&](tk::Ui& row) { clicks = history_buttons(row, clip); });
        });
        history = run_history(clip, clicks);
    }
    if (!history) return std::unexpected(history.error());

    if (delete_clicked && target)
        if (auto r = deletion::Target::remove(*target, clip); !r) return std::unexpected(r.error());
    return record_clicked;
}

}  // namespace

std::expected<bool, clip::AppError> toolbar(tk::Ui& ui, clip::Clip& clip, RecordScene record,
                                            const std::function<void(tk::Ui&)>& transport) {
    const float width = ui.available_width();
    std::expected<bool, clip::AppError> result = false;
    if (width >= kToolbarOneRow) {
        ui.centered_row(tk::Layout::LeftToRight, kBarHeight, false, [&](tk::Ui& row) {
            const float box = (width - 284) * 0.5f;
            tk::Ui switch_box = row.child_at(row.next_position(), box, tk::Layout::LeftToRight, false, kBarHeight);
            view_switch(switch_box, clip, false);
            row.allocate({std::max(box, switch_box.min_rect().width()), kBarHeight});
            if (transport) transport(row);
            tk::Ui group = row.child_at(row.next_position(), row.available_width(), tk::Layout::RightToLeft, false, kBarHeight);
            result = action_group(group, clip, record);
            row.take(group);
        });
    } else {
        ui.centered_row(tk::Layout::LeftToRight, kBarHeight, false, [&](tk::Ui& row) {
            view_switch(row, clip, true);
            tk::Ui group = row.child_at(row.next_position(), row.available_width(), tk::Layout::RightToLeft, false, kBarHeight);
            result = action_group(group, clip, record);
            row.take(group);
        });
        const tk::Layout direction = ui.layout() == tk::Layout::RightToLeft ? tk::Layout::RightToLeft : tk::Layout::LeftToRight;
        ui.centered_row(direction, ui.style().spacing.interact_size.y, false, [&](tk::Ui& row) {
            if (transport) transport(row);
        });
    }
    return result;
}

}  // namespace orvo::ui::timeline
