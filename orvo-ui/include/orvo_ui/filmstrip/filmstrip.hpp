#pragma once
// The row of small pictures inside the screen and camera blocks. One Strip
// covers one movie: a worker thread of its own decodes up to 24 thumbnails
// once, the GUI thread copies them into cells of one texture, and painting
// maps any media interval onto any rectangle tile by tile.

#include "orvo_ui/channel.hpp"
#include "orvo_ui/clip/preview_texture.hpp"
#include "orvo_ui/toolkit/textures.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace orvo::ui::filmstrip {

inline constexpr std::string_view kTooLarge = "thumbnail source is too large";
inline constexpr std::uint64_t kMaxSourcePixels = 16'777'216;
inline constexpr float kTileAspect = 1.78f;
inline constexpr tk::Color32 kTint{190, 190, 190, 255};
// Decoder threads of one strip's reader: a strip decodes about a group of pictures per slot, and
// a few of these run beside the GUI thread, so each keeps to a small share of the machine.
inline constexpr unsigned kDecoderThreads = 2;

// Two thumbnails per second of media, 1 to 24.
std::size_t slot_count(Tick media_length);
// The middle of slot k's share of the media.
Tick slot_time(std::size_t k, std::size_t count, Tick media_length);
// Fits W x H into 120 x 60 without enlarging; each side at least 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// A straight-alpha RGBA picture, rows top first.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// Nearest-neighbour downscale: pixel (x, y) takes source pixel (x W / w, y H / h).
Image downscale(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t w,
                std::uint32_t h);

struct Thumbnail {
    std::size_t slot = 0;
    Image image;
};

// Wakes the GUI thread; called from the worker.
using Repaint = std::function<void()>;

// The worker's whole job on the calling thread: opens a reader on the asset,
// decodes the frame of each slot in order and sends it; gives what the reader
// decoded. Ends early without an error when the receiver is gone; errors of
// the reader, kTooLarge, or a failed decode end it with their text.
std::expected<encode::video::ReadCounters, std::string> decode_thumbnails(const core::timeline::Project& project, const std::string& asset,
                                                   Tick media_length, Sender<Thumbnail>& sender, const Repaint& repaint);

// One tile of a painting: its rectangle and the slot it shows.
struct Tile {
    tk::Rect rect;
    std::size_t slot = 0;
};
// The tiles of painting media from..to into r that reach into the visible part
// (r within clip); empty when nothing is visible.
std::vector<Tile> tiles(const tk::Rect& r, const tk::Rect& clip, Tick from, Tick to, Tick media_length,
                        std::size_t count);
// The same into out, which is cleared first and keeps its capacity.
void tiles(const tk::Rect& r, const tk::Rect& clip, Tick from, Tick to, Tick media_length, std::size_t count,
           std::vector<Tile>& out);
// Texture coordinates (u0, v0, u1, v1) that cover a 1.78 tile with an image of this aspect, centred.
std::array<float, 4> cover_uv(float image_aspect);

// Where the thumbnails of a strip sit in its one texture: a grid of cells, each a thumbnail of
// width x height with a border of one texel that repeats its edge, so that linear sampling at the
// edges of a cell sees what clamping at the edges of a texture of its own would.
struct AtlasLayout {
    std::uint32_t width = 0, height = 0;  // of a thumbnail
    std::uint32_t columns = 0, rows = 0;
    std::uint32_t texture_width() const { return columns * (width + 2); }
    std::uint32_t texture_height() const { return rows * (height + 2); }
    // The texel column and row of the first texel of slot k's thumbnail, inside its border.
    std::pair<std::uint32_t, std::uint32_t> origin(std::size_t k) const;
};
// The cells of `count` thumbnails of width x height, in rows of at most four.
AtlasLayout atlas_layout(std::size_t count, std::uint32_t width, std::uint32_t height);
// A thumbnail with its border, as atlas cells hold it: (width + 2) x (height + 2) texels into `out`.
void add_border(const Image& image, std::vector<std::uint8_t>& out);

class Strip {
public:
    // Opens the asset and starts the worker; an asset that cannot be opened
    // gives a strip without slots, silently.
    static Strip start(const core::timeline::Project& project, const std::string& asset, Tick media_length,
                       Repaint repaint);
    static Strip start(const core::timeline::Project& project, const std::string& asset, Tick media_length,
                       tk::Context& ctx);

    Strip() = default;
    Strip(Strip&&) noexcept = default;
    Strip& operator=(Strip&&) noexcept = default;

    // GUI thread: copies the oldest waiting thumbnail, if any, into its slot's cell of the atlas;
    // a thumbnail waiting behind it comes in the next frame.
    void update(tk::TextureRegistry& textures);
    void update(tk::Context& ctx) { update(ctx.textures()); }

    // Draws the thumbnails of media from..to over r, clipped to r and the painter's clip.
    void paint(ImDrawList* painter, const tk::Rect& r, Tick from, Tick to) const;

    // A filled slot: the size of its thumbnail, which sits in the atlas at layout().origin(k).
    struct Slot {
        std::uint32_t width = 0, height = 0;
    };
    const std::vector<std::optional<Slot>>& slots() const { return slots_; }
    bool receiving() const { return receiver_.has_value(); }
    Tick media_length() const { return media_length_; }
    // The texture holding every filled slot's thumbnail; none before the first arrives.
    std::optional<tk::TextureRegistry::Id> atlas() const { return atlas_.id(); }
    const AtlasLayout& layout() const { return layout_; }

private:
    std::optional<Receiver<Thumbnail>> receiver_;
    std::vector<std::optional<Slot>> slots_;
    Tick media_length_;
    clip::PreviewTexture atlas_;
    AtlasLayout layout_;
    std::vector<std::uint8_t> cell_;  // one thumbnail with its border, on its way to the atlas
    mutable std::vector<Tile> tiles_;  // of the last painting, kept for its capacity
};

// The strips of a project: the screen recording for its duration, and one per
// camera in Manifest::cameras order for the camera's duration.
struct Strips {
    Strip screen;
    std::vector<Strip> cameras;
};
Strips start_all(const core::timeline::Project& project, Repaint repaint);

}  // namespace orvo::ui::filmstrip
