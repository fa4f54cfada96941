#include "h264/decode/dpb.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plenk::video::h264::decode {
namespace {

using slice::SliceHeader;
using TestDpb = Dpb<int, int>;  // frames and metadata are plain numbers here
using Outs = std::vector<Output<int, int>>;

constexpr std::uint32_t MAX_FRAME_NUM = 16;

SliceHeader pic(std::uint8_t kind, std::uint32_t frame_num, std::uint8_t nal_ref_idc = 1, bool idr = false) {
    SliceHeader h;
    h.slice_kind = kind;
    h.slice_type = kind;
    h.frame_num = frame_num;
    h.nal_ref_idc = nal_ref_idc;
    h.idr = idr;
    h.num_ref_idx_l0_active = kind == slice::I ? 0 : 1;
    h.num_ref_idx_l1_active = kind == slice::B ? 1 : 0;
    return h;
}

std::vector<int> pocs(const Outs& o) {
    std::vector<int> v;
    for (const auto& x : o) v.push_back(x.poc);
    return v;
}

std::vector<int> frames(const std::vector<RefPic<int>>& l) {
    std::vector<int> v;
    for (const auto& x : l) v.push_back(x.frame);
    return v;
}

// Stores a picture whose frame handle is `frame`, with max_num_ref_frames `refs`.
void store(TestDpb& d, const SliceHeader& h, int frame, int poc, Outs& out, std::uint32_t refs = 4) {
    const auto r = d.store_picture(h, frame, poc, MAX_FRAME_NUM, refs, frame, out);
    ASSERT_TRUE(r) << r.error().message();
}

TEST(DpbOutput, ReorderingByPocAndDirectOutputOfNonReferences) {
    for (const unsigned capacity : {16u, 2u}) {
        TestDpb d;
        d.capacity = capacity;
        d.reorder_limit = 1;
        Outs out;
        d.idr(false, out);
        store(d, pic(slice::I, 0, 1, true), 10, 0, out);
        store(d, pic(slice::P, 1), 11, 6, out);
        store(d, pic(slice::B, 2, 0), 12, 2, out);
        store(d, pic(slice::B, 2, 0), 13, 4, out);
        while (d.bump(out)) {
        }
        EXPECT_EQ(pocs(out), (std::vector<int>{0, 2, 4, 6})) << capacity;
        if (capacity == 2) {
            // The two B pictures never entered the buffer.
            EXPECT_EQ(d.entries.size(), 2u);
        }
    }
}

TEST(DpbOutput, ReorderLimitZeroOutputsAtOnce) {
    TestDpb d;
    d.reorder_limit = 0;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 4, out);
    EXPECT_EQ(pocs(out), (std::vector<int>{4}));
    store(d, pic(slice::P, 1), 2, 2, out);
    EXPECT_EQ(pocs(out), (std::vector<int>{4, 2}));
    EXPECT_FALSE(d.bump(out));
}

TEST(DpbMarking, SlidingWindowKeepsMaxNumRefFrames) {
    for (const std::uint32_t refs : {0u, 1u}) {
        TestDpb d;
        d.reorder_limit = 0;
        Outs out;
        store(d, pic(slice::I, 0, 1, true), 1, 0, out, refs);
        for (std::uint32_t f = 1; f < 5; ++f) store(d, pic(slice::P, f), static_cast<int>(f + 1), 2 * f, out, refs);
        ASSERT_EQ(d.entries.size(), 1u) << refs;
        EXPECT_EQ(d.entries[0].frame, 5);
        EXPECT_EQ(d.entries[0].marking, 1);
    }
}

TEST(DpbMarking, WrappedFrameNumOrder) {
    TestDpb d;
    d.reorder_limit = 0;
    Outs out;
    store(d, pic(slice::P, 14), 14, 0, out, 2);
    store(d, pic(slice::P, 15), 15, 2, out, 2);
    // Current frame_num 0: PicNums are -2 and -1, so frame 15 leads list 0.
    SliceHeader cur = pic(slice::P, 0);
    cur.num_ref_idx_l0_active = 2;
    const auto lists = d.build_ref_lists(cur, 4, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{15, 14}));
    // Storing frame 0 with two references held drops frame_num 14 first.
    store(d, cur, 16, 4, out, 2);
    std::vector<int> refs;
    for (const auto& e : d.entries) {
        if (e.marking) refs.push_back(e.frame);
    }
    EXPECT_EQ(refs, (std::vector<int>{15, 16}));
}

TEST(DpbMarking, IdrWithoutOutputDropsWaitingPictures) {
    TestDpb d;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out);
    store(d, pic(slice::P, 1), 2, 2, out);
    d.idr(true, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.entries.empty());
    store(d, pic(slice::I, 0, 1, true), 3, 0, out);
    store(d, pic(slice::P, 1), 4, 2, out);
    d.idr(false, out);
    EXPECT_EQ(pocs(out), (std::vector<int>{0, 2}));
}

TEST(DpbMarking, Mmco5OutputsEverythingAndStoresFrameNumZero) {
    TestDpb d;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out);
    store(d, pic(slice::P, 1), 2, 8, out);
    store(d, pic(slice::P, 2), 3, 4, out);
    SliceHeader five = pic(slice::P, 3);
    five.adaptive_ref_pic_marking_mode_flag = true;
    five.mmcos = {{5, 0, 0, 0, 0}};
    store(d, five, 4, 0, out);
    EXPECT_EQ(pocs(out), (std::vector<int>{0, 4, 8}));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].frame, 4);
    EXPECT_EQ(d.entries[0].frame_num, 0u);
    EXPECT_EQ(d.entries[0].marking, 1);
    EXPECT_FALSE(d.max_long_term_frame_idx);
}

TEST(DpbMarking, LongTermReferencesTable) {
    TestDpb d;
    d.reorder_limit = 0;
    Outs out;
    SliceHeader idr = pic(slice::I, 0, 1, true);
    idr.long_term_reference_flag = true;
    store(d, idr, 1, 0, out);
    ASSERT_EQ(d.entries[0].marking, 2);
    EXPECT_EQ(d.max_long_term_frame_idx, 0u);

    store(d, pic(slice::P, 1), 2, 2, out);
    store(d, pic(slice::P, 2), 3, 4, out);
    // MMCO 4 allows indices 0..2, MMCO 3 turns frame_num 1 (picNumX = 3 - 2) into long-term 2,
    // MMCO 6 makes the current picture long-term 1.
    SliceHeader h = pic(slice::P, 3);
    h.adaptive_ref_pic_marking_mode_flag = true;
    h.mmcos = {{4, 0, 0, 0, 3}, {3, 1, 0, 2, 0}, {6, 0, 0, 1, 0}};
    store(d, h, 4, 6, out);
    std::vector<std::pair<int, std::uint32_t>> longs;
    for (const auto& e : d.entries) {
        if (e.marking == 2) longs.emplace_back(e.frame, e.long_term_frame_idx);
    }
    EXPECT_EQ(longs, (std::vector<std::pair<int, std::uint32_t>>{{1, 0}, {2, 2}, {4, 1}}));

    // P list: short-term by PicNum, then long-term by index.
    SliceHeader p = pic(slice::P, 4);
    p.num_ref_idx_l0_active = 4;
    auto lists = d.build_ref_lists(p, 8, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_FALSE(lists->list0[0].long_term);
    EXPECT_TRUE(lists->list0[1].long_term);

    // A long-term picture named first by idc 2.
    p.ref_pic_list_mods[0] = {{2, 2}};
    lists = d.build_ref_lists(p, 8, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{2, 3, 1, 4}));

    // MMCO 2 drops long-term 0; MMCO 4 with 0 drops every long-term picture.
    SliceHeader drop = pic(slice::P, 4);
    drop.adaptive_ref_pic_marking_mode_flag = true;
    drop.mmcos = {{2, 0, 0, 0, 0}};
    store(d, drop, 5, 8, out);
    EXPECT_EQ(std::count_if(d.entries.begin(), d.entries.end(), [](auto& e) { return e.marking == 2; }), 2);
    drop.frame_num = 5;
    drop.mmcos = {{4, 0, 0, 0, 0}};
    store(d, drop, 6, 10, out);
    EXPECT_EQ(std::count_if(d.entries.begin(), d.entries.end(), [](auto& e) { return e.marking == 2; }), 0);
    EXPECT_FALSE(d.max_long_term_frame_idx);
}

TEST(DpbMarking, LongTermErrors) {
    TestDpb d;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out);
    SliceHeader h = pic(slice::P, 1);
    h.adaptive_ref_pic_marking_mode_flag = true;
    h.mmcos = {{6, 0, 0, 0, 0}};
    auto r = d.store_picture(h, 2, 2, MAX_FRAME_NUM, 4, 2, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: MMCO long-term index exceeds the configured limit");
    h.mmcos = {{4, 0, 0, 0, 1}, {3, 0, 0, 1, 0}};
    r = d.store_picture(h, 2, 2, MAX_FRAME_NUM, 4, 2, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: MMCO long-term index exceeds the configured limit");
    // With one reference allowed and one held, a long-term current picture does not fit.
    h.mmcos = {{4, 0, 0, 0, 1}, {6, 0, 0, 0, 0}};
    r = d.store_picture(h, 2, 2, MAX_FRAME_NUM, 1, 2, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: long-term reference exceeds max_num_ref_frames");
}

TEST(DpbRefLists, BListsAndTheSwap) {
    TestDpb d;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out);
    store(d, pic(slice::P, 1), 2, 8, out);
    store(d, pic(slice::B, 2), 3, 4, out);
    SliceHeader b = pic(slice::B, 3, 0);
    b.num_ref_idx_l0_active = 3;
    b.num_ref_idx_l1_active = 3;
    auto lists = d.build_ref_lists(b, 2, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(frames(lists->list1), (std::vector<int>{3, 2, 1}));
    // Every reference before the current picture: list 1 equals list 0, so its first two swap.
    lists = d.build_ref_lists(b, 10, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(frames(lists->list1), (std::vector<int>{3, 2, 1}));
    // Entries with the current POC are in neither half.
    lists = d.build_ref_lists(b, 4, MAX_FRAME_NUM);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{1, 2, 1}));
}

TEST(DpbRefLists, ModificationsAndFillingTable) {
    TestDpb d;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out);
    store(d, pic(slice::P, 1), 2, 2, out);
    store(d, pic(slice::P, 2), 3, 4, out);
    struct Case {
        const char* name;
        std::uint32_t active;
        std::vector<slice::RefPicListMod> mods;
        std::vector<int> list;
        const char* error;
    };
    const Case cases[] = {
        {"initial", 3, {}, {3, 2, 1}, nullptr},
        {"two active of three", 2, {}, {3, 2}, nullptr},
        {"short list repeats its first entry", 5, {}, {3, 2, 1, 3, 3}, nullptr},
        {"idc 0 moves frame_num 0 first", 3, {{0, 2}}, {1, 3, 2}, nullptr},
        {"idc 0 then 1 back up", 3, {{0, 2}, {1, 0}}, {1, 2, 3}, nullptr},
        {"idc 0 wraps below zero", 3, {{0, 14}}, {3, 2, 1}, nullptr},  // 3 - 15 + 16 = 4: not held
        {"missing picture keeps the slot, next index moves on", 3, {{0, 5}, {0, 0}}, {3, 2, 1}, nullptr},
        {"missing then found", 3, {{0, 5}, {1, 2}}, {3, 1, 2}, nullptr},  // pred 3 - 6 + 16 = 13, then 13 + 3 - 16 = 0
        {"more modifications than entries", 1, {{0, 0}, {0, 0}}, {}, "invalid bitstream: too many ref_pic_list_modification entries"},
        {"abs_diff out of range", 3, {{0, 16}}, {}, "invalid bitstream: abs_diff_pic_num_minus1 out of range"},
    };
    for (const auto& c : cases) {
        SliceHeader p = pic(slice::P, 3);
        p.num_ref_idx_l0_active = c.active;
        p.ref_pic_list_mods[0] = c.mods;
        const auto lists = d.build_ref_lists(p, 6, MAX_FRAME_NUM);
        if (c.error) {
            ASSERT_FALSE(lists) << c.name;
            EXPECT_EQ(lists.error().message(), c.error) << c.name;
        } else {
            ASSERT_TRUE(lists) << c.name << ": " << lists.error().message();
            EXPECT_EQ(frames(lists->list0), c.list) << c.name;
        }
    }
}

TEST(DpbRefLists, EmptyBufferGivesEmptyLists) {
    TestDpb d;
    const auto lists = d.build_ref_lists(pic(slice::P, 1), 0, MAX_FRAME_NUM);
    ASSERT_TRUE(lists);
    EXPECT_TRUE(lists->list0.empty());
    // Without references, empty slots take the most recently stored picture.
    Outs out;
    store(d, pic(slice::B, 1, 0), 7, 2, out);
    const auto nonref = d.build_ref_lists(pic(slice::P, 1), 0, MAX_FRAME_NUM);
    EXPECT_EQ(frames(nonref->list0), (std::vector<int>{7}));
}

TEST(DpbGap, FillingWithCallbacks) {
    TestDpb d;
    d.reorder_limit = 0;
    Outs out;
    store(d, pic(slice::I, 0, 1, true), 1, 0, out, 1);
    std::vector<std::uint32_t> made, advanced;
    int next = 100;
    const auto make = [&](std::uint32_t v) {
        made.push_back(v);
        return GapFrame<int, int>{next++, 0, -1};
    };
    const auto advance = [&](std::uint32_t v) { advanced.push_back(v); };
    // frame_num 0 -> 4: 1, 2, 3 are missing; one reference allowed, so two only advance.
    d.fill_frame_num_gap(0, 4, MAX_FRAME_NUM, 1, make, advance);
    EXPECT_EQ(advanced, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(made, (std::vector<std::uint32_t>{3}));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_TRUE(d.entries[0].non_existing);
    EXPECT_EQ(d.entries[0].frame_num, 3u);
    EXPECT_FALSE(d.entries[0].needed_for_output);
    // The placeholder serves as a reference, and the next picture's window removes it.
    const auto lists = d.build_ref_lists(pic(slice::P, 4), 8, MAX_FRAME_NUM);
    EXPECT_EQ(frames(lists->list0), (std::vector<int>{100}));
    store(d, pic(slice::P, 4), 2, 8, out, 1);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].frame, 2);
    EXPECT_EQ(pocs(out), (std::vector<int>{0, 8}));  // placeholders are never output

    // Wrapping gap 14 -> 2 with room for all: 15, 0, 1 each get a placeholder.
    TestDpb w;
    made.clear();
    advanced.clear();
    w.fill_frame_num_gap(14, 2, MAX_FRAME_NUM, 4, make, advance);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{15, 0, 1}));
    EXPECT_EQ(advanced, made);
    // Nothing missing: nothing happens.
    made.clear();
    w.fill_frame_num_gap(1, 2, MAX_FRAME_NUM, 4, make, advance);
    EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace plenk::video::h264::decode
