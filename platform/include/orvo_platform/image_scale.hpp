#pragma once
// Resizing 8-bit RGBA pictures: each axis reduced by area averaging and
// enlarged by linear interpolation between pixel centres.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvo::platform {

namespace scale_kernels {
struct Kernels;
}
class BandWorkers;

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

// A resize between two fixed sizes (each at least 1) of 4-byte pixels in any
// channel order, by the same rule, its weights worked out once in fixed point:
// down the columns into a row of 16-bit values, then across. A large picture
// is scaled in bands of rows, each band the same bytes as in one pass, on
// threads the scaler starts once and keeps for its life. One call at a time:
// it keeps its working rows. Its kernels are the fastest this CPU runs unless
// it is given a table.
class PixelScaler {
public:
    PixelScaler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width, std::uint32_t to_height,
                const scale_kernels::Kernels* kernels = nullptr);
    PixelScaler(PixelScaler&&) noexcept;
    PixelScaler& operator=(PixelScaler&&) noexcept;
    ~PixelScaler();
    void scale(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to, std::size_t to_stride);

private:
    struct Rows {
        std::uint32_t first = 0;   // the first source row
        std::uint32_t weight = 0;  // its weight's index in down_weights_
        std::uint32_t count = 0;   // even: an odd count ends with a row of weight 0
    };
    std::uint32_t from_width_, from_height_, to_width_, to_height_;
    const scale_kernels::Kernels* kernels_;
    std::vector<Rows> down_;
    std::vector<std::int16_t> down_weights_;
    // Across: every output pixel sums across_taps_ (even) pixels from its first.
    std::size_t across_taps_ = 0;
    std::vector<std::uint32_t> across_first_;
    std::vector<std::int16_t> across_weights_;
    // A band's working row (readable across_taps_ pixels past its end) and its source rows.
    struct Band {
        std::vector<std::int16_t> column;
        std::vector<const std::uint8_t*> row_pointers;
    };
    // Source pixels a band is worth, and the most bands a picture is cut into.
    static constexpr std::uint64_t kBandPixels = 1280 * 720;
    static constexpr std::uint64_t kMostBands = 4;
    std::vector<Band> bands_;
    std::unique_ptr<BandWorkers> workers_;  // none for one band
    void scale_band(Band& band, std::uint32_t first_row, std::uint32_t end_row, const std::uint8_t* from,
                    std::size_t from_stride, std::uint8_t* to, std::size_t to_stride) const;
};

// The picture at width x height (each at least 1); the same picture when the size is its own.
RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace orvo::platform
