#include "placement.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::focus_helper {

bool frames_match(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 && std::abs(a.width - b.width) <= 2 &&
           std::abs(a.height - b.height) <= 2;
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

bool takes_typing(const ElementFacts& element) {
    return element.has_role && !element.secure && (element.text_role || element.has_range);
}

bool window_covers(const std::optional<Rect>& window, const Rect& frame) {
    return window && window->x <= 2 && window->y <= 2 && window->x + window->width >= frame.x + frame.width - 2 &&
           window->y + window->height >= frame.y + frame.height - 2;
}

std::optional<Point> insertion_point(const ElementFacts& element, const Rect& frame) {
    if (!takes_typing(element)) return std::nullopt;
    if (element.has_range && element.range_bounds && element.range_bounds->height > 0) {
        const Point candidate = element.range_bounds->centre();
        if (frame.contains(candidate)) return candidate;
        return std::nullopt;
    }
    if (!element.element_frame) return std::nullopt;
    const auto inside = intersection(*element.element_frame, frame);
    if (!inside) return std::nullopt;
    return inside->centre();
}

bool matches_window(std::span<const ListedWindow> windows, std::uint32_t number, std::int32_t pid,
                    const std::optional<Rect>& element_window) {
    if (!element_window) return false;
    for (const ListedWindow& w : windows) {
        if (w.pid != pid || w.layer != 0 || !w.bounds || !frames_match(*w.bounds, *element_window)) continue;
        return w.number && *w.number == number;
    }
    return false;
}

}  // namespace orvo::focus_helper
