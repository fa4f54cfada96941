#pragma once
// ics_info: the window description shared by the channels of one element and frame.

#include <array>
#include <cstdint>

namespace plenk::media {
class BitWriter;
}

namespace plenk::audio::aac {

enum WindowSequence : std::uint8_t {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};

struct IcsInfo {
    unsigned max_sfb = 0;
    unsigned num_window_groups = 1;
    std::array<std::uint8_t, 8> window_group_length{1, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t window_sequence = ONLY_LONG_SEQUENCE;
    std::uint8_t window_shape = 0;  // 0 sine, 1 Kaiser-Bessel-derived

    bool eight_short() const { return window_sequence == EIGHT_SHORT_SEQUENCE; }

    // Appends ics_info: 11 bits for long blocks, 15 for eight short windows.
    void write(media::BitWriter& writer) const;
};

}  // namespace plenk::audio::aac
