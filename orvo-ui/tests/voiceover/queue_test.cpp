// The callback's chunks against a full queue, and the capture loop over a
// queue filled by the test: dropped frames keep their place as silence, the
// take stops at its maximum, the size limit and the start instant.

#include "orvo_ui/voiceover/input.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace orvo::ui::voiceover::input {
namespace {

std::vector<std::uint8_t> i16_bytes(std::size_t frames, std::int16_t value) {
    std::vector<std::int16_t> s(frames, value);
    std::vector<std::uint8_t> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

TEST(ChunkQueueTest, RefusedChunksAreCountedAndCarriedByTheNextOne) {
    Queue queue;
    std::uint64_t pending = 0;
    const auto t = Clock::now();
    for (std::size_t i = 0; i < kQueueChunks; ++i) offer_i16(queue, pending, i16_bytes(10, 1), 1, t);
    EXPECT_EQ(pending, 0u);
    for (int i = 0; i < 3; ++i) offer_i16(queue, pending, i16_bytes(100, 2), 1, t);
    EXPECT_EQ(pending, 300u);
    EXPECT_EQ(queue.unsent_silence.load(), 300u);
    for (std::size_t i = 0; i < kQueueChunks; ++i) {
        auto c = queue.chunks.take();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->silence_before, 0u);
        EXPECT_EQ(c->samples, std::vector<std::int16_t>(10, 1));
    }
    const auto later = t + std::chrono::milliseconds(7);
    std::vector<float> stereo(2 * 50, 0.5f);
    std::vector<std::uint8_t> bytes(stereo.size() * 4);
    std::memcpy(bytes.data(), stereo.data(), bytes.size());
    offer_f32(queue, pending, bytes, 2, later);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(queue.unsent_silence.load(), 0u);
    auto c = queue.chunks.take();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->silence_before, 300u);
    EXPECT_EQ(c->at, later);
    EXPECT_EQ(c->samples, std::vector<std::int16_t>(50, 16384));
    EXPECT_FALSE(queue.chunks.take());
}

// Collects what the loop writes; runs a hook after each put of samples.
class Collect final : public SampleSink {
public:
    std::expected<void, core::AppError> put(std::span<const std::int16_t> samples) override {
        for (auto s : samples) runs_add(s, 1);
        if (after_put) after_put();
        return {};
    }
    std::expected<void, core::AppError> put_silence(std::uint64_t count) override {
        if (count > 0) runs_add(0, count);
        return {};
    }
    // (value, count) runs of the written samples.
    std::vector<std::pair<std::int16_t, std::uint64_t>> runs;
    std::function<void()> after_put;

private:
    void runs_add(std::int16_t v, std::uint64_t n) {
        if (!runs.empty() && runs.back().first == v) {
            runs.back().second += n;
        } else {
            runs.emplace_back(v, n);
        }
    }
};

void push(Queue& q, Clock::time_point at, std::uint64_t silence, std::size_t n, std::int16_t v) {
    auto c = std::make_unique<Chunk>();
    c->at = at;
    c->silence_before = silence;
    c->samples.assign(n, v);
    ASSERT_TRUE(q.chunks.offer(c));
}

TEST(CaptureLoopTest, DroppedFramesKeepTheirPlaceAsSilence) {
    using Runs = std::vector<std::pair<std::int16_t, std::uint64_t>>;
    struct Case {
        const char* name;
        std::uint64_t max;
        bool stop_after_last;
        std::uint64_t written;
        Runs runs;
    };
    const std::vector<Case> cases = {
        {"stopped by the flag: the silence after the last chunk too", 100'000, true, 540,
         {{5, 100}, {0, 300}, {7, 100}, {0, 40}}},
        {"cut at the maximum", 450, false, 450, {{5, 100}, {0, 300}, {7, 50}}},
        {"cut inside the silence", 250, false, 250, {{5, 100}, {0, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        const auto t0 = Clock::now() - std::chrono::seconds(1);
        push(queue, t0, 0, 100, 5);
        push(queue, t0 + std::chrono::milliseconds(10), 300, 100, 7);
        queue.unsent_silence = 40;
        std::atomic<bool> interrupted{false}, stop{false};
        std::vector<Clock::time_point> starts;
        Collect sink;
        if (c.stop_after_last) sink.after_put = [&] { stop = queue.chunks.size() == 0; };
        bool ended = false;
        auto written = record(
            queue, interrupted, stop,
            [&](Clock::time_point at) {
                starts.push_back(at);
                return true;
            },
            c.max, sink, [&] { ended = true; });
        ASSERT_TRUE(written) << written.error().text();
        EXPECT_EQ(*written, c.written);
        EXPECT_EQ(sink.runs, c.runs);
        EXPECT_EQ(starts, std::vector<Clock::time_point>{t0});
        EXPECT_TRUE(ended);
    }
}

TEST(CaptureLoopTest, Failures) {
    struct Case {
        const char* name;
        std::uint64_t silence;  // before the one chunk
        std::uint64_t max;
        bool interrupted;
        bool start_heard;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"past the WAV size limit", kMaxSamples, kMaxSamples + 100, false, true, "Voiceover exceeds WAV size limit"},
        {"interrupted", 0, 1000, true, true, "Voice recording was interrupted. Check the microphone and try again."},
        {"nobody waits for the start", 0, 1000, false, false, kStartGone},
    };
    const Language was = Language::current();
    Language::activate(Language::English);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        push(queue, Clock::now(), c.silence, 10, 3);
        std::atomic<bool> interrupted{c.interrupted}, stop{false};
        Collect sink;
        auto written = record(queue, interrupted, stop, [&](Clock::time_point) { return c.start_heard; }, c.max, sink,
                              [] {});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, c.message);
    }
    Language::activate(was);
}

}  // namespace
}  // namespace orvo::ui::voiceover::input
