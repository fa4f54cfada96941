#pragma once
// The on-screen region picker orvo-region for one display: opened once, then
// polled once per frame without waiting until the helper has ended, which
// gives the chosen region (checked against the display's size), a cancel or
// an error. Dropping the picker ends the helper.

#include "orvo_capture/error.hpp"
#include "orvo_capture/source_key.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_platform/process.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace orvo::capture::region_picker {

inline constexpr std::size_t kAnswerLimit = 128;

struct PollOutcome {
    enum class Kind : std::uint8_t { pending, cancelled, picked };
    Kind kind = Kind::pending;
    Region region;  // when picked

    friend bool operator==(const PollOutcome&, const PollOutcome&) = default;
};

// The helper's answer on a display of that size: a cancel when empty, else the region of
// "[x,y,w,h]" when it is at least 2 x 2 and inside the display.
std::expected<PollOutcome, Error> read_answer(std::string_view answer, std::uint32_t width, std::uint32_t height);

class RegionPicker {
public:
    static std::expected<RegionPicker, Error> open(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                                   std::optional<Region> initial = std::nullopt);

    RegionPicker(RegionPicker&&) noexcept = default;
    RegionPicker& operator=(RegionPicker&&) noexcept = default;
    // Kills and reaps the helper.
    ~RegionPicker();

    // Never waits: pending while the helper runs, then its one outcome; cancelled after that.
    std::expected<PollOutcome, Error> poll();

private:
    RegionPicker() = default;

    std::optional<platform::Child> child_;
    core::UniqueFd input_;   // kept open for the picker's life: closing it ends the helper
    core::UniqueFd output_;  // invalid once an outcome has been read
    std::uint32_t width_ = 0, height_ = 0;
    std::optional<platform::ExitStatus> status_;  // once the helper has ended
};

}  // namespace orvo::capture::region_picker
