#include "orvo_ui/mini_panel/mini_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvo::ui::mini_panel {

namespace {

// Inner margins of 8 on each side, the 20-point grip and one 4-point gap.
constexpr float kFixed = 40;
constexpr float kRecordButton = 28;
constexpr float kCloseButton = 4 + 24;
// Spinner 12, two gaps of 4, cancel button 32.
constexpr float kCountdownParts = 52;
// Status dot 12, four gaps of 4, live-zoom and pause buttons of 32, stop button 28.
constexpr float kRecordingParts = 120;
// Spinner and gap.
constexpr float kBusyParts = 16;

float text_width(const tk::Ui& ui, const std::string& text, const char* style) {
    return ui.text_size(text, ui.style().font(style)).x;
}

}  // namespace

float Controls::width(const tk::Ui& ui) const {
    struct Width {
        const tk::Ui& ui;
        float operator()(const Idle& s) const { return kFixed + kRecordButton + (s.close ? kCloseButton : 0); }
        float operator()(const Countdown& s) const { return kFixed + text_width(ui, s.text, tk::kMono) + kCountdownParts; }
        float operator()(const Recording& s) const { return kFixed + text_width(ui, s.text, tk::kMono) + kRecordingParts; }
        float operator()(const Busy& s) const { return kFixed + text_width(ui, s.text, tk::kBody) + kBusyParts; }
    };
    return std::ceil(std::visit(Width{ui}, state));
}

PanelLayout PanelLayout::make(bool self_view, MiniCameraPosition position, bool banner, tk::Vec2 row) {
    constexpr float kGap = 6;
    constexpr float kMinSide = 96;
    constexpr float kBannerWidth = 310;
    constexpr float kBannerShift = 97;
    constexpr float kBannerHeight = 91;
    const float w = row.x, h = row.y;
    PanelLayout l;
    if (!self_view) {
        l.size = {w, h};
        l.controls = {{0, 0}, {w, h}};
    } else if (position == MiniCameraPosition::above || position == MiniCameraPosition::below) {
        const float s = std::max(w, banner ? kBannerWidth : kMinSide);
        l.size = {s, s + kGap + h};
        if (position == MiniCameraPosition::above) {
            l.camera = tk::Rect{{0, 0}, {s, s}};
            l.controls = {{0, s + kGap}, {s, s + kGap + h}};
        } else {
            l.controls = {{0, 0}, {s, h}};
            l.camera = tk::Rect{{0, h + kGap}, {s, h + kGap + s}};
        }
    } else {
        const float s = std::max(h, kMinSide);
        l.size = {s + kGap + w, s};
        const float row_top = (s - h) / 2;
        if (position == MiniCameraPosition::left) {
            l.camera = tk::Rect{{0, 0}, {s, s}};
            l.controls = {{s + kGap, row_top}, {s + kGap + w, row_top + h}};
        } else {
            l.controls = {{0, row_top}, {w, row_top + h}};
            l.camera = tk::Rect{{w + kGap, 0}, {w + kGap + s, s}};
        }
    }
    if (banner) {
        const float width = std::max(l.size.x, kBannerWidth);
        const tk::Vec2 shift{(width - l.size.x) / 2, kBannerShift};
        auto move = [&](tk::Rect& r) {
            r.min = {r.min.x + shift.x, r.min.y + shift.y};
            r.max = {r.max.x + shift.x, r.max.y + shift.y};
        };
        move(l.controls);
        if (l.camera) move(*l.camera);
        l.size = {width, l.size.y + kBannerShift};
        l.banner = tk::Rect{{0, 0}, {width, kBannerHeight}};
    }
    return l;
}

const tk::Response& HoverHint::attach(const tk::Response& response, std::string hint) {
    if (response.hovered && !ImGui::IsAnyMouseDown()) text = std::move(hint);
    return response;
}

}  // namespace orvo::ui::mini_panel
