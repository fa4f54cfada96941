// The product mark: an SVG file of the repository compiled into the library.

#include "orvo_encode/guide.hpp"

#include "orvo_core/embedded_file.hpp"
#include "orvo_render/base64.hpp"

#include <span>

ORVO_EMBED_FILE(orvo_brand_mark, ORVO_BRAND_MARK_FILE);
extern "C" const std::uint8_t orvo_brand_mark_begin[];
extern "C" const std::uint8_t orvo_brand_mark_end[];

namespace orvo::encode::guide {

std::string_view brand_mark_svg() {
    return {reinterpret_cast<const char*>(orvo_brand_mark_begin),
            static_cast<std::size_t>(orvo_brand_mark_end - orvo_brand_mark_begin)};
}

std::string brand_icon_uri() {
    const std::span<const std::uint8_t> svg(orvo_brand_mark_begin, orvo_brand_mark_end);
    return "data:image/svg+xml;base64," + render::base64::encode(svg);
}

}  // namespace orvo::encode::guide
