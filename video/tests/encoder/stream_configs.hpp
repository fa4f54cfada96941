#pragma once
// The table of small streams built from the encoder's writers: profiles, entropy coders, sizes
// with cropping, slice bands, sample aspect ratios and colour descriptions.

#include "stream_builder.hpp"

#include <optional>
#include <vector>

namespace plenk::video::encode::testing {

inline nal::Sps sps_for(std::uint8_t profile, std::uint8_t flags, unsigned w, unsigned h, std::uint8_t depth, bool b) {
    nal::Sps s;
    s.profile_idc = profile;
    s.constraint_flags = flags;
    s.bit_depth = depth;
    s.width_mbs = (w + 15) / 16;
    s.height_mbs = (h + 15) / 16;
    s.crop_right = 16 * s.width_mbs - w;
    s.crop_bottom = 16 * s.height_mbs - h;
    s.max_num_ref_frames = b ? 2 : 1;
    s.max_dec_frame_buffering = s.max_num_ref_frames;
    s.max_num_reorder_frames = b ? 1 : 0;
    s.num_units_in_tick = 1;
    s.time_scale = 60;
    const double fps = 30.0;
    s.level_idc = nal::pick_level(s.width_mbs, s.height_mbs, s.max_num_ref_frames, std::nullopt, 1000, fps).value_or(0);
    return s;
}

inline std::vector<StreamConfig> configs() {
    std::vector<StreamConfig> out;
    {
        StreamConfig c{"baseline-cavlc", sps_for(66, 0xC0, 100, 64, 8, false), {}, 2, false, 11};
        c.pps.cabac = false;
        out.push_back(c);
    }
    {
        StreamConfig c{"main-cabac", sps_for(77, 0x40, 96, 80, 8, true), {}, 1, true, 12};
        c.sps.sar_width = 1;
        c.sps.sar_height = 1;
        out.push_back(c);
    }
    {
        StreamConfig c{"high-cabac-8x8", sps_for(100, 0, 178, 100, 8, true), {}, 3, true, 13};
        c.pps.transform_8x8_mode = c.pps.high_extension = true;
        c.sps.sar_width = 4;
        c.sps.sar_height = 3;
        c.sps.full_range = true;
        c.sps.colour_primaries = c.sps.transfer_characteristics = c.sps.matrix_coefficients = 1;
        out.push_back(c);
    }
    {
        StreamConfig c{"high-cavlc-8x8", sps_for(100, 0, 128, 96, 8, true), {}, 2, true, 14};
        c.pps.cabac = false;
        c.pps.transform_8x8_mode = c.pps.high_extension = true;
        out.push_back(c);
    }
    {
        StreamConfig c{"high10-cabac", sps_for(110, 0, 112, 64, 10, true), {}, 1, true, 15};
        c.pps.transform_8x8_mode = c.pps.high_extension = true;
        c.sps.colour_primaries = 9;
        c.sps.transfer_characteristics = 16;
        c.sps.matrix_coefficients = 9;
        out.push_back(c);
    }
    return out;
}

}  // namespace plenk::video::encode::testing
