#pragma once
// The encoder's padded sample planes and pictures, reference pictures with their half-sample
// luma planes, and the motion-compensated predictions read out of them.

#include "encoder/kernels.hpp"
#include "encoder/mbinfo.hpp"
#include "encoder/sample_depth.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace plenk::video::encode {

// A sample plane with `pad` samples of padding on each of its four sides. Visible sample
// (x, y), -pad <= x < width + pad and -pad <= y < height + pad, lies at index
// (y + pad) * stride + (x + pad) of data.
template <class T>
struct Plane {
    std::vector<T> data;
    std::size_t stride = 0;  // width + 2 pad
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t pad = 0;

    Plane() = default;
    // A zero-filled plane.
    Plane(std::size_t width, std::size_t height, std::size_t pad);

    // All rows, padding included.
    std::size_t rows() const { return stride == 0 ? 0 : data.size() / stride; }
    std::size_t index(std::ptrdiff_t x, std::ptrdiff_t y) const {
        return static_cast<std::size_t>(y + static_cast<std::ptrdiff_t>(pad)) * stride +
               static_cast<std::size_t>(x + static_cast<std::ptrdiff_t>(pad));
    }
    // True when the w x h area at visible (x, y) lies inside the padded plane.
    bool holds(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h) const;

    // Fills the padding from the nearest border sample.
    void extend_edges();
    // The same for visible rows y0 .. y1 - 1 only: their left and right padding, and the
    // top (bottom) padding rows when y0 is 0 (y1 is the height).
    void extend_rows(std::size_t y0, std::size_t y1);
    // Appends `rows` rows of `width` samples from visible (0, 0) to out, each sample as its
    // little-endian bytes. The rows must lie inside the plane.
    void copy_out(std::size_t width, std::size_t rows, std::vector<std::uint8_t>& out) const;
};

// A 4:2:0 picture of W x H luma samples (multiples of 16): luma padded by 64, chroma by 32.
template <class T>
struct Frame {
    Plane<T> luma, cb, cr;

    Frame() = default;
    Frame(std::size_t width, std::size_t height);
};

// The half-sample luma planes H (x + 1/2, y), V (x, y + 1/2) and C (x + 1/2, y + 1/2).
template <class T>
using HpelPlanes = std::array<Plane<T>, 3>;

// Working storage of one task of build_hpel.
template <class T>
struct HpelScratch {
    std::vector<HpelSum<T>> inter;  // horizontal filter sums of a band's rows plus five
    std::vector<T> line;            // one source row with two and three copies of its ends
};

// Quarter-sample table, by (mvy & 3) * 4 + (mvx & 3): plane code, dx and dy of the samples A
// and B whose rounded-up average is the prediction (a copy of A where A and B are equal).
// Codes: 0 the full-sample plane, 1 H, 2 V, 3 C.
struct QpelEntry {
    std::uint8_t code_a, dx_a, dy_a, code_b, dx_b, dy_b;
    bool copy() const { return code_a == code_b && dx_a == dx_b && dy_a == dy_b; }
};
extern const std::array<QpelEntry, 16> QPEL_PLANES;

// A reconstructed, deblocked, edge-extended picture with its half-sample planes; read-only
// while slices are encoded, so any number of threads may predict from it at once.
template <class T>
struct RefPic {
    Frame<T> frame;
    HpelPlanes<T> hpel;
    std::vector<MbInfo> mbinfo;  // one per macroblock, raster order
    std::int32_t poc = 0;
    std::uint32_t ref_id = 0;

    // Quarter-sample luma prediction of the w x h block at (x, y) moved by (mvx, mvy) into
    // out (row r at r * out_stride). The samples read must lie inside the padded planes.
    void mc_luma(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h, std::int16_t mvx, std::int16_t mvy,
                 std::span<T> out, std::size_t out_stride) const;
    // Eighth-sample chroma prediction of the w x h chroma block at (x, y) for the luma vector.
    void mc_chroma(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h, std::int16_t mvx,
                   std::int16_t mvy, std::span<T> out_cb, std::span<T> out_cr, std::size_t out_stride) const;
};

// The half-sample planes of an edge-extended luma plane. A recycled set whose planes hold as
// many samples as the luma plane is reused, otherwise new planes are made. When recycled_source
// is the plane the recycled set was made from, a band whose source rows (its own and the
// filter's reach) are the same in both keeps its samples. The 16-row bands run on the pool of
// the calling task (DataPool::current()), or in sequence outside every pool.
template <class T>
HpelPlanes<T> build_hpel(const Plane<T>& luma, const SampleDepth& depth,
                         std::type_identity_t<std::optional<HpelPlanes<T>>> recycled = {},
                         const Plane<T>* recycled_source = nullptr);

// The two halves of build_hpel, for building a picture's planes band by band as its rows are
// finished. hpel_planes gives planes of the luma plane's geometry (the recycled set when it fits)
// and whether it was reused; hpel_rows fills plane rows r0 .. r1 - 1 (counted from the top
// padding row, both multiples of 16 or r1 the last row) from luma rows r0 - 2 .. r1 + 2, which
// must be final and edge-extended. recycled_source is as for build_hpel, or null.
template <class T>
std::pair<HpelPlanes<T>, bool> hpel_planes(const Plane<T>& luma,
                                           std::type_identity_t<std::optional<HpelPlanes<T>>> recycled);
template <class T>
void hpel_rows(const Plane<T>& luma, const SampleDepth& depth, HpelPlanes<T>& planes, std::size_t r0,
               std::size_t r1, const Plane<T>* recycled_source);

}  // namespace plenk::video::encode
