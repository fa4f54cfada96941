// The product mark: an SVG file of the repository, placed in read-only data by the
// assembler (the build passes its absolute path and rebuilds this file when it changes).

#include "orvo_encode/guide.hpp"

#include "orvo_render/base64.hpp"

#include <span>

#define ORVO_MARK_STR2(x) #x
#define ORVO_MARK_STR(x) ORVO_MARK_STR2(x)
asm(".section .rodata\n"
    "orvo_brand_mark_begin:\n"
    ".incbin \"" ORVO_MARK_STR(ORVO_BRAND_MARK_FILE) "\"\n"
    "orvo_brand_mark_end:\n"
    ".previous\n");
extern "C" const std::uint8_t orvo_brand_mark_begin[];
extern "C" const std::uint8_t orvo_brand_mark_end[];

namespace orvo::encode::guide {

std::string brand_icon_uri() {
    const std::span<const std::uint8_t> svg(orvo_brand_mark_begin, orvo_brand_mark_end);
    return "data:image/svg+xml;base64," + render::base64::encode(svg);
}

}  // namespace orvo::encode::guide
