#pragma once
// The body of a select field over a list of labelled values: the closed box
// shows the current value's text, the open list one entry per value in list
// order; choosing an entry sets the value and closes the list.

#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvo::ui::form {

// The drop-down over `texts`, `current` the index of the value shown (none:
// the combo's own closed text, no entry marked); the index of the entry
// chosen in this frame goes to `chosen`.
tk::Response choice_at(tk::Ui& ui, tk::ComboBox& combo, std::span<const Text> texts, std::optional<std::size_t> current,
                       std::optional<std::size_t>& chosen);

template <class T>
tk::Response choice(tk::Ui& ui, tk::ComboBox& combo, std::span<const std::pair<T, Text>> values, T& value) {
    std::vector<Text> texts;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < values.size(); ++i) {
        texts.push_back(values[i].second);
        if (!current && values[i].first == value) current = i;
    }
    std::optional<std::size_t> chosen;
    tk::Response r = choice_at(ui, combo, texts, current, chosen);
    if (chosen) {
        r.changed = !(values[*chosen].first == value);
        value = values[*chosen].first;
    }
    return r;
}

}  // namespace orvo::ui::form
