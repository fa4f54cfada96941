#include "encoder/dsp.hpp"

#include "encoder/check.hpp"
#include "encoder/kernels.hpp"

namespace plenk::video::encode {

template <class T>
std::uint32_t sad16(std::span<const T, 256> a, std::span<const T, 256> b) {
    return pixel_kernels_held<T>().sad16(a.data(), b.data());
}

// The widest column bands first.
template <class T>
std::uint32_t satd_bands(const T* a, std::size_t stride_a, const T* b, std::size_t stride_b, std::size_t w,
                         std::size_t h) {
    const auto& k = pixel_kernels_held<T>();
    std::uint32_t sum = 0;
    for (std::size_t x = 0; x < w;) {
        const std::size_t left = w - x;
        const int band = left >= 16 ? 2 : (left >= 8 ? 1 : 0);
        sum += k.satd[band](a + x, stride_a, b + x, stride_b, h);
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
template std::uint32_t satd_bands<std::uint8_t>(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                                                std::size_t, std::size_t);
template std::uint32_t satd_bands<std::uint16_t>(const std::uint16_t*, std::size_t, const std::uint16_t*, std::size_t,
                                                 std::size_t, std::size_t);

template void satd4_batch<std::uint8_t>(std::span<const std::uint8_t>, std::size_t, std::span<const std::uint8_t>,
                                        std::span<std::uint32_t>);
template void satd4_batch<std::uint16_t>(std::span<const std::uint16_t>, std::size_t, std::span<const std::uint16_t>,
                                         std::span<std::uint32_t>);

}  // namespace plenk::video::encode
