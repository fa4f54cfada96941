#include "orvo_platform/x11_grab.hpp"

#include "x11_reply.hpp"

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace orvo::platform::x11 {

namespace {

// One channel of a pixel value: its shift and width.
struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint8_t of(std::uint32_t pixel) const {
        if (bits == 0) return 255;
        const std::uint32_t max = (1u << bits) - 1u;
        const std::uint32_t v = (pixel >> shift) & max;
        return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
    }
};

Channel channel(std::uint32_t mask) {
    if (mask == 0) return {};
    return {std::countr_zero(mask), std::popcount(mask)};
}

// Converts 32-bit Z-format pixels of a visual to opaque RGBA.
std::expected<RgbaImage, X11Error> to_rgba(const Connection& c, std::uint32_t visual, std::uint8_t depth,
                                           const std::uint8_t* data, std::size_t length, std::uint32_t width,
                                           std::uint32_t height) {
    const xcb_setup_t* setup = xcb_get_setup(c.raw());
    std::uint8_t bpp = 0, pad = 32;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            bpp = f.data->bits_per_pixel;
            pad = f.data->scanline_pad;
        }
    }
    const xcb_visualtype_t* v = find_visual(c, visual);
    if (bpp != 32 || v == nullptr || v->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
        return std::unexpected(X11Error{"unsupported X11 pixel format"});
    }
    const std::size_t stride = ((std::size_t{width} * bpp + pad - 1) / pad) * (pad / 8);
    if (length < stride * height) return std::unexpected(X11Error{"short X11 image"});
    const Channel r = channel(v->red_mask), g = channel(v->green_mask), b = channel(v->blue_mask);
    const bool big_endian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = data + y * stride;
        std::uint8_t* dst = out.rgba.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            const std::uint32_t pixel = big_endian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                                      std::uint32_t{p[2]} << 8 | p[3])
                                                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                                      std::uint32_t{p[1]} << 8 | p[0]);
            dst[x * 4 + 0] = r.of(pixel);
            dst[x * 4 + 1] = g.of(pixel);
            dst[x * 4 + 2] = b.of(pixel);
            dst[x * 4 + 3] = 255;
        }
    }
    return out;
}

std::expected<RgbaImage, X11Error> get_image(const Connection& c, std::uint32_t drawable, std::uint32_t visual,
                                             std::uint8_t depth, std::int16_t x, std::int16_t y, std::uint32_t w,
                                             std::uint32_t h) {
    auto r = reply<xcb_get_image_reply_t>(
        "GetImage", c.raw(), xcb_get_image_reply,
        xcb_get_image(c.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u));
    if (!r) return std::unexpected(std::move(r.error()));
    return to_rgba(c, visual, depth, xcb_get_image_data(r->get()),
                   static_cast<std::size_t>(xcb_get_image_data_length(r->get())), w, h);
}

// Reads a rectangle of a drawable into a shared image in the server's own format.
std::expected<void, X11Error> shm_get_raw(const Connection& c, std::uint32_t drawable, std::int16_t x, std::int16_t y,
                                          std::uint32_t w, std::uint32_t h, const SharedImage& into) {
    if (w == 0 || h == 0) return {};
    auto r = reply<xcb_shm_get_image_reply_t>(
        "MIT-SHM GetImage", c.raw(), xcb_shm_get_image_reply,
        xcb_shm_get_image(c.raw(), drawable, x, y, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, into.segment(), 0));
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

// The picture of a w x h rectangle of a drawable read into a shared image; an error unless the
// drawable's pixels are 32-bit TrueColor laid out as B, G, R, X bytes and the image holds them.
std::expected<BgrxPicture, X11Error> bgrx_layout(const Connection& c, std::uint32_t visual, std::uint8_t depth,
                                                 std::uint32_t w, std::uint32_t h, const SharedImage& into) {
    const xcb_setup_t* setup = xcb_get_setup(c.raw());
    std::uint8_t bpp = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) bpp = f.data->bits_per_pixel;
    }
    const xcb_visualtype_t* v = find_visual(c, visual);
    if (bpp != 32 || v == nullptr || v->_class != XCB_VISUAL_CLASS_TRUE_COLOR || v->red_mask != 0xFF0000 ||
        v->green_mask != 0xFF00 || v->blue_mask != 0xFF || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return std::unexpected(X11Error{"the X server's pixels are not laid out as BGRX"});
    }
    const BgrxPicture picture{w, h, std::size_t{w} * 4};
    if (picture.stride * h > into.size()) return std::unexpected(X11Error{"the shared image is too small"});
    return picture;
}

// Reads a rectangle of a drawable into a shared image; the drawable's pixels
// must be 32-bit TrueColor laid out as B, G, R, X bytes.
std::expected<BgrxPicture, X11Error> shm_get(const Connection& c, std::uint32_t drawable, std::uint32_t visual,
                                             std::uint8_t depth, std::int16_t x, std::int16_t y, std::uint32_t w,
                                             std::uint32_t h, const SharedImage& into) {
    auto picture = bgrx_layout(c, visual, depth, w, h, into);
    if (!picture) return picture;
    if (auto r = shm_get_raw(c, drawable, x, y, w, h, into); !r) return std::unexpected(std::move(r.error()));
    return picture;
}

bool has_extension(const Connection& c, xcb_extension_t* ext) {
    const auto* data = xcb_get_extension_data(c.raw(), ext);
    return data != nullptr && data->present;
}

struct Formats {
    Reply<xcb_render_query_pict_formats_reply_t> reply;

    const xcb_render_pictforminfo_t* info(xcb_render_pictformat_t id) const {
        for (auto f = xcb_render_query_pict_formats_formats_iterator(reply.get()); f.rem;
             xcb_render_pictforminfo_next(&f)) {
            if (f.data->id == id) return f.data;
        }
        return nullptr;
    }
    xcb_render_pictformat_t for_visual(std::uint32_t visual) const {
        for (auto s = xcb_render_query_pict_formats_screens_iterator(reply.get()); s.rem;
             xcb_render_pictscreen_next(&s)) {
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                     xcb_render_pictvisual_next(&v)) {
                    if (v.data->visual == visual) return v.data->format;
                }
            }
        }
        return 0;
    }
};

// Frees a server resource when the grab is done with it.
template <class F>
struct Freed {
    xcb_connection_t* c;
    std::uint32_t id;
    F free;
    ~Freed() {
        if (id != 0) free(c, id);
    }
};
template <class F>
Freed(xcb_connection_t*, std::uint32_t, F) -> Freed<F>;

// A pixmap this side made or named, freed when dropped.
class Pixmap {
public:
    Pixmap(xcb_connection_t* c, std::uint32_t id) : c_(c), id_(id) {}
    Pixmap(Pixmap&& other) noexcept : c_(other.c_), id_(std::exchange(other.id_, 0)) {}
    Pixmap& operator=(Pixmap&&) = delete;
    ~Pixmap() {
        if (id_ != 0) xcb_free_pixmap(c_, id_);
    }
    std::uint32_t id() const { return id_; }

private:
    xcb_connection_t* c_;
    std::uint32_t id_;
};

// A window's inside within its top-level's pixmap.
struct Located {
    std::uint32_t top = 0;
    std::uint32_t visual = 0;
    std::uint8_t depth = 0;
    std::int16_t x = 0, y = 0;  // in the top-level's pixmap
    WindowPlace place;
};

}  // namespace

std::expected<Capturer, X11Error> Capturer::open(const std::string* display, Reads reads) {
    auto c = Connection::open(display);
    if (!c) return std::unexpected(std::move(c.error()));
    if (!has_extension(*c, &xcb_composite_id) || !has_extension(*c, &xcb_render_id)) {
        return std::unexpected(X11Error{"the X server lacks the Composite or Render extension"});
    }
    auto version = reply<xcb_composite_query_version_reply_t>(
        "Composite QueryVersion", c->raw(), xcb_composite_query_version_reply,
        xcb_composite_query_version(c->raw(), 0, 4));
    if (!version) return std::unexpected(std::move(version.error()));
    xcb_discard_reply(c->raw(), xcb_render_query_version(c->raw(), 0, 11).sequence);
    if (auto r = reads == Reads::screen
                     ? std::expected<void, X11Error>{}
                     : check("Composite RedirectSubwindows", c->raw(),
                             xcb_composite_redirect_subwindows_checked(c->raw(), c->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (has_extension(*c, &xcb_shm_id)) xcb_discard_reply(c->raw(), xcb_shm_query_version(c->raw()).sequence);
    return Capturer(std::move(*c), reads);
}

std::expected<void, X11Error> Capturer::reads_windows() const {
    if (reads_ == Reads::windows) return {};
    return std::unexpected(X11Error{"the capture connection reads the screen alone, not the windows' own pictures"});
}

SharedImage::SharedImage(SharedImage&& other) noexcept
    : c_(other.c_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      segment_(std::exchange(other.segment_, 0)) {}

SharedImage::~SharedImage() {
    if (segment_ != 0) xcb_shm_detach(c_, segment_);
    if (data_ != nullptr) shmdt(data_);
}

std::expected<SharedImage, X11Error> SharedImage::create(const Connection& c, std::size_t size) {
    if (!has_extension(c, &xcb_shm_id)) return std::unexpected(X11Error{"the X server lacks the MIT-SHM extension"});
    const int id = shmget(IPC_PRIVATE, std::max<std::size_t>(size, 1), IPC_CREAT | 0600);
    if (id < 0) return std::unexpected(X11Error{std::string("shared memory: ") + std::strerror(errno)});
    void* p = shmat(id, nullptr, 0);
    const int attach_errno = errno;
    shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
    if (p == reinterpret_cast<void*>(-1)) {
        return std::unexpected(X11Error{std::string("shared memory: ") + std::strerror(attach_errno)});
    }
    SharedImage image;
    image.c_ = c.raw();
    image.data_ = static_cast<std::uint8_t*>(p);
    image.size_ = size;
    const std::uint32_t segment = xcb_generate_id(c.raw());
    if (auto r = check("MIT-SHM Attach", c.raw(), xcb_shm_attach_checked(c.raw(), segment, static_cast<std::uint32_t>(id), 0));
        !r) {
        return std::unexpected(std::move(r.error()));
    }
    image.segment_ = segment;
    return image;
}

std::expected<RgbaImage, X11Error> Capturer::grab_root(const Area& a) const {
    const std::size_t size = std::size_t{a.width} * a.height * 4;
    if (has_extension(c_, &xcb_shm_id) && size > 0) {
        if (auto shm = SharedImage::create(c_, size)) {
            if (auto r = shm_get_raw(c_, c_.root(), static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y),
                                     a.width, a.height, *shm);
                !r) {
                return std::unexpected(std::move(r.error()));
            }
            return to_rgba(c_, c_.root_visual(), c_.root_depth(), shm->data(), size, a.width, a.height);
        }
    }
    return read_root(c_, a);
}

std::expected<BgrxPicture, X11Error> Capturer::grab_root(const Area& a, const SharedImage& into) const {
    return shm_get(c_, c_.root(), c_.root_visual(), c_.root_depth(), static_cast<std::int16_t>(a.x),
                   static_cast<std::int16_t>(a.y), a.width, a.height, into);
}

std::expected<Capturer::AskedGrab, X11Error> Capturer::ask_root(const Area& a, const SharedImage& into) const {
    auto picture = bgrx_layout(c_, c_.root_visual(), c_.root_depth(), a.width, a.height, into);
    if (!picture) return std::unexpected(std::move(picture.error()));
    if (a.width == 0 || a.height == 0) return AskedGrab{0, *picture};
    const auto cookie = xcb_shm_get_image(c_.raw(), c_.root(), static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y),
                                          static_cast<std::uint16_t>(a.width), static_cast<std::uint16_t>(a.height), ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, into.segment(), 0);
    xcb_flush(c_.raw());
    return AskedGrab{cookie.sequence, *picture};
}

std::expected<BgrxPicture, X11Error> Capturer::take_grab(const AskedGrab& grab) const {
    if (grab.sequence == 0) return grab.picture;
    auto r = reply<xcb_shm_get_image_reply_t>("MIT-SHM GetImage", c_.raw(), xcb_shm_get_image_reply,
                                              xcb_shm_get_image_cookie_t{grab.sequence});
    if (!r) return std::unexpected(std::move(r.error()));
    return grab.picture;
}

void Capturer::drop_grab(const AskedGrab& grab) const {
    if (grab.sequence != 0) xcb_discard_reply(c_.raw(), grab.sequence);
}

std::expected<RgbaImage, X11Error> read_root(const Connection& c, const Area& a) {
    return get_image(c, c.root(), c.root_visual(), c.root_depth(), static_cast<std::int16_t>(a.x),
                     static_cast<std::int16_t>(a.y), a.width, a.height);
}

namespace {

// Draws the composed area into a new pixmap of the root's depth.
std::expected<Pixmap, X11Error> compose_pixmap(const Connection& conn, const Area& a,
                                               std::span<const std::uint32_t> skipped) {
    const Connection& c_ = conn;
    xcb_connection_t* c = conn.raw();
    auto formats_reply = reply<xcb_render_query_pict_formats_reply_t>("Render QueryPictFormats", c,
                                                                      xcb_render_query_pict_formats_reply,
                                                                      xcb_render_query_pict_formats(c));
    if (!formats_reply) return std::unexpected(std::move(formats_reply.error()));
    const Formats formats{std::move(*formats_reply)};
    const xcb_render_pictformat_t root_format = formats.for_visual(c_.root_visual());
    if (root_format == 0) return std::unexpected(X11Error{"no Render format for the root visual"});

    const std::uint16_t w = static_cast<std::uint16_t>(a.width), h = static_cast<std::uint16_t>(a.height);
    const std::uint32_t canvas_id = xcb_generate_id(c);
    if (auto r = check("CreatePixmap", c, xcb_create_pixmap_checked(c, c_.root_depth(), canvas_id, c_.root(), w, h)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    Pixmap canvas(c, canvas_id);
    Freed canvas_picture{c, xcb_generate_id(c), xcb_render_free_picture};
    xcb_render_create_picture(c, canvas_picture.id, canvas.id(), root_format, 0, nullptr);

    // The bottom layer: the desktop background pixmap, tiled, or black.
    bool background = false;
    if (auto bg = reply<xcb_get_property_reply_t>(
            "GetProperty", c, xcb_get_property_reply,
            xcb_get_property(c, 0, c_.root(), c_.atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 0, 1));
        bg && (*bg)->format == 32 && xcb_get_property_value_length(bg->get()) == 4) {
        std::uint32_t pixmap = 0;
        std::memcpy(&pixmap, xcb_get_property_value(bg->get()), 4);
        auto geometry = reply<xcb_get_geometry_reply_t>("GetGeometry", c, xcb_get_geometry_reply,
                                                        xcb_get_geometry(c, pixmap));
        if (geometry && (*geometry)->depth == c_.root_depth()) {
            Freed picture{c, xcb_generate_id(c), xcb_render_free_picture};
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            if (check("Render CreatePicture", c,
                      xcb_render_create_picture_checked(c, picture.id, pixmap, root_format, XCB_RENDER_CP_REPEAT,
                                                        &repeat))) {
                xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, picture.id, 0, canvas_picture.id,
                                     static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y), 0, 0, 0, 0, w, h);
                background = true;
            } else {
                picture.id = 0;
            }
        }
    }
    if (!background) {
        const xcb_render_color_t black{0, 0, 0, 0xFFFF};
        const xcb_rectangle_t all{0, 0, w, h};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas_picture.id, black, 1, &all);
    }

    auto tree = reply<xcb_query_tree_reply_t>("QueryTree", c, xcb_query_tree_reply, xcb_query_tree(c, c_.root()));
    if (!tree) return std::unexpected(std::move(tree.error()));
    const xcb_window_t* kids = xcb_query_tree_children(tree->get());
    const int count = xcb_query_tree_children_length(tree->get());
    for (int i = 0; i < count; ++i) {  // bottom first
        const xcb_window_t id = kids[i];
        if (std::find(skipped.begin(), skipped.end(), id) != skipped.end()) continue;
        auto attrs = reply<xcb_get_window_attributes_reply_t>("GetWindowAttributes", c,
                                                              xcb_get_window_attributes_reply,
                                                              xcb_get_window_attributes(c, id));
        if (!attrs || (*attrs)->map_state != XCB_MAP_STATE_VIEWABLE ||
            (*attrs)->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        auto g = reply<xcb_get_geometry_reply_t>("GetGeometry", c, xcb_get_geometry_reply, xcb_get_geometry(c, id));
        if (!g) continue;
        const std::int32_t outer_w = (*g)->width + 2 * (*g)->border_width;
        const std::int32_t outer_h = (*g)->height + 2 * (*g)->border_width;
        const std::int32_t dx = (*g)->x - a.x, dy = (*g)->y - a.y;
        if (dx >= w || dy >= h || dx + outer_w <= 0 || dy + outer_h <= 0) continue;
        const xcb_render_pictformat_t format = formats.for_visual((*attrs)->visual);
        if (format == 0) continue;
        // A window that went away since the tree was read has no pixmap; it is skipped.
        Freed pixmap{c, xcb_generate_id(c), xcb_free_pixmap};
        if (!check("Composite NameWindowPixmap", c, xcb_composite_name_window_pixmap_checked(c, id, pixmap.id))) {
            pixmap.id = 0;
            continue;
        }
        Freed picture{c, xcb_generate_id(c), xcb_render_free_picture};
        if (!check("Render CreatePicture", c,
                   xcb_render_create_picture_checked(c, picture.id, pixmap.id, format, 0, nullptr))) {
            picture.id = 0;
            continue;
        }
        const auto* info = formats.info(format);
        const bool alpha = info != nullptr && info->direct.alpha_mask != 0;
        xcb_render_composite(c, alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, picture.id, 0,
                             canvas_picture.id, 0, 0, 0, 0, static_cast<std::int16_t>(dx),
                             static_cast<std::int16_t>(dy), static_cast<std::uint16_t>(outer_w),
                             static_cast<std::uint16_t>(outer_h));
    }
    return canvas;
}

// Finds a window's top-level (the child of the root that holds it) and where
// the window's inside lies in the top-level's pixmap and on the screen.
std::expected<Located, X11Error> locate(const Connection& conn, std::uint32_t window) {
    xcb_connection_t* c = conn.raw();
    Located at;
    at.top = window;
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = reply<xcb_query_tree_reply_t>("QueryTree", c, xcb_query_tree_reply, xcb_query_tree(c, at.top));
        if (!tree) return std::unexpected(std::move(tree.error()));
        if ((*tree)->parent == conn.root() || (*tree)->parent == XCB_WINDOW_NONE) break;
        at.top = (*tree)->parent;
    }
    auto attrs = reply<xcb_get_window_attributes_reply_t>("GetWindowAttributes", c, xcb_get_window_attributes_reply,
                                                          xcb_get_window_attributes(c, at.top));
    auto top_geometry = reply<xcb_get_geometry_reply_t>("GetGeometry", c, xcb_get_geometry_reply, xcb_get_geometry(c, at.top));
    auto geometry = reply<xcb_get_geometry_reply_t>("GetGeometry", c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    auto place = reply<xcb_translate_coordinates_reply_t>("TranslateCoordinates", c, xcb_translate_coordinates_reply,
                                                          xcb_translate_coordinates(c, window, at.top, 0, 0));
    auto on_screen = reply<xcb_translate_coordinates_reply_t>("TranslateCoordinates", c, xcb_translate_coordinates_reply,
                                                              xcb_translate_coordinates(c, window, conn.root(), 0, 0));
    if (!attrs) return std::unexpected(std::move(attrs.error()));
    if (!top_geometry) return std::unexpected(std::move(top_geometry.error()));
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    if (!place) return std::unexpected(std::move(place.error()));
    if (!on_screen) return std::unexpected(std::move(on_screen.error()));
    at.visual = (*attrs)->visual;
    if (find_visual(conn, at.visual, &at.depth) == nullptr) return std::unexpected(X11Error{"unknown window visual"});
    const int bw = (*top_geometry)->border_width;
    at.x = static_cast<std::int16_t>((*place)->dst_x + bw);
    at.y = static_cast<std::int16_t>((*place)->dst_y + bw);
    at.place = {{(*on_screen)->dst_x, (*on_screen)->dst_y, (*geometry)->width, (*geometry)->height},
                (*attrs)->map_state == XCB_MAP_STATE_VIEWABLE};
    return at;
}

// The pixmap of a viewable window's top-level.
std::expected<Pixmap, X11Error> top_level_pixmap(const Connection& conn, const Located& at) {
    if (!at.place.viewable) return std::unexpected(X11Error{"the window is not viewable"});
    const std::uint32_t id = xcb_generate_id(conn.raw());
    if (auto r = check("Composite NameWindowPixmap", conn.raw(),
                       xcb_composite_name_window_pixmap_checked(conn.raw(), at.top, id));
        !r) {
        return std::unexpected(std::move(r.error()));
    }
    return Pixmap(conn.raw(), id);
}

}  // namespace

std::expected<RgbaImage, X11Error> Capturer::compose(const Area& a, std::span<const std::uint32_t> skipped) const {
    if (auto ok = reads_windows(); !ok) return std::unexpected(std::move(ok.error()));
    auto canvas = compose_pixmap(c_, a, skipped);
    if (!canvas) return std::unexpected(std::move(canvas.error()));
    return get_image(c_, canvas->id(), c_.root_visual(), c_.root_depth(), 0, 0, a.width, a.height);
}

std::expected<BgrxPicture, X11Error> Capturer::compose(const Area& a, std::span<const std::uint32_t> skipped,
                                                       const SharedImage& into) const {
    if (auto ok = reads_windows(); !ok) return std::unexpected(std::move(ok.error()));
    auto canvas = compose_pixmap(c_, a, skipped);
    if (!canvas) return std::unexpected(std::move(canvas.error()));
    return shm_get(c_, canvas->id(), c_.root_visual(), c_.root_depth(), 0, 0, a.width, a.height, into);
}

std::expected<RgbaImage, X11Error> Capturer::grab_window(std::uint32_t window) const {
    if (auto ok = reads_windows(); !ok) return std::unexpected(std::move(ok.error()));
    auto at = locate(c_, window);
    if (!at) return std::unexpected(std::move(at.error()));
    auto pixmap = top_level_pixmap(c_, *at);
    if (!pixmap) return std::unexpected(std::move(pixmap.error()));
    return get_image(c_, pixmap->id(), at->visual, at->depth, at->x, at->y, at->place.area.width, at->place.area.height);
}

std::expected<BgrxPicture, X11Error> Capturer::grab_window(std::uint32_t window, const SharedImage& into) const {
    if (auto ok = reads_windows(); !ok) return std::unexpected(std::move(ok.error()));
    auto at = locate(c_, window);
    if (!at) return std::unexpected(std::move(at.error()));
    auto pixmap = top_level_pixmap(c_, *at);
    if (!pixmap) return std::unexpected(std::move(pixmap.error()));
    return shm_get(c_, pixmap->id(), at->visual, at->depth, at->x, at->y, at->place.area.width, at->place.area.height,
                   into);
}

std::expected<WindowPlace, X11Error> window_place(const Connection& c, std::uint32_t window) {
    auto at = locate(c, window);
    if (!at) return std::unexpected(std::move(at.error()));
    return at->place;
}

std::expected<WindowPlace, X11Error> Capturer::window_place(std::uint32_t window) const {
    return x11::window_place(c_, window);
}

}  // namespace orvo::platform::x11
