#include "plenk_media/fourcc.hpp"

namespace plenk::media::isobmff {

std::string FourCc::to_string() const {
    std::string out;
    for (const std::uint8_t b : bytes()) {
        if (b >= 0x20 && b <= 0x7E) {
            out.push_back(static_cast<char>(b));
        } else if (b == 0xA9) {
            out += "\u00A9";
        } else {
            out.push_back('?');
        }
    }
    return out;
}

}  // namespace plenk::media::isobmff
