#include "orvo_core/timeline/srt_import.hpp"

#include "orvo_core/timeline/messages.hpp"
#include "orvo_core/utf8.hpp"

#include <string>

namespace orvo::core::timeline {
namespace {

constexpr std::size_t kMaxCues = 12000;
constexpr std::int64_t kTicksPerMillisecond = 254'016'000;
constexpr Tick kNoLimit{(std::int64_t{1} << 61) - 1};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kArrow = "-->";

// The value of exactly `width` (or 1 to `width` when !exact) ASCII digits.
std::optional<std::int64_t> digits(std::string_view s, std::size_t width, bool exact) {
    if (s.empty() || s.size() > width || (exact && s.size() != width)) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

std::string normalised(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text), done_(false) {}
    // The next line without its line feed; a text ending in a line feed ends with an empty line.
    std::optional<std::string_view> next() {
        if (done_) return std::nullopt;
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) {
            done_ = true;
            return rest_;
        }
        std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }

private:
    std::string_view rest_;
    bool done_;
};

bool blank(std::string_view line) { return utf8::trim_white_space(line).empty(); }

std::unexpected<Error> refuse_srt(std::string_view message) { return std::unexpected(Error::invalid(message)); }

}  // namespace

std::optional<Tick> timestamp(std::string_view text) {
    text = utf8::trim_white_space(text);
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::size_t separator = text.find_first_of(",.", second + 1);
    if (separator == std::string_view::npos) return std::nullopt;
    const auto hours = digits(text.substr(0, first), 3, false);
    const auto minutes = digits(text.substr(first + 1, second - first - 1), 2, true);
    const auto seconds = digits(text.substr(second + 1, separator - second - 1), 2, true);
    const auto millis = digits(text.substr(separator + 1), 3, true);
    if (!hours || !minutes || !seconds || !millis || *minutes >= 60 || *seconds >= 60) return std::nullopt;
    const std::int64_t ms = ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + *millis;
    return Tick{ms * kTicksPerMillisecond};  // at most 999 hours: far inside 64 bits
}

std::expected<std::vector<Caption>, Error> parse_srt(std::string_view text) {
    if (text.size() > kSrtLimit) return refuse_srt(messages::srt_too_large);
    const std::string clean = normalised(text);
    std::vector<Caption> captions;
    Lines lines(clean);
    std::optional<std::string_view> line = lines.next();
    while (line) {
        if (blank(*line)) {
            line = lines.next();
            continue;
        }
        std::string_view time_line = *line;
        if (all_digits(utf8::trim_white_space(*line))) time_line = lines.next().value_or(std::string_view());
        const std::size_t arrow = time_line.find(kArrow);
        if (arrow == std::string_view::npos) return refuse_srt(messages::srt_range);
        const auto start = timestamp(time_line.substr(0, arrow));
        if (!start) return refuse_srt(messages::srt_start);
        const auto end = timestamp(time_line.substr(arrow + kArrow.size()));
        if (!end) return refuse_srt(messages::srt_end);

        std::string body;
        bool first_line = true;
        for (line = lines.next(); line && !blank(*line); line = lines.next()) {
            if (!first_line) body.push_back('\n');
            body += utf8::trim_white_space(*line);
            first_line = false;
        }
        if (captions.size() == kMaxCues) return refuse_srt(messages::srt_count);
        captions.push_back(Caption{{}, Trim{*start, *end}, std::move(body)});
    }
    if (auto r = validate_captions(captions, kNoLimit); !r) return std::unexpected(r.error());
    return captions;
}

}  // namespace orvo::core::timeline
