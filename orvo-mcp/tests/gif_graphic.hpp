#pragma once
// Graphics that hold a GIF, for the GIF checks.

#include "orvo_core/graphics.hpp"
#include "orvo_render/base64.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvo::mcp::testing {

// A GIF graphic of the given Base64 text.
inline core::Graphic gif_graphic(std::string text) {
    core::Graphic g;
    g.kind = core::GraphicKind{core::GraphicKind::Gif{core::SharedText(std::move(text))}};
    g.range = core::Trim{Tick{0}, Tick{Tick::TICKS_PER_SECOND}};
    g.a = core::Point{0.1, 0.1};
    g.b = core::Point{0.4, 0.4};
    return g;
}

// A GIF graphic of a file's bytes.
inline core::Graphic gif_file_graphic(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return gif_graphic(render::base64::encode(bytes));
}

}  // namespace orvo::mcp::testing
