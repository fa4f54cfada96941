#pragma once
// A chapter of a movie: its title and its start in the timescale the caller works in.

#include <cstdint>
#include <string>

namespace plenk::media::isobmff::chapters {

struct Chapter {
    std::string title;  // UTF-8
    std::uint64_t start = 0;

    bool operator==(const Chapter&) const = default;
};

}  // namespace plenk::media::isobmff::chapters
