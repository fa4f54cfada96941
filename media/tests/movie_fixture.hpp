#pragma once
// Test helper: the boxes of small hand-made movies, written with BoxBuf.

#include "plenk_media/box_buf.hpp"
#include "plenk_media/sample_entry.hpp"

#include "bytes.hpp"

#include <string>
#include <utility>
#include <vector>

namespace plenk::media::testing {

using isobmff::BoxBuf;
using isobmff::FourCc;

inline Bytes full(std::string_view type, std::uint8_t version, const Bytes& payload) { return full_box(type, version, 0, payload); }

// A table box: version 0, the entry count, the entries.
inline Bytes table(std::string_view type, std::uint32_t count, const Bytes& entries) {
    return full(type, 0, cat({be32(count), entries}));
}

inline Bytes tkhd(std::uint32_t track_id, std::uint32_t width = 0, std::uint32_t height = 0) {
    return full("tkhd", 0,
                cat({be32(0), be32(0), be32(track_id), be32(0), be32(0), zeros(8), be16(0), be16(0), be16(0), be16(0),
                     be32(0x00010000), be32(0), be32(0), be32(0), be32(0x00010000), be32(0), be32(0), be32(0),
                     be32(0x40000000), be32(width << 16), be32(height << 16)}));
}

inline Bytes mdhd(std::uint32_t timescale, std::uint32_t duration, std::uint16_t language = 0x55C4) {
    return full("mdhd", 0, cat({be32(0), be32(0), be32(timescale), be32(duration), be16(language), be16(0)}));
}

inline Bytes hdlr(std::string_view handler, const Bytes& name = {0}) {
    return full("hdlr", 0, cat({be32(0), text(handler), zeros(12), name}));
}

inline Bytes mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return full("mvhd", 0, cat({be32(0), be32(0), be32(timescale), be32(duration), zeros(80)}));
}

inline Bytes stsd(const std::vector<isobmff::SampleEntry>& entries, bool quicktime) {
    BoxBuf buf;
    for (const auto& e : entries) (void)e.write(buf, quicktime);
    return table("stsd", static_cast<std::uint32_t>(entries.size()), *buf.take());
}

// stsc entries (first_chunk, samples_per_chunk, description).
inline Bytes stsc(const std::vector<std::array<std::uint32_t, 3>>& entries) {
    Bytes body;
    for (const auto& e : entries) body = cat({body, be32(e[0]), be32(e[1]), be32(e[2])});
    return table("stsc", static_cast<std::uint32_t>(entries.size()), body);
}

inline Bytes stco(const std::vector<std::uint32_t>& offsets) {
    Bytes body;
    for (const auto o : offsets) body = cat({body, be32(o)});
    return table("stco", static_cast<std::uint32_t>(offsets.size()), body);
}

inline Bytes stsz(std::uint32_t constant, const std::vector<std::uint32_t>& sizes, std::uint32_t count = 0) {
    Bytes body;
    for (const auto s : sizes) body = cat({body, be32(s)});
    return full("stsz", 0, cat({be32(constant), be32(constant ? count : static_cast<std::uint32_t>(sizes.size())), body}));
}

// stts or ctts runs (count, value).
inline Bytes runs(std::string_view type, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list) {
    Bytes body;
    for (const auto& [n, v] : list) body = cat({body, be32(n), be32(v)});
    return table(type, static_cast<std::uint32_t>(list.size()), body);
}

inline Bytes stss(const std::vector<std::uint32_t>& numbers) {
    Bytes body;
    for (const auto n : numbers) body = cat({body, be32(n)});
    return table("stss", static_cast<std::uint32_t>(numbers.size()), body);
}

inline Bytes trak(const Bytes& tkhd_box, const Bytes& mdia_children, const Bytes& stbl_children,
                  const Bytes& extra = {}) {
    return box("trak", cat({tkhd_box, extra,
                            box("mdia", cat({mdia_children, box("minf", box("stbl", stbl_children))}))}));
}

// A whole file: an ftyp with that major brand (none when empty), then a moov.
inline Bytes movie_file(std::string_view major, const Bytes& moov_children) {
    Bytes out;
    if (!major.empty()) out = box("ftyp", cat({text(major), be32(0x200), text("isom")}));
    return cat({out, box("moov", moov_children)});
}

}  // namespace plenk::media::testing
