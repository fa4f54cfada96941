// Wrapped text.

#include "orvo_ui/design/wrapped_text.hpp"

#include <algorithm>
#include <vector>

namespace orvo::ui::design {

std::vector<std::string> wrapped_lines(const tk::Ui& ui, const std::string& whole, const tk::FontId& f, float width,
                                       std::size_t max_lines) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at <= whole.size();) {
        const std::size_t blank = std::min(whole.find(' ', at), whole.size());
        const std::string word = whole.substr(at, blank - at);
        std::string longer = line;
        if (!longer.empty()) longer += ' ';
        longer += word;
        if (!line.empty() && ui.text_size(longer, f).x > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = std::move(longer);
        }
        at = blank + 1;
    }
    if (!line.empty()) lines.push_back(line);
    if (max_lines == 0) return {};
    if (lines.size() > max_lines) {
        std::string rest = lines[max_lines - 1];
        for (std::size_t i = max_lines; i < lines.size(); ++i) rest += ' ' + lines[i];
        lines.resize(max_lines);
        // Past the width, so that the ellipsis shows the text goes on.
        lines.back() = tk::ellipsized_text(ui, rest + " \u2026", f, width);
    } else if (max_lines != SIZE_MAX) {
        for (std::string& l : lines) l = tk::ellipsized_text(ui, l, f, width);  // a word wider than the width
    }
    return lines;
}

tk::Rect wrapped_text(tk::Ui& ui, const std::string& whole, std::optional<tk::FontId> font, std::optional<tk::Color32> color,
                      std::size_t max_lines) {
    const tk::FontId f = font.value_or(ui.style().font(tk::kBody));
    const std::vector<std::string> lines = wrapped_lines(ui, whole, f, ui.available_width(), max_lines);
    tk::Rect area;
    ui.vertical([&](tk::Ui& column) {
        for (const auto& l : lines) tk::label(column, l, f, color);
        area = column.min_rect();
    });
    ui.ctx().record_access({tk::id_of("##wrapped" + whole), tk::AccessRole::Other, whole, false, std::nullopt, "", area.min, area.max});
    return area;
}

}  // namespace orvo::ui::design
