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

}  // namespace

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

void CabacEncoder::put_byte() {
    const std::uint32_t out = low_ >> (queue_ + 10);
    low_ &= (std::uint32_t{0x400} << queue_) - 1;
    queue_ -= 8;
    if ((out & 0xFF) == 0xFF) {
        ++outstanding_;
        return;
    }
    const std::uint32_t carry = out >> 8;
    if (!out_.empty()) out_.back() = static_cast<std::uint8_t>(out_.back() + carry);
    out_.insert(out_.end(), outstanding_, static_cast<std::uint8_t>(carry - 1));
    out_.push_back(static_cast<std::uint8_t>(out));
    outstanding_ = 0;
}

void CabacEncoder::exp_golomb_bypass(std::uint32_t value, std::uint32_t k) { eg_bypass(*this, value, k); }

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
    const std::int32_t k = (5 - queue_) & 7;
    low_ = ((low_ >> 7) | 1) << (k + 10);
    queue_ += k + 3;
    while (queue_ >= 0) put_byte();
    out_.insert(out_.end(), outstanding_, std::uint8_t{0xFF});
    outstanding_ = 0;
    return std::move(out_);
}

}  // namespace plenk::video::encode
