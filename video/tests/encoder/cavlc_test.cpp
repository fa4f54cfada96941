// The CAVLC writer: residual blocks read back with a reader built from the standard's code
// tables, whole macroblocks parsed back element by element, and the code-word edge cases.

#include "encoder/cavlc.hpp"

#include "mb_random.hpp"

#include "plenk_media/bit_reader.hpp"
#include "plenk_video/tables.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

// Reads one code word of `codes` (index = value) at the reader's position, or none.
template <std::size_t N>
std::optional<unsigned> read_code(media::BitReader& r, const std::array<Code, N>& codes) {
    std::uint32_t acc = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        const auto b = r.read_bits(1);
        if (!b) return std::nullopt;
        acc = (acc << 1) | *b;
        for (unsigned v = 0; v < N; ++v)
            if (codes[v].length == len && codes[v].value == acc) return v;
    }
    return std::nullopt;
}

// residual_block_cavlc read as the standard's parsing process describes it.
std::optional<std::vector<int>> read_residual(media::BitReader& r, unsigned max_coeff, int nc) {
    unsigned total = 0, t1 = 0;
    if (nc >= 8) {
        const std::uint32_t v = r.read_bits(6).value_or(0xFFFF);
        if (v == 3) {
            total = 0;
        } else {
            total = (v >> 2) + 1;
            t1 = v & 3;
        }
    } else {
        const unsigned column = nc == -1 ? 4 : (nc < 2 ? 0 : (nc < 4 ? 1 : 2));
        std::array<Code, 62> codes{};
        for (std::size_t i = 0; i < COEFF_TOKEN.size(); ++i) codes[i] = COEFF_TOKEN[i].code[column];
        const auto row = read_code(r, codes);
        if (!row) return std::nullopt;
        total = COEFF_TOKEN[*row].total_coeff;
        t1 = COEFF_TOKEN[*row].trailing_ones;
    }
    std::vector<int> out(max_coeff, 0);
    if (total == 0) return out;
    std::vector<int> levels(total);
    unsigned suffix_length = total > 10 && t1 < 3 ? 1 : 0;
    for (unsigned i = 0; i < total; ++i) {
        if (i < t1) {
            levels[i] = r.read_bits(1).value() != 0 ? -1 : 1;
            continue;
        }
        unsigned prefix = 0;
        while (r.read_bits(1).value() == 0) ++prefix;
        std::uint32_t code = (std::min(15u, prefix) << suffix_length);
        unsigned suffix_size = suffix_length;
        if (prefix == 14 && suffix_length == 0) suffix_size = 4;
        if (prefix >= 15) suffix_size = prefix - 3;
        if (suffix_size > 0) code += r.read_bits(suffix_size).value();
        if (prefix >= 15 && suffix_length == 0) code += 15;
        if (prefix >= 16) code += (1u << (prefix - 3)) - 4096;
        if (i == t1 && t1 < 3) code += 2;
        levels[i] = code % 2 == 0 ? static_cast<int>((code + 2) >> 1) : -static_cast<int>((code + 1) >> 1);
        if (suffix_length == 0) suffix_length = 1;
        if (std::abs(levels[i]) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }
    unsigned zeros_left = 0;
    if (total < max_coeff) {
        std::array<Code, 16> codes{};
        for (unsigned v = 0; v < 16; ++v)
            codes[v] = max_coeff == 4 ? (v < 4 ? TOTAL_ZEROS_CHROMA_DC_420[v][total - 1] : Code{}) : TOTAL_ZEROS_4X4[v][total - 1];
        const auto tz = read_code(r, codes);
        if (!tz) return std::nullopt;
        zeros_left = *tz;
    }
    std::vector<unsigned> runs(total, 0);
    for (unsigned i = 0; i + 1 < total && zeros_left > 0; ++i) {
        std::array<Code, 15> codes{};
        for (unsigned v = 0; v < 15; ++v) codes[v] = RUN_BEFORE[v][std::min(zeros_left, 7u) - 1];
        const auto run = read_code(r, codes);
        if (!run) return std::nullopt;
        runs[i] = *run;
        zeros_left -= *run;
    }
    runs[total - 1] = zeros_left;
    int pos = -1;
    for (unsigned i = total; i-- > 0;) {
        pos += static_cast<int>(runs[i]) + 1;
        if (pos >= static_cast<int>(max_coeff)) return std::nullopt;
        out[static_cast<unsigned>(pos)] = levels[i];
    }
    return out;
}

std::vector<int> as_ints(std::span<const std::int16_t> v) { return {v.begin(), v.end()}; }

TEST(CavlcResidual, RandomBlocksReadBack) {
    testing::Random rnd(99);
    for (int i = 0; i < 4000; ++i) {
        const unsigned max_coeff = std::array<unsigned, 3>{4, 15, 16}[static_cast<std::size_t>(rnd.uniform(0, 2))];
        const int nc = max_coeff == 4 ? -1 : rnd.uniform(0, 16);
        std::vector<std::int16_t> c(max_coeff);
        testing::random_levels(rnd, c, rnd.chance(10) ? 30000 : 40, rnd.uniform(0, 100));
        media::BitWriter w;
        cavlc::write_residual(w, c, max_coeff, nc);
        const std::uint64_t bits = w.bit_len();
        w.write_bits(0xA5, 8);  // data after the block must stay unread
        const auto bytes = w.finish();
        media::BitReader r(bytes);
        const auto got = read_residual(r, max_coeff, nc);
        ASSERT_TRUE(got.has_value()) << "block " << i;
        ASSERT_EQ(*got, as_ints(c)) << "block " << i << " nC " << nc;
        ASSERT_EQ(r.pos, bits) << "block " << i;
    }
}

std::string code_str(const Code& c) {
    std::string s;
    for (unsigned i = c.length; i-- > 0;) s += ((c.value >> i) & 1) != 0 ? '1' : '0';
    return s;
}

// coeff_token of the 0 <= nC < 2 column.
std::string token(unsigned total, unsigned t1) {
    for (const CoeffToken& row : COEFF_TOKEN)
        if (row.total_coeff == total && row.trailing_ones == t1) return code_str(row.code[0]);
    return "?";
}

std::string bits_of(const std::vector<std::int16_t>& c, unsigned max_coeff, int nc) {
    media::BitWriter w;
    cavlc::write_residual(w, c, max_coeff, nc);
    const std::uint64_t n = w.bit_len();
    const auto bytes = w.finish();
    std::string s;
    for (std::uint64_t i = 0; i < n; ++i) s += ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
    return s;
}

TEST(CavlcResidual, CodeWordEdges) {
    EXPECT_EQ(bits_of(std::vector<std::int16_t>(16, 0), 16, 0), "1");
    EXPECT_EQ(bits_of(std::vector<std::int16_t>(4, 0), 4, -1), "01");
    EXPECT_EQ(bits_of(std::vector<std::int16_t>(16, 0), 16, 8), "000011");
    // Sixteen coefficients: no total_zeros and no run_before (the code ends with the levels).
    std::vector<std::int16_t> full(16, 2);
    media::BitWriter w;
    cavlc::write_residual(w, full, 16, 0);
    const auto bytes = w.finish();
    media::BitReader r(bytes);
    const auto back = read_residual(r, 16, 0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, std::vector<int>(16, 2));
    // +1 -1 +1 as the highest three: three trailing ones, and the next level (2) is coded without
    // the reduction by 2: levelCode 2 at suffixLength 0 is 001.
    std::vector<std::int16_t> t3{2, 1, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bits_of(t3, 16, 0), token(4, 3) + "010" + "001" + code_str(TOTAL_ZEROS_4X4[0][4 - 1]));
    // Two trailing ones: a level of 2 has levelCode 2 - 2 = 0, level_prefix 0 (the bit 1).
    std::vector<std::int16_t> t2{2, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bits_of(t2, 16, 0), token(3, 2) + "01" + "1" + code_str(TOTAL_ZEROS_4X4[0][3 - 1]));
}

TEST(CavlcResidual, LevelPrefixFourteenAndFifteen) {
    // A single level far from one, no trailing ones: levelCode = 2|l| - 2 - 2.
    const auto level_bits = [](int level) {
        std::vector<std::int16_t> c(16, 0);
        c[0] = static_cast<std::int16_t>(level);
        const std::string s = bits_of(c, 16, 0);
        const std::string head = token(1, 0), tail = code_str(TOTAL_ZEROS_4X4[0][0]);
        EXPECT_EQ(s.substr(0, head.size()), head);
        EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
        return s.substr(head.size(), s.size() - head.size() - tail.size());
    };
    // levelCode 29 (level -16: 31 - 2): prefix 14 and suffix 1111.
    EXPECT_EQ(level_bits(-16), std::string(14, '0') + "1" + "1111");
    // levelCode 30 (level 17: 32 - 2): prefix 15 and a 12-bit suffix 0.
    EXPECT_EQ(level_bits(17), std::string(15, '0') + "1" + std::string(12, '0'));
    // levelCode 28 (level 16): prefix 14 and suffix 1110.
    EXPECT_EQ(level_bits(16), std::string(14, '0') + "1" + "1110");
}

TEST(CavlcNc, NeighbourAverageRoundsUp) {
    MbInfo left, top, cur;
    left.nnz[3] = 1;
    top.nnz[12] = 2;
    MbNeighbours n;
    n.left = &left;
    n.top = &top;
    n.current = &cur;
    EXPECT_EQ(cavlc::luma_nc(n, 0), 2);
    n.top = nullptr;
    EXPECT_EQ(cavlc::luma_nc(n, 0), 1);
    n.left = nullptr;
    EXPECT_EQ(cavlc::luma_nc(n, 0), 0);
    cur.nnz[1] = 5;
    cur.nnz[4] = 4;
    EXPECT_EQ(cavlc::luma_nc(n, 5), 5);  // (5 + 4 + 1) >> 1 from inside the macroblock
    cur.nnz_cr[0] = 3;
    EXPECT_EQ(cavlc::chroma_nc(n, 1, 1), 3);
    EXPECT_EQ(cavlc::chroma_nc(n, 0, 1), 0);
}

// A macroblock reader over the same records: every element read back equals what was coded.
class MbReader {
public:
    MbReader(media::BitReader& r, const MbNeighbours& n) : r_(r), n_(n) {}

    MbCode read(const MbCode& expect_kind) {
        MbCode c;
        const std::uint32_t mb_type = r_.read_ue().value();
        const unsigned intra_offset = n_.slice_type == SliceType::I ? 0 : (n_.slice_type == SliceType::P ? 5 : 23);
        c.kind = expect_kind.kind;  // the kind itself is checked through mb_type
        if (is_intra(c.kind)) {
            if (mb_type == intra_offset) {
                c.kind = MbKind::I4x4;
            } else {
                const unsigned t = mb_type - intra_offset - 1;
                c.i16_mode = static_cast<std::uint8_t>(t % 4);
                c.cbp = static_cast<std::uint8_t>(((t / 4) % 3) << 4 | (t >= 12 ? 15 : 0));
            }
        } else if (c.kind == MbKind::PInter) {
            c.part_mode = static_cast<std::uint8_t>(mb_type);
        } else {
            type_ = mb_type;
        }
        if (c.kind == MbKind::PInter && c.part_mode == 3) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(r_.read_ue().value(), 0u);
            }
        }
        const bool nxn = c.kind == MbKind::I4x4;
        if (nxn) {
            if (n_.transform_8x8_mode) c.transform_8x8 = static_cast<std::uint8_t>(r_.read_bits(1).value());
            if (c.transform_8x8 != 0) c.kind = MbKind::I8x8;
            const unsigned blocks = c.transform_8x8 != 0 ? 4 : 16;
            for (unsigned i = 0; i < blocks; ++i)
                c.intra_modes[i] = r_.read_bits(1).value() != 0 ? std::int8_t{-1} : static_cast<std::int8_t>(r_.read_bits(3).value());
        }
        if (is_intra(c.kind)) {
            c.chroma_mode = static_cast<std::uint8_t>(r_.read_ue().value());
        } else {
            // The B partition shape and directions come from the expected code; mb_type is checked.
            c.part_mode = expect_kind.part_mode;
            c.dirs = expect_kind.dirs;
            if (c.kind == MbKind::BInter || c.kind == MbKind::BDirect) {
                EXPECT_EQ(type_, mb::b_mb_type(expect_kind));
            }
            for (unsigned p = 0; p < mb::partitions(c); ++p)
                if (mb::uses_l0(c, p)) c.mvd_l0[p] = {static_cast<std::int16_t>(r_.read_se().value()), static_cast<std::int16_t>(r_.read_se().value())};
            for (unsigned p = 0; p < mb::partitions(c); ++p)
                if (mb::uses_l1(c, p)) c.mvd_l1[p] = {static_cast<std::int16_t>(r_.read_se().value()), static_cast<std::int16_t>(r_.read_se().value())};
        }
        if (c.kind != MbKind::I16x16) {
            const std::uint32_t k = r_.read_ue().value();
            c.cbp = is_intra(c.kind) ? CODED_BLOCK_PATTERN[k].intra_chroma_1_2 : CODED_BLOCK_PATTERN[k].inter_chroma_1_2;
            if (!is_intra(c.kind) && (c.cbp & 15) != 0 && n_.transform_8x8_mode)
                c.transform_8x8 = static_cast<std::uint8_t>(r_.read_bits(1).value());
            if (c.cbp == 0) return c;
        }
        c.qp_delta = r_.read_se().value();
        const auto block = [&](std::span<std::int16_t> out, unsigned max_coeff, int nc) {
            const auto v = read_residual(r_, max_coeff, nc);
            ASSERT_TRUE(v.has_value());
            for (unsigned i = 0; i < max_coeff; ++i) out[i] = static_cast<std::int16_t>((*v)[i]);
        };
        if (c.kind == MbKind::I16x16) {
            block(c.luma_dc, 16, cavlc::luma_nc(n_, 0));
            if ((c.cbp & 15) != 0)
                for (unsigned i = 0; i < 16; ++i)
                    block(std::span<std::int16_t>(c.luma4x4[i]).subspan(1), 15, cavlc::luma_nc(n_, mb::raster_of_blk(i)));
        } else {
            for (unsigned b8 = 0; b8 < 4; ++b8) {
                if (((c.cbp >> b8) & 1) == 0) continue;
                for (unsigned k = 0; k < 4; ++k) {
                    const unsigned i = 4 * b8 + k;
                    const int nc = cavlc::luma_nc(n_, mb::raster_of_blk(i));
                    if (c.transform_8x8 != 0) {
                        std::array<std::int16_t, 16> part{};
                        block(part, 16, nc);
                        for (unsigned j = 0; j < 16; ++j) c.luma8x8[b8][4 * j + k] = part[j];
                    } else {
                        block(c.luma4x4[i], 16, nc);
                    }
                }
            }
        }
        if ((c.cbp >> 4) == 0) return c;
        for (auto& dc : c.chroma_dc) block(dc, 4, -1);
        if ((c.cbp >> 4) != 2) return c;
        for (unsigned p = 0; p < 2; ++p)
            for (unsigned b = 0; b < 4; ++b)
                block(std::span<std::int16_t>(c.chroma_ac[p][b]).subspan(1), 15, cavlc::chroma_nc(n_, p, b));
        return c;
    }

private:
    media::BitReader& r_;
    const MbNeighbours& n_;
    std::uint32_t type_ = 0;
};

void expect_same(const MbCode& a, const MbCode& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.cbp, b.cbp);
    EXPECT_EQ(a.transform_8x8, b.transform_8x8);
    EXPECT_EQ(a.qp_delta, b.qp_delta);
    if (is_intra(a.kind)) {
        EXPECT_EQ(a.chroma_mode, b.chroma_mode);
        if (a.kind == MbKind::I16x16) {
            EXPECT_EQ(a.i16_mode, b.i16_mode);
            EXPECT_EQ(a.luma_dc, b.luma_dc);
        } else {
            EXPECT_EQ(a.intra_modes, b.intra_modes);
        }
    } else {
        EXPECT_EQ(a.part_mode, b.part_mode);
        for (unsigned p = 0; p < mb::partitions(a); ++p) {
            if (mb::uses_l0(a, p)) {
                EXPECT_EQ(a.mvd_l0[p], b.mvd_l0[p]) << "partition " << p;
            }
            if (mb::uses_l1(a, p)) {
                EXPECT_EQ(a.mvd_l1[p], b.mvd_l1[p]) << "partition " << p;
            }
        }
    }
    if (a.cbp == 0 && a.kind != MbKind::I16x16) return;
    if (a.kind == MbKind::I16x16) {
        if ((a.cbp & 15) != 0) { EXPECT_EQ(a.luma4x4, b.luma4x4); }
    } else {
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            if (((a.cbp >> b8) & 1) == 0) continue;
            if (a.transform_8x8 != 0) { EXPECT_EQ(a.luma8x8[b8], b.luma8x8[b8]); }
            for (unsigned k = 0; k < 4 && a.transform_8x8 == 0; ++k) {
                EXPECT_EQ(a.luma4x4[4 * b8 + k], b.luma4x4[4 * b8 + k]);
            }
        }
    }
    if ((a.cbp >> 4) != 0) { EXPECT_EQ(a.chroma_dc, b.chroma_dc); }
    if ((a.cbp >> 4) == 2) { EXPECT_EQ(a.chroma_ac, b.chroma_ac); }
}

TEST(CavlcMbWriter, RandomMacroblocksParseBack) {
    testing::Random rnd(31);
    unsigned coded = 0;
    for (int round = 0; round < 30; ++round) {
        for (const SliceType t : {SliceType::I, SliceType::P, SliceType::B}) {
            testing::CodingLimits lim;
            lim.cabac = false;
            lim.transform_8x8_mode = round % 2 == 1;
            const unsigned w = 5, h = 4;
            std::vector<MbInfo> infos(w * h);
            std::vector<MbCode> codes(w * h);
            media::BitWriter out;
            std::vector<std::uint64_t> starts(w * h);
            for (unsigned a = 0; a < w * h; ++a) {
                testing::CodedMb m = testing::random_mb(rnd, t, lim);
                infos[a] = m.info;
                codes[a] = m.code;
                MbNeighbours n{a % w > 0 ? &infos[a - 1] : nullptr, a >= w ? &infos[a - w] : nullptr, &infos[a], t, false,
                               lim.transform_8x8_mode};
                starts[a] = out.bit_len();
                if (!is_skip(m.code.kind)) cavlc::write_mb(out, n, m.code);
            }
            const auto bytes = out.finish();
            media::BitReader r(bytes);
            for (unsigned a = 0; a < w * h; ++a) {
                if (is_skip(codes[a].kind)) continue;
                ASSERT_EQ(r.pos, starts[a]) << "macroblock " << a;
                MbNeighbours n{a % w > 0 ? &infos[a - 1] : nullptr, a >= w ? &infos[a - w] : nullptr, &infos[a], t, false,
                               lim.transform_8x8_mode};
                MbReader reader(r, n);
                const MbCode back = reader.read(codes[a]);
                expect_same(codes[a], back, "round " + std::to_string(round) + " macroblock " + std::to_string(a));
                ++coded;
            }
        }
    }
    EXPECT_GT(coded, 800u);
}

TEST(CavlcMbWriter, TypesWithoutResidual) {
    // I_16x16 with both patterns 0: mb_type 1 + mode, chroma mode, qp delta and the DC block.
    testing::CodedMb m;
    m.code.kind = MbKind::I16x16;
    m.code.i16_mode = 2;
    testing::fill_info(m, false);
    MbNeighbours n{nullptr, nullptr, &m.info, SliceType::P, false, false};
    media::BitWriter w;
    cavlc::write_mb(w, n, m.code);
    // ue(5 + 1 + 2) = 0001001, ue(0) = 1, se(0) = 1, coeff_token 0 for nC 0 = 1.
    EXPECT_EQ(w.bit_len(), 7u + 1 + 1 + 1);
    // B_Direct_16x16 with pattern 0: mb_type 0 and the pattern's codeNum, nothing for motion.
    testing::CodedMb d;
    d.code.kind = MbKind::BDirect;
    testing::fill_info(d, false);
    MbNeighbours nb{nullptr, nullptr, &d.info, SliceType::B, false, true};
    media::BitWriter wd;
    cavlc::write_mb(wd, nb, d.code);
    EXPECT_EQ(wd.bit_len(), 1u + 1u);  // ue(0), ue(0): inter codeNum of pattern 0 is 0
}

}  // namespace
}  // namespace plenk::video::encode
