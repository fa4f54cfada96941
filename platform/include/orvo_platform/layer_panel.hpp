#pragma once
// A panel above every window on a Wayland desktop whose compositor offers the layer
// shell (wlroots compositors, KDE): a surface of the overlay layer at a place on the
// output, painted from cairo pictures in shared memory, blended over the screen. Its
// input region starts empty (the pointer passes through to the windows below); while
// it takes input everywhere, the seat's pointer events over it come back as records.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace orvo::platform::wayland {

struct LayerPanelEvent {
    enum class Kind : std::uint8_t { press, release, motion };
    Kind kind = Kind::motion;
    double x = 0, y = 0;     // in the panel
    std::uint8_t button = 0;  // 1 left, 2 middle, 3 right, 8 and up the others; 0 for motion
};

class LayerPanel {
public:
    struct Options {
        std::string name;  // the layer surface's namespace
        std::int32_t x = 0, y = 0;  // on the output, in its pixels
        std::uint32_t width = 1, height = 1;
    };

    // Connects to $WAYLAND_DISPLAY and shows a fully transparent panel there; an error
    // names what is missing (no display, no layer shell, no shared memory).
    static std::expected<LayerPanel, std::string> open(const Options& options);
    LayerPanel(LayerPanel&&) noexcept;
    LayerPanel& operator=(LayerPanel&&) noexcept;
    ~LayerPanel();

    std::uint32_t width() const;
    std::uint32_t height() const;

    // Shows a picture of the panel's size (cairo ARGB32, premultiplied). False while the
    // compositor still holds both buffers: paint again later.
    bool paint(cairo_surface_t* picture);
    // The pointer passes through everywhere (the start), or reaches the panel everywhere.
    void set_input_none();
    void set_input_everywhere();

    // The next pointer event already received, without waiting.
    std::optional<LayerPanelEvent> next_event();
    // The connection's descriptor; call `dispatch` when it is readable.
    int descriptor() const;
    // Reads what arrived and sends what is queued; false once the connection is gone.
    bool dispatch();
    void flush();
    bool broken() const;

    struct State;

private:
    explicit LayerPanel(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvo::platform::wayland
