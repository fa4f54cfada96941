#pragma once
// The backdrop palette of the Background section: a grid of the seven
// gradients and the solid colour, each cell with its swatch (gradients as
// cached thumbnails), and for the solid colour a colour button with its
// hexadecimal code and six ready colours.

#include "orvo_ui/toolkit/ui.hpp"

#include "orvo_core/style.hpp"
#include "orvo_i18n/text.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace orvo::ui::inspector::canvas_palette {

struct Entry {
    core::Backdrop backdrop;
    Text name;
};
// The cells in display order.
inline constexpr std::array<Entry, 8> kEntries{{
    {core::Backdrop::aurora, {"Аврора", "Aurora"}},
    {core::Backdrop::ocean, {"Океан", "Ocean"}},
    {core::Backdrop::dusk, {"Сутінки", "Dusk"}},
    {core::Backdrop::amber, {"Бурштин", "Amber"}},
    {core::Backdrop::forest, {"Ліс", "Forest"}},
    {core::Backdrop::mist, {"Туман", "Mist"}},
    {core::Backdrop::ink, {"Чорнило", "Ink"}},
    {core::Backdrop::solid, {"Колір", "Color"}},
}};

struct Swatch {
    Text name;
    core::Rgb rgb;
};
inline constexpr std::array<Swatch, 6> kSwatches{{
    {{"Графіт", "Graphite"}, {21, 30, 43}},
    {{"Хвоя", "Pine"}, {41, 82, 76}},
    {{"Сланець", "Slate"}, {61, 77, 111}},
    {{"Глина", "Clay"}, {129, 76, 68}},
    {{"Пісок", "Sand"}, {213, 196, 158}},
    {{"Папір", "Paper"}, {244, 241, 235}},
}};

// The grid for a width: columns (1..4) and the cell width in points.
struct Grid {
    int columns = 1;
    float cell_width = 0;
    friend bool operator==(const Grid&, const Grid&) = default;
};
Grid grid(float available_width);

inline constexpr std::uint32_t kThumbnailWidth = 96;
inline constexpr std::uint32_t kThumbnailHeight = 40;
// The thumbnail of a gradient backdrop: 96 x 40 RGBA (sRGB, opaque), rows
// top first; empty for the solid colour and the picture.
std::vector<std::uint8_t> gradient_thumbnail(core::Backdrop backdrop);

// "#151E2B": the colour as uppercase hexadecimal.
std::string hex_code(const core::Rgb& rgb);

// The palette; the solid colour rows below it while the backdrop is solid.
// Whether the style changed.
bool show(tk::Ui& ui, core::Style& style);
// The colour button with its code, then the six swatches. Whether the colour changed.
bool solid_colors(tk::Ui& ui, core::Style& style);

}  // namespace orvo::ui::inspector::canvas_palette
