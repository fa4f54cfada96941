#pragma once
// Reading SubRip (.srt) caption files into captions.

#include "orvo_core/captions.hpp"
#include "orvo_core/error.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace orvo::core::timeline {

inline constexpr std::size_t kSrtLimit = 4'194'304;  // 4 MiB

// The cues of a SubRip text in file order, with millisecond times and their
// text lines trimmed and joined by line feeds, checked by the caption rules.
// Nothing is returned partially.
std::expected<std::vector<Caption>, Error> parse_srt(std::string_view text);

// One SubRip time, H:MM:SS,mmm or H:MM:SS.mmm (1 to 3 hour digits) with white
// space around it; nothing for any other text.
std::optional<Tick> timestamp(std::string_view text);

}  // namespace orvo::core::timeline
