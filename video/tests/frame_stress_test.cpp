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
        for (std::uint32_t x = 0; x < p.mb_width; ++x) {
            const std::uint32_t addr = r * p.mb_width + x;
            p.mbs[addr] = MbState{};
            p.mbs[addr].slice = index;
            p.mbs[addr].kind = MB_INTER;
            p.mbs[addr].ref_idx[0][0] = 0;
            for (std::size_t line = 0; line < 16; ++line) {
                std::memset(&p.planes.y[(r * 16 + line) * p.planes.width + x * 16], row_value(p.frame->id, r), 16);
            }
            if (auto ok = p.mb_done(addr); !ok) return ok;
        }
    }
    return {};
}

TEST(FrameStress, EveryWaitEndsAndSeesThePublishedRow) {
    constexpr std::uint32_t PICTURES = 150;
    Shared shared;
    shared.slice_data = stress_slice;
    std::vector<FrameRef> frames;
    for (std::uint32_t i = 0; i < PICTURES; ++i) frames.push_back(std::make_shared<const Frame>(i + 1, 0, MB_W, MB_H));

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
        for (std::uint32_t i = 0; i < PICTURES; ++i) {
            JobInput job;
            job.frame = frames[i];
            SliceJob s;
            s.header.first_mb_in_slice = static_cast<std::uint32_t>(rng() % 1000);
            s.header.disable_deblocking_filter_idc = 1;
            // Up to three earlier pictures as references, the nearest first.
            for (std::uint32_t k = 1; k <= 3 && k <= i; ++k) s.ref_lists.list0.push_back({frames[i - k], false});
            job.slices.push_back(std::move(s));
            shared.job_submitted();
            pool->submit([&shared, j = std::make_shared<JobInput>(std::move(job))] {
                run_job(std::move(*j), shared);
                shared.job_finished();
            });
        }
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

}  // namespace
}  // namespace plenk::video::h264::decode
