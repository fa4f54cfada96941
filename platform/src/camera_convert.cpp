// Device pixel formats to 4:2:0 pictures. Chroma of 4:2:2 sources is the mean of each
// vertical pair; JPEG is decoded to its own planes, whose chroma is then averaged down to
// the 4:2:0 grid.

#include "camera_sources.hpp"

#include <turbojpeg.h>

namespace orvo::platform::camera_detail {

bool yuyv_to_picture(std::span<const std::uint8_t> data, std::size_t stride, CameraPicture& p) {
    const std::uint32_t w = p.width, h = p.height;
    if (w % 2 != 0 || stride < std::size_t{w} * 2 || data.size() < stride * (h - 1) + std::size_t{w} * 2) return false;
    const std::uint32_t cw = p.chroma_width();
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint8_t* row = data.data() + r * stride;
        for (std::uint32_t c = 0; c < w; ++c) p.y[std::size_t{r} * w + c] = row[c * 2];
    }
    for (std::uint32_t cr = 0; cr < p.chroma_height(); ++cr) {
        const std::uint8_t* a = data.data() + std::size_t{cr * 2} * stride;
        const std::uint8_t* b = cr * 2 + 1 < h ? a + stride : a;
        for (std::uint32_t c = 0; c < cw; ++c) {
            p.u[std::size_t{cr} * cw + c] = static_cast<std::uint8_t>((a[c * 4 + 1] + b[c * 4 + 1] + 1) / 2);
            p.v[std::size_t{cr} * cw + c] = static_cast<std::uint8_t>((a[c * 4 + 3] + b[c * 4 + 3] + 1) / 2);
        }
    }
    return true;
}

bool nv12_to_picture(std::span<const std::uint8_t> data, std::size_t stride, CameraPicture& p) {
    const std::uint32_t w = p.width, h = p.height, cw = p.chroma_width(), ch = p.chroma_height();
    if (stride < std::size_t{cw} * 2 || stride < w || data.size() < stride * h + stride * (ch - 1) + std::size_t{cw} * 2) {
        return false;
    }
    for (std::uint32_t r = 0; r < h; ++r) std::copy_n(data.data() + r * stride, w, p.y.data() + std::size_t{r} * w);
    const std::uint8_t* chroma = data.data() + stride * h;
    for (std::uint32_t r = 0; r < ch; ++r) {
        for (std::uint32_t c = 0; c < cw; ++c) {
            p.u[std::size_t{r} * cw + c] = chroma[r * stride + c * 2];
            p.v[std::size_t{r} * cw + c] = chroma[r * stride + c * 2 + 1];
        }
    }
    return true;
}

namespace {

// A plane of sw x sh averaged (or repeated) onto dw x dh.
void resample(const std::vector<std::uint8_t>& src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
              std::uint32_t dw, std::uint32_t dh) {
    for (std::uint32_t r = 0; r < dh; ++r) {
        const std::uint32_t r0 = r * sh / dh, r1 = std::max(r0 + 1, (r + 1) * sh / dh);
        for (std::uint32_t c = 0; c < dw; ++c) {
            const std::uint32_t c0 = c * sw / dw, c1 = std::max(c0 + 1, (c + 1) * sw / dw);
            std::uint32_t sum = 0, count = 0;
            for (std::uint32_t y = r0; y < r1 && y < sh; ++y) {
                for (std::uint32_t x = c0; x < c1 && x < sw; ++x) {
                    sum += src[std::size_t{y} * sw + x];
                    ++count;
                }
            }
            dst[std::size_t{r} * dw + c] = static_cast<std::uint8_t>(count ? (sum + count / 2) / count : 128);
        }
    }
}

}  // namespace

bool jpeg_to_picture(std::span<const std::uint8_t> data, CameraPicture& p) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return false;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &width, &height,
                                  &subsamp, &colorspace) == 0 &&
              static_cast<std::uint32_t>(width) == p.width && static_cast<std::uint32_t>(height) == p.height;
    if (ok && subsamp == TJSAMP_GRAY) {
        std::uint8_t* planes[1] = {p.y.data()};
        int strides[1] = {width};
        ok = tjDecompressToYUVPlanes(handle, data.data(), static_cast<unsigned long>(data.size()), planes, width,
                                     strides, height, 0) == 0;
        std::fill(p.u.begin(), p.u.end(), 128);
        std::fill(p.v.begin(), p.v.end(), 128);
    } else if (ok) {
        const int cw = tjPlaneWidth(1, width, subsamp), ch = tjPlaneHeight(1, height, subsamp);
        ok = cw > 0 && ch > 0;
        if (ok) {
            std::vector<std::uint8_t> u(std::size_t(cw) * ch), v(u.size());
            std::uint8_t* planes[3] = {p.y.data(), u.data(), v.data()};
            int strides[3] = {width, cw, cw};
            ok = tjDecompressToYUVPlanes(handle, data.data(), static_cast<unsigned long>(data.size()), planes, width,
                                         strides, height, 0) == 0;
            if (ok) {
                resample(u, cw, ch, p.u.data(), p.chroma_width(), p.chroma_height());
                resample(v, cw, ch, p.v.data(), p.chroma_width(), p.chroma_height());
            }
        }
    }
    tjDestroy(handle);
    return ok;
}

}  // namespace orvo::platform::camera_detail
