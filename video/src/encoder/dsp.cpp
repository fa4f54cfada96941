#include "encoder/dsp.hpp"

#include "encoder/check.hpp"
#include "encoder/kernels.hpp"

namespace plenk::video::encode {

template <class T>
std::uint32_t sad16(std::span<const T, 256> a, std::span<const T, 256> b) {
    return pixel_kernels_held<T>().sad16(a.data(), b.data());
}

template <class T>
std::uint32_t satd(std::span<const T> a, std::size_t stride_a, std::span<const T> b, std::size_t stride_b,
                   std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) return 0;
    const std::size_t w = (width + 3) & ~std::size_t{3}, h = (height + 3) & ~std::size_t{3};
    require((h - 1) * stride_a + w <= a.size(), "satd: block a outside its samples");
    require((h - 1) * stride_b + w <= b.size(), "satd: block b outside its samples");
    const auto& k = pixel_kernels_held<T>();
    switch (w) {
        case 4: return k.satd[0](a.data(), stride_a, b.data(), stride_b, h);
        case 8: return k.satd[1](a.data(), stride_a, b.data(), stride_b, h);
        case 16: return k.satd[2](a.data(), stride_a, b.data(), stride_b, h);
        default: break;
    }
    // Any other width: the widest column bands first.
    std::uint32_t sum = 0;
    for (std::size_t x = 0; x < w;) {
        const std::size_t left = w - x;
        const int band = left >= 16 ? 2 : (left >= 8 ? 1 : 0);
        sum += k.satd[band](a.data() + x, stride_a, b.data() + x, stride_b, h);
        x += std::size_t{4} << band;
    }
    return sum;
}

template <class T>
void satd4_batch(std::span<const T> a, std::size_t stride_a, std::span<const T> blocks, std::span<std::uint32_t> out) {
    const std::size_t n = blocks.size() / 16;
    require(3 * stride_a + 4 <= a.size(), "satd4_batch: block outside its samples");
    require(blocks.size() % 16 == 0 && out.size() >= n, "satd4_batch: blocks and results do not match");
    if (n != 0) pixel_kernels_held<T>().satd4_batch(a.data(), stride_a, blocks.data(), n, out.data());
}

template std::uint32_t sad16<std::uint8_t>(std::span<const std::uint8_t, 256>, std::span<const std::uint8_t, 256>);
template std::uint32_t sad16<std::uint16_t>(std::span<const std::uint16_t, 256>, std::span<const std::uint16_t, 256>);
template std::uint32_t satd<std::uint8_t>(std::span<const std::uint8_t>, std::size_t, std::span<const std::uint8_t>,
                                          std::size_t, std::size_t, std::size_t);
template std::uint32_t satd<std::uint16_t>(std::span<const std::uint16_t>, std::size_t, std::span<const std::uint16_t>,
                                           std::size_t, std::size_t, std::size_t);

template void satd4_batch<std::uint8_t>(std::span<const std::uint8_t>, std::size_t, std::span<const std::uint8_t>,
                                        std::span<std::uint32_t>);
template void satd4_batch<std::uint16_t>(std::span<const std::uint16_t>, std::size_t, std::span<const std::uint16_t>,
                                         std::span<std::uint32_t>);

}  // namespace plenk::video::encode
