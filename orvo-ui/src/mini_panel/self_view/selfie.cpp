#include "orvo_ui/mini_panel/selfie.hpp"

#include <algorithm>

namespace orvo::ui::mini_panel::self_view {

std::array<std::uint8_t, 4> premultiplied(std::array<std::uint8_t, 4> p) {
    const unsigned a = p[3];
    if (a == 0) return {0, 0, 0, 0};
    if (a == 255) return p;
    // Rounded to the nearest: (c * a + 127) / 255.
    auto scale = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return {scale(p[0]), scale(p[1]), scale(p[2]), p[3]};
}

tk::Image selfie(const capture::self_view::PreviewFrame& frame) {
    const std::uint32_t w = frame.width, h = frame.height, s = std::min(w, h);
    const std::uint32_t top = (h - s) / 2, left = (w - s) / 2;
    tk::Image out;
    out.width = out.height = s;
    out.rgba.resize(std::size_t(s) * s * 4);
    for (std::uint32_t y = 0; y < s; ++y) {
        const std::uint8_t* row = frame.pixels.data() + (std::size_t(top + y) * w + left) * 4;
        std::uint8_t* dst = out.rgba.data() + std::size_t(y) * s * 4;
        for (std::uint32_t x = 0; x < s; ++x) {
            const std::uint8_t* src = row + std::size_t(s - 1 - x) * 4;
            const auto p = premultiplied({src[0], src[1], src[2], src[3]});
            std::copy(p.begin(), p.end(), dst + std::size_t(x) * 4);
        }
    }
    return out;
}

}  // namespace orvo::ui::mini_panel::self_view
