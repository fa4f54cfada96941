#include "picker_panel.hpp"

#include "label_font.hpp"
#include "orvo_platform/x11_grab.hpp"
#include "orvo_platform/x11_panel.hpp"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace orvo::region_helper {

namespace {

namespace x11 = platform::x11;

constexpr std::string_view kTitle = "OrvoPlenk Region Picker";
constexpr double kHintSize = 13, kSizeLabelSize = 12, kButtonTextSize = 13;
constexpr double kAccent[3] = {1.0, 161.0 / 255, 140.0 / 255};

// The display's frame in global points (from the main display's top left).
struct Frame {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

std::optional<std::pair<x11::Monitor, Frame>> find_display(const x11::Connection& c, std::uint32_t id) {
    auto monitors = x11::monitors(c);
    if (!monitors) return std::nullopt;
    const x11::Monitor* main = x11::main_monitor(*monitors);
    for (const x11::Monitor& m : *monitors) {
        if (m.name != id) continue;
        return std::pair{m, Frame{m.x - main->x, m.y - main->y, m.width, m.height}};
    }
    return std::nullopt;
}

x11::CursorShape shape_of(const CursorChoice& c) {
    switch (c.cursor) {
        case Cursor::arrow: return x11::CursorShape::arrow;
        case Cursor::crosshair: return x11::CursorShape::crosshair;
        case Cursor::open_hand: return x11::CursorShape::open_hand;
        case Cursor::closed_hand: return x11::CursorShape::closed_hand;
        case Cursor::resize: break;
    }
    switch (c.grip) {
        case Grip::topLeft: return x11::CursorShape::resize_top_left;
        case Grip::topRight: return x11::CursorShape::resize_top_right;
        case Grip::bottomLeft: return x11::CursorShape::resize_bottom_left;
        case Grip::bottomRight: return x11::CursorShape::resize_bottom_right;
        case Grip::left: return x11::CursorShape::resize_left;
        case Grip::right: return x11::CursorShape::resize_right;
        case Grip::top: return x11::CursorShape::resize_top;
        case Grip::bottom: return x11::CursorShape::resize_bottom;
    }
    return x11::CursorShape::crosshair;
}

void rounded(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.max_x() - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.max_x() - radius, r.max_y() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.max_y() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

Rect moved(const Rect& r, const Rect& by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

class PickerPanel {
public:
    PickerPanel(Picker picker, Texts texts, std::unique_ptr<LabelFont> font, const x11::Connection& c, x11::Panel panel,
                std::optional<platform::RgbaImage> still, std::uint32_t display, Frame frame)
        : picker_(std::move(picker)),
          texts_(texts),
          font_(std::move(font)),
          c_(c),
          panel_(std::move(panel)),
          display_(display),
          frame_(frame) {
        const int w = static_cast<int>(picker_.width()), h = static_cast<int>(picker_.height());
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (still) {
            still_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(still->width),
                                                static_cast<int>(still->height));
            cairo_surface_flush(still_);
            unsigned char* data = cairo_image_surface_get_data(still_);
            const int stride = cairo_image_surface_get_stride(still_);
            for (std::uint32_t y = 0; y < still->height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                const std::uint8_t* src = still->rgba.data() + std::size_t{y} * still->width * 4;
                for (std::uint32_t x = 0; x < still->width; ++x) {
                    row[x] = (std::uint32_t{src[4 * x]} << 16) | (std::uint32_t{src[4 * x + 1]} << 8) | src[4 * x + 2];
                }
            }
            cairo_surface_mark_dirty(still_);
        }
        update_bar();
    }
    ~PickerPanel() {
        if (still_) cairo_surface_destroy(still_);
        cairo_surface_destroy(picture_);
    }

    int run();

private:
    void update_bar() {
        const double label_h = std::ceil(kHintSize * 1.25);
        layout_ = layout_bar(font_->width(picker_.hint(texts_), kHintSize),
                             font_->width(picker_.size_text(), kSizeLabelSize, true),
                             font_->width(texts_.cancel, kButtonTextSize), font_->width(texts_.done, kButtonTextSize),
                             label_h);
        picker_.set_bar_size(std::ceil(layout_.width), layout_.height);
    }
    void paint();
    void paint_bar(cairo_t* cr);
    std::optional<int> pointer(const x11::PanelEvent& e);
    bool display_unchanged() const {
        const auto now = find_display(c_, display_);
        return now && now->second == frame_;
    }
    [[noreturn]] void finish(int code, std::string_view output = {});

    Picker picker_;
    Texts texts_;
    std::unique_ptr<LabelFont> font_;
    const x11::Connection& c_;
    x11::Panel panel_;
    std::uint32_t display_;
    Frame frame_;
    BarLayout layout_;
    cairo_surface_t* picture_ = nullptr;
    cairo_surface_t* still_ = nullptr;
    bool dirty_ = true;
};

void PickerPanel::finish(int code, std::string_view output) {
    panel_.unmap();
    while (!output.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, output.data(), output.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.remove_prefix(static_cast<std::size_t>(n));
    }
    std::_Exit(code);
}

void PickerPanel::paint_bar(cairo_t* cr) {
    const Rect bar = picker_.bar();
    cairo_new_path(cr);
    rounded(cr, {bar.x + 0.5, bar.y + 0.5, bar.width - 1, bar.height - 1}, 10);
    cairo_set_source_rgba(cr, 0.13, 0.13, 0.13, 0.98);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.38, 0.38, 0.38, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const Rect hint = moved(layout_.hint, bar);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    font_->draw(cr, picker_.hint(texts_), kHintSize, hint.x, hint.y + font_->baseline_in(hint.height, kHintSize));
    const Rect size = moved(layout_.size, bar);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    font_->draw(cr, picker_.size_text(), kSizeLabelSize, size.x, size.y + font_->baseline_in(size.height, kSizeLabelSize),
                true);

    auto button = [&](const Rect& at, std::string_view text, bool enabled, bool primary) {
        const Rect r = moved(at, bar);
        cairo_new_path(cr);
        rounded(cr, r, 6);
        if (primary && enabled) {
            cairo_set_source_rgba(cr, kAccent[0], kAccent[1], kAccent[2], 1);
        } else {
            cairo_set_source_rgba(cr, 0.36, 0.36, 0.36, 1);
        }
        cairo_fill(cr);
        const double alpha = enabled ? 1.0 : 0.4;
        if (primary && enabled) {
            cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, alpha);
        } else {
            cairo_set_source_rgba(cr, 1, 1, 1, alpha);
        }
        const double w = font_->width(text, kButtonTextSize);
        font_->draw(cr, text, kButtonTextSize, r.x + (r.width - w) / 2, r.y + font_->baseline_in(r.height, kButtonTextSize));
    };
    button(layout_.cancel, texts_.cancel, true, false);
    button(layout_.done, texts_.done, picker_.done_enabled(), true);
}

void PickerPanel::paint() {
    cairo_t* cr = cairo_create(picture_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (still_) {
        cairo_set_source_surface(cr, still_, 0, 0);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.005);
    }
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    const double W = picker_.width(), H = picker_.height();
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, W, H);
    const auto& s = picker_.selection();
    if (s) cairo_rectangle(cr, s->x, s->y, s->width, s->height);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgba(cr, 0, 0, 0, 56.0 / 255);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (s) {
        cairo_rectangle(cr, s->x, s->y, s->width, s->height);
        cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 0.85);
        cairo_set_line_width(cr, 3);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgba(cr, kAccent[0], kAccent[1], kAccent[2], 1);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        for (Grip g : kGrips) {
            const Point c = grip_center(g, *s);
            cairo_new_path(cr);
            rounded(cr, {c.x - 3.5, c.y - 3.5, 7, 7}, 2);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0.33, 0.33, 0.33, 1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    }
    paint_bar(cr);
    cairo_destroy(cr);
    cairo_surface_flush(picture_);
    panel_.paint(picture_);
    dirty_ = false;
}

// Pointer events; an exit status when the gesture ends the program.
std::optional<int> PickerPanel::pointer(const x11::PanelEvent& e) {
    const Point p = picker_.point(e.x, e.y);
    const Point raw{static_cast<double>(e.x), static_cast<double>(e.y)};
    switch (e.kind) {
        case x11::PanelEvent::Kind::press: {
            if (e.button != 1 || picker_.dragging()) break;
            const Rect bar = picker_.bar();
            if (bar.contains(raw)) {
                if (moved(layout_.done, bar).contains(raw) && picker_.done_enabled()) {
                    finish(0, *picker_.result_line());
                }
                if (moved(layout_.cancel, bar).contains(raw)) finish(0);
                break;
            }
            picker_.press(p);
            (void)panel_.grab_pointer(shape_of(picker_.cursor_at(p)));
            break;
        }
        case x11::PanelEvent::Kind::motion:
            if (picker_.dragging()) {
                picker_.drag(p);
                update_bar();
                dirty_ = true;
            } else {
                panel_.set_cursor(shape_of(picker_.cursor_at(raw)));
            }
            break;
        case x11::PanelEvent::Kind::release:
            if (e.button != 1 || !picker_.dragging()) break;
            picker_.release(p);
            panel_.release_pointer();
            update_bar();
            panel_.set_cursor(shape_of(picker_.cursor_at(raw)));
            dirty_ = true;
            break;
        default:
            break;
    }
    return std::nullopt;
}

int PickerPanel::run() {
    panel_.set_input_everywhere();
    paint();
    panel_.map();
    panel_.set_cursor(x11::CursorShape::crosshair);
    // The keyboard can be grabbed once the panel is viewable.
    for (int attempt = 0; attempt < 100 && !panel_.grab_keyboard(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {panel_.descriptor(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR) finish(1);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[512];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) finish(0);
        }
        if (c_.broken()) finish(2);
        while (auto e = panel_.next_event()) {
            switch (e->kind) {
                case x11::PanelEvent::Kind::key:
                    if (e->key == x11::PanelEvent::Key::return_key || e->key == x11::PanelEvent::Key::keypad_enter) {
                        if (auto line = picker_.result_line()) finish(0, *line);
                    } else if (e->key == x11::PanelEvent::Key::escape) {
                        finish(0);
                    }
                    break;
                case x11::PanelEvent::Kind::screen_changed:
                    if (!display_unchanged()) finish(2);
                    break;
                case x11::PanelEvent::Kind::expose:
                    dirty_ = true;
                    break;
                default:
                    pointer(*e);
                    break;
            }
        }
        if (dirty_) paint();
    }
}

}  // namespace

int run_picker(const Head& head, std::span<const std::string_view> args, bool english) {
    auto c = x11::Connection::open();
    if (!c) return 1;
    const auto display = find_display(*c, head.display);
    if (!display) return 2;
    const auto& [monitor, frame] = *display;
    if (static_cast<double>(monitor.width) != static_cast<double>(head.width) ||
        static_cast<double>(monitor.height) != static_cast<double>(head.height)) {
        return 2;
    }
    const auto initial = parse_initial(args, monitor.width, monitor.height);
    if (!initial) return 1;
    auto font = LabelFont::open();
    if (!font) return 1;

    const x11::Area area{monitor.x, monitor.y, monitor.width, monitor.height};
    std::optional<platform::RgbaImage> still;
    if (!x11::compositor_running(*c)) {
        auto image = x11::read_root(*c, area);
        if (!image) return 1;
        still = std::move(*image);
    }
    x11::Panel::Options options;
    options.title = std::string(kTitle);
    options.area = area;
    options.translucent = true;
    options.keyboard = true;
    options.screen_changes = true;
    auto panel = x11::Panel::open(*c, options);
    if (!panel) return 1;
    PickerPanel picker(Picker(monitor.width, monitor.height, *initial), texts(english), std::move(font), *c,
                       std::move(*panel), std::move(still), head.display, frame);
    return picker.run();
}

}  // namespace orvo::region_helper
