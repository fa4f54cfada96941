#pragma once
// The command palette: a searchable list of the editor's commands in a modal
// dialog, matched by a trimmed, lower-cased substring of the titles in the
// current language, moved through with the bindable result keys and run with
// Enter or a click.

#include "orvo_ui/shell/commands.hpp"
#include "orvo_ui/toolkit/app.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_i18n/text.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::ui::shell {

// The title the palette shows for one of its entries.
const Text& palette_title(Command c);

// The entries whose command is enabled and whose title in the current
// language contains the query, trimmed and lower-cased; in palette order.
std::vector<Command> palette_matches(std::string_view query, const std::function<bool(Command)>& enabled);

// The selection after this frame's keys, with `count` matches: it stops at
// both ends and is 0 for an empty list.
std::size_t palette_step(std::size_t selected, std::size_t count, bool next, bool previous);

struct Palette {
    std::string query;
    std::size_t selected = 0;
    bool focused = false;

    struct Outcome {
        bool closed = false;
        std::optional<Command> chosen;
    };
    // Draws this frame's palette; `enabled` tells which commands can run now.
    Outcome show(tk::Context& ctx, const std::function<bool(Command)>& enabled);

    // Where the last frame drew its parts, in points, for reading.
    std::vector<tk::Rect> rows;
    tk::Rect field;
};

}  // namespace orvo::ui::shell
