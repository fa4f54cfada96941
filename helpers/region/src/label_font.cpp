#include "label_font.hpp"

#include "orvo_core/embedded_file.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdint>
#include <vector>

ORVO_EMBED_FILE(orvo_region_inter, ORVO_FONT_INTER);
extern "C" const std::uint8_t orvo_region_inter_begin[], orvo_region_inter_end[];

namespace orvo::region_helper {

namespace {
// HarfBuzz works in 26.6 fixed point at this size, scaled to the size asked for.
constexpr int kUnitsPerPoint = 64;
constexpr double kShapeSize = 64.0;
}  // namespace

struct LabelFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    cairo_font_face_t* cairo_face = nullptr;

    ~Impl() {
        if (cairo_face) cairo_font_face_destroy(cairo_face);
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    struct Shaped {
        std::vector<cairo_glyph_t> glyphs;
        double advance = 0;
    };

    Shaped shape(std::string_view text, double size, bool tabular, double x, double y) const {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_feature_t tnum{};
        const bool with_feature = tabular && hb_feature_from_string("tnum", -1, &tnum);
        hb_shape(hb, buf, with_feature ? &tnum : nullptr, with_feature ? 1u : 0u);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        const double scale = size / (kShapeSize * kUnitsPerPoint);
        Shaped out;
        double pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            out.glyphs.push_back({info[i].codepoint, x + pen + pos[i].x_offset * scale, y - pos[i].y_offset * scale});
            pen += pos[i].x_advance * scale;
        }
        out.advance = pen;
        hb_buffer_destroy(buf);
        return out;
    }
};

LabelFont::LabelFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LabelFont::~LabelFont() = default;

std::unique_ptr<LabelFont> LabelFont::open() {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
    if (FT_New_Memory_Face(impl->library, orvo_region_inter_begin,
                           static_cast<FT_Long>(orvo_region_inter_end - orvo_region_inter_begin), 0, &impl->face) != 0) {
        return nullptr;
    }
    if (FT_Set_Char_Size(impl->face, 0, static_cast<FT_F26Dot6>(kShapeSize * kUnitsPerPoint), 72, 72) != 0) return nullptr;
    impl->hb = hb_ft_font_create_referenced(impl->face);
    if (impl->hb == nullptr) return nullptr;
    impl->cairo_face = cairo_ft_font_face_create_for_ft_face(impl->face, 0);
    if (cairo_font_face_status(impl->cairo_face) != CAIRO_STATUS_SUCCESS) return nullptr;
    return std::unique_ptr<LabelFont>(new LabelFont(std::move(impl)));
}

double LabelFont::width(std::string_view text, double size, bool tabular) const {
    return impl_->shape(text, size, tabular, 0, 0).advance;
}

void LabelFont::draw(cairo_t* cr, std::string_view text, double size, double x, double baseline, bool tabular) const {
    const auto shaped = impl_->shape(text, size, tabular, x, baseline);
    cairo_set_font_face(cr, impl_->cairo_face);
    cairo_set_font_size(cr, size);
    cairo_show_glyphs(cr, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()));
}

double LabelFont::baseline_in(double box_height, double size) const {
    const double ascender = static_cast<double>(impl_->face->ascender) / impl_->face->units_per_EM * size;
    const double descender = static_cast<double>(-impl_->face->descender) / impl_->face->units_per_EM * size;
    return (box_height - (ascender + descender)) / 2 + ascender;
}

}  // namespace orvo::region_helper
