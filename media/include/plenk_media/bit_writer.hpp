#pragma once
// Most-significant-bit-first writer with the Exp-Golomb codes of H.264. Never fails.
//
// Between calls at most 7 bits are pending in the accumulator; every complete byte is in the
// buffer already.

#include <cstdint>
#include <span>
#include <vector>

namespace plenk::media {

class BitWriter {
public:
    BitWriter() = default;

    void write_bit(bool bit) {
        acc_ = (acc_ << 1) | static_cast<std::uint64_t>(bit);
        ++nbits_;
        flush();
    }

    // The low n bits of value, most significant first. Widths 33 to 64 write n - 32 zero bits
    // before the 32-bit value; widths above 64 count as 64.
    void write_bits(std::uint32_t value, std::uint32_t n) {
        if (n > 64) n = 64;
        while (n > 32) {
            const std::uint32_t zeros = n - 32 < 32 ? n - 32 : 32;
            put(0, zeros);
            n -= zeros;
        }
        put(value, n);
    }

    // Each byte as 8 bits; one copy when the writer is byte-aligned.
    void write_bytes(std::span<const std::uint8_t> bytes);
    // Zero bits up to the next byte boundary.
    void align_zero() {
        if (nbits_ != 0) put(0, 8 - nbits_);
    }
    // The RBSP stop bit and zero bits up to the byte boundary (1 to 8 bits).
    void rbsp_trailing() {
        write_bit(true);
        align_zero();
    }

    // The Exp-Golomb code of k: bit_width(k + 1) - 1 zeros, then k + 1.
    void write_code_num(std::uint64_t k);
    void write_ue(std::uint32_t v) { write_code_num(v); }
    // Code number 2v - 1 for v > 0 and -2v otherwise.
    void write_se(std::int32_t v) {
        const std::int64_t w = v;
        write_code_num(w > 0 ? static_cast<std::uint64_t>(2 * w - 1) : static_cast<std::uint64_t>(-2 * w));
    }

    // Pads with zero bits to a byte boundary and hands over the bytes; the writer is empty after.
    std::vector<std::uint8_t> finish();

    // Completed bytes so far.
    const std::vector<std::uint8_t>& buf() const { return buf_; }
    // Pending bits (0 to 7), the oldest highest.
    std::uint32_t nbits() const { return nbits_; }
    std::uint64_t acc() const { return acc_; }
    // Bits written so far, pending ones included.
    std::uint64_t bit_len() const { return std::uint64_t{buf_.size()} * 8 + nbits_; }
    bool is_aligned() const { return nbits_ == 0; }

private:
    // Appends the low n (<= 32) bits of value.
    void put(std::uint32_t value, std::uint32_t n) {
        if (n == 0) return;
        const std::uint64_t masked = n == 32 ? value : value & ((std::uint32_t{1} << n) - 1);
        acc_ = (acc_ << n) | masked;
        nbits_ += n;
        flush();
    }

    void flush() {
        while (nbits_ >= 8) {
            nbits_ -= 8;
            buf_.push_back(static_cast<std::uint8_t>(acc_ >> nbits_));
        }
        acc_ &= (std::uint64_t{1} << nbits_) - 1;
    }

    std::vector<std::uint8_t> buf_;
    std::uint64_t acc_ = 0;
    std::uint32_t nbits_ = 0;
};

}  // namespace plenk::media
