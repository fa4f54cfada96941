#pragma once
// The editor's handle on a running voice-over take, and the part of the edit
// that a re-recorded take replaces.

#include "orvo_core/manifest.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace orvo::ui::voiceover {

// Dropping a take sets its stop flag, so an abandoned take always ends its capture.
class Take {
public:
    Take() : stop_(std::make_shared<std::atomic<bool>>(false)) {}
    Take(Take&&) noexcept = default;
    Take& operator=(Take&& other) noexcept {
        if (this != &other) {
            stop();
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    ~Take() { stop(); }

    void stop() {
        if (stop_) stop_->store(true);
    }
    // The flag the capture watches.
    std::shared_ptr<std::atomic<bool>> stop_flag() const { return stop_; }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
};

// The output-time range (start, end) of the edit that the track covers; none
// when no kept moment of the edit lies under it.
std::optional<std::pair<Tick, Tick>> rerecord_range(const core::Manifest& manifest, const core::AudioTrack& track);

}  // namespace orvo::ui::voiceover
