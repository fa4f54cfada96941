#pragma once
// The keyboard shortcut reference: its sections, built once when it opens
// from the menu bar's key equivalents and the editor's own keys, and the
// modal sheet that lists them.

#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::shortcuts {

// One section: its heading and rows of (what happens, what to press), in
// the language current when it was built; it never changes afterwards.
struct Group {
    std::string title;
    std::vector<std::pair<std::string, std::string>> entries;

    friend bool operator==(const Group&, const Group&) = default;

    // Resolves the two-language heading and descriptions now; rows keep their order.
    template <std::size_t N>
    static Group of(const Text& title, const std::array<std::pair<Text, std::string>, N>& rows) {
        Group g{std::string(title.get()), {}};
        g.entries.reserve(N);
        for (const auto& [description, keys] : rows) g.entries.emplace_back(std::string(description.get()), keys);
        return g;
    }
};

// The application menu's title and the Window menu's, whose groups close the reference.
inline constexpr std::string_view kAppMenuTitle = "OrvoPlenk";
inline constexpr Text kWindowMenuTitle{"Вікно", "Window"};

// The reference's sections: the menu groups other than the application and
// Window menus (menu order), the editor's built-in groups, then those two
// menus. Key texts follow the installed bindings; "Interface scale" is
// listed only while the context's "custom-zoom" flag is set.
std::vector<Group> groups(const tk::Context& ctx, std::span<const Group> menu_groups);

// Shows the reference sheet "keyboard" for one frame; true when it is to
// close (its close button, a click on the backdrop, or Escape).
bool dialog(tk::Context& ctx, std::span<const Group> groups);

}  // namespace orvo::ui::shortcuts
