#include "font_set.hpp"

#include "embedded_fonts.hpp"
#include "orvo_core/utf8.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>

namespace orvo::render::text {

namespace {

constexpr std::size_t kFaces = 3;

struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    double units_per_em = 1000.0;
    double ascender = 0.0;   // font units, up
    double descender = 0.0;  // font units, negative below the baseline
};

}  // namespace

struct FontSet::Impl {
    FT_Library library = nullptr;
    std::array<Face, kFaces> faces{};
    hb_buffer_t* buffer = nullptr;
    hb_language_t language = nullptr;

    ~Impl() {
        if (buffer) hb_buffer_destroy(buffer);
        for (Face& f : faces) {
            if (f.hb) hb_font_destroy(f.hb);
            if (f.ft) FT_Done_Face(f.ft);
        }
        if (library) FT_Done_FreeType(library);
    }

    // The face that draws c: the preferred one when it has the character, else
    // the first other one that has it, else the preferred one (nothing drawn).
    std::size_t face_for(char32_t c, std::size_t preferred) const {
        if (FT_Get_Char_Index(faces[preferred].ft, c) != 0) return preferred;
        for (std::size_t i = 0; i < kFaces; ++i)
            if (i != preferred && FT_Get_Char_Index(faces[i].ft, c) != 0) return i;
        return preferred;
    }

    // Shapes text[begin, end) (one paragraph) into glyphs with pen positions.
    std::vector<Glyph> shape(std::string_view text, std::size_t begin, std::size_t end, std::size_t preferred, double size) {
        std::vector<Glyph> out;
        double pen = 0.0;
        std::size_t at = begin;
        while (at < end) {
            // One run of characters that share a face; white space and marks
            // that the run's face has stay in the run.
            std::size_t probe = at;
            const std::size_t face = face_for(core::utf8::next_scalar(text, probe), preferred);
            std::size_t run_end = probe;
            while (run_end < end) {
                std::size_t next = run_end;
                const char32_t c = core::utf8::next_scalar(text, next);
                const std::size_t f = face_for(c, preferred);
                if (f != face && !(core::utf8::is_white_space(c) && FT_Get_Char_Index(faces[face].ft, c) != 0)) break;
                run_end = next;
            }
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(at),
                               static_cast<int>(run_end - at));
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_buffer_set_language(buffer, language);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(faces[face].hb, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            const double k = size / faces[face].units_per_em;
            for (unsigned i = 0; i < count; ++i) {
                Glyph g;
                g.face = face;
                g.id = info[i].codepoint;
                g.x = pen + pos[i].x_offset * k;
                g.y_offset = pos[i].y_offset * k;
                g.advance = pos[i].x_advance * k;
                g.cluster = info[i].cluster;
                pen += g.advance;
                out.push_back(g);
            }
            at = run_end;
        }
        return out;
    }
};

FontSet::FontSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontSet::~FontSet() = default;

std::expected<std::unique_ptr<FontSet>, Error> FontSet::load() {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) return std::unexpected(Error::make(Error::Code::font, "FreeType"));
    const std::array<std::pair<const char*, std::span<const std::uint8_t>>, kFaces> files = {{
        {"Inter", fonts::inter_regular()},
        {"Source Serif 4", fonts::source_serif4_regular()},
        {"IBM Plex Mono", fonts::ibm_plex_mono_regular()},
    }};
    for (std::size_t i = 0; i < kFaces; ++i) {
        Face& f = impl->faces[i];
        if (FT_New_Memory_Face(impl->library, files[i].second.data(), static_cast<FT_Long>(files[i].second.size()), 0, &f.ft) != 0)
            return std::unexpected(Error::make(Error::Code::font, files[i].first));
        // HarfBuzz reads the tables through FreeType (which also unpacks WOFF)
        // and shapes with its own OpenType functions in font units, so shaping
        // never depends on the size FreeType is set to for drawing.
        hb_face_t* hb_face = hb_ft_face_create_referenced(f.ft);
        f.hb = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
        f.units_per_em = f.ft->units_per_EM > 0 ? f.ft->units_per_EM : 1000;
        hb_font_set_scale(f.hb, static_cast<int>(f.units_per_em), static_cast<int>(f.units_per_em));
        f.ascender = f.ft->ascender;
        f.descender = f.ft->descender;
    }
    impl->buffer = hb_buffer_create();
    impl->language = hb_language_from_string("en-US", -1);
    return std::unique_ptr<FontSet>(new FontSet(std::move(impl)));
}

std::vector<Line> FontSet::layout(const LayoutRequest& r) {
    const std::size_t preferred = static_cast<std::size_t>(r.font);
    const Face& main = impl_->faces[preferred];
    const double ascent = main.ascender * r.size / main.units_per_em;
    const double descent = -main.descender * r.size / main.units_per_em;
    // The glyph box is centred in the line box.
    const double baseline_in_line = (r.line_height - (ascent + descent)) / 2.0 + ascent;

    std::vector<Line> lines;
    auto push_line = [&](std::vector<Glyph> glyphs) -> bool {
        const double top = static_cast<double>(lines.size()) * r.line_height;
        // A line whose box would reach below the height is left out; the first
        // line always stays (cut by the raster when the box is lower than it).
        if (r.max_height && !lines.empty() && top + r.line_height > *r.max_height) return false;
        Line line;
        if (!glyphs.empty()) {
            const double pen0 = glyphs.front().x;
            for (Glyph& g : glyphs) g.x -= pen0;
            line.width = glyphs.back().x + glyphs.back().advance;
        }
        line.glyphs = std::move(glyphs);
        line.top = top;
        line.baseline = top + baseline_in_line;
        lines.push_back(std::move(line));
        return true;
    };

    const std::string_view text = r.text;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        std::vector<Glyph> glyphs = impl_->shape(text, begin, end, preferred, r.size);
        auto is_space = [&](const Glyph& g) {
            std::size_t at = g.cluster;
            return core::utf8::is_white_space(core::utf8::next_scalar(text, at));
        };
        if (!r.max_width) {
            if (!push_line(std::move(glyphs))) return lines;
        } else {
            std::size_t start = 0;
            while (start < glyphs.size()) {
                // Greedy: take glyphs while they fit; break after the last space
                // inside the line, else before the glyph that does not fit.
                const double origin = glyphs[start].x;
                std::size_t i = start;
                std::optional<std::size_t> last_space;
                for (; i < glyphs.size(); ++i) {
                    if (is_space(glyphs[i])) {
                        if (i > start) last_space = i;
                        continue;
                    }
                    const double right = glyphs[i].x + glyphs[i].advance - origin;
                    if (right > *r.max_width && i > start) break;
                }
                std::size_t line_end = i;
                std::size_t next = i;
                if (i < glyphs.size() && last_space) {
                    line_end = *last_space;
                    next = *last_space;
                }
                while (line_end > start && is_space(glyphs[line_end - 1])) --line_end;
                if (!push_line(std::vector<Glyph>(glyphs.begin() + static_cast<std::ptrdiff_t>(start),
                                                  glyphs.begin() + static_cast<std::ptrdiff_t>(line_end))))
                    return lines;
                while (next < glyphs.size() && is_space(glyphs[next])) ++next;
                start = next;
            }
            if (glyphs.empty() && !push_line({})) return lines;
        }
        if (end == text.size()) break;
        begin = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void FontSet::rasterize(const Glyph& glyph, double px_size, double x, double y,
                        const std::function<void(std::int64_t, std::int64_t, std::uint8_t)>& plot) {
    FT_Face face = impl_->faces[glyph.face].ft;
    if (glyph.id == 0 || !(px_size >= 0.25) || px_size > 16384.0) return;  // .notdef is never drawn
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(px_size * 64.0)), 72, 72) != 0) return;
    if (FT_Load_Glyph(face, glyph.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    const double ix = std::floor(x), iy = std::floor(y);
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((x - ix) * 64.0)),
                         -static_cast<FT_Pos>(std::lround((y - iy) * 64.0)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    const auto ox = static_cast<std::int64_t>(ix) + slot->bitmap_left;
    const auto oy = static_cast<std::int64_t>(iy) - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col) {
            const std::uint8_t c = bm.buffer[static_cast<std::ptrdiff_t>(row) * bm.pitch + col];
            if (c) plot(ox + col, oy + row, c);
        }
}

}  // namespace orvo::render::text
