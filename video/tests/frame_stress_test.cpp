// Row publication under load, meant to run under ThreadSanitizer: picture jobs on the worker
// pool publish rows (some in random order) while waiting on rows of earlier pictures, and
// reader threads wait on rows of random frames. Every wait must end and every row read must
// show what its job wrote.

#include "h264/decode/job.hpp"
#include "h264/decode/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace plenk::video::h264::decode {
namespace {

constexpr std::uint32_t MB_W = 3, MB_H = 10;

std::uint8_t row_value(std::uint32_t frame_id, std::uint32_t row) {
    return static_cast<std::uint8_t>(frame_id * 7 + row * 13);
}

// Decodes macroblock addr as `mb` with flat luma and Cb samples of `value`.
std::expected<void, Error> put_mb(PicState& p, std::uint32_t addr, const MbState& mb, std::uint8_t value) {
    p.mbs[addr] = mb;
    const std::size_t x = addr % p.mb_width, y = addr / p.mb_width;
    for (std::size_t line = 0; line < 16; ++line) {
        std::memset(&p.planes.y[(y * 16 + line) * p.planes.width + x * 16], value, 16);
    }
    for (std::size_t line = 0; line < 8; ++line) {
        std::memset(&p.planes.u[(y * 8 + line) * p.planes.chroma_width + x * 8], value, 8);
    }
    return p.mb_done(addr);
}

// What the jobs of a run share, with their slice decoder, and frames 1 .. n of MB_W x MB_H
// macroblocks.
struct StressRun {
    Shared shared;
    std::vector<FrameRef> frames;
    StressRun(SliceDataDecoder decoder, std::uint32_t n) {
        shared.slice_data = decoder;
        for (std::uint32_t i = 0; i < n; ++i) frames.push_back(std::make_shared<const Frame>(i + 1, 0, MB_W, MB_H));
    }
};

// Submits one job of one slice per frame, with up to `refs` earlier frames as references (the
// nearest first); `setup` fills in the rest of the slice.
template <class Setup>
void submit_pictures(WorkerPool& pool, Shared& shared, const std::vector<FrameRef>& frames, std::uint32_t refs,
                     Setup setup) {
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        JobInput job;
        job.frame = frames[i];
        SliceJob s;
        setup(s);
        for (std::uint32_t k = 1; k <= refs && k <= i; ++k) s.ref_lists.list0.push_back({frames[i - k], false});
        job.slices.push_back(std::move(s));
        shared.job_submitted();
        pool.submit([&shared, j = std::make_shared<JobInput>(std::move(job))] {
            run_job(std::move(*j), shared);
            shared.job_finished();
        });
    }
}

// Decodes the picture's rows in the order the slice header's first_mb_in_slice seeds, each
// after waiting for the same and the next row of every reference frame, as motion
// compensation would.
std::expected<void, Error> stress_slice(PicState& p, const SliceJob& s, std::uint32_t index) {
    std::vector<std::uint32_t> order(p.mb_height);
    for (std::uint32_t r = 0; r < p.mb_height; ++r) order[r] = r;
    std::mt19937 rng(s.header.first_mb_in_slice);
    if (s.header.first_mb_in_slice % 3 == 0) std::shuffle(order.begin(), order.end(), rng);
    for (const std::uint32_t r : order) {
        for (const auto& ref : s.ref_lists.list0) {
            ref.frame->wait_row(r);
            ref.frame->wait_row(std::min(r + 1, p.mb_height - 1));
        }
        MbState mb;
        mb.slice = index;
        mb.kind = MB_INTER;
        mb.ref_idx[0][0] = 0;
        for (std::uint32_t x = 0; x < p.mb_width; ++x) {
            if (auto ok = put_mb(p, r * p.mb_width + x, mb, row_value(p.frame->id, r)); !ok) return ok;
        }
    }
    return {};
}

TEST(FrameStress, EveryWaitEndsAndSeesThePublishedRow) {
    constexpr std::uint32_t PICTURES = 150;
    StressRun run(stress_slice, PICTURES);
    Shared& shared = run.shared;
    const std::vector<FrameRef>& frames = run.frames;

    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint32_t> readers_done{0};
    std::atomic<bool> bad{false};
    constexpr unsigned READERS = 6;
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < READERS; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 400; ++i) {
                const auto& f = frames[rng() % PICTURES];
                const std::uint32_t r = rng() % MB_H;
                const FrameRow& row = f->wait_row(r);
                if (row.luma[5] != row_value(f->id, r) || row.ref_id[0][0] != (f->id == 1 ? -1 : static_cast<std::int32_t>(f->id - 1))) {
                    bad = true;
                }
                ++reads;
            }
            ++readers_done;
        });
    }

    {
        auto pool = WorkerPool::create(5);
        ASSERT_TRUE(pool);
        std::mt19937 rng(99);
        // Up to three earlier pictures as references.
        submit_pictures(*pool, shared, frames, 3, [&](SliceJob& s) {
            s.header.first_mb_in_slice = static_cast<std::uint32_t>(rng() % 1000);
            s.header.disable_deblocking_filter_idc = 1;
        });
        // A watchdog: a lost wake-up shows as a wait that never ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (readers_done.load() < READERS) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a wait on a row did not end";
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        shared.wait_for_jobs();
    }
    for (auto& t : readers) t.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(reads.load(), READERS * 400u);
    EXPECT_FALSE(shared.take_error());
    for (const auto& f : frames) EXPECT_TRUE(f->last_row_published());
    EXPECT_EQ(shared.stats_snapshot().pictures, PICTURES);
}

// Decodes the picture's rows in order as intra macroblocks of alternating values, so that the
// deblocking filter changes the lines along every edge; before each row it waits, as motion
// compensation does, for the lines of its references down to two lines into the row below.
std::expected<void, Error> filtered_slice(PicState& p, const SliceJob& s, std::uint32_t index) {
    const std::uint32_t last_line = p.mb_height * 16 - 1;
    for (std::uint32_t r = 0; r < p.mb_height; ++r) {
        for (const auto& ref : s.ref_lists.list0) ref.frame->wait_lines(16, std::min(r * 16 + 18, last_line));
        MbState mb;
        mb.slice = index;
        mb.kind = MB_I16x16;
        mb.qp = mb.qp_c[0] = mb.qp_c[1] = 40;
        for (std::uint32_t x = 0; x < p.mb_width; ++x) {
            const auto v = static_cast<std::uint8_t>(row_value(p.frame->id, r) + ((x + r) % 2) * 24);
            if (auto ok = put_mb(p, r * p.mb_width + x, mb, v); !ok) return ok;
        }
    }
    return {};
}

// Lines of a deblocked row are read before the row is published, while the job filters the row
// below: a line read once it is final must hold what the finished frame holds.
TEST(FrameStress, LinesReadOnceFinalNeverChange) {
    constexpr std::uint32_t PICTURES = 60;
    StressRun run(filtered_slice, PICTURES);

    struct Read {
        std::uint32_t frame, line, column;
        bool chroma;
        std::uint8_t value;
    };
    constexpr unsigned READERS = 4;
    std::vector<std::vector<Read>> reads(READERS);
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < READERS; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 rng(t + 10);
            for (int i = 0; i < 1000; ++i) {
                const std::uint32_t fi = rng() % PICTURES;
                const Frame& f = *run.frames[fi];
                const bool chroma = rng() % 2 == 0;
                const std::uint32_t line = rng() % (chroma ? f.chroma_height : f.height);
                const std::uint32_t column = rng() % (chroma ? f.chroma_width : f.width);
                f.wait_lines(chroma ? 8 : 16, line);
                const std::uint8_t value = chroma ? f.cb_plane()[std::size_t{line} * f.chroma_width + column]
                                                  : f.luma_plane()[std::size_t{line} * f.width + column];
                reads[t].push_back({fi, line, column, chroma, value});
            }
        });
    }
    {
        auto pool = WorkerPool::create(4);
        ASSERT_TRUE(pool);
        submit_pictures(*pool, run.shared, run.frames, 2, [](SliceJob&) {});
        run.shared.wait_for_jobs();
    }
    for (auto& t : readers) t.join();
    EXPECT_FALSE(run.shared.take_error());
    std::size_t changed_by_filter = 0, differ = 0;
    for (const auto& list : reads) {
        for (const Read& r : list) {
            const Frame& f = *run.frames[r.frame];
            const std::uint8_t now = r.chroma ? f.cb_plane()[std::size_t{r.line} * f.chroma_width + r.column]
                                              : f.luma_plane()[std::size_t{r.line} * f.width + r.column];
            differ += now != r.value;
            const std::uint32_t row_lines = r.chroma ? 8 : 16;
            const auto flat = static_cast<std::uint8_t>(row_value(f.id, r.line / row_lines) +
                                                        ((r.column / row_lines + r.line / row_lines) % 2) * 24);
            changed_by_filter += now != flat;
        }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(changed_by_filter, 0u);  // the filter did change samples that were read
}

}  // namespace
}  // namespace plenk::video::h264::decode
