#include "plenk_video/h264/decoder.hpp"

#include <string>

namespace plenk::video::h264::decode {

std::string Error::message() const {
    switch (kind) {
        case Kind::Bitstream: return "bitstream error: " + std::string(media::to_string(bit));
        case Kind::Invalid: return "invalid bitstream: " + text;
        case Kind::Unsupported: return "unsupported: " + text;
        case Kind::MissingParameterSet: return "missing parameter set: " + text;
    }
    return text;
}

namespace error {

Error invalid(std::string_view text) { return {Error::Kind::Invalid, media::BitError::Eof, std::string(text)}; }
Error unsupported(std::string_view text) { return {Error::Kind::Unsupported, media::BitError::Eof, std::string(text)}; }
Error missing_parameter_set(std::string_view text) {
    return {Error::Kind::MissingParameterSet, media::BitError::Eof, std::string(text)};
}
Error bitstream(media::BitError e) { return {Error::Kind::Bitstream, e, {}}; }

}  // namespace error
}  // namespace plenk::video::h264::decode
