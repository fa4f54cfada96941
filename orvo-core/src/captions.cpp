#include "orvo_core/captions.hpp"

#include "orvo_core/rule_messages.hpp"
#include "rule_checks.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <string_view>

namespace orvo::core {

ORVO_JSON_DEFINE(Caption, json::record<Caption>("Caption",
    json::omittable("word_starts", &Caption::word_starts),
    json::required("range", &Caption::range),
    json::required("text", &Caption::text)))

ORVO_JSON_DEFINE(CaptionStyle, json::enumeration<CaptionStyle>("CaptionStyle",
    "classic", "hype", "word_focus", "neo_minimal"))

ORVO_JSON_DEFINE(CaptionTypography, json::record<CaptionTypography>("CaptionTypography",
    json::omittable("font", &CaptionTypography::font),
    json::defaulted("size_percent", &CaptionTypography::size_percent),
    json::omittable("color", &CaptionTypography::color)))

namespace {

const auto& position_table() {
    static const auto table = json::tagged<decltype(CaptionPosition::value)>(
        "CaptionPosition", "template", "top", "center", "bottom", "custom");
    return table;
}

constexpr std::size_t kMaxCaptions = 12000;
constexpr std::size_t kMaxTextChars = 500;

std::size_t count_words(std::string_view text) {
    std::size_t n = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        const bool space = utf8::is_white_space(utf8::next_scalar(text, at));
        if (!space && !in_word) ++n;
        in_word = !space;
    }
    return n;
}

bool word_timing_is_valid(const Caption& c) {
    const auto& on = c.word_starts;
    if (on.empty()) return true;
    if (on.size() != count_words(c.text) || on.front().value != 0) return false;
    if (!(on.back() < c.range.end - c.range.start)) return false;
    return std::is_sorted(on.begin(), on.end());
}

bool text_is_valid(std::string_view text) {
    return count_words(text) > 0 && utf8::count_scalars(text) <= kMaxTextChars && utf8::is_printable(text, "\n");
}

}  // namespace

json::Decoded json_decode(const json::Value& value, CaptionPosition& out) {
    return position_table().decode(value, out.value);
}

void json_encode(json::Writer& writer, const CaptionPosition& in) { position_table().encode(writer, in.value); }

ORVO_JSON_READ_WHOLE(CaptionPosition)

std::expected<void, Error> CaptionPosition::validate() const {
    const Point* p = as_custom();
    if (p == nullptr || (in_unit_range(p->x) && in_unit_range(p->y))) return {};
    return std::unexpected(Error::invalid(messages::caption_center));
}

std::expected<void, Error> CaptionTypography::validate() const {
    if (size_percent >= 50 && size_percent <= 200) return {};
    return std::unexpected(Error::invalid(messages::caption_font_size));
}

std::expected<void, Error> validate_captions(std::span<const Caption> captions, Tick duration) {
    if (captions.size() > kMaxCaptions) return std::unexpected(Error::invalid(messages::captions));
    for (std::size_t i = 1; i < captions.size(); ++i) {
        if (captions[i].range.start < captions[i - 1].range.end) {
            return std::unexpected(Error::invalid(messages::captions));
        }
    }
    for (const Caption& c : captions) {
        if (auto r = c.range.validate(duration); !r) return r;
        if (!word_timing_is_valid(c)) return std::unexpected(Error::invalid(messages::caption_word_timing));
        if (!text_is_valid(c.text)) return std::unexpected(Error::invalid(messages::caption_text));
    }
    return {};
}

std::optional<Caption> Caption::clipped(Tick span_start, Tick span_end, Tick output_start) const {
    const Tick clip_start = range.start.max(span_start);
    const Tick clip_end = range.end.min(span_end);
    if (!(clip_start < clip_end)) return std::nullopt;
    Caption out;
    out.range = Trim{output_start + (clip_start - span_start), output_start + (clip_end - span_start)};
    if (word_starts.empty() || (clip_start == range.start && clip_end == range.end)) {
        out.word_starts = word_starts;
        out.text = text;
        return out;
    }
    const Tick in = clip_start - range.start;
    const Tick out_at = clip_end - range.start;
    const std::vector<std::string_view> words = utf8::words(text);
    const std::size_t n = std::min(words.size(), word_starts.size());
    // The first kept word starts exactly at the cut, or is the one being spoken there.
    std::size_t first = 0;
    const auto exact = std::find(word_starts.begin(), word_starts.begin() + static_cast<std::ptrdiff_t>(n), in);
    if (exact != word_starts.begin() + static_cast<std::ptrdiff_t>(n)) {
        first = static_cast<std::size_t>(exact - word_starts.begin());
    } else {
        std::size_t later = 0;
        while (later < n && !(in < word_starts[later])) ++later;
        first = later > 0 ? later - 1 : 0;
    }
    std::size_t last = 0;  // one past the kept words
    while (last < n && word_starts[last] < out_at) ++last;
    for (std::size_t i = first; i < last; ++i) {
        if (!out.text.empty()) out.text.push_back(' ');
        out.text.append(words[i]);
        out.word_starts.push_back((word_starts[i] - in).max(Tick::zero()));
    }
    return out;
}

std::size_t Caption::active_word(Tick t) const {
    const Tick rel = (t - range.start).max(Tick::zero());
    if (!word_starts.empty()) {
        for (std::size_t i = word_starts.size(); i > 0; --i) {
            if (word_starts[i - 1] <= rel) return i - 1;
        }
        return 0;
    }
    const std::size_t n = count_words(text);
    if (n == 0) return 0;
    const std::int64_t length = (range.end - range.start).value;
    const auto len = static_cast<unsigned __int128>(length < 2 ? 1 : length);
    const auto index = static_cast<unsigned __int128>(rel.value) * n / len;
    return index >= n ? n - 1 : static_cast<std::size_t>(index);
}

}  // namespace orvo::core
