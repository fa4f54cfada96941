#include "composite_reference.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::render::test {

namespace {

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Rgb rgb(const Vec4& v) { return {v[0], v[1], v[2]}; }

double rounded_box(double px, double py, double hx, double hy, double r) {
    double qx = std::abs(px) - hx + r, qy = std::abs(py) - hy + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

Rgb backdrop(const Frame& f, double u, double v) {
    if (f.background[3] < 0.5) return rgb(f.background);
    double wave = v + 0.24 * std::sin(4.8 * u + 1.8 * v);
    Rgb base = mix(rgb(f.background), rgb(f.gradient_glow), smoothstep(-0.35, 0.95, wave));
    return mix(base, rgb(f.gradient_end), smoothstep(0.08, 1.35, u + 0.23 * std::cos(5 * wave)));
}

bool inside(const Vec4& b, double u, double v) { return u >= b[0] && v >= b[1] && u <= b[2] && v <= b[3]; }

Rgb add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Rgb scale(const Rgb& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

}  // namespace

double srgb_to_linear(double byte_value) {
    double c = byte_value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int linear_to_srgb_byte(double linear) {
    double c = std::clamp(linear, 0.0, 1.0);
    double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

Rgb Level::texel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

Rgb Level::bilinear(double u, double v) const {
    double x = u * width - 0.5, y = v * height - 0.5;
    double x0 = std::floor(x), y0 = std::floor(y);
    double fx = x - x0, fy = y - y0;
    int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    Rgb top = mix(texel(ix, iy), texel(ix + 1, iy), fx);
    Rgb bottom = mix(texel(ix, iy + 1), texel(ix + 1, iy + 1), fx);
    return mix(top, bottom, fy);
}

Level decode_rgba(int width, int height, std::span<const std::uint8_t> rgba) {
    Level level{width, height, {}};
    level.texels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < level.texels.size(); ++i)
        level.texels[i] = {srgb_to_linear(rgba[4 * i]), srgb_to_linear(rgba[4 * i + 1]), srgb_to_linear(rgba[4 * i + 2])};
    return level;
}

std::vector<Level> blur_pyramid(const Level& level0, const Frame& frame, int levels) {
    std::vector<Level> out{level0};
    const double crop_w = frame.crop_span[0], crop_h = frame.crop_span[1];
    const double crop_x = frame.crop_span[2], crop_y = frame.crop_span[3];
    const std::size_t masks = mask_count(frame);
    for (int l = 1; l < levels; ++l) {
        const Level& above = out.back();
        const int dw = above.width, dh = above.height;
        Level next{std::max(dw / 2, 1), std::max(dh / 2, 1), {}};
        next.texels.resize(static_cast<std::size_t>(next.width) * static_cast<std::size_t>(next.height));
        const bool first = l == 1;
        auto filtered = [&](int tx, int ty) {
            int lo_x = std::clamp(static_cast<int>(std::ceil(crop_x * dw - 0.5)), 0, dw - 1);
            int lo_y = std::clamp(static_cast<int>(std::ceil(crop_y * dh - 0.5)), 0, dh - 1);
            int hi_x = std::clamp(static_cast<int>(std::floor((crop_x + crop_w) * dw - 0.5)), lo_x, dw - 1);
            int hi_y = std::clamp(static_cast<int>(std::floor((crop_y + crop_h) * dh - 0.5)), lo_y, dh - 1);
            tx = std::clamp(tx, lo_x, hi_x);
            ty = std::clamp(ty, lo_y, hi_y);
            Rgb c = above.texel(tx, ty);
            if (frame.blur_info[2] > 0.5) {
                double cu = (tx + 0.5) / dw, cv = (ty + 0.5) / dh;
                for (std::size_t i = 0; i < masks; ++i)
                    if (frame.masks[i].color[3] == kMaskCover && inside(frame.masks[i].bounds, cu, cv))
                        c = rgb(frame.masks[i].color);
            }
            return c;
        };
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x) {
                double u = (x + 0.5) / next.width, v = (y + 0.5) / next.height;
                Rgb sum{0, 0, 0};
                for (int oy = 0; oy < 2; ++oy)
                    for (int ox = 0; ox < 2; ++ox) {
                        double o_x = ox - 0.5, o_y = oy - 0.5;
                        if (first)
                            sum = add(sum, filtered(static_cast<int>(std::floor(u * dw + o_x)),
                                                    static_cast<int>(std::floor(v * dh + o_y))));
                        else
                            sum = add(sum, above.bilinear(u + 1.5 * o_x / dw, v + 1.5 * o_y / dh));
                    }
                Rgb mean = scale(sum, 0.25);
                // Stored through the sRGB target's 8 bits.
                for (double& c : mean) c = srgb_to_linear(linear_to_srgb_byte(c));
                next.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(next.width) +
                            static_cast<std::size_t>(x)] = mean;
            }
        out.push_back(std::move(next));
    }
    return out;
}

Rgb trilinear(std::span<const Level> pyramid, double u, double v, double lod) {
    double last = static_cast<double>(pyramid.size() - 1);
    lod = std::clamp(lod, 0.0, last);
    auto l0 = static_cast<std::size_t>(std::floor(lod));
    double t = lod - static_cast<double>(l0);
    Rgb a = pyramid[l0].bilinear(u, v);
    if (t == 0.0) return a;
    return mix(a, pyramid[l0 + 1].bilinear(u, v), t);
}

Rgb composite_pixel(const Frame& f, std::span<const Level> pyramid, int x, int y) {
    const double pos_x = x + 0.5, pos_y = y + 0.5;
    const double w = f.canvas[0], h = f.canvas[1];
    const double view_w = w * f.layout_params[1], view_h = h * f.effects[3];
    const double px = pos_x - w / 2, py = pos_y - h / 2;
    const double radius = std::min<double>(f.canvas[2], std::min(view_w, view_h) / 2);
    const double distance = rounded_box(px, py, view_w / 2, view_h / 2, radius);
    const double scale_x = f.camera[2] * view_w / f.crop_span[0];
    const double scale_y = f.camera[2] * view_h / f.crop_span[1];
    const double u = f.camera[0] + px / scale_x, v = f.camera[1] + py / scale_y;
    Rgb content = pyramid[0].bilinear(u, v);

    double blur = -1, dim = 0, cover_opacity = 0;
    bool lit = false;
    Rgb cover{0, 0, 0};
    const std::size_t masks = mask_count(f);
    for (std::size_t i = 0; i < masks; ++i) {
        const ScreenMask& m = f.masks[i];
        bool in = inside(m.bounds, u, v);
        if (m.color[3] == kMaskBlur) {
            if (in) blur = std::max<double>(blur, m.color[0]);
        } else if (m.color[3] == kMaskCover) {
            if (in) {
                cover = rgb(m.color);
                cover_opacity = 1;
            }
        } else if (m.color[3] > 0) {
            lit = lit || in;
            dim = std::max<double>(dim, m.color[3]);
        }
    }
    if (blur >= 0 && cover_opacity == 0) {
        double sx = 0.5 * std::exp2(blur) / f.blur_info[0], sy = 0.5 * std::exp2(blur) / f.blur_info[1];
        Rgb sum = add(add(trilinear(pyramid, u + sx, v + sy, blur), trilinear(pyramid, u - sx, v - sy, blur)),
                      add(trilinear(pyramid, u + sx, v - sy, blur), trilinear(pyramid, u - sx, v + sy, blur)));
        content = scale(sum, 0.25);
    }
    if (!lit) content = scale(content, 1 - dim);
    content = mix(content, cover, cover_opacity);

    Rgb colour;
    if (f.pointer[3] > 0.5) {
        colour = backdrop(f, pos_x / w, pos_y / h);
    } else {
        double shadow = rounded_box(px, py - 5, view_w / 2, view_h / 2, radius);
        Rgb bg = scale(backdrop(f, pos_x / w, pos_y / h), 0.55 + 0.45 * smoothstep(0, 18, shadow));
        Rgb rim = mix(content, {0.32, 0.32, 0.32}, 0.65);
        content = mix(content, rim, smoothstep(-2, -0.6, distance));
        colour = mix(content, bg, smoothstep(-0.5, 0.5, distance));
    }
    double fade = f.pointer[2];
    Rgb towards = fade > 0 ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
    return mix(colour, towards, std::abs(fade));
}

}  // namespace orvo::render::test
