#include "plenk_media/chapter.hpp"
#include "plenk_media/endian.hpp"

#include "text_decode.hpp"

#include <algorithm>
#include <limits>

namespace plenk::media::isobmff::chapters {
namespace {

constexpr std::uint64_t kChplUnitsPerSecond = 10'000'000;  // 'chpl' starts count 100 ns
constexpr std::size_t kMaxChapters = 255;
constexpr std::size_t kMaxTitleBytes = 255;

// a * b / c rounded down, the largest value when it does not fit; c must be non-zero.
std::uint64_t scale_down(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const unsigned __int128 v = static_cast<unsigned __int128>(a) * b / c;
    return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(v);
}

// The code point of the UTF-8 sequence at text[i] and its length (text is well-formed).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::uint8_t lead = b(0);
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xE0 && i + 1 < text.size()) return {char32_t((lead & 0x1F) << 6 | (b(1) & 0x3F)), 2};
    if (lead < 0xF0 && i + 2 < text.size()) return {char32_t((lead & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3};
    if (i + 3 < text.size()) {
        return {char32_t((lead & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F)), 4};
    }
    return {0xFFFD, text.size() - i};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string clean_title(std::string_view raw) {
    const std::string text = utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    // Characters as (code point, byte position, byte length).
    std::vector<std::pair<char32_t, std::pair<std::size_t, std::size_t>>> chars;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = decode_at(text, i);
        chars.push_back({c, {i, n}});
        i += n;
    }
    std::size_t first = 0, last = chars.size();
    while (first < last && is_white_space(chars[first].first)) ++first;
    while (last > first && is_white_space(chars[last - 1].first)) --last;
    std::string out;
    for (std::size_t k = first; k < last; ++k) {
        const auto [c, at] = chars[k];
        if (is_control(c)) {
            out.push_back(' ');
        } else {
            out.append(text, at.first, at.second);
        }
    }
    return out;
}

}  // namespace

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::vector<Chapter> parse_chpl(std::span<const std::uint8_t> p, std::uint32_t timescale) {
    std::vector<Chapter> out;
    if (p.size() < 4) return out;
    const std::size_t count_at = p[0] == 0 ? 4 : 8;
    if (p.size() <= count_at) return out;
    const std::size_t count = p[count_at];
    std::size_t at = count_at + 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (p.size() - at < 9) break;
        const std::uint64_t start = load_be64(p.data() + at);
        const std::size_t length = p[at + 8];
        if (p.size() - at - 9 < length) break;
        out.push_back({utf8_lossy(p.subspan(at + 9, length)), scale_down(start, timescale, kChplUnitsPerSecond)});
        at += 9 + length;
    }
    return out;
}

void write_chpl(BoxBuf& buf, std::span<const Chapter> chapters, std::uint32_t timescale) {
    const std::size_t box = buf.start_full("chpl", 1, 0);
    buf.u32(0);
    const std::size_t count = std::min(chapters.size(), kMaxChapters);
    buf.u8(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        buf.u64(timescale == 0 ? 0 : scale_down(chapters[i].start, kChplUnitsPerSecond, timescale));
        const std::string_view title = cut_utf8(chapters[i].title, kMaxTitleBytes);
        buf.u8(static_cast<std::uint8_t>(title.size()));
        buf.bytes(std::span(reinterpret_cast<const std::uint8_t*>(title.data()), title.size()));
    }
    buf.end(box);
}

std::vector<Chapter> normalize_chapters(std::span<const Chapter> chapters, std::optional<std::uint64_t> end) {
    std::vector<Chapter> kept;
    std::vector<std::pair<std::uint64_t, std::size_t>> order;  // start, position given
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        if (!end || chapters[i].start < *end) order.emplace_back(chapters[i].start, i);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [start, i] : order) kept.push_back(chapters[i]);
    kept.erase(std::unique(kept.begin(), kept.end(), [](const Chapter& a, const Chapter& b) { return a.start == b.start; }),
               kept.end());
    if (kept.size() > kMaxChapters) kept.resize(kMaxChapters);
    for (Chapter& c : kept) c.title = clean_title(c.title);
    return kept;
}

std::vector<std::uint8_t> text_sample(std::string_view title) {
    static constexpr std::uint8_t kEncd[12] = {0, 0, 0, 12, 'e', 'n', 'c', 'd', 0, 0, 1, 0};
    const std::string_view t = cut_utf8(title, kMaxTitleBytes);
    std::vector<std::uint8_t> out(2 + t.size() + sizeof kEncd);
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(t.size());
    std::copy(t.begin(), t.end(), out.begin() + 2);
    std::copy(std::begin(kEncd), std::end(kEncd), out.begin() + 2 + static_cast<std::ptrdiff_t>(t.size()));
    return out;
}

std::vector<std::uint8_t> text_sample_entry_payload() {
    BoxBuf buf;
    for (int i = 0; i < 3; ++i) buf.u16(0);    // reserved
    buf.u16(1);                                // data reference index
    buf.u32(0);                                // display flags
    buf.u32(0);                                // text justification
    for (int i = 0; i < 3; ++i) buf.u16(0);    // background colour
    buf.u64(0);                                // default text box
    buf.u64(0);                                // reserved
    buf.u16(1);                                // font number
    buf.u16(0);                                // font face
    buf.u8(0);                                 // reserved
    buf.u16(0);                                // reserved
    for (int i = 0; i < 3; ++i) buf.u16(0);    // foreground colour
    buf.u8(0);                                 // empty text name
    const std::size_t ftab = buf.start("ftab");
    buf.u16(1);  // entry count
    buf.u16(1);  // font ID
    static constexpr std::string_view kFont = "Sans-Serif";
    buf.u8(static_cast<std::uint8_t>(kFont.size()));
    buf.bytes(std::span(reinterpret_cast<const std::uint8_t*>(kFont.data()), kFont.size()));
    buf.end(ftab);
    return *buf.take();
}

}  // namespace plenk::media::isobmff::chapters
