#pragma once
// A window of the toolkit on the test program's X server with the design
// installed, driven frame by frame on a fixed clock; what a frame drew is
// read back as pixels and as ImGui's draw data (for colours of text, whose
// pixels are blended).

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::testing {

class Screen {
public:
    explicit Screen(tk::Vec2 size = {640, 480});
    ~Screen();

    // One frame drawing `draw` in a borderless panel over the whole window;
    // the clock then moves on by `advance` seconds.
    void frame(const std::function<void(tk::Ui&)>& draw, double advance = 1.0 / 60);
    // A frame with the drawing left to the caller (windows of its own).
    void raw_frame(const std::function<void(tk::Context&)>& draw, double advance = 1.0 / 60);

    void move_to(tk::Vec2 p) { rt_->inject(tk::PointerMoved{p}); }
    void press(tk::Vec2 p) { rt_->inject(tk::ButtonEvent{p, tk::PointerButton::Primary, true, {}}); }
    void release(tk::Vec2 p) { rt_->inject(tk::ButtonEvent{p, tk::PointerButton::Primary, false, {}}); }
    // Moves the pointer there and clicks: one frame each for the move, the press and the release.
    void click(tk::Vec2 p, const std::function<void(tk::Ui&)>& draw) {
        move_to(p);
        frame(draw);
        press(p);
        frame(draw);
        release(p);
        frame(draw);
    }
    void raw_click(tk::Vec2 p, const std::function<void(tk::Context&)>& draw) {
        move_to(p);
        raw_frame(draw);
        press(p);
        raw_frame(draw);
        release(p);
        raw_frame(draw);
    }
    // A drag with the primary button from `from` to `to` in `steps` moves, one frame each,
    // and two frames after the release.
    void drag(tk::Vec2 from, tk::Vec2 to, const std::function<void(tk::Ui&)>& draw, int steps = 4);
    // The first widget the last frame reported to accessibility under this name; none when absent.
    const tk::AccessInfo* find(const std::string& label);
    void inject(tk::Event e) { rt_->inject(std::move(e)); }
    void key(tk::Key k) {
        rt_->inject(tk::KeyEvent{k, true, false, {}});
        rt_->inject(tk::KeyEvent{k, false, false, {}});
    }

    tk::Context& ctx() { return rt_->context(); }
    tk::Runtime& runtime() { return *rt_; }
    const tk::Image& image() const { return rt_->last_frame(); }
    test_support::FixedClock& clock() { return clock_; }
    // The pixel at a point (one pixel a point).
    std::array<std::uint8_t, 4> at(tk::Vec2 p) const { return image().at(std::uint32_t(p.x), std::uint32_t(p.y)); }

    // The colours of the vertices that the last frame drew inside the rectangle.
    std::vector<tk::Color32> vertex_colors(const tk::Rect& r) const;

private:
    test_support::FixedClock clock_;
    std::unique_ptr<tk::Runtime> rt_;
    struct Host;
    Host* host_ = nullptr;
};

// The middle of a reported widget.
inline tk::Vec2 middle(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }

// The colour `from` moved `t` of the way to `to` on the sRGB bytes, as a plain reference.
std::uint32_t mixed(std::uint32_t from, std::uint32_t to, double t);
std::uint32_t rgb(tk::Color32 c);

}  // namespace orvo::ui::testing
