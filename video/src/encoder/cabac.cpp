#include "encoder/cabac.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::video::encode {

namespace {

// Contexts no encoder slice reads: the terminate context and the field-coded significance maps.
bool never_coded(unsigned ctx) {
    return ctx == CTX_TERMINATE || (ctx >= 277 && ctx <= 398) || (ctx >= 436 && ctx <= 459);
}

// Rounds half away from zero and saturates into u32 (negative to 0).
std::uint32_t round_cost(double v) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

CabacTransitions make_transitions() {
    CabacTransitions t{};
    for (unsigned state = 0; state < 128; ++state) {
        for (unsigned bin = 0; bin < 2; ++bin) {
            std::uint8_t next = static_cast<std::uint8_t>(state);
            update_context(next, bin);
            t[state * 2 + bin] = static_cast<CabacState>(next);
        }
    }
    return t;
}

CabacLpsRanges make_lps_ranges() {
    CabacLpsRanges t{};
    for (unsigned state = 0; state < 128; ++state) {
        for (unsigned q = 0; q < 4; ++q) t[state * 4 + q] = RANGE_TAB_LPS[state >> 1][q];
    }
    return t;
}

}  // namespace

// TRANS_IDX_LPS and RANGE_TAB_LPS are constant-initialised, so they are ready before these
// dynamic initialisations.
const CabacTransitions CABAC_NEXT_STATE = make_transitions();
const CabacLpsRanges CABAC_LPS_RANGE = make_lps_ranges();

CabacInitTables CabacInitTables::build() {
    CabacInitTables t{};
    constexpr unsigned i_set = 3, idc0_set = 0;
    for (unsigned ctx = 0; ctx < CABAC_CONTEXTS; ++ctx) {
        if (never_coded(ctx)) continue;
        // ctxIdx 11..59 are P and B syntax: the standard has no I-slice values for them.
        if (ctx < 11 || ctx > 59) t.i[ctx] = CABAC_INIT_MN[i_set][ctx];
        t.pb[ctx] = CABAC_INIT_MN[idc0_set][ctx];
    }
    return t;
}

CabacContexts init_contexts(const CabacInitTable& table, int slice_qp) {
    const int qp = std::clamp(slice_qp, 0, 51);
    CabacContexts c{};
    for (unsigned ctx = 0; ctx < CABAC_CONTEXTS; ++ctx) {
        // m * qp lies within +-127 * 51, so the arithmetic shift of a negative product is the
        // floor division of the standard.
        const int pre = std::clamp(((table[ctx].m * qp) >> 4) + table[ctx].n, 1, 126);
        c[ctx] = pre <= 63 ? static_cast<std::uint8_t>((63 - pre) * 2) : static_cast<std::uint8_t>((pre - 64) * 2 + 1);
    }
    return c;
}

CostTable CostTable::make() {
    CostTable t{};
    for (unsigned s = 0; s < 64; ++s) {
        unsigned sum = 0;
        for (const std::uint8_t v : RANGE_TAB_LPS[s]) sum += v;
        const double p = std::clamp(sum * 0.25 / 384.0, 0.0001, 0.5);
        t.entries[s] = BinCost{round_cost(-256.0 * std::log2(p)), round_cost(-256.0 * std::log2(1.0 - p))};
    }
    return t;
}

void CabacEncoder::make_room() {
    const std::size_t need = used_ + static_cast<std::size_t>(outstanding_) + ROOM;
    out_.resize(std::max(need, 2 * out_.size()));
}

CabacEncoder::Regs CabacEncoder::code_exp_golomb(Regs r, std::uint32_t value, std::uint32_t k) {
    std::uint64_t v = value;
    unsigned ones = 0;
    while (k < 32 && v >= (std::uint64_t{1} << k)) {
        v -= std::uint64_t{1} << k;
        ++k;
        ++ones;
    }
    for (; ones >= 8; ones -= 8) r = code_bypass_bins(r, 0xFF, 8);
    // The rest of the prefix, its terminating 0 and the k-bit suffix: at most 7 + 1 + 32 bins.
    const std::uint64_t suffix = v & ((std::uint64_t{1} << k) - 1);
    const std::uint64_t tail = ((((std::uint64_t{1} << ones) - 1) << 1) << k) | suffix;
    unsigned left = ones + 1 + k;
    while (left > 8) {
        left -= 8;
        r = code_bypass_bins(r, static_cast<std::uint32_t>((tail >> left) & 0xFF), 8);
    }
    return code_bypass_bins(r, static_cast<std::uint32_t>(tail & ((1u << left) - 1)), left);
}

void eg_bypass(CabacEncoder& e, std::uint32_t value, std::uint32_t k) {
    std::uint64_t v = value;
    while (k < 32 && v >= (std::uint64_t{1} << k)) {
        e.bypass(1);
        v -= std::uint64_t{1} << k;
        ++k;
    }
    e.bypass(0);
    while (k-- > 0) e.bypass(static_cast<unsigned>((v >> k) & 1));
}

std::vector<std::uint8_t> CabacEncoder::finish() && {
    terminate(1);
    ensure_room();
    Regs r = regs_;
    const std::int32_t k = (5 - r.queue) & 7;
    r.low = ((r.low >> 7) | 1) << (k + 10);
    r.queue += k + 3;
    while (r.queue >= 0) r = put_byte(r);
    out_.resize(used_);
    out_.insert(out_.end(), outstanding_, std::uint8_t{0xFF});
    outstanding_ = 0;
    return std::move(out_);
}

}  // namespace plenk::video::encode
