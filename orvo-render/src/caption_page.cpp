#include "orvo_render/caption_page.hpp"

#include "font_set.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <vector>

namespace orvo::render::captions {

namespace {

// Upper case by the C library's Unicode tables (one-to-one mappings) plus the
// sharp s, whose capital form is two letters.
std::string upper(std::string_view word) {
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    std::size_t at = 0;
    while (at < word.size()) {
        const char32_t c = core::utf8::next_scalar(word, at);
        if (c == U'\u00DF') {
            out += "SS";
            continue;
        }
        char32_t u = c;
        if (utf8_locale) u = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8_locale));
        core::utf8::append_scalar(out, u);
    }
    return out;
}

using Colour = std::array<std::uint8_t, 3>;

struct Look {
    core::TextFont default_font;
    bool box;
    Colour box_colour;
    double box_radius;
    Colour spoken, active, upcoming;
    bool outline;
};

Look look_of(core::CaptionStyle style) {
    switch (style) {
        case core::CaptionStyle::word_focus:
            return {core::TextFont::inter, true, {247, 111, 0}, 8.0, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, true};
        case core::CaptionStyle::neo_minimal:
            return {core::TextFont::ibm_plex_mono, true, {30, 30, 30}, 5.0, {224, 224, 224}, {100, 188, 255}, {170, 170, 170}, false};
        case core::CaptionStyle::hype:
        case core::CaptionStyle::classic:
            break;
    }
    return {core::TextFont::inter, false, {}, 0.0, {255, 255, 255}, {255, 255, 0}, {221, 221, 221}, true};
}

// Straight-alpha "over" of (c, a) onto the pixel.
void blend(std::uint8_t* p, const Colour& c, std::uint8_t a) {
    if (a == 0) return;
    const double sa = a / 255.0, da = p[3] / 255.0;
    const double oa = sa + da * (1.0 - sa);
    for (int k = 0; k < 3; ++k) {
        const double v = (c[k] * sa + p[k] * da * (1.0 - sa)) / oa;
        p[k] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    p[3] = static_cast<std::uint8_t>(std::clamp(std::lround(oa * 255.0), 0L, 255L));
}

}  // namespace

Page Page::at(const core::Caption& caption, core::CaptionStyle style, const core::CaptionTypography& typography, Tick t) {
    const std::size_t active = caption.active_word(t);
    Page page{{}, typography, 0, 0, style};
    std::size_t words = 0, characters = 0;
    const auto all = core::utf8::words(caption.text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string word = style == core::CaptionStyle::word_focus ? upper(all[i]) : std::string(all[i]);
        const std::size_t count = core::utf8::count_scalars(word);
        if (!(words < kMaxWords && characters + count <= kMaxCharacters)) {
            if (active < i) return page;
            page = Page{{}, typography, 0, 0, style};
            words = characters = 0;
        }
        if (words > 0) page.text += ' ';
        if (i == active) {
            page.active_start = page.text.size();
            page.active_end = page.text.size() + word.size();
        }
        page.text += word;
        ++words;
        characters += count;
    }
    return page;
}

RgbaImage Page::rasterize(TextRenderer& renderer, std::uint32_t output_width, std::uint32_t output_height) const {
    const Look look = look_of(style);
    const core::TextFont font = typography.font.value_or(look.default_font);
    // Weight 800 is asked for by the bold styles; only Regular faces exist, so
    // every style draws with them.
    constexpr double kSize = 64.0, kLineHeight = 81.92;
    text::FontSet& fonts = renderer.fonts();
    const auto lines = fonts.layout({text, font, kSize, kLineHeight, std::nullopt, std::nullopt});
    if (lines.empty() || lines.front().glyphs.empty()) return RgbaImage{1, 1, {0, 0, 0, 0}};
    const text::Line& line = lines.front();

    const double W = output_width, H = output_height;
    const double base = std::min(0.078 * W, 0.071 * H) / kSize;
    const double fit = 0.82 * W / (line.width + 24.0);
    const double s = std::min(typography.size_percent / 100.0 * std::min(base, fit), fit);
    const auto rw = static_cast<std::uint32_t>(std::max(1.0, std::ceil((line.width + 24.0) * s)));
    const auto rh = static_cast<std::uint32_t>(std::max(1.0, std::ceil((kLineHeight + 12.0) * s)));
    RgbaImage out{rw, rh, std::vector<std::uint8_t>(std::size_t{rw} * rh * 4, 0)};

    auto in_active = [&](const text::Glyph& g) { return g.cluster >= active_start && g.cluster < active_end; };

    if (look.box) {
        std::optional<std::pair<double, double>> edges;
        if (style == core::CaptionStyle::neo_minimal) {
            edges = {0.0, double(rw)};
        } else {
            double lo = 0, hi = 0;
            bool any = false;
            for (const text::Glyph& g : line.glyphs)
                if (in_active(g)) {
                    lo = any ? std::min(lo, g.x) : g.x;
                    hi = any ? std::max(hi, g.x + g.advance) : g.x + g.advance;
                    any = true;
                }
            if (any) edges = {(lo - 5.0) * s + 12.0 * s, (hi + 5.0) * s + 12.0 * s};
        }
        if (edges) {
            const auto [left, right] = *edges;
            const double r = std::min({look.box_radius * s, rh / 2.0, (right - left) / 2.0});
            const auto x0 = static_cast<std::int64_t>(std::max(left, 0.0));
            const auto x1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(right)), rw);
            for (std::uint32_t y = 0; y < rh; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    const double cy = y + 0.5, cx = x + 0.5;
                    const double dy = std::max({r - cy, cy - rh + r, 0.0});
                    const double dx = std::max({left + r - cx, cx - right + r, 0.0});
                    const double coverage = std::clamp(r + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
                    std::uint8_t* p = &out.pixels[(std::size_t{y} * rw + static_cast<std::size_t>(x)) * 4];
                    p[0] = look.box_colour[0];
                    p[1] = look.box_colour[1];
                    p[2] = look.box_colour[2];
                    p[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0));
                }
        }
    }

    struct Covered {
        std::int64_t x, y;
        std::uint8_t alpha;
        Colour colour;
    };
    std::vector<Covered> covered;
    const bool dimmed = typography.color && style != core::CaptionStyle::word_focus;
    for (const text::Glyph& g : line.glyphs) {
        Colour colour;
        double opacity = 255.0;
        if (in_active(g)) {
            colour = look.active;
        } else if (g.cluster < active_start) {
            colour = look.spoken;
            if (dimmed) opacity = 210.0;
        } else {
            colour = look.upcoming;
            if (dimmed) opacity = 165.0;
        }
        if (typography.color) colour = *typography.color;
        fonts.rasterize(g, kSize * s, g.x * s + 12.0 * s, (line.baseline - g.y_offset + 6.0) * s,
                        [&](std::int64_t x, std::int64_t y, std::uint8_t c) {
                            const auto a = static_cast<std::uint8_t>(std::lround(c * opacity / 255.0));
                            covered.push_back({x, y, a, colour});
                        });
    }
    auto put = [&](std::int64_t x, std::int64_t y, const Colour& c, std::uint8_t a) {
        if (x < 0 || y < 0 || x >= rw || y >= rh) return;
        blend(&out.pixels[(static_cast<std::size_t>(y) * rw + static_cast<std::size_t>(x)) * 4], c, a);
    };
    if (look.outline) {
        const auto t = static_cast<std::int64_t>(std::max(1.0, std::round(2.4 * s)));
        const std::int64_t offsets[8][2] = {{-t, -t}, {0, -t}, {t, -t}, {-t, 0}, {t, 0}, {-t, t}, {0, t}, {t, t}};
        constexpr Colour kOutline = {12, 12, 14};
        for (const auto& o : offsets)
            for (const Covered& c : covered) put(c.x + o[0], c.y + o[1], kOutline, c.alpha);
    }
    for (const Covered& c : covered) put(c.x, c.y, c.colour, c.alpha);
    return out;
}

}  // namespace orvo::render::captions
