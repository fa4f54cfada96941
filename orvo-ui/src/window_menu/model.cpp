// The menu bar's model: building it, the key equivalents from the bindings,
// relabelling, the menu-event handler, the per-frame states and the groups
// of the shortcut reference.

#include "orvo_ui/window_menu/window_menu.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include "texts.hpp"

#include <array>

namespace orvo::ui::window_menu {

namespace {

using Kind = Item::Kind;

// The command items of the bar after Settings, in order, with the menu they go into.
enum class Into : std::uint8_t { App, File, Edit, View, Help };
struct Row {
    Into menu;
    Command command;
    Text pair;
};
constexpr std::array<Row, 21> kRows{{
    {Into::App, Command::Quit, texts::quit},
    {Into::File, Command::RecordScreen, texts::record},
    {Into::File, Command::PauseRecording, texts::pause},
    {Into::File, Command::ResumeRecording, texts::resume},
    {Into::File, Command::StopRecording, texts::stop},
    {Into::File, Command::ImportVideo, texts::import_video},
    {Into::File, Command::OpenProject, texts::open},
    {Into::File, Command::Save, texts::save},
    {Into::File, Command::Export, texts::export_},
    {Into::File, Command::SavePng, texts::save_png},
    {Into::File, Command::BackToHome, texts::home},
    {Into::Edit, Command::Undo, texts::undo},
    {Into::Edit, Command::Redo, texts::redo},
    {Into::Edit, Command::CopyFrame, texts::copy_frame},
    {Into::Edit, Command::SplitAtPlayhead, texts::split},
    {Into::View, Command::ToggleInspector, texts::inspector},
    {Into::View, Command::CommandMenu, texts::palette},
    {Into::View, Command::ShowMiniPanel, texts::mini},
    {Into::Help, Command::Tour, texts::tour},
    {Into::Help, Command::KeyboardShortcuts, texts::keys},
    {Into::Help, Command::McpSetup, texts::mcp},
}};

// The actions whose chords the command items show, in action order.
struct Pair {
    Action action;
    Command command;
};
constexpr std::array<Pair, 22> kActions{{
    {Action::record, Command::RecordScreen}, {Action::open, Command::OpenProject}, {Action::save, Command::Save},
    {Action::export_, Command::Export}, {Action::palette, Command::CommandMenu}, {Action::settings, Command::Settings},
    {Action::inspector, Command::ToggleInspector}, {Action::undo, Command::Undo}, {Action::redo, Command::Redo},
    {Action::split, Command::SplitAtPlayhead}, {Action::save_frame, Command::SavePng},
    {Action::copy_frame, Command::CopyFrame}, {Action::quit, Command::Quit}, {Action::pause, Command::PauseRecording},
    {Action::resume, Command::ResumeRecording}, {Action::stop, Command::StopRecording},
    {Action::import_, Command::ImportVideo}, {Action::home, Command::BackToHome}, {Action::mini, Command::ShowMiniPanel},
    {Action::guide, Command::Tour}, {Action::keys, Command::KeyboardShortcuts}, {Action::mcp, Command::McpSetup},
}};

Item separator() { return Item{}; }

// Walks every item of the bar, submenus included.
template <class M, class F>
void each_item(M& model, F&& f) {
    const auto walk = [&](auto& self, auto& items) -> void {
        for (auto& item : items) {
            f(item);
            if (item.kind == Kind::Submenu) self(self, item.items);
        }
    };
    for (auto& menu : model.menus) walk(walk, menu.items);
}

}  // namespace

Item* MenuModel::find(std::uint32_t id) {
    Item* found = nullptr;
    each_item(*this, [&](Item& item) {
        if (!found && item.id == id && id != 0) found = &item;
    });
    return found;
}

const Item* MenuModel::find(std::uint32_t id) const { return const_cast<MenuModel*>(this)->find(id); }

const Item* MenuModel::item_of(Command command) const {
    const Item* found = nullptr;
    each_item(*this, [&](const Item& item) {
        if (!found && item.kind == Kind::Command && item.command == command) found = &item;
    });
    return found;
}

const Item* MenuModel::item_of(Standard standard) const {
    const Item* found = nullptr;
    each_item(*this, [&](const Item& item) {
        if (!found && item.kind == Kind::Standard && item.standard == standard) found = &item;
    });
    return found;
}

std::optional<Action> action_of(Command command) {
    for (const Pair& p : kActions)
        if (p.command == command) return p.action;
    return std::nullopt;
}

std::optional<Chord> standard_key(Standard standard) {
    switch (standard) {
        case Standard::Hide: return Chord{kCommand, tk::Key::H};
        case Standard::Minimize: return Chord{kCommand, tk::Key::M};
        case Standard::FullScreen: return Chord{kCommand | kControl, tk::Key::F};
        case Standard::About: case Standard::Zoom: break;
    }
    return std::nullopt;
}

std::expected<NativeMenu, core::AppError> NativeMenu::create(shell::CommandChannel::Sender sender) {
    NativeMenu m;
    m.sender_ = std::move(sender);
    std::uint32_t next_id = 1;
    const auto make = [&](Kind kind, Text pair) {
        Item item;
        item.kind = kind;
        item.id = next_id++;
        item.pair = pair;
        item.text = std::string(pair.get());
        return item;
    };
    const auto command = [&](Command c, Text pair) {
        Item item = make(Kind::Command, pair);
        item.command = c;
        return item;
    };
    const auto standard = [&](Standard s, Text pair) {
        Item item = make(Kind::Standard, pair);
        item.standard = s;
        item.key = standard_key(s);
        return item;
    };
    const auto menu = [](Text pair) { return Menu{pair, std::string(pair.get()), false, {}}; };

    // 1. The application menu; the standard Services, Hide Others and Show
    // All have nothing to stand for on this desktop.
    Menu app = menu(texts::app);
    app.items.push_back(standard(Standard::About, texts::about));
    app.items.push_back(separator());
    app.items.push_back(command(Command::Settings, texts::settings));
    app.items.push_back(separator());
    app.items.push_back(standard(Standard::Hide, texts::hide));
    app.items.push_back(separator());
    // 2. The submenus.
    std::array<Menu, 4> menus{menu(texts::file), menu(texts::edit), menu(texts::view), menu(texts::help)};
    // 3. The command rows.
    for (const Row& row : kRows) {
        Item item = command(row.command, row.pair);
        if (row.menu == Into::App) {
            app.items.push_back(std::move(item));
        } else {
            menus[std::size_t(row.menu) - 1].items.push_back(std::move(item));
        }
    }
    // 4. The Window menu.
    Menu window = menu(texts::window);
    window.window_menu = true;
    window.items.push_back(standard(Standard::Minimize, texts::minimize));
    window.items.push_back(standard(Standard::Zoom, texts::zoom));
    window.items.push_back(standard(Standard::FullScreen, texts::full_screen));
    // 5. The language submenu after the View commands.
    Item languages = make(Kind::Submenu, texts::language);
    for (const auto& [c, name] : {std::pair{Command::UseUkrainian, texts::ukrainian}, std::pair{Command::UseEnglish, texts::english}}) {
        Item item = make(Kind::Language, name);
        item.command = c;
        item.checked = (Language::current() == Language::English) == (c == Command::UseEnglish);
        languages.items.push_back(std::move(item));
    }
    menus[2].items.push_back(std::move(languages));
    // 6. The bar in its order.
    m.model_.menus = {std::move(app), std::move(menus[0]), std::move(menus[1]), std::move(menus[2]), std::move(window),
                      std::move(menus[3])};
    // 9. The handler's table: the command items, then the language items.
    each_item(m.model_, [&](const Item& item) {
        if (item.kind == Kind::Command) m.table_.emplace_back(item.id, item.command);
    });
    each_item(m.model_, [&](const Item& item) {
        if (item.kind == Kind::Language) m.table_.emplace_back(item.id, item.command);
    });
    return m;
}

std::expected<void, core::AppError> NativeMenu::apply_bindings(const Bindings& bindings) {
    std::expected<void, core::AppError> result;
    each_item(model_, [&](Item& item) {
        if (!result || item.kind != Kind::Command) return;
        const auto action = action_of(item.command);
        const std::optional<Chord> chord = action ? bindings.get(*action) : std::nullopt;
        if (chord && !Chord::native_key(chord->key)) {
            result = std::unexpected(core::AppError{std::string(texts::key_not_shown),
                                                    {item.text, shortcuts::label(*chord)}});
            return;
        }
        item.key = chord;
    });
    return result;
}

void NativeMenu::relabel() {
    for (Menu& menu : model_.menus) menu.title = std::string(menu.pair.get());
    each_item(model_, [](Item& item) {
        if (item.kind != Kind::Separator) item.text = std::string(item.pair.get());
    });
}

bool NativeMenu::menu_event(std::uint32_t id) const {
    for (const auto& [item_id, command] : table_) {
        if (item_id != id) continue;
        sender_.send(command);
        return true;
    }
    return false;
}

void NativeMenu::sync(const std::function<bool(Command)>& enabled, std::uint64_t tour_step) {
    each_item(model_, [&](Item& item) {
        if (item.kind == Kind::Language) {
            item.checked = (Language::current() == Language::English) == (item.command == Command::UseEnglish);
            item.enabled = enabled(item.command);
        } else if (item.kind == Kind::Command) {
            item.enabled = shell::tour_passes(tour_step, item.command) && enabled(item.command);
        }
    });
}

std::vector<shortcuts::Group> NativeMenu::shortcut_groups() const {
    std::vector<shortcuts::Group> out;
    if (!tk::on_main_thread()) return out;
    for (const Menu& menu : model_.menus) {
        shortcuts::Group group{menu.title, {}};
        const auto collect = [&](auto& self, const std::vector<Item>& items) -> void {
            for (const Item& item : items) {
                if (item.kind == Kind::Submenu) {
                    if (menu.window_menu) self(self, item.items);
                } else if (item.key) {
                    group.entries.emplace_back(item.text, shortcuts::label(*item.key));
                }
            }
        };
        collect(collect, menu.items);
        if (!group.entries.empty()) out.push_back(std::move(group));
    }
    return out;
}

}  // namespace orvo::ui::window_menu
