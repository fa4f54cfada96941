#pragma once
// A plain arithmetic decoder written from the standard's decoding process for binary decisions
// (initialisation, DecodeDecision, DecodeBypass, DecodeTerminate with RenormD), with contexts
// initialised from the standard's (m, n) table. Tests decode what the encoder wrote with it.

#include "plenk_video/tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace plenk::video::encode::testing {

struct RefContext {
    unsigned state = 0;  // pStateIdx
    unsigned mps = 0;    // valMPS
};

// Context ctx of the standard's table `set` (0..2 cabac_init_idc, 3 I slices) at SliceQPY qp.
inline RefContext standard_context(unsigned set, unsigned ctx, int qp) {
    const CabacInitMn mn = CABAC_INIT_MN[set][ctx];
    int pre = ((mn.m * std::clamp(qp, 0, 51)) >> 4) + mn.n;
    pre = std::clamp(pre, 1, 126);
    return pre <= 63 ? RefContext{static_cast<unsigned>(63 - pre), 0} : RefContext{static_cast<unsigned>(pre - 64), 1};
}

class RefDecoder {
public:
    // Starts at byte `start` of data (the first slice data byte).
    RefDecoder(std::span<const std::uint8_t> data, std::size_t start) : data_(data), pos_(start * 8) {
        for (int i = 0; i < 9; ++i) offset_ = (offset_ << 1) | bit();
    }

    unsigned decision(RefContext& c) {
        const unsigned lps = RANGE_TAB_LPS[c.state][(range_ >> 6) & 3];
        range_ -= lps;
        unsigned bin;
        if (offset_ >= range_) {
            bin = 1 - c.mps;
            offset_ -= range_;
            range_ = lps;
            if (c.state == 0) c.mps = 1 - c.mps;
            c.state = TRANS_IDX_LPS[c.state];
        } else {
            bin = c.mps;
            c.state = TRANS_IDX_MPS[c.state];
        }
        renorm();
        return bin;
    }

    unsigned bypass() {
        offset_ = (offset_ << 1) | bit();
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }

    unsigned terminate() {
        range_ -= 2;
        if (offset_ >= range_) return 1;  // no renormalisation: decoding ends
        renorm();
        return 0;
    }

    // Bits read so far from the start of the data, and whether any read lay past its end.
    std::size_t bit_pos() const { return pos_; }
    bool overran() const { return overran_; }

private:
    unsigned bit() {
        if (pos_ >= data_.size() * 8) {
            overran_ = true;
            ++pos_;
            return 0;
        }
        const unsigned b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    void renorm() {
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | bit();
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_;
    std::uint32_t range_ = 510;
    std::uint32_t offset_ = 0;
    bool overran_ = false;
};

// After end_of_slice_flag = 1: the last bit read is the stop bit, and only zero bits follow it
// to the end of the data, which ends in that byte.
inline bool ends_with_stop_bit(std::span<const std::uint8_t> data, const RefDecoder& d) {
    if (d.overran() || d.bit_pos() == 0) return false;
    const std::size_t stop = d.bit_pos() - 1;
    if (((data[stop / 8] >> (7 - stop % 8)) & 1) == 0) return false;
    if (data.size() != stop / 8 + 1) return false;
    const unsigned rest = 7 - stop % 8;
    return (data.back() & ((1u << rest) - 1)) == 0;
}

}  // namespace plenk::video::encode::testing
