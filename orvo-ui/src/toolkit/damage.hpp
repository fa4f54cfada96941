#pragma once
// What changed in a window's picture since its previous frame.
//
// The window is cut into square tiles. A tile's picture is the clear colour and, in draw order,
// the triangles that can reach it, each with its vertices (positions, texture coordinates,
// colours), its command's scissor box, its texture's content and the blend state the draw
// callbacks before it set. A tile none of whose triangles changed, or moved in that order, shows
// the same pixels as in the previous frame and need not be drawn again.
//
// The damage keeps a copy of the previous frame's draw data and pairs the two frames' triangles
// in draw order: draw lists by identity, commands by what they draw with (texture, scissor box,
// blend state), triangles by their vertices, each sequence by the longest equal runs at the
// start and at the end and, in between, position by position or about the one place of
// insertion or removal that pairs the most equal items; when that leaves more than a few items
// unequal (items put in or left out at several places), by the fewest changes, insertions and
// removals that turn the one into the other, when they are fewer. The tiles
// a triangle without an equal partner reaches, in either frame, are the changed ones; so an
// item that moves, appears or disappears changes the tiles it reached and those it reaches now,
// and the shift of the items after a text that grew changes nothing by itself.
//
// A texture whose writes are announced counts by its identity alone: of the tiles its triangles
// reach, those where they may sample a texel written since the previous frame are changed too.
// A texture whose writes are not announced changes every tile it reaches in every frame. The
// frame's size, scale, clear colour and fonts are the same for every tile: a change of any of
// them changes all of them.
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
    Damage() = default;
    Damage(const Damage&) = delete;
    Damage& operator=(const Damage&) = delete;

    static constexpr int kTile = 32;
    // At most this many rectangles: more are merged into their bounds.
    static constexpr std::size_t kMaxRects = 8;

    // The pixels whose picture may differ from the previous frame's, as disjoint rectangles:
    // none when nothing changed, the whole frame after a change of the key, after forget(),
    // when most of the frame changed or when a draw callback of unknown effect is drawn. The
    // frame becomes the one the next call compares with.
    std::vector<Pixels> changed(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures);
    // The next frame is drawn whole (the kept picture was lost).
    void forget() { known_ = false; }

    // Keeps of the draw data last given to changed(), unaltered since, only what reaches the
    // rectangles (disjoint, within the frame): each command's triangles that can reach a
    // rectangle, drawn clipped to it, rectangle after rectangle in a draw list without
    // callbacks (what one rectangle shows does not depend on what is drawn in another), the
    // parts that follow each other with the same texture and clip as one command. A part whose
    // triangles stay inside its command's scissor box within the rectangle is clipped to the
    // rectangle alone, else to that box cut to it. Commands that reach no rectangle are left
    // out. The picture inside the rectangles stays the same. False, with the draw data as it
    // was, when a clip rectangle cannot be given exactly in the draw data's coordinates.
    bool restrict_to(ImDrawData& data, const std::vector<Pixels>& rects);

private:
    // A command as the damage saw it.
    struct Command {
        std::uint64_t key = 0;   // its texture, scissor box and blend state: equal keys draw alike
        Pixels box;              // its scissor box within the frame
        bool drawn = false;      // draws triangles (not a callback, nor empty, nor clipped away)
        unsigned idx_offset = 0, vtx_offset = 0;
        unsigned first = 0, count = 0;  // its triangles among the frame's
    };
    struct List {
        const ImDrawList* source = nullptr;
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::size_t first = 0, count = 0;  // its commands among the frame's
    };
    // A frame's draw data as far as its picture depends on it.
    struct Frame {
        std::vector<List> lists;
        std::size_t list_count = 0;
        std::vector<Command> commands;
        std::vector<Pixels> reaches;  // of each triangle, as reach() gives it
        void clear() {
            list_count = 0;
            commands.clear();
            reaches.clear();
        }
    };
    // What of an announced texture was written since the previous frame drew it: nothing
    // (`any` false), the texels in `texels`, or any of them.
    struct Written {
        bool any = false;
        std::optional<Texels> texels;
        int width = 0, height = 0;
    };
    Written written_since(ImTextureID texture, const TextureRegistry& textures);
    // Reads the draw data into `now_`; false when a callback of unknown effect is drawn.
    bool read(const ImDrawData& data, const FrameKey& key, const TextureRegistry& textures, const Pixels& frame);
    void pair_lists();
    void pair_commands(const List& before, const List& now);
    void pair_triangles(const List& lb, const Command& before, const List& ln, const Command& now);
    // Whether two commands of as many triangles draw the same vertices in the same order.
    static bool same_vertices(const List& lb, const Command& before, const List& ln, const Command& now);
    void mark(const Pixels& reach, const Pixels& box);
    void mark_all(const Frame& frame, const Command& command);
    Pixels reach_now(const List& list, const Command& command, unsigned triangle) const;
    // Finds the reaches of a command of the frame being read.
    void reach_all(const List& list, const Command& command);

    bool known_ = false;
    FrameKey key_;
    // The frame last given to changed() and the one being read; swapped after each.
    Frame frames_[2];
    Frame* before_ = &frames_[0];
    Frame* now_ = &frames_[1];
    Projection at_;
    int columns_ = 0;
    std::vector<char> differs_;
    // The commands of `now_` whose texture was written since the previous frame, with what was.
    std::vector<std::pair<std::size_t, Written>> written_;
    // The generation of each announced texture the previous (the current) frame drew.
    std::map<TextureRegistry::Id, std::uint64_t> generations_, next_generations_;
    std::uint64_t frame_ = 0;
    // The draw data's command and index buffers as restrict_to() makes them, kept for their room.
    std::vector<ImVector<ImDrawCmd>> kept_commands_;
    std::vector<ImVector<ImDrawIdx>> kept_indices_;
};

}  // namespace orvo::ui::tk
