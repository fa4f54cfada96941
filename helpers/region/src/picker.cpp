#include "picker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace orvo::region_helper {

namespace {

constexpr double kGripReach = 7;
constexpr double kBarMargin = 36;

long long whole(double v) { return static_cast<long long>(std::trunc(v)); }

}  // namespace

Axes axes(Grip g) {
    switch (g) {
        case Grip::topLeft: return {-1, -1};
        case Grip::topRight: return {1, -1};
        case Grip::bottomLeft: return {-1, 1};
        case Grip::bottomRight: return {1, 1};
        case Grip::left: return {-1, 0};
        case Grip::right: return {1, 0};
        case Grip::top: return {0, -1};
        case Grip::bottom: return {0, 1};
    }
    return {};
}

Point grip_center(Grip g, const Rect& r) {
    const Axes a = axes(g);
    return {r.x + r.width / 2 + r.width * a.x * 0.5, r.y + r.height / 2 + r.height * a.y * 0.5};
}

double limit(double value, double lower, double upper) { return std::min(upper, std::max(value, lower)); }

BarLayout layout_bar(double hint_w, double size_w, double cancel_w, double done_w, double label_h) {
    constexpr double spacing = 10, top = 8, left = 14, bottom = 8, right = 10, button_pad = 12;
    BarLayout b;
    const double content_h = std::max(kButtonHeight, label_h);
    b.height = top + content_h + bottom;
    double x = left;
    auto put = [&](Rect& r, double w, double h) {
        r = {x, top + (content_h - h) / 2, w, h};
        x += w + spacing;
    };
    put(b.hint, hint_w, label_h);
    put(b.size, size_w, label_h);
    put(b.cancel, cancel_w + 2 * button_pad, kButtonHeight);
    put(b.done, done_w + 2 * button_pad, kButtonHeight);
    b.width = x - spacing + right;
    return b;
}

bool english_from(const char* language) { return language != nullptr && std::strcmp(language, "en") == 0; }

Texts texts(bool english) {
    if (english) return {"Drag to select a region", "Drag the center, an edge, or a corner", "Done", "Cancel"};
    return {"Окресліть область мишею", "Тягніть за середину, край або кут", "Готово", "Скасувати"};
}

Picker::Picker(double width, double height, std::optional<Rect> selection)
    : width_(width), height_(height), selection_(selection) {}

Point Picker::point(double x, double y) const {
    return {std::min(std::max(std::round(x), 0.0), width_), std::min(std::max(std::round(y), 0.0), height_)};
}

Mode Picker::hit(Point p) const {
    if (!selection_) return {};
    const Rect& s = *selection_;
    const Rect grown{s.x - kGripReach, s.y - kGripReach, s.width + 2 * kGripReach, s.height + 2 * kGripReach};
    if (!grown.contains(p)) return {};
    const double tx = std::min(s.width / 3, kGripReach), ty = std::min(s.height / 3, kGripReach);
    const int h = p.x <= s.x + tx ? -1 : p.x >= s.max_x() - tx ? 1 : 0;
    const int v = p.y <= s.y + ty ? -1 : p.y >= s.max_y() - ty ? 1 : 0;
    if (h == 0 && v == 0) return {Mode::Kind::move};
    for (Grip g : kGrips) {
        if (axes(g).x == h && axes(g).y == v) return {Mode::Kind::resize, g};
    }
    return {};
}

CursorChoice Picker::cursor_at(Point p) const {
    if (bar_.contains(p)) return {Cursor::arrow};
    const Mode m = drag_ ? drag_->mode : hit(p);
    switch (m.kind) {
        case Mode::Kind::resize: return {Cursor::resize, m.grip};
        case Mode::Kind::draw: return {Cursor::crosshair};
        case Mode::Kind::move: return {drag_ ? Cursor::closed_hand : Cursor::open_hand};
    }
    return {};
}

void Picker::press(Point p) { drag_ = Drag{hit(p), p, selection_}; }

void Picker::drag(Point p) {
    if (!drag_) return;
    const double dx = p.x - drag_->start.x, dy = p.y - drag_->start.y;
    const std::optional<Rect>& o = drag_->original;
    switch (drag_->mode.kind) {
        case Mode::Kind::move:
            if (!o) return;
            selection_ = Rect{limit(o->x + dx, 0, width_ - o->width), limit(o->y + dy, 0, height_ - o->height), o->width,
                              o->height};
            break;
        case Mode::Kind::draw:
            if (std::abs(dx) >= 2 && std::abs(dy) >= 2) {
                selection_ = Rect{std::min(drag_->start.x, p.x), std::min(drag_->start.y, p.y), std::abs(dx), std::abs(dy)};
            } else {
                selection_ = o;
            }
            break;
        case Mode::Kind::resize: {
            if (!o) return;
            const Axes a = axes(drag_->mode.grip);
            double left = o->x, right = o->max_x(), top = o->y, bottom = o->max_y();
            if (a.x == -1) left = limit(o->x + dx, 0, o->max_x() - 2);
            if (a.x == 1) right = limit(o->max_x() + dx, o->x + 2, width_);
            if (a.y == -1) top = limit(o->y + dy, 0, o->max_y() - 2);
            if (a.y == 1) bottom = limit(o->max_y() + dy, o->y + 2, height_);
            selection_ = Rect{left, top, right - left, bottom - top};
            break;
        }
    }
}

void Picker::release(Point p) {
    if (drag_) drag(p);
    drag_.reset();
    place_bar();
}

void Picker::set_bar_size(double width, double height) {
    bar_.width = width;
    bar_.height = height;
    if (!drag_) place_bar();
}

void Picker::place_bar() {
    Rect top{(width_ - bar_.width) * 0.5, kBarMargin, bar_.width, bar_.height};
    bar_ = top;
    if (selection_ && top.intersects(*selection_)) {
        const Rect bottom{top.x, height_ - bar_.height - kBarMargin, bar_.width, bar_.height};
        if (!bottom.intersects(*selection_)) bar_ = bottom;
    }
}

std::string Picker::size_text() const {
    if (!selection_) return {};
    return fmt::format("{} \u00d7 {}", whole(selection_->width), whole(selection_->height));
}

std::optional<std::string> Picker::result_line() const {
    if (!selection_) return std::nullopt;
    const Rect& s = *selection_;
    return fmt::format("[{},{},{},{}]\n", whole(s.x), whole(s.y), whole(s.width), whole(s.height));
}

}  // namespace orvo::region_helper
