#pragma once
// Reading an MP4 or QuickTime movie into an Mp4File with its complete sample index.

#include "plenk_media/byte_source.hpp"
#include "plenk_media/movie.hpp"

namespace plenk::media::isobmff::demux {

// Reads the movie structure of the source; sample data is not read (except small probes).
// The source is asked for its length once. No partial result on failure.
std::expected<Mp4File, Error> open(const source::ByteSource& source);

}  // namespace plenk::media::isobmff::demux
