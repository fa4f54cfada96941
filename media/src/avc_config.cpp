#include "plenk_media/avc_config.hpp"
#include "plenk_media/boxes.hpp"

#include <algorithm>

namespace plenk::media::isobmff {
namespace {

using ParamSets = std::vector<std::vector<std::uint8_t>>;

std::expected<void, Error> read_entries(Reader& r, std::size_t count, ParamSets& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto len = r.u16();
        if (!len) return std::unexpected(len.error());
        const auto body = r.bytes(*len);
        if (!body) return std::unexpected(body.error());
        out.emplace_back(body->begin(), body->end());
    }
    return {};
}

// Writes the count byte (with its reserved bits) and at most max entries that fit a 16-bit length.
void write_entries(std::vector<std::uint8_t>& out, const ParamSets& sets, std::size_t max, std::uint8_t reserved) {
    std::vector<const std::vector<std::uint8_t>*> kept;
    for (const auto& s : sets) {
        if (kept.size() == max) break;
        if (s.size() <= 0xFFFF) kept.push_back(&s);
    }
    out.push_back(static_cast<std::uint8_t>(reserved | kept.size()));
    for (const auto* s : kept) {
        out.push_back(static_cast<std::uint8_t>(s->size() >> 8));
        out.push_back(static_cast<std::uint8_t>(s->size()));
        out.insert(out.end(), s->begin(), s->end());
    }
}

}  // namespace

std::expected<AvcConfig, Error> AvcConfig::parse(std::span<const std::uint8_t> payload) {
    Reader r(payload, "avcC");
    const auto head = r.bytes(4);
    if (!head) return std::unexpected(head.error());
    AvcConfig c;
    c.profile = (*head)[1];
    c.profile_compatibility = (*head)[2];
    c.level = (*head)[3];
    const auto length_byte = r.u8();
    if (!length_byte) return std::unexpected(length_byte.error());
    c.nal_length_size = static_cast<std::uint8_t>((*length_byte & 3) + 1);
    const auto sps_count = r.u8();
    if (!sps_count) return std::unexpected(sps_count.error());
    if (auto ok = read_entries(r, *sps_count & 0x1F, c.sps); !ok) return std::unexpected(ok.error());
    const auto pps_count = r.u8();
    if (!pps_count) return std::unexpected(pps_count.error());
    if (auto ok = read_entries(r, *pps_count, c.pps); !ok) return std::unexpected(ok.error());
    const auto rest = r.rest();
    c.extension.assign(rest.begin(), rest.end());
    return c;
}

std::vector<std::uint8_t> AvcConfig::to_bytes() const {
    std::vector<std::uint8_t> out = {1, profile, profile_compatibility, level};
    const std::uint8_t length_code = nal_length_size == 0 ? 0 : std::min<std::uint8_t>(nal_length_size, 4) - 1;
    out.push_back(static_cast<std::uint8_t>(0xFC | length_code));
    write_entries(out, sps, 31, 0xE0);
    write_entries(out, pps, 255, 0x00);
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

}  // namespace plenk::media::isobmff
