#pragma once
// What changed in a window's picture since its previous frame.
//
// The window is cut into square tiles. A tile's picture is the clear colour and, in draw order,
// the triangles that can reach it, each with its vertices (positions, texture coordinates,
// colours), its command's scissor box, its texture's content and the blend state the draw
// callbacks before it set. Each frame every tile gets a hash of that sequence; a tile whose hash
// equals the previous frame's shows the same pixels and need not be drawn again. A texture whose
// writes are announced counts in the hash by its identity alone: of the tiles its triangles
// reach, those where they may sample a texel written since the previous frame are changed too. The frame's
// size, scale, clear colour and fonts are the same for every tile: a change of any of them
// changes all of them.
//
// The changed tiles become a few disjoint rectangles; restrict_to() then keeps of the draw data
// only what reaches them, so that the rasteriser neither sets up nor shades the rest.

#include "pixels.hpp"

#include "orvo_ui/toolkit/textures.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orvo::ui::tk {

// What the whole picture depends on besides the draw commands.
struct FrameKey {
    int width = 0, height = 0;  // framebuffer pixels
    std::array<float, 4> clear{};
    std::array<float, 6> projection{};  // display position, size and framebuffer scale
    ImTextureID font_atlas = nullptr;
    std::uint64_t fonts = 0;  // counts the font atlas's builds
    bool operator==(const FrameKey&) const = default;

    static FrameKey of(const ImDrawData& data, int width, int height, const std::array<float, 4>& clear,
                       ImTextureID font_atlas, std::uint64_t fonts);
};

class Damage {
public:
    static constexpr int kTile = 64;
    // At most this many rectangles: more are merged into their bounds.
    static constexpr std::size_t kMaxRects = 8;

    // The pixels whose picture may differ from the previous frame's, as disjoint rectangles:
    // none when nothing changed, the whole frame after a change of the key, after forget(),
    // when most of the frame changed or when a draw callback of unknown effect is drawn. The
    // frame becomes the one the next call compares with.
    std::vector<Pixels> changed(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures);
    // The next frame is drawn whole (the kept picture was lost).
    void forget() { known_ = false; }

private:
    // What of an announced texture was written since the previous frame drew it: nothing
    // (`any` false), the texels in `texels`, or any of them.
    struct Written {
        bool any = false;
        std::optional<Texels> texels;
        int width = 0, height = 0;
    };
    Written written_since(ImTextureID texture, const TextureRegistry& textures);

    bool known_ = false;
    FrameKey key_;
    std::vector<std::uint64_t> tiles_, next_;
    std::vector<char> differs_;
    // The generation of each announced texture the previous (the current) frame drew.
    std::map<TextureRegistry::Id, std::uint64_t> generations_, next_generations_;
    std::uint64_t frame_ = 0;
};

// Keeps of the draw data only what reaches the rectangles (disjoint, within the frame): every
// command once for each rectangle its scissor box meets, its clip rectangle cut to it and with
// only its triangles that can reach it; commands that reach none are left out. The picture
// inside the rectangles stays the same. False, with the draw data as it was, when a cut clip
// rectangle cannot be given exactly in the draw data's coordinates.
bool restrict_to(ImDrawData& data, const std::vector<Pixels>& rects);

}  // namespace orvo::ui::tk
