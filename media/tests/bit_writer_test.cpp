#include "plenk_media/bit_reader.hpp"
#include "plenk_media/bit_writer.hpp"

#include "bit_strings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace plenk::media {
namespace {

using testing::bits;
using testing::zeros;
using Bytes = std::vector<std::uint8_t>;

struct WriteCase {
    const char* name;
    std::function<void(BitWriter&)> write;
    Bytes expected;
    std::uint64_t bit_len;  // before finish
};

TEST(BitWriter, EdgeCases) {
    const std::string z32 = zeros(32);
    const WriteCase cases[] = {
        {"new writer", [](BitWriter&) {}, {}, 0},
        {"one bit", [](BitWriter& w) { w.write_bit(true); }, {0x80}, 1},
        {"ue 0", [](BitWriter& w) { w.write_ue(0); }, {0x80}, 1},
        {"ue 1 2 3", [](BitWriter& w) { w.write_ue(1), w.write_ue(2), w.write_ue(3); }, bits("010 011 00100"), 11},
        {"ue max", [](BitWriter& w) { w.write_ue(4294967295u); }, bits(z32 + "1" + z32), 65},
        {"se 1 -1 2 -2", [](BitWriter& w) { w.write_se(1), w.write_se(-1), w.write_se(2), w.write_se(-2); },
         bits("010 011 00100 00101"), 16},
        {"se min", [](BitWriter& w) { w.write_se(std::numeric_limits<std::int32_t>::min()); },
         bits(z32 + "1" + zeros(31) + "1"), 65},
        {"se max", [](BitWriter& w) { w.write_se(std::numeric_limits<std::int32_t>::max()); },
         bits(zeros(31) + "1" + std::string(30, '1') + "0"), 63},
        {"code num 2^33 - 2", [](BitWriter& w) { w.write_code_num((std::uint64_t{1} << 33) - 2); },
         bits(z32 + std::string(33, '1')), 65},
        {"trailing aligned", [](BitWriter& w) { w.rbsp_trailing(); }, {0x80}, 8},
        {"trailing after 3 bits", [](BitWriter& w) { w.write_bits(0b101, 3), w.rbsp_trailing(); }, {0xB0}, 8},
        {"high bits ignored", [](BitWriter& w) { w.write_bits(0x1FF, 8); }, {0xFF}, 8},
        {"width 0", [](BitWriter& w) { w.write_bits(0xFFFFFFFF, 0); }, {}, 0},
        {"width 40", [](BitWriter& w) { w.write_bits(0x12345678, 40); }, {0x00, 0x12, 0x34, 0x56, 0x78}, 40},
        {"width 100 counts as 64", [](BitWriter& w) { w.write_bits(0xAABBCCDD, 100); },
         {0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}, 64},
        {"width 32", [](BitWriter& w) { w.write_bits(0xDEADBEEF, 32); }, {0xDE, 0xAD, 0xBE, 0xEF}, 32},
        {"align", [](BitWriter& w) { w.write_bit(true), w.align_zero(), w.align_zero(), w.write_bit(true); },
         {0x80, 0x80}, 9},
        {"bytes aligned", [](BitWriter& w) { w.write_bytes(Bytes{1, 2, 3}); }, {1, 2, 3}, 24},
        {"bytes unaligned", [](BitWriter& w) { w.write_bits(0xF, 4), w.write_bytes(Bytes{0x12, 0x34}); },
         {0xF1, 0x23, 0x40}, 20},
    };
    for (const auto& c : cases) {
        BitWriter w;
        c.write(w);
        EXPECT_EQ(w.bit_len(), c.bit_len) << c.name;
        EXPECT_LT(w.nbits(), 8u) << c.name;
        EXPECT_EQ(w.acc() >> w.nbits(), 0u) << c.name;
        EXPECT_EQ(w.finish(), c.expected) << c.name;
        EXPECT_EQ(w.bit_len(), 0u) << c.name;
    }
}

TEST(BitWriter, CodeNumbersBeyondTheUsualRangeStayDecodable) {
    for (const std::uint64_t k : {std::uint64_t{0xFFFFFFFF}, (std::uint64_t{1} << 33) - 2}) {
        BitWriter w;
        w.write_code_num(k);
        w.write_bits(0b11, 2);
        const Bytes out = w.finish();
        BitReader r(out);
        EXPECT_EQ(r.read_code_num_slow(), k);
        EXPECT_EQ(r.read_bits(2), 0b11u);
    }
    BitWriter w;
    w.write_code_num(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(w.bit_len(), 129u);
    EXPECT_EQ(w.finish(), bits(zeros(64) + "1" + zeros(64)));
}

TEST(BitWriter, FinishLeavesAReusableWriter) {
    BitWriter w;
    w.write_bits(0x5, 3);
    EXPECT_EQ(w.finish(), Bytes{0xA0});
    w.write_bits(0xC, 4);
    EXPECT_EQ(w.finish(), Bytes{0xC0});
}

}  // namespace
}  // namespace plenk::media
