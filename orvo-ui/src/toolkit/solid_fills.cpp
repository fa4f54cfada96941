#include "solid_fills.hpp"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvo::ui::tk {

namespace {

// The backend's vertex stage (attribute locations and transform) without the texture
// coordinates, and the vertex colour as it is.
constexpr const char* kVertexShader = R"(#version 410 core
layout (location = 0) in vec2 Position;
layout (location = 2) in vec4 Color;
uniform mat4 ProjMtx;
out vec4 Frag_Color;
void main() {
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

constexpr const char* kFragmentShader = R"(#version 410 core
in vec4 Frag_Color;
layout (location = 0) out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color;
}
)";

// A run shorter than this (in framebuffer pixels) stays with the backend's program: switching
// costs more than the lookups it saves.
constexpr float kMinRunPixels = 4096;

// Textured: the backend's program and state; Blended and Opaque: solid, the untextured program
// with and without blending; Image: an opaque texture at full alpha, the backend's program
// without blending.
enum class Fill : unsigned char { Textured, Blended, Opaque, Image };

struct Run {
    Fill fill = Fill::Textured;
    unsigned first = 0;  // indices from the command's first
    unsigned count = 0;
    float pixels = 0;
};

GLuint compile(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The command's triangles in runs of one kind of fill; runs below the size go with the textured
// ones around them.
void runs_of(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 white, bool opaque_image, float pixel_area,
             std::vector<Run>& out) {
    out.clear();
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k)
            v[k] = &list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i + k)])];
        const bool full_alpha = (v[0]->col & v[1]->col & v[2]->col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
        Fill fill = opaque_image && full_alpha ? Fill::Image : Fill::Textured;
        const auto at_white = [&](const ImDrawVert* p) { return p->uv.x == white.x && p->uv.y == white.y; };
        if (!opaque_image && at_white(v[0]) && at_white(v[1]) && at_white(v[2]))
            fill = full_alpha ? Fill::Opaque : Fill::Blended;
        const float cross = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                            (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
        const float pixels = std::fabs(cross) * 0.5f * pixel_area;
        if (!out.empty() && out.back().fill == fill) {
            out.back().count += 3;
            out.back().pixels += pixels;
        } else {
            out.push_back({fill, i, 3, pixels});
        }
    }
    // Small solid runs join their neighbours.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < out.size(); ++r) {
        Run run = out[r];
        if (run.fill != Fill::Textured && run.pixels < kMinRunPixels) run.fill = Fill::Textured;
        if (kept > 0 && out[kept - 1].fill == run.fill) {
            out[kept - 1].count += run.count;
            out[kept - 1].pixels += run.pixels;
        } else {
            out[kept++] = run;
        }
    }
    out.resize(kept);
}

}  // namespace

SolidFills::~SolidFills() {
    if (program_ != 0) glDeleteProgram(program_);
}

bool SolidFills::ready() {
    if (program_ != 0) return true;
    if (failed_) return false;
    failed_ = true;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs == 0 || fs == 0) {
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program);
        return false;
    }
    program_ = program;
    projection_ = glGetUniformLocation(program, "ProjMtx");
    failed_ = false;
    return true;
}

void SolidFills::use(bool blend) {
    if (!matrix_ready_) {
        // The backend's projection for this draw data, as it set it in its own program.
        GLint backend = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &backend);
        GLfloat matrix[16] = {};
        glGetUniformfv(GLuint(backend), glGetUniformLocation(GLuint(backend), "ProjMtx"), matrix);
        glUseProgram(program_);
        glUniformMatrix4fv(projection_, 1, GL_FALSE, matrix);
        matrix_ready_ = true;
    } else {
        glUseProgram(program_);
    }
    if (blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void SolidFills::use_blended(const ImDrawList*, const ImDrawCmd* cmd) {
    static_cast<SolidFills*>(cmd->UserCallbackData)->use(true);
}

void SolidFills::use_opaque(const ImDrawList*, const ImDrawCmd* cmd) {
    static_cast<SolidFills*>(cmd->UserCallbackData)->use(false);
}

void SolidFills::blend_off(const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }

void SolidFills::split(ImDrawData* data, const TextureRegistry& textures) {
    if (data == nullptr || !ready()) return;
    matrix_ready_ = false;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImVec2 white = atlas->TexUvWhitePixel;
    const float pixel_area = data->FramebufferScale.x * data->FramebufferScale.y;
    std::vector<Run> runs;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        ImDrawList* list = data->CmdLists[l];
        commands_.resize(0);
        Fill state = Fill::Textured;
        bool changed = false;
        auto add_callback = [&](ImDrawCallback function) {
            ImDrawCmd callback;
            callback.UserCallback = function;
            callback.UserCallbackData = this;
            commands_.push_back(callback);
            changed = true;
        };
        auto switch_to = [&](Fill fill) {
            if (fill == state) return;
            // The backend's program back before its texture is drawn without blending.
            if (fill == Fill::Textured || (fill == Fill::Image && state != Fill::Textured))
                add_callback(ImDrawCallback_ResetRenderState);
            if (fill == Fill::Opaque) add_callback(&SolidFills::use_opaque);
            if (fill == Fill::Blended) add_callback(&SolidFills::use_blended);
            if (fill == Fill::Image) add_callback(&SolidFills::blend_off);
            state = fill;
        };
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const bool atlas_texture = cmd.TextureId == atlas->TexID;
            const bool opaque_image =
                !atlas_texture && textures.opaque_native(unsigned(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0 || (!atlas_texture && !opaque_image)) {
                switch_to(Fill::Textured);
                commands_.push_back(cmd);
                continue;
            }
            runs_of(*list, cmd, white, opaque_image, pixel_area, runs);
            for (const Run& run : runs) {
                switch_to(run.fill);
                ImDrawCmd part = cmd;
                part.IdxOffset = cmd.IdxOffset + run.first;
                part.ElemCount = run.count;
                commands_.push_back(part);
            }
        }
        switch_to(Fill::Textured);
        if (changed) list->CmdBuffer.swap(commands_);
    }
}

}  // namespace orvo::ui::tk
