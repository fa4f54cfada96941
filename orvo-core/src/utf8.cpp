#include "orvo_core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace orvo::core::utf8 {

std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return 1;
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b0 == 0xED && p[1] > 0x9F) return 0;  // surrogates
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

bool is_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes at a time (the common case of long texts).
        if (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

char32_t next_scalar(std::string_view text, std::size_t& at) {
    std::size_t n = sequence_length(text, at);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    switch (n) {
        case 1:
            at += 1;
            return p[0];
        case 2:
            at += 2;
            return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            at += 3;
            return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        case 4:
            at += 4;
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
        default:
            at += 1;
            return 0xFFFD;
    }
}

bool is_printable(std::string_view text, std::string_view allowed_controls) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            if (allowed_controls.find(text[i]) != std::string_view::npos) continue;
            return false;
        }
        if (c == 0x7F) return false;
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t here = at;
        if (!is_white_space(next_scalar(text, at))) {
            if (first == text.size()) first = here;
            end = at;
        }
    }
    return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    std::size_t word_start = std::string_view::npos;
    while (at < text.size()) {
        const std::size_t here = at;
        const bool space = is_white_space(next_scalar(text, at));
        if (space && word_start != std::string_view::npos) {
            out.push_back(text.substr(word_start, here - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = here;
        }
    }
    if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
    return out;
}

void append_scalar(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace orvo::core::utf8

namespace orvo::core::utf8 {

std::string lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) append_scalar(out, next_scalar(text, at));
    return out;
}

std::size_t excerpt_end(std::string_view text, std::size_t shown) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < shown && at < text.size(); ++n) {
        const std::size_t length = sequence_length(text, at);
        at += length == 0 ? 1 : length;
    }
    return at;
}

std::string excerpt(std::string_view text, std::size_t shown) {
    const std::size_t end = excerpt_end(text, shown);
    std::string out(text.substr(0, end));
    if (end < text.size()) out.append("...");
    return out;
}

}  // namespace orvo::core::utf8

#include <cctype>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace orvo::core::utf8 {

std::string to_lower(std::string_view text) {
    // One locale object for the run; the calling thread's locale is not touched.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = next_scalar(text, at);
        if (locale != locale_t(0)) {
            const wint_t lower = towlower_l(wint_t(c), locale);
            if (lower <= 0x10FFFF && !(lower >= 0xD800 && lower <= 0xDFFF)) c = char32_t(lower);
        } else if (c < 0x80) {
            c = char32_t(std::tolower(int(c)));
        }
        append_scalar(out, c);
    }
    return out;
}

}  // namespace orvo::core::utf8
