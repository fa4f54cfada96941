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
Rgb rgb3(const Rgba& v) { return {v[0], v[1], v[2]}; }
Rgb grey(double g) { return {g, g, g}; }

double length(double x, double y) { return std::hypot(x, y); }

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    double pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    double t = std::clamp((pax * bax + pay * bay) / (bax * bax + bay * bay), 0.0, 1.0);
    return length(pax - bax * t, pay - bay * t);
}

double arrow_distance(double px, double py) {
    static constexpr double kArrow[7][2] = {{0, 0}, {0, 25}, {6.7, 19.2}, {11.6, 29.5}, {16.3, 27.2}, {11.5, 17.5}, {21, 17}};
    double d = 1e20;
    bool in = false;
    for (int i = 0, j = 6; i < 7; j = i, ++i) {
        const double* a = kArrow[j];
        const double* b = kArrow[i];
        d = std::min(d, segment_distance(px, py, a[0], a[1], b[0], b[1]));
        if ((b[1] > py) != (a[1] > py) && px < (a[0] - b[0]) * (py - b[1]) / (a[1] - b[1]) + b[0]) in = !in;
    }
    return in ? -d : d;
}

double rounded_box(double px, double py, double hx, double hy, double r) {
    double qx = std::abs(px) - hx + r, qy = std::abs(py) - hy + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

Rgb backdrop(const Frame& f, const Layers& layers, double u, double v) {
    if (f.background[3] > 1.5) {
        const Level& w = *layers.wallpaper;
        double rx = f.canvas[0] / w.width, ry = f.canvas[1] / w.height;
        double m = std::max(rx, ry);
        return rgb3(w.bilinear((u - 0.5) * (rx / m) + 0.5, (v - 0.5) * (ry / m) + 0.5));
    }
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

Rgba Level::texel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

Rgba Level::bilinear(double u, double v) const {
    double x = u * width - 0.5, y = v * height - 0.5;
    double x0 = std::floor(x), y0 = std::floor(y);
    double fx = x - x0, fy = y - y0;
    int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    Rgba out{};
    Rgba a = texel(ix, iy), b = texel(ix + 1, iy), c = texel(ix, iy + 1), d = texel(ix + 1, iy + 1);
    for (std::size_t k = 0; k < 4; ++k) {
        double top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (d[k] - c[k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
    return out;
}

Level decode_rgba(int width, int height, std::span<const std::uint8_t> bytes, Encoding encoding) {
    Level level{width, height, {}};
    level.texels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < level.texels.size(); ++i) {
        if (encoding == Encoding::Red) {
            level.texels[i] = {bytes[i] / 255.0, 0, 0, 1};
            continue;
        }
        const std::uint8_t* p = &bytes[4 * i];
        auto channel = [&](std::uint8_t b) { return encoding == Encoding::Srgb ? srgb_to_linear(b) : b / 255.0; };
        level.texels[i] = {channel(p[0]), channel(p[1]), channel(p[2]), p[3] / 255.0};
    }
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
            Rgb c = rgb3(above.texel(tx, ty));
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
                            sum = add(sum, rgb3(above.bilinear(u + 1.5 * o_x / dw, v + 1.5 * o_y / dh)));
                    }
                Rgb mean = scale(sum, 0.25);
                // Stored through the sRGB target's 8 bits.
                for (double& c : mean) c = srgb_to_linear(linear_to_srgb_byte(c));
                next.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(next.width) +
                            static_cast<std::size_t>(x)] = {mean[0], mean[1], mean[2], 1.0};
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
    Rgb a = rgb3(pyramid[l0].bilinear(u, v));
    if (t == 0.0) return a;
    return mix(a, rgb3(pyramid[l0 + 1].bilinear(u, v)), t);
}

Rgb composite_pixel(const Frame& f, std::span<const Level> pyramid, const Layers& layers, int x, int y) {
    const double pos_x = x + 0.5, pos_y = y + 0.5;
    const double w = f.canvas[0], h = f.canvas[1];
    const double view_w = w * f.layout_params[1], view_h = h * f.effects[3];
    const double px = pos_x - w / 2, py = pos_y - h / 2;
    const double radius = std::min<double>(f.canvas[2], std::min(view_w, view_h) / 2);
    const double distance = rounded_box(px, py, view_w / 2, view_h / 2, radius);
    const double scale_x = f.camera[2] * view_w / f.crop_span[0];
    const double scale_y = f.camera[2] * view_h / f.crop_span[1];
    const double u = f.camera[0] + px / scale_x, v = f.camera[1] + py / scale_y;
    Rgb content = rgb3(pyramid[0].bilinear(u, v));

    // Masks.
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

    // Annotation canvas: premultiplied sRGB values, un-premultiplied and decoded.
    if (f.layout_params[0] > 0.5) {
        Rgba ink = layers.ink->bilinear(u, v);
        Rgb straight;
        for (std::size_t k = 0; k < 3; ++k) {
            double c = ink[k] / std::max(ink[3], 0.00001);
            straight[k] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        content = mix(content, straight, ink[3]);
    }

    const double factor = f.canvas[3];
    // Ripples.
    if (f.layout_params[2] > 0.5) {
        for (const Vec4& ripple : f.ripples) {
            if (ripple[3] == 0) break;
            double hx = (ripple[0] - f.camera[0]) * scale_x, hy = (ripple[1] - f.camera[1]) * scale_y;
            double d = length(px - hx, py - hy) / factor;
            for (int k = 0; k < 2; ++k) {
                double t = (ripple[2] - 0.2 * k) / 0.8;
                if (t < 0 || t >= 1) continue;
                double edge = std::abs(d - (5 + 30 * (1 - (1 - t) * (1 - t))));
                double alpha = (1 - smoothstep(0.28, 1, t)) * (1 - 0.25 * k);
                content = mix(content, {0.018, 0.09, 0.10}, alpha * 0.58 * (1 - smoothstep(1.25, 2.7, edge)));
                content = mix(content, {0.18, 0.92, 0.75}, alpha * (1 - smoothstep(0.55, 1.55, edge)));
            }
        }
    }

    // Click ring and badge.
    if (f.click[3] >= 0) {
        double hx = (f.click[0] - f.camera[0]) * scale_x, hy = (f.click[1] - f.camera[1]) * scale_y;
        double qx = (px - hx) / factor, qy = (py - hy) / factor;
        double age = f.click[2];
        double opacity = 1 - smoothstep(0.45, 1, age);
        if (f.layout_params[2] <= 0.5) {
            double ring = std::abs(length(qx, qy) - (12 + 18 * age));
            content = mix(content, {0.055, 0.75, 0.57}, opacity * (1 - smoothstep(1, 3, ring)));
        }
        int code = static_cast<int>(std::lround(f.click[3]));
        if (f.layout_params[3] > 0.5 && (code == 1 || code == 2)) {
            double bx = qx - 17, by = qy + 19;
            double badge = rounded_box(bx, by, 8, 9, 3);
            content = mix(content, {0.014, 0.035, 0.04}, opacity * (1 - smoothstep(-0.5, 0.5, badge)));
            struct Seg {
                double ax, ay, bx, by;
            };
            static constexpr Seg kL[] = {{-2.5, -4, -2.5, 4}, {-2.5, 4, 3, 4}};
            static constexpr Seg kR[] = {{-2.5, -4, -2.5, 4}, {-2.5, -4, 2, -4}, {2, -4, 3, -2},
                                         {3, -2, 2, 0},       {2, 0, -2.5, 0},   {-1, 0, 3, 4}};
            std::span<const Seg> letter = code == 1 ? std::span<const Seg>(kL) : std::span<const Seg>(kR);
            double d = 1e20;
            for (const Seg& sg : letter) d = std::min(d, segment_distance(bx, by, sg.ax, sg.ay, sg.bx, sg.by));
            content = mix(content, {1, 1, 1}, opacity * (1 - smoothstep(0.6, 1.25, d)));
        }
    }

    // Cursor.
    {
        double hx = (f.pointer[0] - f.camera[0]) * scale_x, hy = (f.pointer[1] - f.camera[1]) * scale_y;
        double s = factor * f.effects[1];
        double qx = (px - hx) / s, qy = (py - hy) / s;
        double mode = f.camera[3];
        if (mode > 1.5) {
            double ax = std::abs(px - hx), ay = std::abs(py - hy);
            double inner = std::max(3.0, 4 * s), outer = std::max(inner + 2, 10 * s);
            double d = std::min(segment_distance(ax, ay, inner, 0, outer, 0), segment_distance(ax, ay, 0, inner, 0, outer));
            double outline = std::max(1.5, 1.6 * s);
            content = mix(content, grey(0.012), 1 - smoothstep(outline, outline + 1, d));
            content = mix(content, grey(0.98), 1 - smoothstep(0.45 * s, 0.45 * s + 0.75, d));
        } else if (mode > 0 && f.effects[2] > 0.5) {
            double d = (length(qx, qy) - 8) * s;
            content = mix(content, grey(0.02), 0.65 * (1 - smoothstep(0, 2, d)));
            content = mix(content, grey(0.98), 0.82 * (1 - smoothstep(-1, 0, d)));
        } else if (mode > 0 && qx > -4 && qy > -4 && qx < 25 && qy < 33) {
            double d = arrow_distance(qx, qy) * s;
            content = mix(content, grey(0.012), 1 - smoothstep(1.1, 2.3, d));
            content = mix(content, grey(0.98), 1 - smoothstep(-0.6, 0.6, d));
        }
    }

    Rgb colour;
    if (f.pointer[3] > 0.5) {
        colour = backdrop(f, layers, pos_x / w, pos_y / h);
    } else {
        double shadow = rounded_box(px, py - 5, view_w / 2, view_h / 2, radius);
        Rgb bg = scale(backdrop(f, layers, pos_x / w, pos_y / h), 0.55 + 0.45 * smoothstep(0, 18, shadow));
        Rgb rim = mix(content, grey(0.32), 0.65);
        content = mix(content, rim, smoothstep(-2, -0.6, distance));
        colour = mix(content, bg, smoothstep(-0.5, 0.5, distance));
    }

    // Camera overlay.
    if (f.overlay[3] > 0.5) {
        double e = f.overlay[2];
        double lx = pos_x - f.overlay[0], ly = pos_y - f.overlay[1];
        double d = rounded_box(lx, ly, e / 2, e / 2, f.overlay[3] < 1.5 ? e / 2 : 0.16 * e);
        auto square_uv = [&](const Level& img) {
            double m = std::min(img.width, img.height);
            return std::pair{lx / e * m / img.width + 0.5, ly / e * m / img.height + 0.5};
        };
        auto [cu, cv] = square_uv(*layers.webcam);
        Rgb face = rgb3(layers.webcam->bilinear(cu, cv));
        double outer = 1 - smoothstep(-0.5, 0.5, d);
        double inner = 1 - smoothstep(-0.5, 0.5, d + std::max(1.0, 0.007 * e));
        double mode = f.blur_info[3];
        if (mode < 0.5) {
            colour = mix(mix(colour, grey(0.92), outer), face, inner);
        } else {
            double alpha = smoothstep(0.15, 0.85, layers.person_mask->bilinear(cu, cv)[0]);
            if (mode < 1.5) {
                colour = mix(colour, face, outer * alpha);
            } else {
                auto [bu, bv] = square_uv(*layers.camera_background);
                Rgb photo = rgb3(layers.camera_background->bilinear(bu, bv));
                colour = mix(mix(colour, grey(0.92), outer), mix(photo, face, alpha), inner);
            }
        }
    }

    double fade = f.pointer[2];
    Rgb towards = fade > 0 ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
    return mix(colour, towards, std::abs(fade));
}

}  // namespace orvo::render::test
