#pragma once
// Chapters of a movie: the record, the 'chpl' chapter list box of the user data, and the
// pieces of the QuickTime chapter text track that the movie writer adds.

#include "plenk_media/box_buf.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::media::isobmff::chapters {

struct Chapter {
    std::string title;  // UTF-8
    std::uint64_t start = 0;

    bool operator==(const Chapter&) const = default;
};

// The chapters of a 'chpl' payload (after the box header), their starts in timescale units.
// Never fails: what does not fit ends the list.
std::vector<Chapter> parse_chpl(std::span<const std::uint8_t> payload, std::uint32_t timescale);

// Appends one complete 'chpl' box (version 1) of at most 255 chapters whose starts are in
// timescale units.
void write_chpl(BoxBuf& buf, std::span<const Chapter> chapters, std::uint32_t timescale);

// The chapters before end, sorted by start, one per start, at most 255, with titles trimmed of
// white space and control characters turned into spaces.
std::vector<Chapter> normalize_chapters(std::span<const Chapter> chapters, std::optional<std::uint64_t> end);

// One sample of a chapter text track: 16-bit length, the title (at most 255 bytes), 'encd'.
std::vector<std::uint8_t> text_sample(std::string_view title);

// The body of the chapter track's 'text' sample description, after its box header.
std::vector<std::uint8_t> text_sample_entry_payload();

// The longest prefix of text of at most max_bytes bytes that ends between two UTF-8 characters.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace plenk::media::isobmff::chapters
