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

// A context state as the sinks hold it while coding. A type of its own rather than a plain byte:
// a store through a byte may alias any object, which would make the compiler reload the coder's
// registers after every bin.
enum class CabacState : std::uint8_t {};
using CabacStates = std::array<CabacState, CABAC_CONTEXTS>;

// update_context as a table: entry state * 2 + bin is the state after coding bin.
using CabacTransitions = std::array<CabacState, 256>;
extern const CabacTransitions CABAC_NEXT_STATE;

inline CabacState next_state(CabacState state, unsigned bin) {
    return CABAC_NEXT_STATE[static_cast<unsigned>(state) * 2 + (bin & 1)];
}

// RANGE_TAB_LPS by the whole context state (pStateIdx * 2 + valMPS) and the coding range:
// entry state * 4 + (range >> 6) - 4, range >> 6 being 4 to 7 for a 9-bit range, so a decision
// takes its LPS range with one shift and no mask.
using CabacLpsRanges = std::array<std::uint8_t, 128 * 4>;
extern const CabacLpsRanges CABAC_LPS_RANGE;

inline std::uint32_t lps_range(unsigned state, std::uint32_t range) {
    return CABAC_LPS_RANGE[state * 4 + (range >> 6) - 4];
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

// The left shift that brings a coding range (never 0) back to 9 bits; a plain count of leading
// zeros would first test the range for 0.
inline int renorm_shift(std::uint32_t range) { return __builtin_clz(range) - 23; }

class CabacEncoder {
public:
    // `header` is the finished slice header with its cabac_alignment_one_bits.
    CabacEncoder(std::vector<std::uint8_t> header, const CabacContexts& contexts)
        : out_(std::move(header)), contexts_(std::bit_cast<CabacStates>(contexts)) {}

    // The arithmetic coder's registers. The coding steps take and return them by value, so a
    // run of bins (a Block) can keep them in machine registers: kept in the object, they would
    // be stored and read back around every byte written (a byte store may alias them).
    struct Regs {
        std::uint32_t low;
        std::uint32_t range;
        std::int32_t queue;
    };

    Regs code_decision(Regs r, unsigned ctx, unsigned bin) { return code_with(r, contexts_[ctx], bin); }

    // `ones` bins 1 and, when `stop`, a bin 0, all in context ctx: its state is held locally
    // through the run, where a byte written out would make it be read back from memory each bin.
    Regs code_unary(Regs r, unsigned ctx, unsigned ones, bool stop) {
        CabacState state = contexts_[ctx];
        for (unsigned i = 0; i < ones; ++i) r = code_with(r, state, 1);
        if (stop) r = code_with(r, state, 0);
        contexts_[ctx] = state;
        return r;
    }

    // A decision with the context state `state`.
    Regs code_with(Regs r, CabacState& state, unsigned bin) {
        const unsigned st = static_cast<unsigned>(state);
        const std::uint32_t lps = lps_range(st, r.range);
        const std::uint32_t mps_range = r.range - lps;
        // Without branches: in many contexts either symbol is about as likely, and a compiler
        // turns conditional selects of this shape into a jump, so the choice is masked by hand.
        const std::uint32_t lps_mask = 0u - ((bin ^ st) & 1u);
        state = next_state(state, bin);
        const std::uint32_t range = mps_range ^ ((lps ^ mps_range) & lps_mask);
        const int shift = renorm_shift(range);
        return advance({(r.low + (mps_range & lps_mask)) << shift, range << shift, r.queue}, shift);
    }

    Regs code_bypass(Regs r, unsigned bin) { return advance({2 * r.low + (bin != 0 ? r.range : 0), r.range, r.queue}, 1); }

    // `count` bypass bins at once (at most 8), the first in the highest bit of `bins`: the same
    // bytes as one bypass call per bin.
    Regs code_bypass_bins(Regs r, std::uint32_t bins, unsigned count) {
        return advance({(r.low << count) + bins * r.range, r.range, r.queue}, static_cast<int>(count));
    }

    // The same bins as eg_bypass, coded in groups of up to 8.
    Regs code_exp_golomb(Regs r, std::uint32_t value, std::uint32_t k);

    void decision(unsigned ctx, unsigned bin) {
        ensure_room();
        regs_ = code_decision(regs_, ctx, bin);
    }

    void terminate(unsigned bin) {
        ensure_room();
        Regs r = regs_;
        r.range -= 2;
        if (bin != 0) {
            r.low += r.range;
            r.range = 2;
        }
        const int shift = renorm_shift(r.range);
        regs_ = advance({r.low << shift, r.range << shift, r.queue}, shift);
    }

    void bypass(unsigned bin) {
        ensure_room();
        regs_ = code_bypass(regs_, bin);
    }
    void bypass_bins(std::uint32_t bins, unsigned count) {
        ensure_room();
        regs_ = code_bypass_bins(regs_, bins, count);
    }
    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) {
        ensure_room();
        regs_ = code_exp_golomb(regs_, value, k);
    }

    // A run of bins coded with the registers held locally; they go back into the encoder when
    // the block ends. No other call on the encoder may come while a block is open. A block codes
    // at most the bins of one residual block (a 64-coefficient block writes about 1 KiB at
    // most): the room for its bytes is made when it opens, so writing a byte calls nothing.
    class Block {
    public:
        explicit Block(CabacEncoder& e) : e_(&e), r_((e.ensure_room(), e.regs_)) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() { e_->regs_ = r_; }

        void decision(unsigned ctx, unsigned bin) { r_ = e_->code_decision(r_, ctx, bin); }
        void unary(unsigned ctx, unsigned ones, bool stop) { r_ = e_->code_unary(r_, ctx, ones, stop); }
        void bypass(unsigned bin) { r_ = e_->code_bypass(r_, bin); }
        void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { r_ = e_->code_exp_golomb(r_, value, k); }

    private:
        CabacEncoder* e_;
        Regs r_;
    };
    Block block() { return Block(*this); }

    // Codes end_of_slice_flag = 1, flushes with the stop bit and returns the slice data RBSP.
    std::vector<std::uint8_t> finish() &&;

    CabacContexts contexts() const { return std::bit_cast<CabacContexts>(contexts_); }

private:
    // Bytes kept free past the written ones, beyond the held-back 0xFF bytes: enough for one
    // Block or one coding call.
    static constexpr std::size_t ROOM = 4096;
    void ensure_room() {
        if (out_.size() - used_ < outstanding_ + ROOM) make_room();
    }
    [[gnu::cold, gnu::noinline]] void make_room();

    // The registers after `bits` more bits of low, with a byte written out when one is due.
    Regs advance(Regs r, int bits) {
        r.queue += bits;
        return r.queue >= 0 ? put_byte(r) : r;
    }
    // The register arithmetic stays inline: the registers travel in machine registers, and only
    // the finished byte goes to the out-of-line writer.
    Regs put_byte(Regs r) {
        const std::uint32_t out = r.low >> (r.queue + 10);
        r.low &= (std::uint32_t{0x400} << r.queue) - 1;
        r.queue -= 8;
        write_byte(out);
        return r;
    }
    // Writes the byte in the low 8 bits of `out` (a carry into the bytes before in bit 8), or
    // holds it back while it is 0xFF and a later carry may still change it. The room is there
    // (ensure_room).
    void write_byte(std::uint32_t out) {
        if ((out & 0xFF) == 0xFF) {
            ++outstanding_;
            return;
        }
        const std::uint32_t carry = out >> 8;
        std::uint8_t* p = out_.data() + used_;
        if (used_ != 0) p[-1] = static_cast<std::uint8_t>(p[-1] + carry);
        for (std::uint64_t n = outstanding_; n != 0; --n) *p++ = static_cast<std::uint8_t>(carry - 1);
        *p++ = static_cast<std::uint8_t>(out);
        used_ = static_cast<std::size_t>(p - out_.data());
        outstanding_ = 0;
    }

    // out_ holds the written bytes in [0, used_) and free room after them.
    std::vector<std::uint8_t> out_;
    std::size_t used_ = out_.size();
    std::uint64_t outstanding_ = 0;
    CabacStates contexts_;
    Regs regs_{0, 0x1FE, -9};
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
    CabacEstimator(const CostTable& costs, const CabacContexts& contexts)
        : costs_(&costs), contexts_(std::bit_cast<CabacStates>(contexts)) {}

    void decision(unsigned ctx, unsigned bin) {
        CabacState& state = contexts_[ctx];
        const unsigned st = static_cast<unsigned>(state);
        const BinCost& c = (*costs_)[st >> 1];
        bits_ += bin == (st & 1u) ? c.mps : c.lps;
        state = next_state(state, bin);
    }
    // Bin 0 (inside the I_16x16 types) narrows the range by 2 of about 510; a 1 ends the slice
    // with a shift of 7.
    void terminate(unsigned bin) { bits_ += bin != 0 ? 7 * 256 : 2; }
    void bypass(unsigned) { bits_ += 256; }
    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { bits_ += 256u * exp_golomb_length(value, k); }

    std::uint64_t bits() const { return bits_; }
    CabacContexts contexts() const { return std::bit_cast<CabacContexts>(contexts_); }

    // A run of bins priced with the running total held locally (see CabacEncoder::Block).
    class Block {
    public:
        explicit Block(CabacEstimator& e) : e_(&e), bits_(e.bits_) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() { e_->bits_ = bits_; }

        void decision(unsigned ctx, unsigned bin) {
            CabacState& state = e_->contexts_[ctx];
            const unsigned st = static_cast<unsigned>(state);
            const BinCost& c = (*e_->costs_)[st >> 1];
            bits_ += bin == (st & 1u) ? c.mps : c.lps;
            state = next_state(state, bin);
        }
        void unary(unsigned ctx, unsigned ones, bool stop) {
            for (unsigned i = 0; i < ones; ++i) decision(ctx, 1);
            if (stop) decision(ctx, 0);
        }
        void bypass(unsigned) { bits_ += 256; }
        void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { bits_ += 256u * exp_golomb_length(value, k); }

    private:
        CabacEstimator* e_;
        std::uint64_t bits_;
    };
    Block block() { return Block(*this); }

private:
    const CostTable* costs_;
    std::uint64_t bits_ = 0;
    CabacStates contexts_;
};

static_assert(BinSink<CabacEncoder>);
static_assert(BinSink<CabacEstimator>);

// Any other sink coded straight through, for sinks without a Block of their own.
template <BinSink S>
class PassBlock {
public:
    explicit PassBlock(S& s) : s_(&s) {}
    void decision(unsigned ctx, unsigned bin) { s_->decision(ctx, bin); }
    void unary(unsigned ctx, unsigned ones, bool stop) {
        for (unsigned i = 0; i < ones; ++i) s_->decision(ctx, 1);
        if (stop) s_->decision(ctx, 0);
    }
    void bypass(unsigned bin) { s_->bypass(bin); }
    void exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { s_->exp_golomb_bypass(value, k); }

private:
    S* s_;
};

// The block to code a run of bins into s with: its own when it has one.
template <BinSink S>
auto open_block(S& s) {
    if constexpr (requires { s.block(); }) {
        return s.block();
    } else {
        return PassBlock<S>(s);
    }
}

}  // namespace plenk::video::encode
