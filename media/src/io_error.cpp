#include "plenk_media/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace plenk::media::source {

bool IoError::interrupted() const { return kind == Kind::Os && os.value() == EINTR; }

std::string IoError::to_string() const {
    if (kind == Kind::UnexpectedEof) return std::string(message);
    return os.message();
}

std::string IoError::debug_string() const {
    if (kind == Kind::UnexpectedEof) return fmt::format("Custom {{ kind: UnexpectedEof, error: {:?} }}", message);
    return fmt::format("Os {{ code: {}, message: {:?} }}", os.value(), os.message());
}

IoError eof() { return IoError::unexpected_eof("read past end of byte source"); }

IoError fill_failed() { return IoError::unexpected_eof("failed to fill whole buffer"); }

}  // namespace plenk::media::source
