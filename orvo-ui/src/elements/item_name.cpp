#include "orvo_ui/elements/item_name.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_i18n/text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <string_view>

namespace orvo::ui::elements {
namespace {

// In the kinds' numbering.
constexpr std::array<Text, 11> kNames = {
    Text{"Лінія", "Line"},
    Text{"Стрілка", "Arrow"},
    Text{"Прямокутник", "Rectangle"},
    Text{"Еліпс", "Ellipse"},
    Text{"Заокруглений квадрат", "Rounded square"},
    Text{"Коло", "Circle"},
    Text{"Закрити ділянку", "Redact area"},
    Text{"Розмити ділянку", "Blur area"},
    Text{"Підсвітити ділянку", "Spotlight area"},
    Text{"Текст", "Text"},
    Text{"GIF", "GIF"},
};

constexpr std::size_t kLongestLine = 22;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The first line that is not blank, trimmed; empty when there is none.
std::string_view first_line(std::string_view content) {
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line = trimmed(content.substr(0, end));
        if (!line.empty()) return line;
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return {};
}

// The first `count` characters, "…" appended when the line was longer.
std::string cut(std::string_view line, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < line.size(); ++n) at += std::max<std::size_t>(1, core::utf8::sequence_length(line, at));
    std::string out(line.substr(0, at));
    if (at < line.size()) out += "…";
    return out;
}

}  // namespace

std::string kind_name(const core::GraphicKind& kind) {
    return std::string(kNames[static_cast<std::size_t>(kind.type())].get());
}

std::string item_name(std::size_t index, const core::GraphicKind& kind) {
    std::string name = kind_name(kind);
    if (const core::TextBlock* text = kind.as_text()) {
        const std::string_view line = first_line(text->content);
        if (!line.empty()) name = cut(line, kLongestLine);
    }
    return fmt::format("{} · {}", index + 1, name);
}

}  // namespace orvo::ui::elements
