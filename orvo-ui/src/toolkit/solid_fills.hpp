#pragma once
// Solid fills without the texture lookup.
//
// ImGui's OpenGL backend draws every triangle with one program: the vertex colour times a texel
// of the bound texture, blended. Solid shapes use the font atlas's white texel (1.0 in every
// channel), so they come out the same without the lookup, and opaque ones (every vertex at alpha
// 1) the same without blending. On a software rasteriser the filtered lookup and the blend are
// most of what a pixel costs, and the interface's panels, fills and shadows are most of its
// pixels. Images of textures registered opaque, drawn at full alpha, likewise come out the same
// without blending. Before the backend draws, runs of such triangles covering enough pixels get
// draw commands of their own, bracketed by callbacks that switch to an untextured program and/or
// blending off and back to the backend's state; the order of the triangles, and so the picture,
// stays as it was. (A software rasteriser also drops what an unblended triangle covers whole.)

#include "orvo_ui/toolkit/textures.hpp"

#include <imgui.h>

namespace orvo::ui::tk {

class SolidFills {
public:
    SolidFills() = default;
    // With the context the program was made in (or one sharing its objects) current.
    ~SolidFills();
    SolidFills(const SolidFills&) = delete;
    SolidFills& operator=(const SolidFills&) = delete;

    // Rewrites the command buffers of the draw data, with the context it is drawn in current,
    // just before the backend draws it. Without the program (it did not build) the draw data
    // stays as it is.
    void split(ImDrawData* data, const TextureRegistry& textures);

private:
    bool ready();
    void use(bool blend);
    static void use_blended(const ImDrawList*, const ImDrawCmd* cmd);
    static void use_opaque(const ImDrawList*, const ImDrawCmd* cmd);
    static void blend_off(const ImDrawList*, const ImDrawCmd* cmd);

    unsigned program_ = 0;
    int projection_ = -1;
    bool failed_ = false;
    bool matrix_ready_ = false;  // the projection of the draw data being drawn is in the program
    ImVector<ImDrawCmd> commands_;
};

}  // namespace orvo::ui::tk
