// Context initialisation, engine start and the mb_type descriptor tables of CABAC slices.

#include "h264/decode/cabac.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/frame.hpp"

#include <algorithm>

namespace plenk::video::h264::decode {

namespace {

std::array<std::uint8_t, 256> make_next_state() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned state = 0; state < 128; ++state) {
        const unsigned s = state >> 1, mps = state & 1;
        t[state * 2] = static_cast<std::uint8_t>((TRANS_IDX_MPS[s] << 1) | mps);
        const unsigned next_mps = s == 0 ? 1 - mps : mps;
        t[state * 2 + 1] = static_cast<std::uint8_t>((TRANS_IDX_LPS[s] << 1) | next_mps);
    }
    return t;
}

std::array<std::uint8_t, 512> make_lps_range() {
    std::array<std::uint8_t, 512> t{};
    for (unsigned q = 0; q < 4; ++q) {
        for (unsigned state = 0; state < 128; ++state) t[q * 128 + state] = RANGE_TAB_LPS[state >> 1][q];
    }
    return t;
}

}  // namespace

const std::array<std::uint8_t, 256> NEXT_STATE = make_next_state();
const std::array<std::uint8_t, 512> LPS_RANGE = make_lps_range();

std::expected<Cabac, Error> Cabac::create(std::span<const std::uint8_t> data, std::uint64_t bit_pos,
                                          std::int32_t slice_qp, unsigned init) {
    Cabac c;
    c.data = data;
    const std::int32_t qp = std::clamp(slice_qp, 0, 51);
    const auto& mn = CABAC_INIT_MN[std::min(init, 3u)];
    for (std::size_t i = 0; i < 1024; ++i) {
        // Arithmetic shift of a possibly negative product: floor division by 16.
        const std::int32_t prod = std::int32_t{mn[i].m} * qp;
        const std::int32_t pre = std::clamp((prod >= 0 ? prod / 16 : -((-prod + 15) / 16)) + mn[i].n, 1, 126);
        c.contexts[i] = static_cast<std::uint8_t>(pre <= 63 ? (63 - pre) << 1 : ((pre - 64) << 1) | 1);
    }
    c.pos = static_cast<std::size_t>(std::min<std::uint64_t>(bit_pos >> 3, data.size()));
    if (auto r = c.init_engine(); !r) return std::unexpected(r.error());
    return c;
}

std::expected<void, Error> Cabac::init_engine() {
    range = 510;
    value = load4();
    bits = 23;
    if (value >= 0xFF000000u) return std::unexpected(error::invalid("invalid CABAC offset at init"));
    return {};
}

namespace mbtypes {

std::optional<MbTypeInfo> intra_mb_type(std::uint32_t mb_type) {
    MbTypeInfo t;
    if (mb_type == 0) {
        t.kind = MB_I4x4;
    } else if (mb_type == 25) {
        t.kind = MB_IPCM;
    } else if (mb_type < 25) {
        t.kind = MB_I16x16;
        t.intra16x16_pred_mode = static_cast<std::uint8_t>((mb_type - 1) % 4);
        t.coded_block_pattern = static_cast<std::uint8_t>((mb_type >= 13 ? 15u : 0u) | ((((mb_type - 1) / 4) % 3) << 4));
    } else {
        return std::nullopt;
    }
    return t;
}

std::optional<MbTypeInfo> b_mb_type(std::uint32_t mb_type) {
    static constexpr std::uint8_t PAIRS[9][2] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
    MbTypeInfo t;
    t.kind = MB_INTER;
    if (mb_type == 0) {
        t.kind = MB_B_DIRECT;
        t.part_pred[0] = t.part_pred[1] = 3;
    } else if (mb_type <= 3) {
        t.part_pred[0] = t.part_pred[1] = static_cast<std::uint8_t>(mb_type);
    } else if (mb_type <= 21) {
        t.partition = mb_type % 2 == 0 ? 1 : 2;
        t.part_pred[0] = PAIRS[(mb_type - 4) / 2][0];
        t.part_pred[1] = PAIRS[(mb_type - 4) / 2][1];
    } else if (mb_type == 22) {
        t.partition = 3;
    } else {
        return std::nullopt;
    }
    return t;
}

}  // namespace mbtypes

}  // namespace plenk::video::h264::decode
