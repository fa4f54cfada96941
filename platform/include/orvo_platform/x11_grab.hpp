#pragma once
// Pictures of the X11 screen: a rectangle of the root as it shows, the same
// rectangle composed from the windows' own pixmaps with some windows left
// out, and one window's own contents whatever covers it.
//
// The last two read the windows' pixmaps, which exist while a client keeps
// the root's children redirected: `Capturer` does that for as long as it
// lives. Windows drawn before the redirection began show their contents from
// that moment until they next draw.

#include "orvo_platform/image_scale.hpp"
#include "orvo_platform/x11.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::platform::x11 {

struct Area {
    std::int32_t x = 0, y = 0;  // root coordinates
    std::uint32_t width = 0, height = 0;
};

// A rectangle of the root read with a plain GetImage (no redirection needed).
std::expected<RgbaImage, X11Error> read_root(const Connection& c, const Area& area);

class Capturer {
public:
    // Redirects the root's children (automatically: the server still draws the screen).
    static std::expected<Capturer, X11Error> open(const std::string* display = nullptr);

    const Connection& connection() const { return c_; }

    // The area as the screen shows it (every window in it); through MIT-SHM
    // when the server offers it.
    std::expected<RgbaImage, X11Error> grab_root(const Area& area) const;
    // The area composed bottom-up from the root's background pixmap (black
    // when it has none) and the viewable top-level windows, skipping those
    // listed (top-level windows, children of the root).
    std::expected<RgbaImage, X11Error> compose(const Area& area, std::span<const std::uint32_t> skipped) const;
    // The inside of a window (a top-level's descendant or a top-level) from
    // its top-level's pixmap.
    std::expected<RgbaImage, X11Error> grab_window(std::uint32_t window) const;

private:
    explicit Capturer(Connection c) : c_(std::move(c)) {}
    Connection c_;
};

}  // namespace orvo::platform::x11
