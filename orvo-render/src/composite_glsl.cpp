// GLSL 450 text of the composite program: one full-target triangle, the frame composite and the
// pyramid step that refills the screen texture's mip levels.
//
// Conventions: distances are in output pixels; source and cursor positions are top-left UV
// coordinates; colours are linear RGB (sRGB textures decode on sampling, sRGB targets encode on
// writing). Every read names its level (textureLod at 0 unless a level is given, or texelFetch):
// implicit derivatives would pick levels the frame never asked for. The context's clip control
// puts the origin at the top left, so gl_FragCoord is the pixel centre counted from the top.

#include "composite_glsl.hpp"

namespace orvo::render::glsl {

namespace {

constexpr std::string_view kVertex = R"(#version 450 core
void main() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

constexpr std::string_view kShared = R"(#version 450 core
struct ScreenMask {
    vec4 bounds;  // x0, y0, x1, y1 in source units
    vec4 color;   // rgb (blur: x = level); w: -2 blur, -1 cover, > 0 spotlight dimming
};

layout(std140, binding = 0) uniform Frame {
    vec4 canvas;         // width, height, corner radius, cursor size factor
    vec4 camera;         // view centre x, y, zoom scale, cursor mode
    vec4 pointer;        // x, y, scene fade, screen hidden
    vec4 background;     // rgb, mode
    vec4 click;          // x, y, age, button code (-1 none)
    vec4 overlay;        // centre x, y, edge, shape
    vec4 layout_params;  // ink shown, screen width fraction, ripples, badges
    vec4 ripples[4];     // x, y, age, present
    vec4 effects;        // mask count, pointer scale, touch, screen height fraction
    vec4 crop_span;      // kept width, kept height, origin left, origin top
    vec4 blur_info;      // source width, height, any cover, camera background mode
    vec4 gradient_glow;
    vec4 gradient_end;
    ScreenMask masks[64];
} frame;

layout(binding = 0) uniform sampler2D screen;

layout(location = 0) out vec4 out_colour;

int mask_count() { return clamp(int(frame.effects.x), 0, 64); }

bool in_mask(vec4 bounds, vec2 uv) {
    return all(greaterThanEqual(uv, bounds.xy)) && all(lessThanEqual(uv, bounds.zw));
}

bool is_cover(float kind) { return kind < -0.5 && kind > -1.5; }
bool is_blur(float kind) { return kind < -1.5; }
)";

constexpr std::string_view kComposite = R"(
layout(binding = 1) uniform sampler2D wallpaper;
layout(binding = 2) uniform sampler2D webcam;
layout(binding = 3) uniform sampler2D person_mask;
layout(binding = 4) uniform sampler2D camera_background;
layout(binding = 5) uniform sampler2D ink_texture;

float rounded_box(vec2 p, vec2 half_size, float radius) {
    vec2 q = abs(p) - half_size + radius;
    return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius;
}

float segment_distance(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float t = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * t);
}

const vec2 ARROW[7] = vec2[7](vec2(0.0, 0.0), vec2(0.0, 25.0), vec2(6.7, 19.2), vec2(11.6, 29.5),
                              vec2(16.3, 27.2), vec2(11.5, 17.5), vec2(21.0, 17.0));

float arrow_distance(vec2 p) {
    float d = 1e20;
    bool inside = false;
    for (int i = 0, j = 6; i < 7; j = i, ++i) {
        vec2 a = ARROW[j];
        vec2 b = ARROW[i];
        d = min(d, segment_distance(p, a, b));
        if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    }
    return inside ? -d : d;
}

vec3 backdrop(vec2 uv) {
#if HAS_BACKDROP
    float mode = frame.background.w;
    if (mode > 1.5) {
        vec2 ratio = frame.canvas.xy / vec2(textureSize(wallpaper, 0));
        vec2 crop = ratio / max(ratio.x, ratio.y);
        return textureLod(wallpaper, (uv - 0.5) * crop + 0.5, 0.0).rgb;
    }
    if (mode < 0.5) return frame.background.rgb;
    float wave = uv.y + 0.24 * sin(4.8 * uv.x + 1.8 * uv.y);
    vec3 base = mix(frame.background.rgb, frame.gradient_glow.rgb, smoothstep(-0.35, 0.95, wave));
    return mix(base, frame.gradient_end.rgb, smoothstep(0.08, 1.35, uv.x + 0.23 * cos(5.0 * wave)));
#else
    return frame.background.rgb;
#endif
}

vec3 blurred_screen(vec2 uv, float level) {
    vec2 step_size = 0.5 * exp2(level) / frame.blur_info.xy;
    vec2 cross_step = vec2(step_size.x, -step_size.y);
    return 0.25 * (textureLod(screen, uv + step_size, level).rgb + textureLod(screen, uv - step_size, level).rgb +
                   textureLod(screen, uv + cross_step, level).rgb + textureLod(screen, uv - cross_step, level).rgb);
}

vec3 srgb_to_linear(vec3 c) {
    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, vec3(lessThanEqual(c, vec3(0.04045))));
}

void main() {
    vec2 pos = gl_FragCoord.xy;
    vec2 size = frame.canvas.xy;

#if HAS_SCREEN
    // Geometry of the screen frame and the source position under this pixel.
    vec2 view_size = size * vec2(frame.layout_params.y, frame.effects.w);
    vec2 p = pos - size * 0.5;
    float radius = min(frame.canvas.z, min(view_size.x, view_size.y) * 0.5);
    float distance = rounded_box(p, view_size * 0.5, radius);
    vec2 source_scale = frame.camera.z * view_size / frame.crop_span.xy;
    vec2 uv = frame.camera.xy + p / source_scale;
    vec3 content = textureLod(screen, uv, 0.0).rgb;

#if HAS_MASKS
    // Masks.
    float blur_level = -1.0;
    vec3 cover_colour = vec3(0.0);
    float cover_opacity = 0.0;
    bool lit = false;
    float dim = 0.0;
    int count = mask_count();
    for (int i = 0; i < count; ++i) {
        ScreenMask mask = frame.masks[i];
        bool inside = in_mask(mask.bounds, uv);
        if (is_blur(mask.color.w)) {
            if (inside) blur_level = max(blur_level, mask.color.x);
        } else if (is_cover(mask.color.w)) {
            if (inside) {
                cover_colour = mask.color.rgb;
                cover_opacity = 1.0;
            }
        } else if (mask.color.w > 0.0) {
            if (inside) lit = true;
            dim = max(dim, mask.color.w);
        }
    }
    if (blur_level >= 0.0 && cover_opacity == 0.0) content = blurred_screen(uv, blur_level);
    if (!lit) content *= 1.0 - dim;
    content = mix(content, cover_colour, cover_opacity);

#endif
#if HAS_INK
    // Annotation canvas, premultiplied sRGB in source coordinates.
    if (frame.layout_params.x > 0.5) {
        vec4 ink = textureLod(ink_texture, uv, 0.0);
        vec3 straight = ink.rgb / max(ink.a, 0.00001);
        content = mix(content, srgb_to_linear(straight), ink.a);
    }

#endif
    float cursor_factor = frame.canvas.w;
    vec2 view_centre = frame.camera.xy;

#if HAS_RIPPLES
    // Click ripples.
    if (frame.layout_params.z > 0.5) {
        for (int i = 0; i < 4; ++i) {
            vec4 ripple = frame.ripples[i];
            if (ripple.w == 0.0) break;
            vec2 hit = (ripple.xy - view_centre) * source_scale;
            float d = length(p - hit) / cursor_factor;
            for (int k = 0; k < 2; ++k) {
                float t = (ripple.z - 0.2 * float(k)) / 0.8;
                if (t < 0.0 || t >= 1.0) continue;
                float edge = abs(d - mix(5.0, 35.0, 1.0 - (1.0 - t) * (1.0 - t)));
                float alpha = (1.0 - smoothstep(0.28, 1.0, t)) * (1.0 - 0.25 * float(k));
                content = mix(content, vec3(0.018, 0.09, 0.10), alpha * 0.58 * (1.0 - smoothstep(1.25, 2.7, edge)));
                content = mix(content, vec3(0.18, 0.92, 0.75), alpha * (1.0 - smoothstep(0.55, 1.55, edge)));
            }
        }
    }

#endif
#if HAS_CLICK
    // The latest click: a ring without ripples, and the button badge.
    if (frame.click.w >= 0.0) {
        vec2 hit = (frame.click.xy - view_centre) * source_scale;
        vec2 q = (p - hit) / cursor_factor;
        float age = frame.click.z;
        float opacity = 1.0 - smoothstep(0.45, 1.0, age);
        if (frame.layout_params.z <= 0.5) {
            float ring = abs(length(q) - mix(12.0, 30.0, age));
            content = mix(content, vec3(0.055, 0.75, 0.57), opacity * (1.0 - smoothstep(1.0, 3.0, ring)));
        }
        int code = int(round(frame.click.w));
        if (frame.layout_params.w > 0.5 && (code == 1 || code == 2)) {
            vec2 b = q - vec2(17.0, -19.0);
            float badge = rounded_box(b, vec2(8.0, 9.0), 3.0);
            content = mix(content, vec3(0.014, 0.035, 0.04), opacity * (1.0 - smoothstep(-0.5, 0.5, badge)));
            float d = min(segment_distance(b, vec2(-2.5, -4.0), vec2(-2.5, 4.0)),
                          code == 1 ? segment_distance(b, vec2(-2.5, 4.0), vec2(3.0, 4.0))
                                    : segment_distance(b, vec2(-2.5, -4.0), vec2(2.0, -4.0)));
            if (code == 2) {
                d = min(d, segment_distance(b, vec2(2.0, -4.0), vec2(3.0, -2.0)));
                d = min(d, segment_distance(b, vec2(3.0, -2.0), vec2(2.0, 0.0)));
                d = min(d, segment_distance(b, vec2(2.0, 0.0), vec2(-2.5, 0.0)));
                d = min(d, segment_distance(b, vec2(-1.0, 0.0), vec2(3.0, 4.0)));
            }
            content = mix(content, vec3(1.0), opacity * (1.0 - smoothstep(0.6, 1.25, d)));
        }
    }

#endif
#if HAS_CURSOR
    // Cursor.
    vec2 hotspot = (frame.pointer.xy - view_centre) * source_scale;
    float s = cursor_factor * frame.effects.y;
    vec2 q = (p - hotspot) / s;
    float cursor_mode = frame.camera.w;
    if (cursor_mode > 1.5) {
        vec2 a = abs(p - hotspot);
        float inner = max(3.0, 4.0 * s);
        float outer = max(inner + 2.0, 10.0 * s);
        float d = min(segment_distance(a, vec2(inner, 0.0), vec2(outer, 0.0)),
                      segment_distance(a, vec2(0.0, inner), vec2(0.0, outer)));
        float outline = max(1.5, 1.6 * s);
        content = mix(content, vec3(0.012), 1.0 - smoothstep(outline, outline + 1.0, d));
        content = mix(content, vec3(0.98), 1.0 - smoothstep(0.45 * s, 0.45 * s + 0.75, d));
    } else if (cursor_mode > 0.0 && frame.effects.z > 0.5) {
        float d = (length(q) - 8.0) * s;
        content = mix(content, vec3(0.02), 0.65 * (1.0 - smoothstep(0.0, 2.0, d)));
        content = mix(content, vec3(0.98), 0.82 * (1.0 - smoothstep(-1.0, 0.0, d)));
    } else if (cursor_mode > 0.0 && q.x > -4.0 && q.y > -4.0 && q.x < 25.0 && q.y < 33.0) {
        float d = arrow_distance(q) * s;
        content = mix(content, vec3(0.012), 1.0 - smoothstep(1.1, 2.3, d));
        content = mix(content, vec3(0.98), 1.0 - smoothstep(-0.6, 0.6, d));
    }

#endif
#if HAS_FRAME_EDGE
    // Screen frame with its rim, on the backdrop with a soft shadow below. Outside the frame
    // the backdrop is taken as it is, not mixed with the screen at full weight (which can round
    // away from it), so that pixels clear of the frame and its shadow are the backdrop alone.
    vec3 colour;
    if (frame.pointer.w > 0.5) {
        colour = backdrop(pos / size);
    } else {
        float shadow = rounded_box(p - vec2(0.0, 5.0), view_size * 0.5, radius);
        vec3 bg = backdrop(pos / size) * mix(0.55, 1.0, smoothstep(0.0, 18.0, shadow));
        vec3 rim = mix(content, vec3(0.32), 0.65);
        content = mix(content, rim, smoothstep(-2.0, -0.6, distance));
        float outside = smoothstep(-0.5, 0.5, distance);
        colour = outside < 1.0 ? mix(content, bg, outside) : bg;
    }
#else
    // Well inside the screen frame, where the rim and the backdrop weigh nothing.
    vec3 colour = content;
#endif
#else
    // Clear of the screen frame and its shadow (or with the screen hidden): the backdrop alone.
    vec3 colour = backdrop(pos / size);
#endif

#if HAS_OVERLAY
    // Camera overlay.
    if (frame.overlay.w > 0.5) {
        float e = frame.overlay.z;
        vec2 local = pos - frame.overlay.xy;
        float d = rounded_box(local, vec2(e * 0.5), frame.overlay.w < 1.5 ? e * 0.5 : 0.16 * e);
        vec2 camera_size = vec2(textureSize(webcam, 0));
        vec2 camera_uv = local / e * min(camera_size.x, camera_size.y) / camera_size + 0.5;
        vec3 face = textureLod(webcam, camera_uv, 0.0).rgb;
        float outer = 1.0 - smoothstep(-0.5, 0.5, d);
        float inner = 1.0 - smoothstep(-0.5, 0.5, d + max(1.0, 0.007 * e));
        float mode = frame.blur_info.w;
        if (mode < 0.5) {
            colour = mix(mix(colour, vec3(0.92), outer), face, inner);
        } else {
            float alpha = smoothstep(0.15, 0.85, textureLod(person_mask, camera_uv, 0.0).r);
            if (mode < 1.5) {
                colour = mix(colour, face, outer * alpha);
            } else {
                vec2 photo_size = vec2(textureSize(camera_background, 0));
                vec2 photo_uv = local / e * min(photo_size.x, photo_size.y) / photo_size + 0.5;
                vec3 photo = textureLod(camera_background, photo_uv, 0.0).rgb;
                colour = mix(mix(colour, vec3(0.92), outer), mix(photo, face, alpha), inner);
            }
        }
    }

#endif
#if HAS_FADE
    // Scene fade towards black (negative) or white (positive).
    float fade = frame.pointer.z;
    colour = mix(colour, fade > 0.0 ? vec3(1.0) : vec3(0.0), abs(fade));
#endif
    out_colour = vec4(colour, 1.0);
}
)";

constexpr std::string_view kDownsample = R"(
// A texel of the full-size level with the crop's edge repeated outside the crop and covered
// texels replaced by their cover colour, so no blurred level shows what the frame hides.
vec3 crop_and_cover(ivec2 texel, ivec2 d) {
    vec2 dv = vec2(d);
    ivec2 top = d - 1;
    ivec2 lo = clamp(ivec2(ceil(frame.crop_span.zw * dv - 0.5)), ivec2(0), top);
    ivec2 hi = clamp(ivec2(floor((frame.crop_span.zw + frame.crop_span.xy) * dv - 0.5)), lo, top);
    ivec2 at = clamp(texel, lo, hi);
    vec3 colour = texelFetch(screen, at, 0).rgb;
    if (frame.blur_info.z > 0.5) {
        vec2 centre = (vec2(at) + 0.5) / dv;
        int count = mask_count();
        for (int i = 0; i < count; ++i) {
            ScreenMask mask = frame.masks[i];
            if (is_cover(mask.color.w) && in_mask(mask.bounds, centre)) colour = mask.color.rgb;
        }
    }
    return colour;
}

void main() {
    ivec2 d = textureSize(screen, 0);
    vec2 dv = vec2(d);
    vec2 uv = gl_FragCoord.xy / vec2(max(d / 2, ivec2(1)));
    bool first = d == ivec2(frame.blur_info.xy);
    vec3 sum = vec3(0.0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            vec2 o = vec2(float(x), float(y)) - 0.5;
            if (first)
                sum += crop_and_cover(ivec2(floor(uv * dv + o)), d);
            else
                sum += textureLod(screen, uv + 1.5 * o / dv, 0.0).rgb;
        }
    }
    out_colour = vec4(0.25 * sum, 1.0);
}
)";

constexpr std::string_view kDissolve = R"(#version 450 core
layout(binding = 0) uniform sampler2D peer;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = texelFetch(peer, ivec2(gl_FragCoord.xy), 0); }
)";

}  // namespace

std::string_view full_target_vertex() { return kVertex; }
std::string composite_fragment(CompositeFeatures features) {
    // The version line first, then the switches, then the shared declarations.
    constexpr std::string_view kVersion = "#version 450 core\n";
    static constexpr std::pair<CompositeFeatures, std::string_view> kSwitches[] = {
        {kFeatureMasks, "HAS_MASKS"},     {kFeatureInk, "HAS_INK"},         {kFeatureRipples, "HAS_RIPPLES"},
        {kFeatureClick, "HAS_CLICK"},     {kFeatureCursor, "HAS_CURSOR"},   {kFeatureOverlay, "HAS_OVERLAY"},
        {kFeatureBackdrop, "HAS_BACKDROP"}, {kFeatureFrameEdge, "HAS_FRAME_EDGE"},
        {kFeatureScreen, "HAS_SCREEN"},   {kFeatureFade, "HAS_FADE"},
    };
    std::string text(kVersion);
    for (const auto& [bit, name] : kSwitches)
        text += "#define " + std::string(name) + ((features & bit) != 0 ? " 1\n" : " 0\n");
    text += std::string(kShared).substr(kVersion.size());
    text += kComposite;
    return text;
}
std::string downsample_fragment() { return std::string(kShared) + std::string(kDownsample); }
std::string_view dissolve_fragment() { return kDissolve; }

}  // namespace orvo::render::glsl
