// Text metadata of a movie: iTunes-style items of 'meta' and QuickTime text atoms of 'udta'.
// Best effort: malformed boxes end the walk they are in, nothing fails.
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "movie_parts.hpp"
#include "text_decode.hpp"

#include <limits>

namespace plenk::media::isobmff::demux {
namespace {

constexpr std::uint64_t kEntryOverhead = 64;

// Calls visit on each child until it returns false or a malformed child ends the walk.
template <class Visit>
void each_child(std::span<const std::uint8_t> payload, Visit&& visit) {
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item || !visit(**item)) return;
    }
}

std::uint64_t entry_cost(const std::string& key, const std::string& value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t a = key.size(), b = value.size();
    if (a > kMax - b || a + b > kMax - kEntryOverhead) return kMax;
    return a + b + kEntryOverhead;
}

void keep(Metadata& metadata, std::uint64_t& budget, std::string key, std::string value) {
    const std::uint64_t cost = entry_cost(key, value);
    if (cost > budget) return;
    budget -= cost;
    metadata.entries.emplace_back(std::move(key), std::move(value));
}

// The names of a 'keys' box; what is read before a field runs past the payload is kept.
std::vector<std::string> read_keys(std::span<const std::uint8_t> p) {
    std::vector<std::string> keys;
    if (p.size() < 8) return keys;
    const std::uint64_t count = load_be32(p.data() + 4);
    if (count * 8 > p.size() - 8) return keys;
    Reader r(p, "keys");
    (void)r.skip(8);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto size = r.u32();
        if (!size || !r.skip(4)) break;
        const auto name = r.bytes(*size < 8 ? 0 : *size - 8);
        if (!name) break;
        keys.push_back(utf8_lossy(*name));
    }
    return keys;
}

}  // namespace

void parse_meta(std::span<const std::uint8_t> payload, Metadata& metadata, std::uint64_t& budget) {
    std::span<const std::uint8_t> children;
    if (payload.size() >= 8 && FourCc::from_bytes(payload.data() + 4) == FourCc("hdlr")) {
        children = payload;  // QuickTime: no version and flags
    } else if (payload.size() >= 4) {
        children = payload.subspan(4);
    }
    std::vector<std::string> keys;
    each_child(children, [&](const Box& b) {
        if (b.type != FourCc("keys")) return true;
        keys = read_keys(b.payload);
        return false;
    });
    each_child(children, [&](const Box& ilst) {
        if (ilst.type != FourCc("ilst")) return true;
        each_child(ilst.payload, [&](const Box& item) {
            const std::uint32_t t = item.type.code;
            std::string key = t != 0 && t - 1 < keys.size() ? keys[t - 1] : item.type.to_string();
            each_child(item.payload, [&](const Box& data) {
                if (data.type != FourCc("data")) return true;
                const auto p = data.payload;
                if (p.size() >= 8 && load_be24(p.data() + 1) <= 1) {
                    keep(metadata, budget, std::move(key), utf8_lossy(p.subspan(8)));
                }
                return false;
            });
            return true;
        });
        return false;
    });
}

void parse_udta(std::span<const std::uint8_t> payload, Metadata& metadata, std::uint64_t& budget) {
    each_child(payload, [&](const Box& b) {
        if (b.type == FourCc("meta")) {
            parse_meta(b.payload, metadata, budget);
        } else if ((b.type.code >> 24) == 0xA9 && b.payload.size() >= 4) {
            const std::size_t len = load_be16(b.payload.data());
            if (4 + len <= b.payload.size()) keep(metadata, budget, b.type.to_string(), utf8_lossy(b.payload.subspan(4, len)));
        }
        return true;
    });
}

}  // namespace plenk::media::isobmff::demux
