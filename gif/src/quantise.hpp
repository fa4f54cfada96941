#pragma once
// Colour quantisation of RGBA pixels: a palette learnt by a self-organising
// network of neurons (or the exact colours when there are few enough), and
// the nearest palette entry of every pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plenk::gif {

using Rgb = std::array<std::uint8_t, 3>;

// Up to max_colours colours for the pixels whose alpha is not 0. The exact
// colours when there are no more than max_colours of them; otherwise a learnt
// palette of max_colours entries, trained on every speed-th pixel.
std::vector<Rgb> build_palette(std::span<const std::uint8_t> rgba, std::size_t max_colours, std::uint32_t speed);

// The learnt palette alone, for any number of colours (2 to 256).
std::vector<Rgb> learn_palette(std::span<const std::uint8_t> rgba, std::size_t colours, std::uint32_t speed);

// Nearest palette entry by squared distance in RGB; the lowest index wins a tie.
class NearestColour {
public:
    explicit NearestColour(std::span<const Rgb> palette);
    std::uint8_t find(Rgb c);

private:
    std::uint8_t search(Rgb c) const;

    struct Entry {
        Rgb colour;
        std::uint8_t index;
    };
    std::vector<Entry> by_green_;  // sorted by green, then by index
    std::vector<std::uint32_t> cache_keys_;
    std::vector<std::uint8_t> cache_values_;
};

}  // namespace plenk::gif
