// CAVLC lookup tables, built once from the standard's code words.

#include "h264/decode/cavlc.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace plenk::video::h264::decode::cavlc {

namespace {

[[noreturn]] void bad_code(const Code& c) {
    std::fprintf(stderr, "suffix too long in code of length %u\n", unsigned{c.length});
    std::abort();
}

template <std::size_t N, std::size_t M>
VlcTable column(const std::array<std::array<Code, M>, N>& table, std::size_t col) {
    std::vector<VlcTable::Row> rows;
    for (std::size_t v = 0; v < N; ++v) rows.push_back({table[v][col], static_cast<std::uint8_t>(v)});
    return VlcTable::build(rows);
}

Tables build_tables() {
    Tables t;
    for (std::size_t c = 0; c < 6; ++c) {
        std::vector<VlcTable::Row> rows;
        for (const CoeffToken& ct : COEFF_TOKEN) {
            rows.push_back({ct.code[c], static_cast<std::uint8_t>((ct.trailing_ones << 5) | ct.total_coeff)});
        }
        t.coeff_token[c] = VlcTable::build(rows);
    }
    for (std::size_t i = 0; i < 15; ++i) t.total_zeros[i] = column(TOTAL_ZEROS_4X4, i);
    for (std::size_t i = 0; i < 3; ++i) t.total_zeros_dc420[i] = column(TOTAL_ZEROS_CHROMA_DC_420, i);
    for (std::size_t i = 0; i < 7; ++i) t.total_zeros_dc422[i] = column(TOTAL_ZEROS_CHROMA_DC_422, i);
    for (std::size_t i = 0; i < 7; ++i) t.run_before[i] = column(RUN_BEFORE, i);
    return t;
}

}  // namespace

VlcTable VlcTable::build(std::span<const Row> rows) {
    VlcTable t;
    for (const Row& row : rows) {
        const unsigned n = row.code.length;
        if (n == 0) continue;
        const std::uint32_t bits = row.code.value & (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1));
        const unsigned z = bits == 0 ? n : n - (32 - static_cast<unsigned>(std::countl_zero(bits)));
        const std::uint16_t entry = static_cast<std::uint16_t>((n << 8) | row.value);
        if (z == n) {
            if (n > 16) continue;
            for (std::size_t r = n; r < ROWS; ++r) {
                for (std::size_t c = 0; c < COLS; ++c) t.entries_[r * COLS + c] = entry;
            }
            continue;
        }
        const unsigned s = n - z - 1;
        if (s >= 6 || z > 16) bad_code(row.code);
        const std::uint32_t v = bits & ((1u << s) - 1);
        for (std::uint32_t k = 0; k < (1u << (5 - s)); ++k) t.entries_[z * COLS + (v << (5 - s)) + k] = entry;
    }
    return t;
}

std::expected<std::uint8_t, Error> VlcTable::decode(media::BitReader& r) const {
    const std::uint32_t peek = r.peek32();
    const unsigned z = static_cast<unsigned>(std::countl_zero(peek | 0x8000u));
    const std::uint32_t col = peek >= 0x10000 ? (peek << (z + 1)) >> 27 : 0;
    const std::uint16_t e = entries_[z * COLS + col];
    if (e == 0) return std::unexpected(error::invalid("invalid VLC code"));
    if (r.bits_left() < (e >> 8)) return std::unexpected(error::bitstream(media::BitError::Eof));
    r.pos += e >> 8;
    return static_cast<std::uint8_t>(e & 0xFF);
}

const Tables& tables() {
    static const std::unique_ptr<const Tables> t = std::make_unique<const Tables>(build_tables());
    return *t;
}

}  // namespace plenk::video::h264::decode::cavlc
