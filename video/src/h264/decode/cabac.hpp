#pragma once
// The CABAC decoding engine of one slice: the 1024 context states, the arithmetic decoder's
// registers and its three bin operations, and the mappings from decoded mb_type numbers to
// macroblock type descriptors.

#include "plenk_video/h264/decoder.hpp"
#include "plenk_video/tables.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace plenk::video::h264::decode {

// Next state byte ((pStateIdx << 1) | valMPS) by (state byte * 2 + b), b = 1 after a least
// probable symbol; carries the valMPS flip of pStateIdx 0.
extern const std::array<std::uint8_t, 256> NEXT_STATE;
// Range of the least probable symbol by ((codIRange & 0xC0) * 2 + state byte): the quarter
// of the range picks a block of 128 entries, the state byte (either valMPS) one of them.
extern const std::array<std::uint8_t, 512> LPS_RANGE;

struct Cabac {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;       // next byte of data not yet loaded into value
    std::uint64_t value = 0;   // codIOffset followed by `bits` further bits
    std::array<std::uint8_t, 1024> contexts{};
    std::uint32_t range = 510;
    std::uint32_t bits = 0;

    // Initialises every context for slice_qp (clipped to 0..51) from set `init` (0..2 =
    // cabac_init_idc, 3 = I slices) and starts the engine at the byte holding bit_pos.
    static std::expected<Cabac, Error> create(std::span<const std::uint8_t> data, std::uint64_t bit_pos,
                                              std::int32_t slice_qp, unsigned init);
    // Restarts the arithmetic decoder at pos; the contexts stay.
    std::expected<void, Error> init_engine();

    // Bit position in data of the first bit not yet in the offset register.
    std::uint64_t bit_position() const { return std::uint64_t{pos} * 8 - bits; }

    unsigned decision(unsigned ctx) {
        const unsigned state = contexts[ctx];
        const std::uint64_t v = value;
        const std::uint32_t rng = range;
        const std::uint32_t lps = LPS_RANGE[(rng & 0xC0u) * 2 + state];
        const std::uint32_t mps_range = rng - lps;
        const std::uint64_t scaled = std::uint64_t{mps_range} << bits;
        // Without a branch: lps_bin is 1 for the least probable symbol, whose offset loses
        // the scaled range and whose range becomes lps.
        const unsigned lps_bin = v >= scaled ? 1u : 0u;
        const std::uint64_t mask64 = 0 - std::uint64_t{lps_bin};
        const std::uint32_t mask32 = static_cast<std::uint32_t>(mask64);
        const std::uint32_t r = mps_range ^ ((mps_range ^ lps) & mask32);
        // The context byte is stored before the registers: a byte store may alias them, so
        // stored after them it would make the next decision load them again from memory.
        contexts[ctx] = NEXT_STATE[state * 2u + lps_bin];
        value = v - (scaled & mask64);
        // r > 0: every LPS range is at least 2 and the MPS range at least 256 - 240.
        const auto shift = static_cast<std::uint32_t>(__builtin_clz(r) - 23);
        if (bits < shift) refill();
        range = r << shift;
        bits -= shift;
        return (state & 1u) ^ lps_bin;
    }

    unsigned bypass() { return static_cast<unsigned>(bypass_mask() & 1); }

    // `mag` negated when the next bypass bin is 1: a sign bin, decoded without a branch on
    // its value (signs are as likely either way, so a branch would miss half the time).
    std::int32_t bypass_sign(std::int32_t mag) {
        const auto m = static_cast<std::uint32_t>(bypass_mask());
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(mag) ^ m) - m);
    }

    // n bypass bins (0..16) read at once, the first bin as the highest bit. The bins of
    // successive bypass reads are the binary digits of the quotient of the offset register,
    // extended by n further bits, by the range; the remainder is the new offset.
    std::uint32_t bypass_bits(unsigned n) {
        if (bits < n) refill();
        bits -= n;
        const std::uint64_t scaled = std::uint64_t{range} << bits;
        const std::uint64_t q = value / scaled;
        value -= q * scaled;
        return static_cast<std::uint32_t>(q);
    }

    unsigned terminate() {
        range -= 2;
        const std::uint64_t scaled = std::uint64_t{range} << bits;
        if (value >= scaled) return 1;
        if (range < 256) {
            if (bits == 0) refill();
            range <<= 1;
            --bits;
        }
        return 0;
    }

private:
    // All ones when the next bypass bin is 1, else zero.
    std::uint64_t bypass_mask() {
        if (bits == 0) refill();
        --bits;
        const std::uint64_t scaled = std::uint64_t{range} << bits;
        const std::uint64_t mask = 0 - std::uint64_t{value >= scaled};
        value -= scaled & mask;
        return mask;
    }
    // Appends the next four bytes (zero beyond the end) below value.
    void refill() {
        value = (value << 32) | load4();
        bits += 32;
    }
    std::uint32_t load4() {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const std::size_t p = pos + i;
            v = (v << 8) | (p < data.size() ? data[p] : 0u);
        }
        pos += 4;
        return v;
    }
};

namespace mbtypes {

// Macroblock type descriptor of a decoded mb_type.
struct MbTypeInfo {
    std::uint8_t ref0 = 0;
    std::uint8_t partition = 0;  // 0 16x16, 1 16x8, 2 8x16, 3 8x8
    std::uint8_t kind = 0;       // MbKind
    std::uint8_t intra16x16_pred_mode = 0;
    std::uint8_t coded_block_pattern = 0;
    std::uint8_t part_pred[2]{};  // 1 list 0, 2 list 1, 3 both

    bool operator==(const MbTypeInfo&) const = default;
};

// I-slice numbering 0..25; nothing above 25.
std::optional<MbTypeInfo> intra_mb_type(std::uint32_t mb_type);
// B-slice numbering 0..22; nothing above 22.
std::optional<MbTypeInfo> b_mb_type(std::uint32_t mb_type);

}  // namespace mbtypes

}  // namespace plenk::video::h264::decode
