#pragma once
// A running transcription: the worker "orvo-transcribe" with its own copy of
// the project, and what the session needs to decide whether its captions may
// still be applied (the caption list, the source track and, for a track laid
// on the sequence, the kept spans as they were at the start).

#include "orvo_core/captions.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_encode/error.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orvo::ui::captions {

// What the worker hands back: none when it ended abnormally.
struct Outcome {
    std::atomic<bool> finished{false};
    std::optional<std::expected<std::vector<core::Caption>, encode::Error>> result;
};

struct Job {
    std::thread worker;
    std::shared_ptr<Outcome> outcome;
    core::AudioTrack track;
    std::vector<core::Caption> captions;
    std::optional<std::vector<core::Trim>> kept;
    std::size_t index = 0;

    Job() = default;
    Job(Job&& other) noexcept { *this = std::move(other); }
    Job& operator=(Job&& other) noexcept {
        if (this != &other) {
            release();
            worker = std::move(other.worker);
            outcome = std::move(other.outcome);
            track = std::move(other.track);
            captions = std::move(other.captions);
            kept = std::move(other.kept);
            index = other.index;
        }
        return *this;
    }
    // A job dropped while running (its session closed) finishes on its own.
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

// The kept source spans of the edit over the trim (the whole recording without one).
std::vector<core::Trim> kept_spans(const core::Manifest& manifest);

}  // namespace orvo::ui::captions
