// The graphic program. Positions are output pixels from the top left (the context's clip
// control puts the origin there, so gl_FragCoord counts from the top as the records do);
// colours are linear, the target encodes sRGB. Shapes are signed distance fields, in pixels,
// turned into coverage over about one pixel; sprites are sampled at level 0.

#include "graphic_glsl.hpp"

namespace orvo::render::glsl {

namespace {

constexpr std::string_view kVertex = R"(#version 450 core
layout(location = 0) in vec4 ends;    // a.x, a.y, b.x, b.y (px)
layout(location = 1) in vec4 ink;     // linear rgb, opacity
layout(location = 2) in vec4 style;   // kind, stroke (px), filled, scene fade
layout(location = 3) in vec2 canvas;  // output width, height

layout(location = 0) flat out vec4 v_ends;
layout(location = 1) flat out vec4 v_ink;
layout(location = 2) flat out vec4 v_style;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
    int kind = int(style.x + 0.5);
    float stroke = style.y;
    // Arrow heads reach beyond their ends; every other shape needs its stroke and a pixel.
    float pad = kind == 1 ? stroke * 5.0 + 2.0 : stroke + 2.0;
    vec2 lo = min(ends.xy, ends.zw) - pad;
    vec2 hi = max(ends.xy, ends.zw) + pad;
    vec2 pixel = mix(lo, hi, kCorners[gl_VertexID]);
    gl_Position = vec4(pixel / canvas * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
    v_ends = ends;
    v_ink = ink;
    v_style = style;
}
)";

constexpr std::string_view kFragment = R"(#version 450 core
layout(location = 0) flat in vec4 v_ends;
layout(location = 1) flat in vec4 v_ink;
layout(location = 2) flat in vec4 v_style;

layout(binding = 0) uniform sampler2D sprite;

layout(location = 0) out vec4 out_colour;

float segment_distance(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 0.000001), 0.0, 1.0);
    return length(p - a - ab * t);
}

float box_distance(vec2 q, vec2 half_size) {
    vec2 d = q - half_size;
    return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0);
}

void main() {
    vec2 p = gl_FragCoord.xy;
    vec2 a = v_ends.xy;
    vec2 b = v_ends.zw;
    int kind = int(v_style.x + 0.5);
    float stroke = v_style.y;
    vec4 colour = v_ink;

    if (kind == 4 || kind == 5 || kind == 8) {
        vec2 uv = (p - a) / (b - a);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) discard;
        vec4 texel = textureLod(sprite, uv, 0.0);
        if (kind == 5) {
            colour.a *= texel.r;                    // text coverage
        } else if (kind == 8) {
            colour = texel;                         // caption page, straight alpha
        } else {
            // GIF frames hold colour zeroed where transparent: undo the premultiplication.
            colour = vec4(texel.rgb / max(texel.a, 0.00001), texel.a * v_ink.a);
        }
    } else {
        float d;
        if (kind <= 1) {
            d = segment_distance(p, a, b);
            if (kind == 1) {
                float len = length(b - a);
                vec2 axis = (b - a) / max(len, 0.0001);
                vec2 n = vec2(-axis.y, axis.x);
                float tip = min(4.5 * stroke, 0.42 * len);
                vec2 base = b - axis * tip;
                d = min(d, min(segment_distance(p, b, base + n * 0.6 * tip),
                               segment_distance(p, b, base - n * 0.6 * tip)));
            }
            d -= stroke / 2.0;
        } else {
            vec2 r = max((b - a) / 2.0, vec2(0.01));
            vec2 q = abs(p - (a + b) / 2.0);
            if (kind == 2) {
                d = box_distance(q, r);
            } else if (kind == 6) {
                float s = min(r.x, r.y);
                float corner = 0.4 * s;
                d = box_distance(q, vec2(s - corner)) - corner;
            } else if (kind == 7) {
                d = length(q) - min(r.x, r.y);
            } else {
                float u = length(q / r);
                d = u <= 0.00001 ? -min(r.x, r.y) : u * (u - 1.0) / max(length(q / (r * r)), 0.00001);
            }
            if (v_style.z < 0.5) d = abs(d) - stroke / 2.0;
        }
        colour.a *= 1.0 - smoothstep(-0.65, 0.65, d);
    }

    float fade = v_style.w;
    colour.rgb = mix(colour.rgb, fade > 0.0 ? vec3(1.0) : vec3(0.0), abs(fade));
    out_colour = colour;
}
)";

}  // namespace

std::string_view graphic_vertex() { return kVertex; }
std::string_view graphic_fragment() { return kFragment; }

}  // namespace orvo::render::glsl
