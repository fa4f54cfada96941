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

namespace {

// The conversion of rows `stride` bytes apart, their length already checked.
template <PixelOrder O>
void convert(const std::uint8_t* pixels, std::size_t stride, YuvPicture& picture) {
    const std::size_t w = picture.width, h = picture.height;
    const YuvKernels& k = yuv_kernels();
    const LumaRow luma = luma_of<O>(k);
    const ChromaRow chroma = chroma_of<O>(k);
    const std::size_t cw = picture.chroma_width;
    constexpr int r = kRedAt<O>, b = 2 - r;
    // One pass over the pixels: each pair of rows gives its luma and then, while the rows are
    // still in the cache, its chroma.
    for (std::size_t crow = 0; crow < picture.chroma_height; ++crow) {
        const std::uint8_t* top = pixels + 2 * crow * stride;
        luma(top, picture.y.data() + 2 * crow * w, w);
        // The last row of an odd picture stands in for the missing one below it.
        const bool pair = 2 * crow + 1 < h;
        const std::uint8_t* bottom = pair ? top + stride : top;
        if (pair) luma(bottom, picture.y.data() + (2 * crow + 1) * w, w);
        std::uint8_t* u = picture.u.data() + crow * cw;
        std::uint8_t* v = picture.v.data() + crow * cw;
        chroma(top, bottom, u, v, w / 2);
        if (w % 2 != 0) {
            // The last column of an odd picture counts twice.
            const std::uint8_t* p = top + 4 * (w - 1);
            const std::uint8_t* q = bottom + 4 * (w - 1);
            chroma_from_sums(2 * (p[r] + q[r]), 2 * (p[1] + q[1]), 2 * (p[b] + q[b]), u[cw - 1], v[cw - 1]);
        }
    }
}

}  // namespace

std::expected<void, Error> rgba_to_yuv420(std::span<const std::uint8_t> rgba, YuvPicture& picture) {
    const std::uint64_t expected = std::uint64_t{picture.width} * picture.height * 4;
    if (rgba.size() != expected) return std::unexpected(Error{Error::FrameLength{rgba.size(), expected}});
    convert<PixelOrder::rgba>(rgba.data(), std::size_t{picture.width} * 4, picture);
    return {};
}

std::expected<void, Error> bgrx_to_yuv420(std::span<const std::uint8_t> bgrx, std::size_t stride,
                                          YuvPicture& picture) {
    const std::uint64_t row = std::uint64_t{picture.width} * 4;
    // The last row needs only its pixels, not a whole stride.
    const std::uint64_t needed = picture.height == 0 ? 0 : stride * std::uint64_t{picture.height - 1} + row;
    if (stride < row || bgrx.size() < needed) {
        return std::unexpected(Error{Error::FrameLength{bgrx.size(), needed, "BGRX"}});
    }
    convert<PixelOrder::bgrx>(bgrx.data(), stride, picture);
    return {};
}

}  // namespace orvo::encode
