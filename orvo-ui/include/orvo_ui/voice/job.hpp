#pragma once
// A running voice clean-up of one audio track: the worker "orvo-enhance-voice"
// with its own copy of the project, and what the session needs to take its
// result up (the track as it was at the start, its index, the style).

#include "orvo_core/manifest.hpp"
#include "orvo_encode/voice.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <thread>

namespace orvo::ui::voice {

// What the worker hands back: none when it ended abnormally.
struct Outcome {
    std::atomic<bool> finished{false};
    std::optional<std::expected<encode::voice::Enhanced, encode::Error>> result;
};

struct Job {
    std::thread worker;
    std::shared_ptr<Outcome> outcome;
    core::AudioTrack snapshot;
    std::size_t index = 0;
    bool podcast = false;

    Job() = default;
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& other) noexcept {
        if (this != &other) {
            release();
            worker = std::move(other.worker);
            outcome = std::move(other.outcome);
            snapshot = std::move(other.snapshot);
            index = other.index;
            podcast = other.podcast;
        }
        return *this;
    }
    // A job dropped while running (its session closed) finishes on its own:
    // its file is removed with the outcome.
    ~Job() { release(); }

    bool done() const { return outcome && outcome->finished.load(std::memory_order_acquire); }

private:
    void release() {
        if (!worker.joinable()) return;
        if (done()) {
            worker.join();
        } else {
            worker.detach();
        }
    }
};

}  // namespace orvo::ui::voice
