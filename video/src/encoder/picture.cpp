#include "encoder/picture.hpp"

#include "encoder/check.hpp"
#include "encoder/data_pool.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace plenk::video::encode {

const std::array<QpelEntry, 16> QPEL_PLANES = {{
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0},
    {0, 0, 0, 2, 0, 0}, {1, 0, 0, 2, 0, 0}, {1, 0, 0, 3, 0, 0}, {1, 0, 0, 2, 1, 0},
    {2, 0, 0, 2, 0, 0}, {2, 0, 0, 3, 0, 0}, {3, 0, 0, 3, 0, 0}, {3, 0, 0, 2, 1, 0},
    {2, 0, 0, 0, 0, 1}, {2, 0, 0, 1, 0, 1}, {3, 0, 0, 1, 0, 1}, {2, 1, 0, 1, 0, 1},
}};

template <class T>
Plane<T>::Plane(std::size_t w, std::size_t h, std::size_t p)
    : data((w + 2 * p) * (h + 2 * p), T{0}), stride(w + 2 * p), width(w), height(h), pad(p) {}

template <class T>
bool Plane<T>::holds(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h) const {
    const auto p = static_cast<std::ptrdiff_t>(pad);
    if (x < -p || y < -p) return false;
    const std::size_t col = static_cast<std::size_t>(x + p), row = static_cast<std::size_t>(y + p);
    return col <= stride && w <= stride - col && row <= rows() && h <= rows() - row;
}

template <class T>
void Plane<T>::extend_edges() {
    extend_rows(0, height);
}

template <class T>
void Plane<T>::extend_rows(std::size_t y0, std::size_t y1) {
    if (width == 0 || height == 0 || y0 >= y1) return;
    require(rows() >= height + 2 * pad && stride >= width + 2 * pad && y1 <= height,
            "extend_rows: plane smaller than its geometry");
    for (std::size_t y = y0; y < y1; ++y) {
        T* row = data.data() + (y + pad) * stride;
        std::fill(row, row + pad, row[pad]);
        std::fill(row + pad + width, row + stride, row[pad + width - 1]);
    }
    const T* first = data.data() + pad * stride;
    const T* last = data.data() + (pad + height - 1) * stride;
    for (std::size_t i = 0; i < pad; ++i) {
        if (y0 == 0) std::memcpy(data.data() + i * stride, first, stride * sizeof(T));
        if (y1 == height) std::memcpy(data.data() + (pad + height + i) * stride, last, stride * sizeof(T));
    }
}

template <class T>
void Plane<T>::copy_out(std::size_t w, std::size_t n, std::vector<std::uint8_t>& out) const {
    if (w == 0 || n == 0) return;
    require(holds(0, 0, w, n), "copy_out: rows outside the plane");
    out.reserve(out.size() + w * n * sizeof(T));
    for (std::size_t y = 0; y < n; ++y) {
        const T* row = data.data() + index(0, static_cast<std::ptrdiff_t>(y));
        for (std::size_t x = 0; x < w; ++x) {
            const T v = row[x];
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            if constexpr (sizeof(T) == 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
}

template <class T>
Frame<T>::Frame(std::size_t w, std::size_t h) : luma(w, h, 64), cb(w / 2, h / 2, 32), cr(w / 2, h / 2, 32) {}

namespace {

// h rows of `bytes` bytes; the block widths the coder uses copy with fixed-size moves.
void copy_rows(void* dst, std::size_t dst_stride, const void* src, std::size_t src_stride, std::size_t bytes,
               std::size_t h) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto rows = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
        for (std::size_t r = 0; r < h; ++r) std::memcpy(d + r * dst_stride, s + r * src_stride, N);
    };
    switch (bytes) {
        case 4: rows(std::integral_constant<std::size_t, 4>{}); return;
        case 8: rows(std::integral_constant<std::size_t, 8>{}); return;
        case 16: rows(std::integral_constant<std::size_t, 16>{}); return;
        case 32: rows(std::integral_constant<std::size_t, 32>{}); return;
        default:
            for (std::size_t r = 0; r < h; ++r) std::memcpy(d + r * dst_stride, s + r * src_stride, bytes);
    }
}

template <class T>
const T* sample_ptr(const Plane<T>& p, std::ptrdiff_t x, std::ptrdiff_t y) {
    return p.data.data() + p.index(x, y);
}

// Rows r0 .. r1 - 1 of the three half-sample planes (rows counted from the top padding row).
template <class T>
void hpel_band(const Plane<T>& luma, HpelPlanes<T>& out, std::size_t r0, std::size_t r1, int max_sample,
               HpelScratch<T>& scratch) {
    const auto& k = pixel_kernels<T>();
    const std::size_t stride = luma.stride, rows = luma.rows();
    const auto clamp_row = [rows](std::ptrdiff_t v) {
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(v, 0, static_cast<std::ptrdiff_t>(rows) - 1));
    };
    const T* src = luma.data.data();
    const std::size_t n = r1 - r0 + 5;
    scratch.inter.resize(n * stride);
    scratch.line.resize(stride + 5);
    T* line = scratch.line.data();
    for (std::size_t i = 0; i < n; ++i) {
        const T* row = src + clamp_row(static_cast<std::ptrdiff_t>(r0 + i) - 2) * stride;
        line[0] = line[1] = row[0];
        std::memcpy(line + 2, row, stride * sizeof(T));
        line[stride + 2] = line[stride + 3] = line[stride + 4] = row[stride - 1];
        k.hpel_taps(line, scratch.inter.data() + i * stride, stride);
    }
    for (std::size_t j = r0; j < r1; ++j) {
        const HpelSum<T>* sums = scratch.inter.data() + (j - r0) * stride;
        k.hpel_h(sums + 2 * stride, out[0].data.data() + j * stride, stride, max_sample);
        const T* taps[6];
        const HpelSum<T>* sum_rows[6];
        for (int t = 0; t < 6; ++t) {
            taps[t] = src + clamp_row(static_cast<std::ptrdiff_t>(j) + t - 2) * stride;
            sum_rows[t] = sums + t * stride;
        }
        k.hpel_v(taps, out[1].data.data() + j * stride, stride, max_sample);
        k.hpel_c(sum_rows, out[2].data.data() + j * stride, stride, max_sample);
    }
}

}  // namespace

template <class T>
std::pair<HpelPlanes<T>, bool> hpel_planes(const Plane<T>& luma,
                                           std::type_identity_t<std::optional<HpelPlanes<T>>> recycled) {
    require(luma.stride > 0 && luma.data.size() % luma.stride == 0, "build_hpel: luma rows are not whole");
    HpelPlanes<T> planes;
    const bool fits = recycled && std::all_of(recycled->begin(), recycled->end(), [&](const Plane<T>& p) {
        return p.data.size() == luma.data.size();
    });
    if (fits) {
        planes = std::move(*recycled);
    } else {
        for (auto& p : planes) p.data.assign(luma.data.size(), T{0});
    }
    for (auto& p : planes) {
        p.stride = luma.stride;
        p.width = luma.width;
        p.height = luma.height;
        p.pad = luma.pad;
    }
    return {std::move(planes), fits};
}

namespace {

constexpr std::size_t HPEL_BAND_ROWS = 16;

// Bands first, first + step, ... of 16 plane rows within r0 .. r1 - 1; a band whose source rows
// (its own and the filter's reach) equal those of recycled_source keeps its samples.
template <class T>
void hpel_bands(const Plane<T>& luma, const SampleDepth& depth, HpelPlanes<T>& planes, std::size_t r0,
                std::size_t r1, const Plane<T>* recycled_source, std::size_t first, std::size_t step) {
    const int max_sample = sizeof(T) == 1 ? 255 : depth.max_sample;
    const std::size_t rows = luma.rows();
    const bool comparable = recycled_source != nullptr && recycled_source->stride == luma.stride &&
                            recycled_source->data.size() == luma.data.size();
    // Band rows b0 .. b1 - 1 read the source rows b0 - 2 .. b1 + 2 (clamped to the plane).
    const auto unchanged = [&](std::size_t b0, std::size_t b1) {
        const std::size_t lo = b0 >= 2 ? b0 - 2 : 0, hi = std::min(rows, b1 + 3);
        return std::memcmp(luma.data.data() + lo * luma.stride, recycled_source->data.data() + lo * luma.stride,
                           (hi - lo) * luma.stride * sizeof(T)) == 0;
    };
    // Kept by the thread: every row of it is written before it is read, so a buffer made once
    // saves zeroing it for each call.
    thread_local HpelScratch<T> scratch;
    for (std::size_t b0 = r0 + first * HPEL_BAND_ROWS; b0 < r1; b0 += step * HPEL_BAND_ROWS) {
        const std::size_t b1 = std::min(r1, b0 + HPEL_BAND_ROWS);
        if (comparable && unchanged(b0, b1)) continue;
        hpel_band(luma, planes, b0, b1, max_sample, scratch);
    }
}

}  // namespace

template <class T>
void hpel_rows(const Plane<T>& luma, const SampleDepth& depth, HpelPlanes<T>& planes, std::size_t r0,
               std::size_t r1, const Plane<T>* recycled_source) {
    hpel_bands(luma, depth, planes, r0, r1, recycled_source, 0, 1);
}

template <class T>
HpelPlanes<T> build_hpel(const Plane<T>& luma, const SampleDepth& depth,
                         std::type_identity_t<std::optional<HpelPlanes<T>>> recycled,
                         const Plane<T>* recycled_source) {
    auto [planes, fits] = hpel_planes(luma, std::move(recycled));
    const Plane<T>* compare = fits ? recycled_source : nullptr;
    const std::size_t rows = luma.rows(), bands = (rows + HPEL_BAND_ROWS - 1) / HPEL_BAND_ROWS;
    DataPool* pool = DataPool::current();
    if (pool == nullptr || pool->workers() == 0 || bands < 2) {
        hpel_bands(luma, depth, planes, 0, rows, compare, 0, 1);
    } else {
        const std::size_t tasks = std::min<std::size_t>(bands, pool->workers() + 1);
        pool->parallel_for(tasks, [&](std::size_t t) { hpel_bands(luma, depth, planes, 0, rows, compare, t, tasks); });
    }
    return planes;
}

template <class T>
void RefPic<T>::mc_luma(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h, std::int16_t mvx,
                        std::int16_t mvy, std::span<T> out, std::size_t out_stride) const {
    if (w == 0 || h == 0) return;
    require((h - 1) * out_stride + w <= out.size() && w <= out_stride, "mc_luma: block outside the output");
    const std::ptrdiff_t ix = mvx >> 2, iy = mvy >> 2;
    const QpelEntry& e = QPEL_PLANES[static_cast<std::size_t>((mvy & 3) * 4 + (mvx & 3))];
    const Plane<T>& pa = e.code_a == 0 ? frame.luma : hpel[e.code_a - 1u];
    const Plane<T>& pb = e.code_b == 0 ? frame.luma : hpel[e.code_b - 1u];
    const std::ptrdiff_t xa = x + ix + e.dx_a, ya = y + iy + e.dy_a;
    const std::ptrdiff_t xb = x + ix + e.dx_b, yb = y + iy + e.dy_b;
    require(pa.holds(xa, ya, w, h), "mc_luma: reference block outside the plane");
    const T* a = sample_ptr(pa, xa, ya);
    T* dst = out.data();
    if (e.copy()) {
        copy_rows(dst, out_stride * sizeof(T), a, pa.stride * sizeof(T), w * sizeof(T), h);
        return;
    }
    require(pb.holds(xb, yb, w, h), "mc_luma: reference block outside the plane");
    const T* b = sample_ptr(pb, xb, yb);
    const auto& k = pixel_kernels<T>();
    if (w == 16 || w == 8) {
        k.avg[w == 16 ? 0 : 1](dst, out_stride, a, pa.stride, b, pb.stride, h);
        return;
    }
    for (std::size_t r = 0; r < h; ++r) {
        for (std::size_t c = 0; c < w; ++c) {
            dst[r * out_stride + c] = static_cast<T>((a[r * pa.stride + c] + b[r * pb.stride + c] + 1) >> 1);
        }
    }
}

template <class T>
void RefPic<T>::mc_chroma(std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h, std::int16_t mvx,
                          std::int16_t mvy, std::span<T> out_cb, std::span<T> out_cr, std::size_t out_stride) const {
    if (w == 0 || h == 0) return;
    const std::size_t need = (h - 1) * out_stride + w;
    require(need <= out_cb.size() && need <= out_cr.size() && w <= out_stride, "mc_chroma: block outside the output");
    const std::ptrdiff_t x0 = x + (mvx >> 3), y0 = y + (mvy >> 3);
    const int fx = mvx & 7, fy = mvy & 7;
    const auto& k = pixel_kernels<T>();
    const Plane<T>* planes[2] = {&frame.cb, &frame.cr};
    T* outs[2] = {out_cb.data(), out_cr.data()};
    for (int i = 0; i < 2; ++i) {
        const Plane<T>& p = *planes[i];
        require(p.holds(x0, y0, w + 1, h + 1), "mc_chroma: reference block outside the plane");
        const T* src = sample_ptr(p, x0, y0);
        if (fx == 0 && fy == 0) {  // a whole-sample vector: the weights reduce to a copy
            copy_rows(outs[i], out_stride * sizeof(T), src, p.stride * sizeof(T), w * sizeof(T), h);
            continue;
        }
        if (w == 8 || w == 4) {
            k.chroma[w == 8 ? 0 : 1](outs[i], out_stride, src, p.stride, fx, fy, h);
            continue;
        }
        const int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
        for (std::size_t r = 0; r < h; ++r) {
            const T* r0 = src + r * p.stride;
            const T* r1 = r0 + p.stride;
            for (std::size_t c = 0; c < w; ++c) {
                outs[i][r * out_stride + c] =
                    static_cast<T>((wa * r0[c] + wb * r0[c + 1] + wc * r1[c] + wd * r1[c + 1] + 32) >> 6);
            }
        }
    }
}

template struct Plane<std::uint8_t>;
template struct Plane<std::uint16_t>;
template struct Frame<std::uint8_t>;
template struct Frame<std::uint16_t>;
template struct RefPic<std::uint8_t>;
template struct RefPic<std::uint16_t>;
template std::pair<HpelPlanes<std::uint8_t>, bool> hpel_planes<std::uint8_t>(const Plane<std::uint8_t>&,
                                                                              std::optional<HpelPlanes<std::uint8_t>>);
template std::pair<HpelPlanes<std::uint16_t>, bool> hpel_planes<std::uint16_t>(
    const Plane<std::uint16_t>&, std::optional<HpelPlanes<std::uint16_t>>);
template void hpel_rows<std::uint8_t>(const Plane<std::uint8_t>&, const SampleDepth&, HpelPlanes<std::uint8_t>&,
                                      std::size_t, std::size_t, const Plane<std::uint8_t>*);
template void hpel_rows<std::uint16_t>(const Plane<std::uint16_t>&, const SampleDepth&, HpelPlanes<std::uint16_t>&,
                                       std::size_t, std::size_t, const Plane<std::uint16_t>*);
template HpelPlanes<std::uint8_t> build_hpel<std::uint8_t>(const Plane<std::uint8_t>&, const SampleDepth&,
                                                           std::optional<HpelPlanes<std::uint8_t>>,
                                                           const Plane<std::uint8_t>*);
template HpelPlanes<std::uint16_t> build_hpel<std::uint16_t>(const Plane<std::uint16_t>&, const SampleDepth&,
                                                             std::optional<HpelPlanes<std::uint16_t>>,
                                                             const Plane<std::uint16_t>*);

}  // namespace plenk::video::encode
