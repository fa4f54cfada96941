#pragma once
// The editor's menu bar: the application, File, Edit, View, Window and Help
// menus as a model (identifiers, two-language texts, enabled and checked
// states, key equivalents from the user's bindings), drawn as a row above
// the header. Command items hand their command to the frame loop over the
// command channel; the standard items (About, Hide, Minimize, Zoom, Full
// Screen) are carried out by the editor. The model is also the source of
// the menu groups of the keyboard shortcut reference.

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/reference.hpp"
#include "orvo_ui/shell/commands.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::window_menu {

using shell::Command;

// The items the window system would carry out itself.
enum class Standard : std::uint8_t { About, Hide, Minimize, Zoom, FullScreen };

struct Item {
    enum class Kind : std::uint8_t { Command, Standard, Language, Separator, Submenu };
    Kind kind = Kind::Separator;
    std::uint32_t id = 0;      // unique in the bar; 0 for separators
    Text pair;                 // the texts it is relabelled from
    std::string text;          // as shown now
    Command command{};         // of command and language items
    Standard standard{};       // of standard items
    bool enabled = true;
    bool checked = false;      // language items
    std::optional<Chord> key;  // the key equivalent
    std::vector<Item> items;   // of a submenu
};

struct Menu {
    Text pair;
    std::string title;
    bool window_menu = false;
    std::vector<Item> items;
};

struct MenuModel {
    std::vector<Menu> menus;  // application, File, Edit, View, Window, Help

    Item* find(std::uint32_t id);
    const Item* find(std::uint32_t id) const;
    // The command item of a command; none for commands the bar does not carry.
    const Item* item_of(Command command) const;
    const Item* item_of(Standard standard) const;
};

// The bindable action whose chord a command item shows; none for commands without one.
std::optional<Action> action_of(Command command);
// The fixed keys of the standard items: Hide Ctrl + H, Minimize Ctrl + M,
// Enter Full Screen Ctrl + Super + F; About and Zoom have none.
std::optional<Chord> standard_key(Standard standard);

class NativeMenu {
public:
    // The bar in the current language, every item enabled and without key
    // equivalent; its handler sends into the channel of `sender`.
    static std::expected<NativeMenu, core::AppError> create(shell::CommandChannel::Sender sender);

    // Gives every command item the chord of its action (none removes it).
    // A chord without a key the menu can show is an error, and the later
    // items are then left as they were.
    std::expected<void, core::AppError> apply_bindings(const Bindings& bindings);
    // Every menu title, standard item and command item in the current
    // language; the language items keep their names.
    void relabel();

    // The menu-event handler: the command of a command or language item
    // goes into the channel (which wakes the frame loop); any other
    // identifier does nothing. Whether a command was sent.
    bool menu_event(std::uint32_t id) const;

    // The per-frame states: language items checked for the current language;
    // every command and language item enabled as `enabled` says, command
    // items forced off by the tour at steps that hold them.
    void sync(const std::function<bool(Command)>& enabled, std::uint64_t tour_step);

    // The reference's menu groups: every menu's items with a key, as (title,
    // key label); menus without such items are left out. Nothing off the main thread.
    std::vector<shortcuts::Group> shortcut_groups() const;

    // Takes the key-downs of the frame that match the key equivalent of an
    // enabled item before any widget sees them: command items go through the
    // handler, a standard item is returned for the caller to carry out. While
    // a text field has the focus, Ctrl + A, C, V, X, Z and Ctrl + Shift + Z
    // stay with the field.
    std::optional<Standard> take_key_equivalents(tk::Context& ctx, bool text_focused) const;

    // Where the last drawn bar put its parts, by item identifier (menus by
    // their index + 1 in the high half), for tests.
    struct Geometry {
        std::vector<std::pair<std::string, tk::Rect>> titles;
        std::vector<std::pair<std::uint32_t, tk::Rect>> items;
        float height = 0;
    };
    // Draws the bar as the panel "menu_bar" across the top of the window,
    // `height` points high; a chosen command item goes through the handler, a
    // chosen standard item is returned.
    std::optional<Standard> draw(tk::Context& ctx, float height);
    const Geometry& geometry() const { return geometry_; }

    const MenuModel& model() const { return model_; }

private:
    MenuModel model_;
    shell::CommandChannel::Sender sender_;
    // The handler's table: identifier to command, command items first, then the language items.
    std::vector<std::pair<std::uint32_t, Command>> table_;
    Geometry geometry_;
    std::optional<std::size_t> open_menu_;
    bool language_open_ = false;
};

// The build's release number ("0.1.0") and its 12-digit hexadecimal revision.
std::string_view release_number();
std::string_view build_id();

// The About sheet "about": the name, the release and the build; true when it is to close.
bool about_sheet(tk::Context& ctx);

}  // namespace orvo::ui::window_menu
