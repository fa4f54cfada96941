#pragma once
// The CABAC arithmetic coder of a slice (CabacEncoder) and the bit-cost counter with the same
// bin operations (CabacEstimator). The macroblock writer is a template over the sink, so both
// consume one code path and cannot drift apart.
//
// A context state is one byte, pStateIdx * 2 + valMPS; every sink carries the 460 contexts of
// frame coding with the 8x8 transform. Costs are in 1/256 bit.

#include "encoder/nal.hpp"

#include "plenk_video/tables.hpp"

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <vector>

namespace plenk::video::encode {

inline constexpr unsigned CABAC_CONTEXTS = 460;
inline constexpr unsigned CTX_TERMINATE = 276;
using CabacContexts = std::array<std::uint8_t, CABAC_CONTEXTS>;
using CabacInitTable = std::array<CabacInitMn, CABAC_CONTEXTS>;

// The (m, n) pairs the encoder initialises its contexts from: one table for I slices, one for
// P and B slices (cabac_init_idc 0). Contexts it never codes hold (0, 0).
struct CabacInitTables {
    CabacInitTable i;
    CabacInitTable pb;

    static CabacInitTables build();
    const CabacInitTable& for_slice(SliceType t) const { return t == SliceType::I ? i : pb; }
};

// The context states of a slice at slice_qp (SliceQPY; clipped to 0..51 first).
CabacContexts init_contexts(const CabacInitTable& table, int slice_qp);

// The state transition of a context after coding `bin`.
inline void update_context(std::uint8_t& state, unsigned bin) {
    const unsigned s = state >> 1;
    const unsigned mps = state & 1;
    if (bin != mps) {
        const unsigned next_mps = s == 0 ? 1 - mps : mps;
        state = static_cast<std::uint8_t>(TRANS_IDX_LPS[s] * 2 + next_mps);
    } else if (state < 124) {
        state = static_cast<std::uint8_t>(state + 2);
    }
}

struct BinCost {
    std::uint32_t lps;
    std::uint32_t mps;
};

// Per pStateIdx, the cost of its least and most probable symbol.
struct CostTable {
    std::array<BinCost, 64> entries;

    static CostTable make();
    const BinCost& operator[](unsigned s) const { return entries[s]; }
};

// What the macroblock writer needs of a sink: regular bins with a context, terminate bins, bypass
// bins and an order-k Exp-Golomb suffix in bypass bins.
template <class S>
concept BinSink = requires(S s, unsigned ctx, unsigned bin, std::uint32_t value, std::uint32_t k) {
    s.decision(ctx, bin);
    s.terminate(bin);
    s.bypass(bin);
    s.exp_golomb_bypass(value, k);
};

class CabacEncoder {
public:
    // `header` is the finished slice header with its cabac_alignment_one_bits.
    CabacEncoder(std::vector<std::uint8_t> header, const CabacContexts& contexts)
        : out_(std::move(header)), contexts_(contexts) {}

    void decision(unsigned ctx, unsigned bin) {
        std::uint8_t& state = contexts_[ctx];
        const unsigned s = state >> 1;
        const unsigned lps = RANGE_TAB_LPS[s][(range_ >> 6) & 3];
        range_ -= lps;
        if (bin != (state & 1u)) {
            low_ += range_;
            range_ = lps;
        }
        update_context(state, bin);
        renormalise();
    }

    void terminate(unsigned bin) {
        range_ -= 2;
        if (bin != 0) {
            low_ += range_;
            range_ = 2;
        }
        renormalise();
    }

    void bypass(unsigned bin) {
        low_ = 2 * low_ + (bin != 0 ? range_ : 0);
        queue_ += 1;
        if (queue_ >= 0) put_byte();
    }

    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k);

    // Codes end_of_slice_flag = 1, flushes with the stop bit and returns the slice data RBSP.
    std::vector<std::uint8_t> finish() &&;

    const CabacContexts& contexts() const { return contexts_; }
    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    void renormalise() {
        const int shift = std::countl_zero(range_) - 23;
        range_ <<= shift;
        low_ <<= shift;
        queue_ += shift;
        if (queue_ >= 0) put_byte();
    }
    void put_byte();

    std::vector<std::uint8_t> out_;
    std::uint64_t outstanding_ = 0;
    CabacContexts contexts_;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0x1FE;
    std::int32_t queue_ = -9;
};

// Codes value as the suffix of an order-k Exp-Golomb code in bypass bins.
void eg_bypass(CabacEncoder& encoder, std::uint32_t value, std::uint32_t k);

// Bits of the order-k Exp-Golomb suffix of value.
constexpr std::uint32_t exp_golomb_length(std::uint32_t value, std::uint32_t k) {
    std::uint32_t n = 0;
    std::uint64_t v = value;
    while (k < 32 && v >= (std::uint64_t{1} << k)) {
        v -= std::uint64_t{1} << k;
        ++k;
        ++n;
    }
    return n + 1 + k;
}

class CabacEstimator {
public:
    CabacEstimator(const CostTable& costs, const CabacContexts& contexts) : costs_(&costs), contexts_(contexts) {}

    void decision(unsigned ctx, unsigned bin) {
        std::uint8_t& state = contexts_[ctx];
        const BinCost& c = (*costs_)[state >> 1];
        bits_ += bin == (state & 1u) ? c.mps : c.lps;
        update_context(state, bin);
    }
    // Bin 0 (inside the I_16x16 types) narrows the range by 2 of about 510; a 1 ends the slice
    // with a shift of 7.
    void terminate(unsigned bin) { bits_ += bin != 0 ? 7 * 256 : 2; }
    void bypass(unsigned) { bits_ += 256; }
    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { bits_ += 256u * exp_golomb_length(value, k); }

    std::uint64_t bits() const { return bits_; }
    const CabacContexts& contexts() const { return contexts_; }

private:
    const CostTable* costs_;
    std::uint64_t bits_ = 0;
    CabacContexts contexts_;
};

static_assert(BinSink<CabacEncoder>);
static_assert(BinSink<CabacEstimator>);

}  // namespace plenk::video::encode
