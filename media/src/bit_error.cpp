#include "plenk_media/bit_error.hpp"

namespace plenk::media {

std::string_view to_string(BitError e) {
    switch (e) {
        case BitError::Eof: return "unexpected end of bitstream";
        case BitError::InvalidExpGolomb: return "invalid Exp-Golomb code";
        case BitError::InvalidNalLengthSize: return "NAL length prefix must be 1 to 4 bytes";
    }
    return "unknown bitstream error";
}

std::string_view debug_string(BitError e) {
    switch (e) {
        case BitError::Eof: return "Eof";
        case BitError::InvalidExpGolomb: return "InvalidExpGolomb";
        case BitError::InvalidNalLengthSize: return "InvalidNalLengthSize";
    }
    return "Unknown";
}

}  // namespace plenk::media
