#pragma once
// Opening movies as byte sources, and the errors of the media and export libraries as the
// capture library's.

#include "orvo_capture/error.hpp"
#include "orvo_encode/error.hpp"
#include "plenk_media/byte_source.hpp"
#include "plenk_media/io_error.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace orvo::capture {

inline Error source_error(const plenk::media::source::IoError& e) {
    if (e.kind == plenk::media::source::IoError::Kind::Os) return io_error(e.os);
    return Error(Error::System{std::string(e.message)});
}

// An export library error passed on unchanged: its text, its context lines and its causes.
inline Error encode_failure(const encode::Error& e) {
    const core::AppError chain = encode::app_error(e);
    Error out(Error::System{e.to_string()});
    out.context.assign(e.context.begin(), e.context.end());
    // The causes under the error's own text: those after the context lines.
    out.causes.assign(chain.causes.begin() + static_cast<std::ptrdiff_t>(e.context.size()),
                      chain.causes.end());
    out.passed_on = chain.system;
    return out;
}

// The movie opened read-only.
inline std::expected<plenk::media::source::FileSource, Error> open_movie(const std::filesystem::path& path) {
    auto file = plenk::media::source::FileSource::open(path);
    if (!file) return std::unexpected(source_error(file.error()));
    return std::move(*file);
}

}  // namespace orvo::capture
