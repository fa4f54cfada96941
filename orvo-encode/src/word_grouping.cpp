// Recognised words into captions: a word joins the caption before it when it
// overlaps it, or when the pause is short, the caption stays short and no
// sentence has ended; otherwise it starts a new one.

#include "orvo_core/utf8.hpp"
#include "orvo_encode/transcribe.hpp"

#include <algorithm>

namespace orvo::encode::transcribe {
namespace {

namespace utf8 = core::utf8;

// The longest pause between two words of one caption: 0.45 s.
Tick longest_pause() { return Tick::from_units(45, 100); }

bool ends_sentence(std::string_view text) {
    if (text.empty()) return false;
    std::size_t at = 0;
    char32_t last = 0;
    while (at < text.size()) last = utf8::next_scalar(text, at);
    return last == U'.' || last == U'!' || last == U'?' || last == U'\u2026';
}

// Whether a word starting at `start` with `chars` characters continues the caption.
bool joins(const core::Caption& caption, Tick start, std::size_t chars) {
    if (start < caption.range.end) return true;
    return start - caption.range.end <= longest_pause() &&
           utf8::count_scalars(caption.text) + 1 + chars <= kMaxCaptionChars && !ends_sentence(caption.text);
}

}  // namespace

std::expected<std::vector<core::Caption>, Error> group_words(std::span<const WhisperWord> words, Tick base,
                                                             Tick available) {
    const std::int64_t limit_ms = available.to_rational_round(1, 1000);
    std::vector<core::Caption> captions;
    for (const WhisperWord& word : words) {
        const std::string_view text = utf8::trim_white_space(word.text);
        if (text.empty()) continue;
        const auto [from, to] = word.offsets;
        if (from < 0 || to < from) return std::unexpected(Error{Fault::WhisperTimestamp});
        if (from >= limit_ms) break;
        // from < limit_ms, which is far below the 64-bit range: from + 1 cannot overflow.
        const Tick start = base + Tick::from_units(from, 1000);
        const Tick end = base + Tick::from_units(std::min(std::max(to, from + 1), limit_ms), 1000).min(available);
        if (!(start < end)) continue;

        const std::vector<std::string_view> parts = utf8::words(text);
        if (!captions.empty() && joins(captions.back(), start, utf8::count_scalars(text))) {
            core::Caption& caption = captions.back();
            caption.text.push_back(' ');
            caption.text.append(text);
            caption.word_starts.insert(caption.word_starts.end(), parts.size(), start - caption.range.start);
            caption.range.end = caption.range.end.max(end);
            continue;
        }
        if (captions.size() >= kMaxCaptions) return std::unexpected(Error{Fault::TooManyCaptions});
        core::Caption caption;
        caption.text = std::string(text);
        caption.word_starts.assign(parts.size(), Tick::zero());
        caption.range = core::Trim{start, end};
        captions.push_back(std::move(caption));
    }
    return captions;
}

}  // namespace orvo::encode::transcribe
