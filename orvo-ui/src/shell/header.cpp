// The header row of the editor window and the project menu it opens.

#include "orvo_ui/shell/header.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/install.hpp"
#include "drawing.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::shell {

namespace header {

namespace {

constexpr std::string_view kExtension = ".orvoplenk";
constexpr float kCompactMenuHeight = 300;
constexpr float kTitleMinWidth = 55;

constexpr Text kProject{"Проєкт", "Project"};
constexpr Text kProjectMenu{"Меню проєкту", "Project menu"};
constexpr Text kExport{"Експорт", "Export"};
constexpr Text kRecordScreen{"Записати екран", "Record screen"};
constexpr Text kRecordAtEnd{"Записати в кінець проєкту", "Record at end of project"};
constexpr Text kSave{"Зберегти", "Save"};
constexpr Text kSaveChanges{"Зберегти зміни", "Save changes"};
constexpr Text kInspector{"Інспектор", "Inspector"};
constexpr Text kInspectorHover{"Показати або сховати інспектор", "Show or hide the inspector"};
constexpr Text kShortcuts{"Клавіатурні скорочення", "Keyboard shortcuts"};
constexpr Text kUnsavedUk{"{} · Є незбережені зміни", "{} · Unsaved changes"};

float to_32nd(float v) { return std::round(v * 32) / 32; }

std::string hint(const tk::Context& ctx, const Text& text, Action action) {
    const std::optional<Chord> chord = default_chord(action);
    return shortcuts::control_hint(ctx, text.get(),
                                   chord ? std::optional(shortcuts::shortcut_of(*chord)) : std::nullopt);
}

}  // namespace

std::string title(std::string_view name, bool unsaved) {
    while (name.size() >= kExtension.size() && name.ends_with(kExtension)) name.remove_suffix(kExtension.size());
    std::string out(name);
    if (unsaved) out = fmt::format("{} •", out);
    return out;
}

std::string title_hover(std::string_view name, bool unsaved) {
    if (!unsaved) return std::string(name);
    return fmt::format(fmt::runtime(kUnsavedUk.get()), name);
}

float menu_min_width(float content_width) { return std::clamp(content_width - 28, 1.0f, 212.0f); }

MenuConfig project_menu_config(const tk::Context& ctx) {
    MenuConfig c;
    c.compact = ctx.viewport().inner_size.y < kCompactMenuHeight;
    if (c.compact) {
        c.item_spacing_y = 1;
        c.button_padding = {8, 1};
        c.min_interact_height = 19;
    }
    return c;
}

void apply(const MenuConfig& config, tk::Style& style) {
    tk::Widgets& w = style.visuals.widgets;
    for (tk::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) v->bg_stroke = tk::Stroke{};
    w.inactive.weak_bg_fill = tk::Color32{};
    style.spacing.item_spacing.y = config.item_spacing_y;
    style.spacing.button_padding = config.button_padding;
    if (config.min_interact_height) style.spacing.interact_size.y = *config.min_interact_height;
}

const std::vector<Item>& project_menu_items() {
    static const std::vector<Item> items = [] {
        using E = Entry;
        std::vector<Item> v;
        v.push_back(E{{"Відкрити проєкт…", "Open project…"}, 0xE247, Command::OpenProject});
        v.push_back(E{{"Зберегти", "Save"}, 0xE14D, Command::Save});
        v.push_back(Submenu{{"Запис та імпорт", "Record & import"}, 0xE0D0,
                            {E{{"Записати екран…", "Record screen…"}, 0xE345, Command::RecordScreen},
                             E{{"Записати в кінець проєкту", "Record at end of project"}, 0xE13D, Command::RecordAtEnd},
                             E{{"Запис у браузері", "Browser recording"}, 0xE11D, Command::BrowserRecording},
                             Separator{},
                             E{{"Імпортувати відео…", "Import video…"}, 0xE0D0, Command::ImportVideo},
                             E{{"Об’єднати проєкти…", "Stitch projects…"}, 0xE29B, Command::StitchProjects}},
                            std::nullopt});
        v.push_back(Submenu{{"Поточний кадр", "Current frame"}, 0xE0F6,
                            {E{{"Зберегти кадр як PNG…", "Save frame as PNG…"}, 0xE14D, Command::SavePng},
                             E{{"Скопіювати кадр", "Copy current frame"}, 0xE0F6, Command::CopyFrame}},
                            Command::SavePng});
        v.push_back(Separator{});
        v.push_back(E{{"Налаштування…", "Settings…"}, 0xE245, Command::Settings});
        v.push_back(Submenu{{"Інструменти й довідка", "Tools & help"}, 0xE284,
                            {E{{"Меню команд", "Command menu"}, 0xE151, Command::CommandMenu},
                             E{{"Показати мініпанель", "Show mini panel"}, 0xE431, Command::ShowMiniPanel},
                             Separator{},
                             E{{"Знайомство з OrvoPlenk", "OrvoPlenk tour"}, 0xE29B, Command::Tour},
                             E{{"Клавіатурні скорочення", "Keyboard shortcuts"}, 0xE284, Command::KeyboardShortcuts},
                             E{{"Підключення MCP", "MCP setup"}, 0xE529, Command::McpSetup}},
                            std::nullopt});
        v.push_back(E{{"До початкового екрана", "Back to home"}, 0xE000, Command::BackToHome});
        return v;
    }();
    return items;
}

namespace {

tk::Button row_button(const Text& text, std::uint16_t icon, bool enabled, const std::string& salt) {
    tk::Button b;
    b.content.push_back(design::Icon{icon}.atom(15));
    b.content.push_back(tk::Atom::of_text(std::string(text.get()), {}));
    b.gap = 6;
    b.enabled = enabled;
    b.left_align = true;
    b.frame_when_inactive = false;
    b.id_salt = salt;
    return b;
}

// The submenu arrow at the right end of a submenu row.
void arrow(const tk::Ui& ui, const tk::Rect& r, const tk::WidgetVisuals& v) {
    ImDrawList* list = ui.painter();
    const tk::Vec2 c = r.center();
    const tk::Color32 k = v.fg_stroke.color;
    list->AddTriangleFilled({c.x - 2, c.y - 4}, {c.x - 2, c.y + 4}, {c.x + 3, c.y}, IM_COL32(k.r, k.g, k.b, k.a));
}

}  // namespace

void project_menu(tk::Ui& ui, std::uint32_t menu_id, const std::function<bool(Command)>& enabled,
                  std::optional<Command>& chosen, MenuGeometry& geometry) {
    const float width = ui.max_width();
    auto entry = [&](tk::Ui& in, const Entry& e) {
        tk::Button b = row_button(e.text, e.icon, enabled(e.command), "menu_entry_" + std::to_string(int(e.command)));
        b.exact_width = in.max_width();
        const tk::Response r = tk::button(in, std::move(b));
        geometry.entries[e.command] = r.rect;
        if (r.clicked && r.enabled) {
            chosen = e.command;
            tk::close_popup_id(menu_id);
        }
    };
    for (const Item& item : project_menu_items()) {
        if (const auto* e = std::get_if<Entry>(&item)) {
            entry(ui, *e);
        } else if (std::holds_alternative<Separator>(item)) {
            tk::separator(ui);
        } else {
            const auto& s = std::get<Submenu>(item);
            const std::string salt = fmt::format("menu_sub_{:04X}", s.icon);
            const std::uint32_t sub_id = tk::id_of(salt + "_popup");
            tk::Button b = row_button(s.text, s.icon, !s.gate || enabled(*s.gate), salt);
            b.exact_width = width;
            b.icon_box = 10;
            b.paint_icon = arrow;
            b.open = tk::popup_open_id(sub_id);
            const tk::Response r = tk::button(ui, std::move(b));
            geometry.submenus[s.icon] = r.rect;
            geometry.submenu_enabled[s.icon] = r.enabled;
            if (r.enabled && (r.clicked || (r.hovered && !tk::popup_open_id(sub_id)))) tk::open_popup_id(sub_id);
            // Beside the row, its top level with the row's.
            const float gap = ui.style().spacing.item_spacing.y;
            const tk::Rect anchor{{r.rect.max.x, r.rect.min.y - gap}, {r.rect.max.x, r.rect.min.y - gap}};
            // As wide as its widest entry (icon, gap, text and padding, within the menu's margins),
            // at least the menu's width.
            const tk::Spacing& spacing = ui.style().spacing;
            float sub_width = width;
            for (const auto& sub : s.entries)
                if (const auto* e = std::get_if<Entry>(&sub))
                    sub_width = std::max(sub_width, 15 + 6 + ui.text_size(std::string(e->text.get()), ui.style().font(tk::kButton)).x +
                                                        2 * (spacing.button_padding.x + spacing.menu_margin));
            tk::popup_below_id(ui, sub_id, anchor, sub_width, [&](tk::Ui& in) {
                for (const auto& sub : s.entries) {
                    if (const auto* e = std::get_if<Entry>(&sub)) {
                        entry(in, *e);
                    } else {
                        tk::separator(in);
                    }
                }
            });
        }
    }
}

}  // namespace header

void Editor::header(tk::Ui& ui, HeaderPanel& panel) {
    tk::Context& c = ui.ctx();
    HeaderGeometry g;
    panel.command.reset();
    const auto choose = [&](Command command) { panel.command = command; };
    // 1. The insets.
    ui.add_space(header::to_32nd(panel.top_inset));
    const float height = std::max(0.0f, ui.clip_rect().max.y - ui.next_position().y);
    tk::Ui row = ui.child_at({ui.next_position().x + header::to_32nd(panel.left_inset), ui.next_position().y},
                             std::max(0.0f, ui.max_width() - header::to_32nd(panel.left_inset)), tk::Layout::LeftToRight,
                             false, std::min(height, std::max(30.0f, ui.style().spacing.interact_size.y)));
    // 2. The project menu.
    {
        tk::Button b;
        b.content.push_back(design::Icon{0xE000}.atom(18));
        b.content.push_back(tk::Atom::of_text(std::string(header::kProject.get()), {}));
        b.content.push_back(design::Icon{0xE06D}.atom(12));
        b.gap = 6;
        b.min_size = {0, 30};
        b.frame_when_inactive = false;
        b.id_salt = "project_menu_button";
        const std::uint32_t menu_id = tk::id_of("project_menu");
        b.open = tk::popup_open_id(menu_id);
        tk::Response r = tk::button(row, std::move(b));
        r.on_hover_text(std::string(header::kProjectMenu.get()));
        g.menu_button = r.rect;
        if (r.clicked) {
            if (tk::popup_open_id(menu_id)) {
                tk::close_popup_id(menu_id);
            } else {
                tk::open_popup_id(menu_id);
            }
        }
        const header::MenuConfig config = header::project_menu_config(c);
        g.menu_config = config;
        g.menu_min_width = header::menu_min_width(c.viewport().inner_size.x);
        g.menu_open = tk::popup_below_id(row, menu_id, r.rect, g.menu_min_width, [&](tk::Ui& in) {
            header::apply(config, in.style_mut());
            g.menu_item_spacing = in.style().spacing.item_spacing.y;
            header::project_menu(in, menu_id, [this](Command command) { return enabled(command); }, panel.command,
                                 g.menu);
        });
    }
    // 3. The right side, from the right edge.
    tk::Ui right = row.child_at(row.next_position(), row.available_width(), tk::Layout::RightToLeft, false,
                                std::min(height, std::max(30.0f, ui.style().spacing.interact_size.y)));
    if (panel.project_open && clip) {
        {
            // An icon button: the icon and its label.
            tk::Button b = design::Icon{0xE19E}.button(std::string(header::kExport.get()));
            b.enabled = enabled(Command::Export);
            const tk::Response r = tk::button(right, std::move(b));
            g.export_button = r.rect;
            if (r.clicked && r.enabled) choose(Command::Export);
            if (tour.step == 6) tour.target = r.rect;
        }
        {
            const std::string label(header::kRecordScreen.get());
            tk::Response r = design::Icon{0xE345}
                                 .filled_action(label, kRecordColor, panel.compact)
                                 .show(right, enabled(Command::RecordScreen));
            r.on_hover_text(header::hint(c, header::kRecordScreen, Action::record));
            g.record_button = r.rect;
            g.record_hover = r.hover_text;
            if (r.clicked && r.enabled) choose(Command::RecordScreen);
            if (tour.step == 2) tour.target = r.rect;
        }
        {
            const std::string label(header::kRecordAtEnd.get());
            tk::Response r = design::Icon{0xE13D}.tool_button(right, label, false, enabled(Command::RecordAtEnd));
            r.on_hover_text(label);
            g.record_at_end_button = r.rect;
            if (r.clicked && r.enabled) choose(Command::RecordAtEnd);
        }
        if (!panel.compact) {
            tk::Response r = design::Icon{0xE14D}.tool_button(right, std::string(header::kSave.get()), false, true);
            r.on_hover_text(header::hint(c, header::kSaveChanges, Action::save));
            g.save_button = r.rect;
            if (r.clicked) choose(Command::Save);
        }
        {
            tk::Response r =
                design::Icon{0xE431}.tool_button(right, std::string(header::kInspector.get()), inspector_visible, true);
            r.on_hover_text(std::string(header::kInspectorHover.get()));
            c.record_access({r.id, tk::AccessRole::Button, std::string(header::kInspector.get()), inspector_visible,
                             std::nullopt, r.hover_text, r.rect.min, r.rect.max, r.enabled});
            g.inspector_button = r.rect;
            if (r.clicked) choose(Command::ToggleInspector);
            if (tour.step == 5 || tour.step == 9) tour.target = r.rect;
        }
        // The title in what is left.
        const float left = right.available_width();
        if (left > header::kTitleMinWidth) {
            const tk::Rect box = right.allocate({left, 28});
            g.title_box = box;
            tk::Ui inner = right.child_at(box.min, box.width(), tk::Layout::LeftToRight, false, 28);
            const tk::Rect line = inner.allocate({1, 20});
            const tk::Stroke stroke = inner.visuals().widgets.noninteractive.bg_stroke;
            inner.painter()->AddLine({line.min.x + 0.5f, line.min.y}, {line.min.x + 0.5f, line.max.y},
                                     IM_COL32(stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a),
                                     std::max(1.0f, stroke.width));
            g.title = header::title(clip->name, clip->dirty);
            g.title_hover = header::title_hover(clip->name, clip->dirty);
            tk::Response t = tk::label(inner, tk::ellipsized_text(inner, g.title, tk::FontId{13, design::kInterSemiBold},
                                                                  inner.available_width()),
                                       tk::FontId{13, design::kInterSemiBold});
            t.on_hover_text(g.title_hover);
            g.title_label = t.rect;
        }
    } else {
        tk::Response r = design::Icon{0xE284}.tool_button(right, std::string(header::kShortcuts.get()), false, true);
        r.on_hover_text(std::string(header::kShortcuts.get()));
        g.shortcuts_button = r.rect;
        if (r.clicked) choose(Command::KeyboardShortcuts);
    }
    // 4. The stretch between the project menu and the leftmost button on the right (the title
    // lies in it) is the window's title bar.
    if (const auto& leftmost = g.inspector_button ? g.inspector_button : g.shortcuts_button)
        editor_window::interact_with_titlebar(ui, ui.clip_rect(), g.menu_button.max.x, leftmost->min.x, &main_window);
    row.take(right);
    ui.take(row);
    header_geometry = std::move(g);
}

}  // namespace orvo::ui::shell
