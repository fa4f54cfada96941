#include "orvo_encode/yuv.hpp"

#include "yuv_kernels.hpp"

namespace orvo::encode {

YuvPicture YuvPicture::with_size(std::uint32_t width, std::uint32_t height) {
    YuvPicture p;
    p.width = width;
    p.height = height;
    p.chroma_width = width / 2 + width % 2;
    p.chroma_height = height / 2 + height % 2;
    p.y.resize(std::size_t{width} * height);
    p.u.resize(std::size_t{p.chroma_width} * p.chroma_height);
    p.v.resize(p.u.size());
    return p;
}

std::expected<void, Error> rgba_to_yuv420(std::span<const std::uint8_t> rgba, YuvPicture& picture) {
    const std::size_t w = picture.width, h = picture.height;
    const std::uint64_t expected = std::uint64_t{w} * h * 4;
    if (rgba.size() != expected) return std::unexpected(Error{Error::FrameLength{rgba.size(), expected}});
    const YuvKernels& k = yuv_kernels();
    const std::size_t stride = w * 4;
    for (std::size_t row = 0; row < h; ++row) k.luma(rgba.data() + row * stride, picture.y.data() + row * w, w);
    const std::size_t cw = picture.chroma_width;
    for (std::size_t crow = 0; crow < picture.chroma_height; ++crow) {
        const std::uint8_t* top = rgba.data() + 2 * crow * stride;
        // The last row of an odd picture stands in for the missing one below it.
        const std::uint8_t* bottom = 2 * crow + 1 < h ? top + stride : top;
        std::uint8_t* u = picture.u.data() + crow * cw;
        std::uint8_t* v = picture.v.data() + crow * cw;
        k.chroma(top, bottom, u, v, w / 2);
        if (w % 2 != 0) {
            // The last column of an odd picture counts twice.
            const std::uint8_t* a = top + stride - 4;
            const std::uint8_t* b = bottom + stride - 4;
            chroma_from_sums(2 * (a[0] + b[0]), 2 * (a[1] + b[1]), 2 * (a[2] + b[2]), u[cw - 1], v[cw - 1]);
        }
    }
    return {};
}

}  // namespace orvo::encode
