#pragma once
// Pictures of the X11 screen: a rectangle of the root as it shows, the same
// rectangle composed from the windows' own pixmaps with some windows left
// out, and one window's own contents whatever covers it.
//
// The last two read the windows' pixmaps, which exist while a client keeps
// the root's children redirected: a `Capturer` opened for them does that for
// as long as it lives. Windows drawn before the redirection began show their
// contents from that moment until they next draw.

#include "orvo_platform/image_scale.hpp"
#include "orvo_platform/x11.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace orvo::platform::x11 {

struct Area {
    std::int32_t x = 0, y = 0;  // root coordinates
    std::uint32_t width = 0, height = 0;
};

// A rectangle of the root read with a plain GetImage (no redirection needed).
std::expected<RgbaImage, X11Error> read_root(const Connection& c, const Area& area);

// A block of shared memory (MIT-SHM) attached to a connection's server, which
// grabs write into directly. The block outlives neither its connection nor
// its owner; the server's attachment ends when it is dropped.
class SharedImage {
public:
    static std::expected<SharedImage, X11Error> create(const Connection& c, std::size_t size);
    SharedImage(SharedImage&& other) noexcept;
    SharedImage& operator=(SharedImage&&) = delete;
    ~SharedImage();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::uint32_t segment() const { return segment_; }

private:
    SharedImage() = default;
    xcb_connection_t* c_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t segment_ = 0;
};

// A picture a grab left in a shared image: 4 bytes a pixel in memory order
// B, G, R, X, rows top first, `stride` bytes apart, from the block's start.
struct BgrxPicture {
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
};

// Where a window's inside shows on the screen, and whether it is mapped.
struct WindowPlace {
    Area area;  // root coordinates of its inside
    bool viewable = false;
};

// The window's place now, on any connection; an error when the window is gone.
std::expected<WindowPlace, X11Error> window_place(const Connection& c, std::uint32_t window);

class Capturer {
public:
    // What the capturer is opened for. The windows' own pictures need the root's children
    // redirected (automatically: the server still draws the screen); the screen as it shows
    // does not, and spares the server drawing every window twice.
    enum class Reads { screen, windows };
    static std::expected<Capturer, X11Error> open(const std::string* display = nullptr, Reads reads = Reads::windows);

    const Connection& connection() const { return c_; }

    // The area as the screen shows it (every window in it); through MIT-SHM
    // when the server offers it.
    std::expected<RgbaImage, X11Error> grab_root(const Area& area) const;
    // The area composed bottom-up from the root's background pixmap (black
    // when it has none) and the viewable top-level windows, skipping those
    // listed (top-level windows, children of the root). This and `grab_window`
    // need a capturer opened for the windows.
    std::expected<RgbaImage, X11Error> compose(const Area& area, std::span<const std::uint32_t> skipped) const;
    // The inside of a window (a top-level's descendant or a top-level) from
    // its top-level's pixmap.
    std::expected<RgbaImage, X11Error> grab_window(std::uint32_t window) const;

    // The same three pictures, left in `into` as BGRX without any copy on this
    // side; an error when the block is too small or the server's pixels are
    // not laid out as BGRX.
    std::expected<BgrxPicture, X11Error> grab_root(const Area& area, const SharedImage& into) const;
    std::expected<BgrxPicture, X11Error> compose(const Area& area, std::span<const std::uint32_t> skipped,
                                                 const SharedImage& into) const;
    std::expected<BgrxPicture, X11Error> grab_window(std::uint32_t window, const SharedImage& into) const;

    // The shared-memory grab of the root in two steps, so that the answers to requests sent
    // before it can be read meanwhile: `ask_root` sends it, `take_grab` waits for it (the
    // picture is in the block once it returns), `drop_grab` gives up one not wanted. Every
    // grab asked for is taken or dropped, and its block is not reused until then.
    struct AskedGrab {
        std::uint32_t sequence = 0;  // 0 for an empty area: nothing was asked
        BgrxPicture picture;
    };
    std::expected<AskedGrab, X11Error> ask_root(const Area& area, const SharedImage& into) const;
    std::expected<BgrxPicture, X11Error> take_grab(const AskedGrab& grab) const;
    void drop_grab(const AskedGrab& grab) const;

    // The window's place now; an error when the window is gone.
    std::expected<WindowPlace, X11Error> window_place(std::uint32_t window) const;

private:
    Capturer(Connection c, Reads reads) : c_(std::move(c)), reads_(reads) {}
    // An error when the windows are not redirected for this capturer.
    std::expected<void, X11Error> reads_windows() const;
    Connection c_;
    Reads reads_;
};

}  // namespace orvo::platform::x11
