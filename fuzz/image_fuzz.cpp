// Still-image and animated-GIF decoding on arbitrary bytes: every input either decodes or
// fails with an error value, within the size limits.

#include "orvo_render/animation.hpp"
#include "orvo_render/image.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto image = orvo::render::layer::decode(bytes)) {
        if (image->pixels.size() != std::size_t{image->width} * image->height * 4) __builtin_trap();
    }
    // A small budget keeps the fuzzer's memory in bounds and exercises the budget checks.
    if (auto animation = orvo::render::Animation::decode(bytes, 64ull << 20)) {
        if (animation->frames.empty() || animation->memory_bytes() > (64ull << 20)) __builtin_trap();
        (void)animation->frame_at(12345);
    }
    return 0;
}
