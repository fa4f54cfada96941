#include "orvo_ui/captions/operations.hpp"

#include "orvo_core/utf8.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace orvo::ui::captions::operations {
namespace {

namespace utf8 = core::utf8;
using core::Caption;

// (value × numerator) / denominator in 128 bits, truncated toward zero, saturated to 64 bits.
Tick scaled(Tick value, std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 0) return Tick::zero();
    const __int128 q = static_cast<__int128>(value.value) * numerator / denominator;
    if (q > std::numeric_limits<std::int64_t>::max()) return Tick::max_value();
    if (q < std::numeric_limits<std::int64_t>::min()) return Tick::min_value();
    return Tick{static_cast<std::int64_t>(q)};
}

std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        if (!utf8::is_white_space(utf8::next_scalar(text, next))) break;
        at = next;
    }
    return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!utf8::is_white_space(utf8::next_scalar(text, at))) end = at;
    }
    return text.substr(0, end);
}

std::vector<Tick> onsets(const Caption& caption) {
    return caption.word_starts.empty() ? word_times(caption) : caption.word_starts;
}

}  // namespace

std::vector<Entry> entries(const core::Manifest& manifest) {
    std::vector<Entry> list;
    manifest.visit_caption_spans([&](Tick run_start, Tick run_end, Tick out_start, Tick out_end, std::size_t index,
                                     Tick run_output) {
        list.push_back(Entry{core::Trim{run_start, run_end}, core::Trim{out_start, out_end}, index, run_output});
    });
    return list;
}

std::vector<Tick> word_times(const Caption& caption) {
    const auto n = static_cast<std::int64_t>(utf8::words(caption.text).size());
    const Tick d = caption.range.end - caption.range.start;
    std::vector<Tick> times;
    times.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) times.push_back(scaled(d, i, n));
    return times;
}

std::optional<Caption> merged(const Caption& first, const Caption& second) {
    std::string text(trim_end(first.text));
    text += ' ';
    text += trim_start(second.text);
    if (utf8::count_scalars(text) > kMaxTextChars || first.range.end > second.range.start) return std::nullopt;
    Caption out;
    out.word_starts = onsets(first);
    const Tick shift = second.range.start - first.range.start;
    for (Tick t : onsets(second)) out.word_starts.push_back(t + shift);
    out.range = core::Trim{first.range.start, second.range.end};
    out.text = std::move(text);
    return out;
}

std::optional<std::pair<Caption, Caption>> split(const Caption& caption, std::size_t cursor) {
    const std::string_view text = caption.text;
    std::size_t p = 0;
    char32_t before = U' ';
    for (std::size_t walked = 0; walked < cursor; ++walked) {
        if (p >= text.size()) return std::nullopt;
        before = utf8::next_scalar(text, p);
    }
    if (p >= text.size()) return std::nullopt;
    const std::string_view left = trim_end(text.substr(0, p));
    const std::string_view right = trim_start(text.substr(p));
    const Tick d = caption.range.end - caption.range.start;
    if (left.empty() || right.empty() || d < Tick{2}) return std::nullopt;
    std::size_t at = p;
    const bool mid_word = p > 0 && !utf8::is_white_space(before) && !utf8::is_white_space(utf8::next_scalar(text, at));

    const std::vector<Tick> times = onsets(caption);
    const auto left_words = utf8::words(left);
    const auto right_words = utf8::words(right);
    if (left_words.empty() || right_words.empty()) return std::nullopt;
    const std::size_t n_left = left_words.size();
    const std::size_t k = mid_word ? n_left - 1 : n_left;
    if (k >= times.size() || n_left > times.size()) return std::nullopt;

    Tick cut = times[k];
    if (mid_word) {
        const Tick next = k + 1 < times.size() ? times[k + 1] : d;
        const auto a = static_cast<std::int64_t>(utf8::count_scalars(left_words.back()));
        const auto b = static_cast<std::int64_t>(utf8::count_scalars(right_words.front()));
        cut = times[k] + scaled(next - times[k], a, a + b);
    }
    cut = cut.clamp(Tick{1}, d - Tick{1});

    Caption first;
    first.text = std::string(left);
    first.range = core::Trim{caption.range.start, caption.range.start + cut};
    for (std::size_t i = 0; i < n_left; ++i) first.word_starts.push_back(times[i].min(cut - Tick{1}));

    Caption second;
    second.text = std::string(right);
    second.range = core::Trim{caption.range.start + cut, caption.range.end};
    for (std::size_t i = k; i < times.size(); ++i) second.word_starts.push_back((times[i] - cut).max(Tick::zero()));
    second.word_starts.front() = Tick::zero();
    return std::pair{std::move(first), std::move(second)};
}

Caption retime(const Caption& caption, Tick start, Tick end) {
    Caption out = caption;
    if (out.word_starts.size() >= 2) {
        const Tick last = (end - start) - Tick{1};
        for (std::size_t i = 1; i < out.word_starts.size(); ++i)
            out.word_starts[i] = (caption.range.start + caption.word_starts[i] - start).clamp(Tick::zero(), last);
    }
    out.range = core::Trim{start, end};
    return out;
}

}  // namespace orvo::ui::captions::operations
