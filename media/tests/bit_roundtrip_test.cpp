// Random sequences written with BitWriter read back with BitReader at the same widths.
#include "plenk_media/bit_reader.hpp"
#include "plenk_media/bit_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace plenk::media {
namespace {

enum class Op { Flag, Bits, BitsU64, Ue, Se, CodeNum, Bytes, Align };

struct Item {
    Op op = Op::Flag;
    std::uint32_t width = 0;
    std::uint64_t value = 0;  // also the two's complement of se values
    std::vector<std::uint8_t> bytes;
};

// Values skewed toward the extremes: small, near powers of two, and the limits.
std::uint64_t pick(std::mt19937_64& rng, std::uint64_t max) {
    switch (rng() % 4) {
        case 0: return rng() % 16 % (max + 1);
        case 1: return max - rng() % 4 % (max + 1);
        case 2: {
            const std::uint64_t p = std::uint64_t{1} << (rng() % 34);
            return (p - 1 + rng() % 3) % (max + 1);
        }
        default: return max == std::numeric_limits<std::uint64_t>::max() ? rng() : rng() % (max + 1);
    }
}

Item random_item(std::mt19937_64& rng) {
    Item it;
    it.op = static_cast<Op>(rng() % 8);
    switch (it.op) {
        case Op::Flag: it.value = rng() & 1; break;
        case Op::Bits:
            it.width = static_cast<std::uint32_t>(rng() % 41);  // widths above 32 keep the low 32 bits
            it.value = static_cast<std::uint32_t>(rng()) & (it.width >= 32 ? 0xFFFFFFFFu : (1u << it.width) - 1);
            break;
        case Op::BitsU64:
            it.width = 33 + static_cast<std::uint32_t>(rng() % 32);
            it.value = rng() & (it.width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << it.width) - 1);
            break;
        case Op::Ue: it.value = pick(rng, 0xFFFFFFFFu); break;
        case Op::Se: {
            const std::int64_t v = static_cast<std::int64_t>(pick(rng, 0xFFFFFFFFu)) - 0x80000000ll;
            it.value = static_cast<std::uint64_t>(v);
            break;
        }
        case Op::CodeNum: it.value = pick(rng, (std::uint64_t{1} << 33) - 2); break;
        case Op::Bytes:
            it.bytes.resize(rng() % 12);
            for (auto& b : it.bytes) b = static_cast<std::uint8_t>(rng());
            break;
        case Op::Align: break;
    }
    return it;
}

void write(BitWriter& w, const Item& it) {
    switch (it.op) {
        case Op::Flag: w.write_bit(it.value != 0); break;
        case Op::Bits: w.write_bits(static_cast<std::uint32_t>(it.value), it.width); break;
        case Op::BitsU64:
            w.write_bits(static_cast<std::uint32_t>(it.value >> 32), it.width - 32);
            w.write_bits(static_cast<std::uint32_t>(it.value), 32);
            break;
        case Op::Ue: w.write_ue(static_cast<std::uint32_t>(it.value)); break;
        case Op::Se: w.write_se(static_cast<std::int32_t>(static_cast<std::int64_t>(it.value))); break;
        case Op::CodeNum: w.write_code_num(it.value); break;
        case Op::Bytes: w.write_bytes(it.bytes); break;
        case Op::Align: w.align_zero(); break;
    }
}

void check_read(BitReader& r, const Item& it) {
    switch (it.op) {
        case Op::Flag: ASSERT_EQ(r.read_flag(), it.value != 0); break;
        case Op::Bits: ASSERT_EQ(r.read_bits(it.width), it.value) << it.width; break;
        case Op::BitsU64: ASSERT_EQ(r.read_bits_u64(it.width), it.value) << it.width; break;
        case Op::Ue: ASSERT_EQ(r.read_ue(), it.value); break;
        case Op::Se: ASSERT_EQ(r.read_se(), static_cast<std::int32_t>(static_cast<std::int64_t>(it.value))); break;
        case Op::CodeNum: ASSERT_EQ(r.read_code_num_slow(), it.value); break;
        case Op::Bytes:
            for (const std::uint8_t b : it.bytes) ASSERT_EQ(r.read_bits(8), b);
            break;
        case Op::Align:
            if (r.pos % 8 != 0) {
                ASSERT_EQ(r.read_bits(static_cast<std::uint32_t>(8 - r.pos % 8)), 0u);
            }
            break;
    }
}

TEST(BitRoundTrip, RandomSequencesReadBackAtTheSameWidths) {
    std::mt19937_64 rng(0x0B17);
    for (int round = 0; round < 400; ++round) {
        std::vector<Item> items(1 + rng() % 60);
        for (auto& it : items) it = random_item(rng);
        BitWriter w;
        std::uint64_t last = 0;
        for (const auto& it : items) {
            write(w, it);
            ASSERT_LT(w.nbits(), 8u);
            ASSERT_EQ(w.acc() >> w.nbits(), 0u);
            ASSERT_GE(w.bit_len(), last);
            last = w.bit_len();
        }
        const std::uint64_t written = w.bit_len();
        const std::vector<std::uint8_t> out = w.finish();
        ASSERT_EQ(out.size(), (written + 7) / 8);
        BitReader r(out);
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " item " << i);
            check_read(r, items[i]);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(r.pos, written);
    }
}

}  // namespace
}  // namespace plenk::media
