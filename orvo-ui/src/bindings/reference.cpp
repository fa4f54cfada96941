#include "orvo_ui/bindings/reference.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/toolkit/access.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::ui::shortcuts {

namespace {

using Row = std::pair<Text, std::string>;

constexpr Text kTimeline{"Таймлайн", "Timeline"};
constexpr Text kPreview{"Редагування у прев’ю", "Preview editing"};
constexpr Text kRecording{"Запис", "Recording"};
constexpr Text kDrawing{"Запис із увімкненим малюванням", "Recording with drawing enabled"};
constexpr Text kCommandMenu{"Меню команд", "Command menu"};
constexpr Text kDialogs{"Навігація в діалогах", "Dialog navigation"};
constexpr Text kScale{"Масштаб інтерфейсу", "Interface scale"};

constexpr Text kPlay{"Відтворення / пауза", "Play / pause"};
constexpr Text kPrevious{"Попередній кадр", "Previous frame"};
constexpr Text kNext{"Наступний кадр", "Next frame"};
constexpr Text kDelete{"Видалити вибраний елемент таймлайну", "Delete selected timeline item"};
constexpr Text kSelect{"Вказівник", "Selection tool"};
constexpr Text kShape{"Квадрат, коло або лінія вздовж осі", "Draw a square, circle or axis-aligned line"};
constexpr Text kZoomArea{"Наблизити вибрану область", "Zoom to a selected area"};
constexpr Text kZoomPointer{"Змінити зум під курсором", "Zoom at the pointer"};
constexpr Text kPan{"Посунути кадр", "Pan the frame"};
constexpr Text kToggle{"Почати / зупинити запис", "Start / stop recording"};
constexpr Text kConfirmDelay{"Підтвердити власний час таймера", "Confirm a custom start delay"};
constexpr Text kCamera{"Збільшити камеру (режим «Авто» або «Клавіша»)", "Enlarge the camera (Auto or Shortcut mode)"};
constexpr Text kPalette{"Показати палітру до відпускання клавіші", "Show the palette until the key is released"};
constexpr Text kDraw{"Малювати вибраним інструментом", "Draw with the selected tool"};
constexpr Text kHighlight{"Виділити маркером (з олівцем, маркером, стрілкою чи лінією)",
                          "Highlight (with pen, marker, arrow or line)"};
constexpr Text kSquare{"Намалювати квадрат чи коло (з прямокутником чи овалом)",
                       "Draw a square or circle (with rectangle or oval)"};
constexpr Text kArrow{"Намалювати стрілку", "Draw an arrow"};
constexpr Text kNextResult{"Наступний результат", "Next command result"};
constexpr Text kPreviousResult{"Попередній результат", "Previous command result"};
constexpr Text kNextControl{"Наступний елемент", "Next control"};
constexpr Text kPreviousControl{"Попередній елемент", "Previous control"};
constexpr Text kActivate{"Натиснути вибрану кнопку", "Activate the focused button"};
constexpr Text kDismiss{"Закрити діалог або меню", "Dismiss a dialog or menu"};
constexpr Text kPostpone{"Відкласти знайомство до наступного запуску", "Postpone the tour until next launch"};
constexpr Text kLarger{"Збільшити інтерфейс", "Increase interface size"};
constexpr Text kSmaller{"Зменшити інтерфейс", "Decrease interface size"};
constexpr Text kReset{"Повернути масштаб 100 %", "Reset to 100%"};

constexpr Text kDrag{"перетягування", "drag"};
constexpr Text kScroll{"Прокручування", "Scroll"};
constexpr Text kSpace{"Пробіл", "Space"};
constexpr Text kRightTwice{"Правий Shift двічі", "Right Shift twice"};
constexpr Text kHold{"Утримувати Option", "Hold Option"};

constexpr Text kTitle{"Клавіатурні скорочення", "Keyboard shortcuts"};
constexpr std::uint16_t kKeyboardIcon = 0xE284;
constexpr float kWidth = 644;
// Below this available width a row's key chip goes under its description.
constexpr float kStackBelow = 350;

std::string joined(std::string_view sep, std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view p : parts) {
        if (!out.empty()) out.append(sep);
        out.append(p);
    }
    return out;
}

std::string plus(std::initializer_list<std::string_view> parts) { return joined(" + ", parts); }

std::vector<Group> built_in(const tk::Context& ctx) {
    const auto bindings = Bindings::installed(ctx);
    const auto chord = [&](Action a) {
        const auto c = bindings->get(a);
        return c ? label(*c) : std::string(bindings_texts::unassigned.get());
    };
    const std::string drag(kDrag.get());
    const std::string_view draw = gesture_word(bindings->recording.draw);
    const std::string_view marker = gesture_word(bindings->recording.marker);
    const std::string_view arrow = gesture_word(bindings->recording.arrow);
    std::string camera(kRightTwice.get());
    camera.replace(camera.find("Shift"), 5, gesture_word(bindings->recording.presenter));

    std::vector<Group> out;
    out.push_back(Group::of<4>(kTimeline, {{{kPlay, chord(Action::play)},
                                            {kPrevious, chord(Action::previous)},
                                            {kNext, chord(Action::next)},
                                            {kDelete, delete_label(ctx)}}}));
    out.push_back(Group::of<5>(kPreview, {{{kSelect, joined(" / ", {chord(Action::select), chord(Action::dismiss)})},
                                           {kShape, plus({gesture_word(bindings->shape), drag})},
                                           {kZoomArea, plus({gesture_word(bindings->zoom_area), drag})},
                                           {kZoomPointer, std::string(kScroll.get())},
                                           {kPan, drag}}}));
    out.push_back(Group::of<3>(kRecording, {{{kToggle, chord(Action::toggle)},
                                             {kConfirmDelay, chord(Action::confirm)},
                                             {kCamera, camera}}}));
    out.push_back(Group::of<5>(kDrawing, {{{kPalette, ink_text(ctx, kHold)},
                                           {kDraw, plus({draw, drag})},
                                           {kHighlight, plus({draw, marker, drag})},
                                           {kSquare, plus({draw, marker, drag})},
                                           {kArrow, plus({draw, arrow, drag})}}}));
    out.push_back(Group::of<2>(kCommandMenu, {{{kNextResult, chord(Action::next_result)},
                                               {kPreviousResult, chord(Action::previous_result)}}}));
    out.push_back(Group::of<5>(kDialogs, {{{kNextControl, chord(Action::next_control)},
                                           {kPreviousControl, chord(Action::previous_control)},
                                           {kActivate, joined(" / ", {chord(Action::confirm), kSpace.get()})},
                                           {kDismiss, chord(Action::dismiss)},
                                           {kPostpone, chord(Action::dismiss)}}}));
    if (ctx.temp_flag(kCustomZoomFlag)) {
        out.push_back(Group::of<3>(kScale, {{{kLarger, chord(Action::larger)},
                                             {kSmaller, chord(Action::smaller)},
                                             {kReset, chord(Action::reset_scale)}}}));
    }
    return out;
}

// A label reported under its text, so that the rows can be found on screen.
void reported_label(tk::Ui& ui, const std::string& text, const tk::FontId& font, std::uint32_t id) {
    const tk::Response r = tk::label(ui, text, font);
    ui.ctx().record_access({id, tk::AccessRole::Other, text, false, std::nullopt, "", r.rect.min, r.rect.max});
}

void key_chip(tk::Ui& ui, const std::string& keys, std::uint32_t id) {
    const tk::FontId font{12, tk::kMonospace};
    tk::Frame frame;
    frame.inner_margin = {7, 7, 2, 2};
    frame.fill = ui.visuals().faint_bg_color;
    frame.rounding = tk::Corners::same(4);
    const tk::Vec2 text = ui.text_size(keys, font);
    const tk::Vec2 size{text.x + frame.inner_margin.left + frame.inner_margin.right,
                        text.y + frame.inner_margin.top + frame.inner_margin.bottom};
    const tk::Rect r = ui.allocate(size);
    tk::paint_frame(ui.painter(), frame, r);
    tk::Ui inside = ui.child_at({r.min.x + frame.inner_margin.left, r.min.y + frame.inner_margin.top}, text.x,
                                tk::Layout::LeftToRight);
    const tk::Response shown = tk::label(inside, keys, font);
    ui.ctx().record_access({id, tk::AccessRole::Other, keys, false, std::nullopt, "", r.min, r.max});
    (void)shown;
}

void row(tk::Ui& ui, const std::pair<std::string, std::string>& entry, std::uint32_t id) {
    const auto& [description, keys] = entry;
    const tk::FontId body = ui.style().font(tk::kBody);
    const float width = ui.available_width();
    if (width < kStackBelow) {
        reported_label(ui, description, body, id);
        key_chip(ui, keys, id + 1);
        return;
    }
    const float half = width / 2;
    const tk::Vec2 at = ui.next_position();
    tk::Ui left = ui.child_at(at, half, tk::Layout::LeftToRight);
    reported_label(left, description, body, id);
    tk::Ui right = ui.child_at({at.x + half, at.y}, half, tk::Layout::RightToLeft);
    key_chip(right, keys, id + 1);
    const float bottom = std::max(left.min_rect().max.y, right.min_rect().max.y);
    ui.take_rect({at, {at.x + width, bottom}});
}

}  // namespace

std::vector<Group> groups(const tk::Context& ctx, std::span<const Group> menu_groups) {
    const auto tail = [](const Group& g) { return g.title == kAppMenuTitle || g.title == kWindowMenuTitle.get(); };
    std::vector<Group> out;
    for (const Group& g : menu_groups)
        if (!tail(g) && !g.entries.empty()) out.push_back(g);
    for (Group& g : built_in(ctx)) out.push_back(std::move(g));
    for (const Group& g : menu_groups)
        if (tail(g) && !g.entries.empty()) out.push_back(g);
    return out;
}

bool dialog(tk::Context& ctx, std::span<const Group> groups) {
    bool close_clicked = false;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("keyboard", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, kWidth);
        close_clicked = design::dialog::header(ui, design::Icon{kKeyboardIcon}, std::string(kTitle.get()), true);
        design::dialog::body(ui, [&](tk::Ui& body) {
            tk::ScrollArea area;
            area.id_salt = "shortcut_sections";
            area.max_height = std::max(60.0f, ctx.viewport().inner_size.y - 140);
            tk::scroll_area(body, area, [&](tk::Ui& in) {
                in.set_width(std::max(1.0f, in.available_width() - 10));
                const tk::FontId heading{13, design::kInterSemiBold};
                std::uint32_t id = 0x5C0000;
                for (std::size_t i = 0; i < groups.size(); ++i) {
                    if (i > 0) {
                        in.add_space(8);
                        tk::separator(in);
                        in.add_space(6);
                    }
                    tk::label(in, groups[i].title, heading);
                    in.add_space(3);
                    for (const auto& entry : groups[i].entries) {
                        row(in, entry, id);
                        id += 2;
                    }
                }
            });
        });
    });
    return close_clicked || modal.should_close;
}

}  // namespace orvo::ui::shortcuts
