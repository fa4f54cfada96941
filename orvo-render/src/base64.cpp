#include "orvo_render/base64.hpp"

#include <array>

namespace orvo::render::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return v;
}
constexpr auto kValues = make_values();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t w = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(w >> 18) & 63];
        out += kAlphabet[(w >> 12) & 63];
        out += kAlphabet[(w >> 6) & 63];
        out += kAlphabet[w & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t w = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) w |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(w >> 18) & 63];
        out += kAlphabet[(w >> 12) & 63];
        out += rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length"));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        if (last) {
            if (text[i + 3] == '=') ++pad;
            if (pad == 1 && text[i + 2] == '=') ++pad;
        }
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (k >= 4 - pad) {
                w <<= 6;
                continue;
            }
            const std::int8_t v = kValues[c];
            if (v < 0) return std::unexpected("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i + k) + ".");
            w = (w << 6) | static_cast<std::uint32_t>(v);
        }
        if ((pad == 1 && (w & 0xFF) != 0) || (pad == 2 && (w & 0xFFFF) != 0))
            return std::unexpected(std::string("Invalid last symbol, offset ") + std::to_string(i + 3 - pad) + ".");
        out.push_back(static_cast<std::uint8_t>(w >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(w >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(w));
    }
    return out;
}

}  // namespace orvo::render::base64
