// Frame rows, the picture state's row pipeline and picture jobs: publication order, cancel,
// concealment of missing macroblocks and of internal faults, the cropped output copy.

#include "h264/decode/fault.hpp"
#include "h264/decode/frame.hpp"
#include "h264/decode/job.hpp"
#include "h264/decode/slicedec.hpp"
#include "h264/decode/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <numeric>
#include <optional>
#include <thread>

namespace plenk::video::h264::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
std::vector<T> to_vector(std::span<const T> s) {
    return {s.begin(), s.end()};
}

FrameRef new_frame(std::uint32_t mbw, std::uint32_t mbh, std::uint32_t id = 1) {
    return std::make_shared<const Frame>(id, 0, mbw, mbh);
}

std::uint32_t published_count(const Frame& f) {
    std::uint32_t n = 0;
    for (std::uint32_t r = 0; r < f.mb_height(); ++r) n += f.published_row(r) != nullptr;
    return n;
}

// Marks macroblock `addr` decoded as an intra macroblock of flat luma `value` and runs it
// through the row pipeline.
std::expected<void, Error> decode_mb(PicState& p, std::uint32_t addr, std::uint8_t value, std::uint32_t slice = 0) {
    MbState& mb = p.mbs[addr];
    mb = MbState{};
    mb.slice = slice;
    mb.kind = MB_I16x16;
    mb.qp = 26;
    mb.qp_c[0] = mb.qp_c[1] = 26;
    const std::size_t w = p.planes.width, mx = addr % p.mb_width, my = addr / p.mb_width;
    for (std::size_t line = 0; line < 16; ++line) std::memset(&p.planes.y[(my * 16 + line) * w + mx * 16], value, 16);
    return p.mb_done(addr);
}

void decode_row(PicState& p, std::uint32_t row, std::uint8_t value) {
    for (std::uint32_t x = 0; x < p.mb_width; ++x) ASSERT_TRUE(decode_mb(p, row * p.mb_width + x, value));
}

PicState state_with_slice(FrameRef f, std::uint32_t deblock_idc = 0) {
    PicState p(std::move(f));
    SliceInfo s;
    s.disable_deblocking_filter_idc = deblock_idc;
    p.slices.push_back(s);
    return p;
}

TEST(RowPipeline, PublicationLagsOneRowBehindDecoding) {
    struct Case {
        std::uint32_t rows;
        std::uint32_t decoded;  // rows decoded in order
        std::uint32_t deblocked, published;
    };
    const Case cases[] = {
        {1, 1, 1, 0},  // one row: deblocked at once, published by the final flush
        {2, 2, 2, 1},  // row 1's filtering has changed row 0 for the last time
        {5, 3, 3, 2},
        {5, 5, 5, 4},
    };
    for (const auto& c : cases) {
        const FrameRef f = new_frame(2, c.rows);
        PicState p = state_with_slice(f);
        for (std::uint32_t r = 0; r < c.decoded; ++r) decode_row(p, r, 60);
        EXPECT_EQ(p.rows_complete(), c.decoded);
        EXPECT_EQ(p.rows_deblocked(), c.deblocked) << c.rows << " " << c.decoded;
        EXPECT_EQ(p.rows_published(), c.published) << c.rows << " " << c.decoded;
        EXPECT_EQ(published_count(*f), c.published);
        p.flush_rows(true);
        EXPECT_EQ(published_count(*f), c.rows);
        EXPECT_TRUE(f->last_row_published());
    }
}

TEST(RowPipeline, UndecodedRowHoldsBackThePipelineUntilTheFinalFlush) {
    const FrameRef f = new_frame(2, 6);
    PicState p = state_with_slice(f);
    for (std::uint32_t r : {0u, 1u, 2u, 4u, 5u}) decode_row(p, r, 60);
    EXPECT_EQ(p.rows_complete(), 3u);
    EXPECT_EQ(p.rows_deblocked(), 3u);
    EXPECT_EQ(p.rows_published(), 2u);
    p.flush_rows(true);
    const FrameRow& row3 = f->wait_row(3);
    EXPECT_EQ(to_vector(row3.intra), Bytes(2, 1));
    EXPECT_EQ(to_vector(row3.ref_idx[0]), std::vector<std::int8_t>(8, -1));
    EXPECT_EQ(to_vector(row3.ref_id[1]), std::vector<std::int32_t>(8, -1));
    EXPECT_EQ(to_vector(f->wait_row(2).intra), Bytes(2, 1));  // decoded intra rows say so too
}

TEST(RowPipeline, RowsCompletedOutOfOrderAreTakenUpInOneStep) {
    const FrameRef f = new_frame(1, 8);
    PicState p = state_with_slice(f);
    for (std::uint32_t r : {0u, 1u, 2u, 3u, 5u, 6u}) decode_row(p, r, 60);
    EXPECT_EQ(p.rows_complete(), 4u);
    decode_row(p, 4, 60);
    EXPECT_EQ(p.rows_complete(), 7u);
    EXPECT_EQ(p.rows_published(), 6u);
}

// A deblocked row's lines may be read before the row is published, but for those the
// filtering of the row below still changes (three of luma, one of chroma).
TEST(RowPipeline, LinesOfADeblockedRowAreFinalBeforeItsPublication) {
    const FrameRef f = new_frame(1, 3);
    PicState p = state_with_slice(f);
    decode_row(p, 0, 60);
    decode_row(p, 1, 70);
    ASSERT_EQ(p.rows_published(), 1u);
    ASSERT_EQ(f->filtered_rows(), 2u);
    EXPECT_TRUE(f->lines_final(16, 15));  // row 0, published
    EXPECT_TRUE(f->lines_final(16, 16 + 12));
    EXPECT_FALSE(f->lines_final(16, 16 + 13));
    EXPECT_TRUE(f->lines_final(8, 8 + 6));
    EXPECT_FALSE(f->lines_final(8, 8 + 7));
    EXPECT_FALSE(f->lines_final(16, 32));
    decode_row(p, 2, 80);
    EXPECT_TRUE(f->lines_final(16, 16 + 15));
    EXPECT_TRUE(f->lines_final(8, 8 + 7));
    EXPECT_TRUE(f->lines_final(16, 32 + 13)) << "no row below the picture's last changes it";
    EXPECT_FALSE(f->published_row(2));
    p.flush_rows(true);
    EXPECT_TRUE(f->lines_final(16, 47));
    f->wait_lines(8, 23);  // returns at once
}

TEST(RowPipeline, CancelFailsTheRowAndStopsThere) {
    const FrameRef f = new_frame(1, 3);
    PicState p = state_with_slice(f);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    p.cancel = flag;
    ASSERT_TRUE(decode_mb(p, 0, 60));
    flag->store(true);
    const auto r = decode_mb(p, 1, 60);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: decoding cancelled");
}

TEST(FrameRows, PublishingTwiceKeepsTheFirstRow) {
    const FrameRef f = new_frame(1, 2);
    Planes a(16, 32), b(16, 32);
    std::fill(a.y.begin(), a.y.end(), 11);
    std::fill(b.y.begin(), b.y.end(), 22);
    const std::vector<MbState> mbs(2);
    const auto none = [](const void*, const MbState&, unsigned, int) { return std::int32_t{-1}; };
    EXPECT_TRUE(f->publish(1, Frame::make_row(a, 1, mbs, none, nullptr)));
    EXPECT_FALSE(f->publish(1, Frame::make_row(b, 1, mbs, none, nullptr)));
    EXPECT_EQ(f->wait_row(1).luma[0], 11);
    EXPECT_EQ(f->published_row(0), nullptr);
    EXPECT_FALSE(f->last_row_published() && f->published_row(0));
}

TEST(FrameRows, MakeRowCopiesMotionAndMapsReferenceIds) {
    Planes planes(32, 16);
    std::vector<MbState> mbs(2);
    mbs[0].slice = 0;
    mbs[0].kind = MB_INTER;
    mbs[0].mv[0][5] = {7, -3};
    mbs[0].ref_idx[0][1] = 1;
    mbs[0].ref_idx[1][2] = 0;
    mbs[1].slice = 0;
    mbs[1].kind = MB_IPCM;
    PicState owner(new_frame(2, 1));
    SliceInfo s;
    s.ref_ids[0] = {40, 41};
    s.ref_ids[1] = {50};
    owner.slices.push_back(s);
    const RowContent row = Frame::make_row(planes, 0, mbs, PicState::slice_ref_id, &owner);
    EXPECT_EQ(row.intra, (Bytes{0, 1}));
    EXPECT_EQ(row.mv[0][5], (Mv{7, -3}));
    EXPECT_EQ(row.ref_idx[0][1], 1);
    EXPECT_EQ(row.ref_id[0][1], 41);
    EXPECT_EQ(row.ref_id[1][2], 50);
    EXPECT_EQ(row.ref_id[0][0], -1);
    EXPECT_EQ(row.luma.size(), 32u * 16);
    EXPECT_EQ(row.cb.size(), 16u * 8);
}

TEST(FrameRows, ReferenceIdsOfEveryKindOfIndex) {
    // A macroblock's four indexes of one list, equal or not, inside the list, negative,
    // beyond it, and a list that is empty (list 1 of a P slice).
    struct Case {
        std::array<std::int8_t, 4> idx0, idx1;
        std::array<std::int32_t, 4> id0, id1;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, {0, 0, 0, 0}, {41, 41, 41, 41}, {50, 50, 50, 50}},
        {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {{2, 2, 2, 2}, {1, 1, 1, 1}, {42, 42, 42, 42}, {-1, -1, -1, -1}},
        {{3, 3, 3, 3}, {-1, 0, -1, 0}, {-1, -1, -1, -1}, {-1, 50, -1, 50}},
        {{0, 1, -1, 3}, {0, -1, 0, 0}, {40, 41, -1, -1}, {50, -1, 50, 50}},
        {{0, 0, 2, 2}, {-1, -1, -1, 0}, {40, 40, 42, 42}, {-1, -1, -1, 50}},
    };
    Planes planes(16, 16);
    PicState owner(new_frame(1, 1));
    SliceInfo with_list1, without_list1;
    with_list1.ref_ids[0] = without_list1.ref_ids[0] = {40, 41, 42};
    with_list1.ref_ids[1] = {50};
    owner.slices = {with_list1, without_list1};
    for (std::uint32_t slice : {0u, 1u, 2u}) {
        for (const Case& c : cases) {
            std::vector<MbState> mbs(1);
            mbs[0].slice = slice;
            mbs[0].kind = MB_INTER;
            std::copy(c.idx0.begin(), c.idx0.end(), mbs[0].ref_idx[0]);
            std::copy(c.idx1.begin(), c.idx1.end(), mbs[0].ref_idx[1]);
            const RowContent row = Frame::make_row(planes, 0, mbs, PicState::slice_ref_id, &owner);
            for (unsigned k = 0; k < 4; ++k) {
                const std::int32_t want0 = slice < 2 ? c.id0[k] : -1;
                // Slice 1 has no list 1; slice 2 is not in the picture's table.
                const std::int32_t want1 = slice == 0 ? c.id1[k] : -1;
                EXPECT_EQ(row.ref_idx[0][k], c.idx0[k]);
                EXPECT_EQ(row.ref_id[0][k], want0) << "slice " << slice << " block " << k;
                EXPECT_EQ(row.ref_id[1][k], want1) << "slice " << slice << " block " << k;
            }
        }
    }
}

TEST(FrameRows, FromPlanesPublishesEveryRow) {
    Planes planes(48, 32);
    std::iota(planes.y.begin(), planes.y.end(), 0);
    const FrameRef f = Frame::from_planes(9, 0, planes);
    EXPECT_EQ(f->id, 9u);
    EXPECT_EQ(f->mb_width, 3u);
    EXPECT_EQ(f->mb_height(), 2u);
    EXPECT_EQ(published_count(*f), 2u);
    EXPECT_EQ(f->wait_row(1).luma[0], planes.y[16 * 48]);
    EXPECT_EQ(to_vector(f->wait_row(1).intra), Bytes(3, 1));
}

// A range of rows is waited for until every row of it is published, in whatever order rows
// arrive; rows published from the top on are then seen at once.
TEST(FrameRows, WaitRowsReturnsOnlyOnceTheWholeRangeIsPublished) {
    const auto f = new_frame(1, 4);
    const Planes planes(16, 64);
    const std::vector<MbState> mbs(4);
    const auto none = [](const void*, const MbState&, unsigned, int) { return std::int32_t{-1}; };
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        f->wait_rows(0, 2);
        returned = true;
    });
    f->publish(2, Frame::make_row(planes, 2, mbs, none, nullptr));
    f->publish(0, Frame::make_row(planes, 0, mbs, none, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);  // row 1 is not there yet
    f->publish(1, Frame::make_row(planes, 1, mbs, none, nullptr));
    waiter.join();
    EXPECT_TRUE(returned);
    f->wait_rows(1, 2);
    EXPECT_EQ(f->published_row(3), nullptr);
}

// A dropped frame's storage serves the next frame of its size; a frame of another size gets
// new storage and the old size is no longer kept; the pool keeps at most its limit.
TEST(FramePool, StorageOfDroppedFramesServesTheNextFrameOfTheSameSize) {
    auto pool = std::make_shared<FramePool>(2);
    auto a = std::make_shared<const Frame>(1, 0, 3, 2, pool);
    const std::uint8_t* a_luma = a->luma_plane();
    EXPECT_EQ(pool->kept(), 0u);
    a.reset();
    EXPECT_EQ(pool->kept(), 1u);
    auto b = std::make_shared<const Frame>(2, 0, 3, 2, pool);
    EXPECT_EQ(b->luma_plane(), a_luma);
    EXPECT_EQ(pool->kept(), 0u);
    // A recycled frame starts with no row published.
    EXPECT_EQ(published_count(*b), 0u);

    auto c = std::make_shared<const Frame>(3, 0, 3, 2, pool);
    auto d = std::make_shared<const Frame>(4, 0, 3, 2, pool);
    b.reset();
    c.reset();
    d.reset();
    EXPECT_EQ(pool->kept(), 2u);

    auto wide = std::make_shared<const Frame>(5, 0, 4, 2, pool);
    EXPECT_EQ(pool->kept(), 2u);  // taking another size leaves the kept ones
    wide.reset();
    EXPECT_EQ(pool->kept(), 1u);  // giving it back drops the old size
    auto again = std::make_shared<const Frame>(6, 0, 4, 2, pool);
    EXPECT_EQ(pool->kept(), 0u);
}

TEST(UniformMotion, OneDifferingVectorOrIndexAnywhereMakesMotionNonUniform) {
    MbState base;
    for (unsigned l = 0; l < 2; ++l) {
        std::fill(std::begin(base.ref_idx[l]), std::end(base.ref_idx[l]), std::int8_t(l == 0 ? 2 : -1));
        std::fill(std::begin(base.mv[l]), std::end(base.mv[l]), Mv{-3, 7});
    }
    EXPECT_TRUE(uniform_motion(base));
    for (unsigned l = 0; l < 2; ++l) {
        for (unsigned b = 0; b < 16; ++b) {
            for (const Mv other : {Mv{-2, 7}, Mv{-3, 8}, Mv{-3, -7}}) {
                MbState m = base;
                m.mv[l][b] = other;
                EXPECT_FALSE(uniform_motion(m)) << "list " << l << " block " << b;
            }
        }
        for (unsigned k = 0; k < 4; ++k) {
            MbState m = base;
            m.ref_idx[l][k] = 0;
            EXPECT_FALSE(uniform_motion(m)) << "list " << l << " partition " << k;
        }
    }
}

TEST(CopyCropped, SizesOfOutputPlanes) {
    struct Case {
        std::uint32_t mbw, mbh;
        Crop crop;
        std::size_t y, chroma;
    };
    const Case cases[] = {
        {120, 68, {0, 0, 1920, 1080}, 1920u * 1080, 960u * 540},
        {1, 1, {0, 0, 7, 16}, 7u * 16, 4u * 8},
        {2, 2, {2, 4, 17, 1}, 17u, 9u},
        {1, 1, {0, 0, 16, 0}, 0, 0},
        {1, 1, {8, 0, 16, 16}, 8u * 16, 4u * 8},  // cut to the frame, never read past it
    };
    for (const auto& c : cases) {
        Planes planes(c.mbw * 16, c.mbh * 16);
        for (std::size_t i = 0; i < planes.y.size(); ++i) planes.y[i] = static_cast<std::uint8_t>(i * 7);
        for (std::size_t i = 0; i < planes.u.size(); ++i) planes.u[i] = static_cast<std::uint8_t>(i * 3);
        const FrameRef f = Frame::from_planes(1, 0, planes);
        const CroppedPlanes out = copy_cropped(*f, c.crop);
        const Crop cut = clamp_crop(*f, c.crop);
        ASSERT_EQ(out.y.size(), c.y);
        ASSERT_EQ(out.u.size(), c.chroma);
        ASSERT_EQ(out.v.size(), c.chroma);
        if (c.y == 0) continue;
        // The last sample of each plane comes from the right place.
        const std::size_t ly = cut.top + cut.height - 1, lx = cut.left + cut.width - 1;
        EXPECT_EQ(out.y.back(), planes.y[ly * planes.width + lx]);
        const std::size_t cw = cut.width - cut.width / 2, ch = cut.height - cut.height / 2;
        EXPECT_EQ(out.u.back(), planes.u[(cut.top / 2 + ch - 1) * planes.chroma_width + cut.left / 2 + cw - 1]);
    }
}

// The copy a job makes as it finishes is the caller's copy of the same crop, in the buffers it
// was lent; it is handed out once, and take() waits for the job.
TEST(OutputCopy, MadeOnceInTheLentBuffersAndTakenOnce) {
    Planes planes(48, 32);
    for (std::size_t i = 0; i < planes.y.size(); ++i) planes.y[i] = static_cast<std::uint8_t>(i * 5);
    for (std::size_t i = 0; i < planes.u.size(); ++i) planes.v[i] = static_cast<std::uint8_t>(i * 3);
    const FrameRef f = Frame::from_planes(1, 0, planes);
    const Crop crop{2, 4, 41, 27};
    const CroppedPlanes expected = copy_cropped(*f, crop);

    SparePlanes spares(3);
    for (auto& b : spares) b.reserve(2048);
    std::vector<const std::uint8_t*> lent;
    for (const auto& b : spares) lent.push_back(b.data());
    OutputCopy copy(crop, output_buffers(crop, &spares));
    EXPECT_TRUE(spares.empty());
    EXPECT_FALSE(copy.finished());
    std::thread job([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        copy.make(*f);
    });
    std::optional<CroppedPlanes> got = copy.take();
    job.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->y, expected.y);
    EXPECT_EQ(got->u, expected.u);
    EXPECT_EQ(got->v, expected.v);
    for (const auto* plane : {&got->y, &got->u, &got->v}) {
        EXPECT_NE(std::find(lent.begin(), lent.end(), plane->data()), lent.end());
    }
    EXPECT_FALSE(copy.take().has_value());

    OutputCopy abandoned(crop, {});
    abandoned.give_up();
    EXPECT_TRUE(abandoned.finished());
    EXPECT_FALSE(abandoned.take().has_value());
}

// Rows handed over as they are published, in order from the top, make the copy; any other
// order (a row missing, rows of several runs) leaves it to make(), with the same result.
TEST(OutputCopy, RowsHandedOverInOrderOrNotGiveTheCopyOfTheCrop) {
    Planes planes(48, 48);
    for (std::size_t i = 0; i < planes.y.size(); ++i) planes.y[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < planes.u.size(); ++i) planes.u[i] = static_cast<std::uint8_t>(i * 11);
    for (std::size_t i = 0; i < planes.v.size(); ++i) planes.v[i] = static_cast<std::uint8_t>(i * 13);
    const FrameRef f = Frame::from_planes(1, 0, planes);
    const std::vector<std::vector<std::uint32_t>> orders = {{0, 1, 2}, {0, 2}, {1, 0, 2}, {0, 1}, {}, {0, 1, 2, 2}};
    for (const Crop& crop : {Crop{0, 0, 48, 48}, Crop{2, 6, 41, 37}, Crop{0, 17, 48, 5}}) {
        const CroppedPlanes expected = copy_cropped(*f, crop);
        for (const auto& order : orders) {
            SCOPED_TRACE(testing::Message() << crop.top << " " << crop.height << " order of " << order.size());
            OutputCopy copy(crop, output_buffers(crop, nullptr));
            for (const std::uint32_t r : order) copy.add_row(*f, r);
            copy.make(*f);
            const std::optional<CroppedPlanes> got = copy.take();
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->y, expected.y);
            EXPECT_EQ(got->u, expected.u);
            EXPECT_EQ(got->v, expected.v);
        }
    }
}

// Pictures large enough to be written with streaming stores: the caller's buffers of a plane's
// size are written over in place, others are filled from empty; whatever the buffers and the
// order of the rows, the copy is the crop's.
TEST(OutputCopy, LargePicturesInBuffersOfEverySizeGiveTheCopyOfTheCrop) {
    Planes planes(1088, 720);
    for (std::size_t i = 0; i < planes.y.size(); ++i) planes.y[i] = static_cast<std::uint8_t>(i * 7 + i / 1088);
    for (std::size_t i = 0; i < planes.u.size(); ++i) planes.u[i] = static_cast<std::uint8_t>(i * 11 + i / 544);
    for (std::size_t i = 0; i < planes.v.size(); ++i) planes.v[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const FrameRef f = Frame::from_planes(1, 0, planes);
    std::vector<std::uint32_t> in_order(f->mb_height()), out_of_order;
    std::iota(in_order.begin(), in_order.end(), 0u);
    out_of_order = in_order;
    std::swap(out_of_order[10], out_of_order[11]);
    // The whole frame, an odd window (chroma rounded up from an even corner) and one from an odd
    // top line.
    for (const Crop& crop : {Crop{0, 0, 1088, 720}, Crop{2, 6, 1081, 707}, Crop{16, 17, 1071, 700}}) {
        const std::uint64_t cw = crop.width - crop.width / 2, ch = crop.height - crop.height / 2;
        ASSERT_GE(crop.width * crop.height + 2 * cw * ch, STREAMED_OUTPUT_BYTES);
        const CroppedPlanes expected = copy_cropped(*f, crop);
        ASSERT_EQ(expected.y.size(), crop.width * crop.height);
        ASSERT_EQ(expected.u.size(), cw * ch);
        EXPECT_EQ(expected.y.back(), planes.y[(crop.top + crop.height - 1) * 1088 + crop.left + crop.width - 1]);
        EXPECT_EQ(expected.v.front(), planes.v[crop.top / 2 * 544 + crop.left / 2]);
        struct Spares {
            const char* name;
            std::size_t luma, chroma;
            bool in_place;
        };
        const Spares kinds[] = {{"plane sized", crop.width * crop.height, cw * ch, true},
                                {"larger", crop.width * crop.height + 1, cw * ch + 7, false},
                                {"smaller", crop.width * crop.height - 1, cw * ch / 2, false}};
        for (const Spares& kind : kinds) {
            for (const auto* order : {&in_order, &out_of_order}) {
                for (const bool lent_as_they_are : {false, true}) {
                    SCOPED_TRACE(testing::Message() << crop.top << " " << crop.height << " " << kind.name
                                                    << (order == &in_order ? " in order" : " out of order")
                                                    << (lent_as_they_are ? " lent directly" : " from output_buffers"));
                    SparePlanes spares;
                    for (const std::size_t n : {kind.luma, kind.chroma, kind.chroma}) spares.emplace_back(n, 0xAB);
                    std::vector<const std::uint8_t*> lent;
                    for (const auto& b : spares) lent.push_back(b.data());
                    OutputCopy copy(crop, lent_as_they_are ? std::move(spares) : output_buffers(crop, &spares));
                    for (const std::uint32_t r : *order) copy.add_row(*f, r);
                    copy.make(*f);
                    const std::optional<CroppedPlanes> got = copy.take();
                    ASSERT_TRUE(got.has_value());
                    EXPECT_TRUE(got->y == expected.y);
                    EXPECT_TRUE(got->u == expected.u);
                    EXPECT_TRUE(got->v == expected.v);
                    if (kind.in_place) {
                        EXPECT_EQ(got->y.data(), lent[0]);
                        EXPECT_EQ(got->u.data(), lent[1]);
                        EXPECT_EQ(got->v.data(), lent[2]);
                    }
                }
            }
        }
        // The caller's own copy into its spares of the planes' sizes, given in another order.
        SparePlanes spares;
        for (const std::size_t n : {cw * ch, crop.width * crop.height, cw * ch}) spares.emplace_back(n, 0xCD);
        const CroppedPlanes again = copy_cropped(*f, crop, &spares);
        EXPECT_TRUE(spares.empty());
        EXPECT_TRUE(again.y == expected.y);
        EXPECT_TRUE(again.u == expected.u);
        EXPECT_TRUE(again.v == expected.v);
    }
}

TEST(CopyCropped, BuffersComeFromThePlaneAllocatorOnceSet) {
    static int calls = 0;
    ASSERT_TRUE(set_plane_allocator([](std::size_t capacity) {
        ++calls;
        std::vector<std::uint8_t> v;
        v.reserve(capacity + 64);
        return v;
    }));
    EXPECT_FALSE(set_plane_allocator([](std::size_t) { return std::vector<std::uint8_t>{}; }));
    const FrameRef f = Frame::from_planes(1, 0, Planes(16, 16));
    const CroppedPlanes out = copy_cropped(*f, {0, 0, 16, 16});
    EXPECT_EQ(calls, 3);
    EXPECT_GE(out.y.capacity(), 256u + 64);
    EXPECT_EQ(out.y.size(), 256u);
}

TEST(CopyClamped, EdgeReplication) {
    const Bytes src{0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::int32_t pos;
        std::size_t len;
        Bytes want;
    };
    const Case cases[] = {
        {-3, 4, {0, 0, 0, 0}}, {6, 4, {6, 7, 7, 7}}, {2, 3, {2, 3, 4}}, {-1, 10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 7}},
        {100, 2, {7, 7}},      {-100, 2, {0, 0}},    {0, 0, {}},
    };
    for (const auto& c : cases) {
        Bytes dst(c.len, 0xAA);
        copy_clamped(src, c.pos, dst);
        EXPECT_EQ(dst, c.want) << c.pos;
    }
}

// --- picture jobs ---------------------------------------------------------------------

// Hooks of the slice data decoder for the job tests; they read what to do from here.
struct HookPlan {
    std::vector<std::uint32_t> rows;  // rows to decode, in order
    int fault_after_rows = -1;        // raise an internal fault after this many rows
    std::atomic<bool>* cancel_after_two_rows = nullptr;
    std::uint8_t value = 100;
};
HookPlan g_plan;

std::expected<void, Error> planned_slice(PicState& p, const SliceJob&, std::uint32_t index) {
    int done = 0;
    for (const std::uint32_t r : g_plan.rows) {
        if (done == g_plan.fault_after_rows) require(false);
        for (std::uint32_t x = 0; x < p.mb_width; ++x) {
            // Alternate the rows' luma so that the horizontal macroblock edges are filtered.
            auto ok = decode_mb(p, r * p.mb_width + x, static_cast<std::uint8_t>(g_plan.value + 4 * (r % 2)), index);
            if (!ok) return ok;
        }
        if (++done == 2 && g_plan.cancel_after_two_rows) g_plan.cancel_after_two_rows->store(true);
    }
    return {};
}

class Job : public ::testing::Test {
protected:
    Shared shared;
    void SetUp() override {
        shared.slice_data = planned_slice;
        g_plan = HookPlan{};
    }
    JobInput job(FrameRef f, unsigned slices = 1) {
        JobInput in;
        in.frame = std::move(f);
        in.slices.resize(slices);
        return in;
    }
    std::string error() {
        auto e = shared.take_error();
        return e ? e->message() : "none";
    }
};

TEST_F(Job, CompletePictureRecordsNothingAndReturnsItsState) {
    const FrameRef f = new_frame(2, 3);
    g_plan.rows = {0, 1, 2};
    run_job(job(f), shared);
    EXPECT_EQ(published_count(*f), 3u);
    EXPECT_EQ(error(), "none");
    EXPECT_EQ(shared.pic_states.size(), 1u);
    EXPECT_EQ(shared.stats_snapshot().pictures, 1u);
}

TEST_F(Job, CancelPublishesEveryRowAndLeavesTheRestUnfiltered) {
    const FrameRef f = new_frame(1, 4);
    // Rows 0 and 1 are decoded before the flag is set; row 2 completes with it set, row 3 never.
    g_plan.rows = {0, 1, 2, 3};
    g_plan.cancel_after_two_rows = shared.cancel.get();
    run_job(job(f), shared);
    EXPECT_EQ(published_count(*f), 4u);
    EXPECT_EQ(error(), "invalid bitstream: decoding cancelled");
    // The edge between rows 1 and 2 was never filtered: rows keep their flat values.
    EXPECT_EQ(f->wait_row(1).luma[15 * 16], 104);
    EXPECT_EQ(f->wait_row(2).luma[0], 100);
    // A cancelled decoder's next job skips its slices but still publishes everything.
    const FrameRef g = new_frame(1, 2, 2);
    run_job(job(g), shared);
    EXPECT_EQ(published_count(*g), 2u);
}

TEST_F(Job, RowsOfAnUncancelledPictureAreDeblocked) {
    const FrameRef f = new_frame(1, 4);
    g_plan.rows = {0, 1, 2, 3};
    run_job(job(f), shared);
    EXPECT_NE(f->wait_row(1).luma[15 * 16], 104);
    EXPECT_NE(f->wait_row(2).luma[0], 100);
}

TEST_F(Job, InternalFaultKeepsPublishedRowsAndTurnsTheRestGrey) {
    const FrameRef f = new_frame(2, 4);
    g_plan.rows = {0, 1, 2, 3};
    // Rows 0-2 decoded: rows 0 and 1 are published by then, row 2 is deblocked (later pictures
    // may have read it) and keeps its samples.
    g_plan.fault_after_rows = 3;
    run_job(job(f), shared);
    EXPECT_EQ(error(), "invalid bitstream: internal error while decoding a picture");
    EXPECT_EQ(published_count(*f), 4u);
    EXPECT_EQ(f->wait_row(0).luma[0], 100);
    for (std::uint32_t r = 1; r < 3; ++r) EXPECT_NE(to_vector(f->wait_row(r).luma), Bytes(32 * 16, 128)) << r;
    EXPECT_EQ(to_vector(f->wait_row(2).intra), Bytes(2, 1));
    for (std::uint32_t r = 3; r < 4; ++r) {
        const FrameRow& row = f->wait_row(r);
        EXPECT_EQ(to_vector(row.luma), Bytes(32 * 16, 128)) << r;
        EXPECT_EQ(to_vector(row.cb), Bytes(16 * 8, 128)) << r;
        EXPECT_EQ(to_vector(row.cr), Bytes(16 * 8, 128)) << r;
        EXPECT_EQ(to_vector(row.intra), Bytes(2, 1)) << r;
    }
    EXPECT_TRUE(shared.pic_states.empty());  // the state is dropped
    EXPECT_EQ(shared.stats_snapshot().internal_faults, 1u);
}

TEST_F(Job, MissingMacroblocksComeFromTheSourceFrameOrGrey) {
    Planes src_planes(32, 64);
    std::fill(src_planes.y.begin(), src_planes.y.end(), 77);
    std::fill(src_planes.u.begin(), src_planes.u.end(), 33);
    const FrameRef source = Frame::from_planes(5, 0, src_planes);
    struct Case {
        FrameRef source;
        bool refused;
        std::uint8_t luma, chroma;
        const char* error;
    };
    const Case cases[] = {
        {source, false, 77, 33, "invalid bitstream: picture has macroblocks that no slice decoded"},
        {nullptr, false, 128, 128, "invalid bitstream: picture has macroblocks that no slice decoded"},
        {new_frame(3, 4, 6), false, 128, 128, "invalid bitstream: picture has macroblocks that no slice decoded"},
        {source, true, 77, 33, "none"},  // already refused at dispatch: nothing more
    };
    for (const auto& c : cases) {
        // First a complete picture of the same size, so that the pooled state holds its samples.
        g_plan.rows = {0, 1, 2, 3};
        g_plan.value = 20;
        run_job(job(new_frame(2, 4, 1)), shared);
        ASSERT_EQ(shared.pic_states.size(), 1u);
        g_plan.rows = {0, 1, 2};
        g_plan.value = 100;
        const FrameRef f = new_frame(2, 4, 2);
        JobInput in = job(f);
        in.conceal_source = c.source;
        in.refused = c.refused;
        run_job(std::move(in), shared);
        const FrameRow& row3 = f->wait_row(3);
        EXPECT_EQ(to_vector(row3.luma), Bytes(32 * 16, c.luma));
        EXPECT_EQ(to_vector(row3.cb), Bytes(16 * 8, c.chroma));
        EXPECT_EQ(to_vector(row3.intra), Bytes(2, 1));
        EXPECT_EQ(error(), c.error);
    }
}

TEST_F(Job, PictureWithoutSlicesIsConcealedWhole) {
    const FrameRef f = new_frame(2, 2);
    JobInput in = job(f, 0);
    in.refused = true;
    run_job(std::move(in), shared);
    EXPECT_EQ(to_vector(f->wait_row(1).luma), Bytes(32 * 16, 128));
    EXPECT_EQ(error(), "none");
    EXPECT_EQ(shared.stats_snapshot().macroblocks_concealed, 4u);
}

TEST_F(Job, WithoutASliceDecoderTheSlicesFail) {
    shared.slice_data = nullptr;
    const FrameRef f = new_frame(1, 1);
    run_job(job(f), shared);
    EXPECT_EQ(error(), "unsupported: slice data decoding is not built");
    EXPECT_EQ(to_vector(f->wait_row(0).luma), Bytes(16 * 16, 128));
}

// A row whose filtering leaves the row above alone starts a run of its own: its rows are
// deblocked and published whether the rows above are decoded or not, its top edge stays
// unfiltered, and the run's last row is final at once (the picture's last row is published
// by the final flush only).
TEST(RowPipeline, RunsAreDeblockedAndPublishedOnTheirOwn) {
    const FrameRef f = new_frame(1, 6);
    PicState p(f);
    SliceInfo apart;
    apart.disable_deblocking_filter_idc = 2;
    p.slices = {apart, apart};
    const std::uint32_t starts[] = {3};
    p.split_rows(starts);
    EXPECT_FALSE(p.starts_run(2));
    EXPECT_TRUE(p.starts_run(3));
    for (std::uint32_t r = 3; r < 6; ++r) ASSERT_TRUE(decode_mb(p, r, static_cast<std::uint8_t>(66 + 4 * (r - 3)), 1));
    EXPECT_EQ(p.rows_deblocked(), 0u) << "rows from the top";
    EXPECT_FALSE(f->row_deblocked(2));
    EXPECT_TRUE(f->row_deblocked(3) && f->row_deblocked(5));
    EXPECT_TRUE(f->published_row(3) && f->published_row(4));
    EXPECT_FALSE(f->published_row(5)) << "the picture's last row waits for the final flush";
    EXPECT_TRUE(f->lines_final(16, 48, 95));
    EXPECT_TRUE(f->lines_final(16, 80, 95)) << "no row below the picture's last";
    EXPECT_FALSE(f->lines_final(16, 40, 50));
    for (std::uint32_t r = 0; r < 3; ++r) ASSERT_TRUE(decode_mb(p, r, 60, 0));
    EXPECT_TRUE(f->lines_final(16, 32 + 13, 32 + 15)) << "the row below starts a run";
    EXPECT_TRUE(f->lines_final(8, 16 + 7, 16 + 7));
    EXPECT_EQ(published_count(*f), 5u);
    const std::size_t w = p.planes.width;
    EXPECT_EQ(p.planes.y[47 * w], 60) << "row 3's top edge is not filtered";
    EXPECT_EQ(p.planes.y[48 * w], 66);
    EXPECT_NE(p.planes.y[63 * w], 66) << "row 4's top edge is";
    p.flush_rows(true);
    EXPECT_TRUE(f->last_row_published());
}

// The rows that start runs: a slice starts the row and no slice in it filters across slices.
TEST(IndependentRows, RowsStartingASliceFilteredApart) {
    struct Case {
        std::vector<std::uint32_t> firsts;
        std::vector<std::uint32_t> idcs;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {{0, 4, 8, 12, 16}, {2, 2, 2, 2, 2}, {1, 2, 3, 4}},
        {{0, 4, 8, 12, 16}, {0, 0, 0, 0, 0}, {}},
        {{0, 4, 8, 12, 16}, {2, 2, 0, 2, 2}, {1, 3, 4}},  // row 2's slice filters its top edge
        {{0, 6, 8}, {2, 2, 2}, {2}},                      // a slice inside row 1
        {{0, 8, 9}, {2, 2, 0}, {}},                       // row 2's second slice filters its top edges
        {{0, 8, 9}, {2, 1, 1}, {2}},                      // no filtering at all
        {{0, 8, 4}, {2, 2, 2}, {}},                       // out of order: slices may run on
        {{8}, {2}, {2}},
        {{0, 20}, {2, 2}, {}},                            // past the picture
    };
    for (const auto& c : cases) {
        std::vector<SliceJob> slices(c.firsts.size());
        for (std::size_t i = 0; i < slices.size(); ++i) {
            slices[i].header.first_mb_in_slice = c.firsts[i];
            slices[i].header.disable_deblocking_filter_idc = c.idcs[i];
        }
        set_slice_ends(slices);
        EXPECT_EQ(independent_rows(slices, 4, 5), c.want) << "first slice at " << c.firsts[0] << ", " << c.firsts.size()
                                                          << " slices";
    }
}

TEST(SliceEnds, SlicesInOrderEndWhereTheNextBegins) {
    const auto slices = [](std::initializer_list<std::uint32_t> firsts) {
        std::vector<SliceJob> v;
        for (const std::uint32_t f : firsts) {
            v.emplace_back();
            v.back().header.first_mb_in_slice = f;
        }
        return v;
    };
    std::vector<SliceJob> in_order = slices({0, 5, 13});
    EXPECT_TRUE(set_slice_ends(in_order));
    EXPECT_EQ(in_order[0].mb_end, 5u);
    EXPECT_EQ(in_order[1].mb_end, 13u);
    EXPECT_EQ(in_order[2].mb_end, 0xFFFFFFFFu);
    for (auto firsts : {std::initializer_list<std::uint32_t>{0, 5, 5}, {0, 9, 4}}) {
        std::vector<SliceJob> v = slices(firsts);
        EXPECT_FALSE(set_slice_ends(v));
        for (const auto& s : v) EXPECT_EQ(s.mb_end, 0xFFFFFFFFu);
    }
    std::vector<SliceJob> none;
    EXPECT_FALSE(set_slice_ends(none));
}

// --- pictures of several slices on several threads -------------------------------------

// The slices' first macroblocks of a 3 x 12 picture: boundaries inside rows and on them.
constexpr std::uint32_t SLICED_W = 3, SLICED_H = 12;
const std::vector<std::uint32_t> SLICE_STARTS = {0, 5, 13, 20, 27, 31};

struct SlicedPlan {
    std::atomic<int> started{0};     // slices that have begun
    bool first_waits_for_second = false;
    std::atomic<bool> first_saw_second{false};
    std::vector<std::uint32_t> failing;  // slice indices that fail after their macroblocks
};
SlicedPlan* g_sliced = nullptr;

// Decodes the slice's macroblocks (up to mb_end) with values that differ from macroblock to
// macroblock, so that the filter changes samples along every edge, slice boundaries included.
std::expected<void, Error> sliced_slice(PicState& p, const SliceJob& s, std::uint32_t index) {
    SlicedPlan& plan = *g_sliced;
    plan.started.fetch_add(1);
    if (index == 0 && plan.first_waits_for_second) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (plan.started.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        plan.first_saw_second = plan.started.load() >= 2;
    }
    const std::uint32_t end = std::min(s.mb_end, p.mb_width * p.mb_height);
    for (std::uint32_t a = s.header.first_mb_in_slice; a < end; ++a) {
        const std::size_t cw = p.planes.chroma_width, x = a % p.mb_width, y = a / p.mb_width;
        for (std::size_t line = 0; line < 8; ++line) {
            std::memset(&p.planes.u[(y * 8 + line) * cw + x * 8], static_cast<int>(90 + (a * 11) % 70), 8);
            std::memset(&p.planes.v[(y * 8 + line) * cw + x * 8], 128, 8);
        }
        auto ok = decode_mb(p, a, static_cast<std::uint8_t>(40 + (a * 37) % 160), index);
        if (!ok) return ok;
    }
    for (const std::uint32_t f : plan.failing) {
        if (f == index) return std::unexpected(error::invalid("slice " + std::to_string(index) + " failed"));
    }
    return {};
}

class SlicedJobs : public ::testing::Test {
protected:
    SlicedPlan plan;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    void SetUp() override {
        g_sliced = &plan;
        shared->slice_data = sliced_slice;
    }
    void TearDown() override { g_sliced = nullptr; }
    JobInput job(FrameRef f, bool& in_order, const std::vector<std::uint32_t>& starts = SLICE_STARTS,
                 std::uint32_t deblock_idc = 0) {
        JobInput in;
        in.frame = std::move(f);
        for (const std::uint32_t first : starts) {
            in.slices.emplace_back();
            in.slices.back().header.first_mb_in_slice = first;
            in.slices.back().header.disable_deblocking_filter_idc = deblock_idc;
        }
        in_order = set_slice_ends(in.slices);
        return in;
    }
    // The frame's samples once the picture is decoded on one thread.
    Bytes one_thread(std::uint32_t id) {
        Shared alone;
        alone.slice_data = sliced_slice;
        const FrameRef f = new_frame(SLICED_W, SLICED_H, id);
        bool in_order = false;
        run_job(job(f, in_order), alone);
        return samples(*f);
    }
    // Every frame finished, with the samples `want`.
    static void expect_samples(const std::vector<FrameRef>& frames, const Bytes& want) {
        for (const auto& f : frames) {
            ASSERT_TRUE(f->last_row_published());
            const Bytes got = samples(*f);
            ASSERT_EQ(got.size(), want.size());
            const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
            EXPECT_EQ(static_cast<std::size_t>(at), got.size()) << "first difference at sample " << at << " (line "
                                                               << at / (SLICED_W * 16) << ")";
        }
    }
    static Bytes samples(const Frame& f) {
        const CroppedPlanes c = copy_cropped(f, {0, 0, f.width, f.height});
        Bytes all = c.y;
        all.insert(all.end(), c.u.begin(), c.u.end());
        return all;
    }
};

TEST_F(SlicedJobs, SlicesRunAtOnceAndGiveTheSamplesOfOneThread) {
    const Bytes want = one_thread(1);
    plan.started = 0;
    plan.first_waits_for_second = true;
    auto pool = WorkerPool::create(4);
    ASSERT_TRUE(pool);
    constexpr int PICTURES = 40;
    std::vector<FrameRef> frames;
    for (int i = 0; i < PICTURES; ++i) {
        frames.push_back(new_frame(SLICED_W, SLICED_H, 1));
        bool in_order = false;
        JobInput in = job(frames.back(), in_order);
        ASSERT_TRUE(in_order);
        shared->job_submitted();
        submit_job(*pool, shared, std::move(in), 4, in_order);
    }
    shared->wait_for_jobs();
    EXPECT_TRUE(plan.first_saw_second.load()) << "the first slice never ran beside another";
    expect_samples(frames, want);
    EXPECT_FALSE(shared->take_error());
    EXPECT_EQ(shared->stats_snapshot().pictures, static_cast<std::uint64_t>(PICTURES));
    EXPECT_EQ(shared->stats_snapshot().macroblocks_concealed, 0u);
}

// Slices that start rows and are filtered apart (disable_deblocking_filter_idc 2): each run of
// rows is deblocked by whichever task completes it, and every picture has the samples of one
// pass over all macroblocks in order with a single run.
TEST_F(SlicedJobs, RunsFilteredApartGiveTheSamplesOfOnePassInOrder) {
    const std::vector<std::uint32_t> starts = {0, 6, 9, 13, 21, 27, 30};
    Bytes want;
    {
        const FrameRef f = new_frame(SLICED_W, SLICED_H, 1);
        bool in_order = false;
        JobInput in = job(f, in_order, starts, 2);
        ASSERT_TRUE(in_order);
        EXPECT_EQ(independent_rows(in.slices, SLICED_W, SLICED_H), (std::vector<std::uint32_t>{2, 3, 7, 9, 10}));
        PicState p(f);
        for (const auto& s : in.slices) p.slices.push_back(slice_info(s));
        for (std::uint32_t i = 0; i < in.slices.size(); ++i) ASSERT_TRUE(sliced_slice(p, in.slices[i], i));
        p.flush_rows(true);
        want = samples(*f);
    }
    auto pool = WorkerPool::create(4);
    ASSERT_TRUE(pool);
    std::vector<FrameRef> frames;
    for (int i = 0; i < 40; ++i) {
        frames.push_back(new_frame(SLICED_W, SLICED_H, 1));
        bool in_order = false;
        JobInput in = job(frames.back(), in_order, starts, 2);
        shared->job_submitted();
        submit_job(*pool, shared, std::move(in), 4, in_order);
    }
    shared->wait_for_jobs();
    expect_samples(frames, want);
    EXPECT_FALSE(shared->take_error());
}

TEST_F(SlicedJobs, TheFirstFailingSliceInOrderIsReported) {
    plan.failing = {4, 1};
    auto pool = WorkerPool::create(3);
    ASSERT_TRUE(pool);
    const FrameRef f = new_frame(SLICED_W, SLICED_H, 1);
    bool in_order = false;
    JobInput in = job(f, in_order);
    shared->job_submitted();
    submit_job(*pool, shared, std::move(in), 6, in_order);
    shared->wait_for_jobs();
    const auto e = shared->take_error();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "invalid bitstream: slice 1 failed");
    EXPECT_TRUE(f->last_row_published());
    EXPECT_EQ(shared->stats_snapshot().pictures_with_errors, 1u);
}

}  // namespace
}  // namespace plenk::video::h264::decode
