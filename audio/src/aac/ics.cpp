#include "aac/ics.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>

namespace plenk::audio::aac {

void IcsInfo::write(media::BitWriter& writer) const {
    writer.write_bit(false);  // ics_reserved_bit
    writer.write_bits(window_sequence, 2);
    writer.write_bits(window_shape, 1);
    if (eight_short()) {
        writer.write_bits(max_sfb, 4);
        // scale_factor_grouping: bit 7 - w is set for every window w that continues a group.
        std::uint32_t grouping = 0;
        unsigned w = 0;
        for (unsigned g = 0; g < std::min(num_window_groups, 8u); ++g) {
            for (unsigned k = 0; k < window_group_length[g]; ++k, ++w) {
                if (k > 0 && w >= 1 && w <= 7) grouping |= 1u << (7 - w);
            }
        }
        writer.write_bits(grouping, 7);
    } else {
        writer.write_bits(max_sfb, 6);
        writer.write_bit(false);  // predictor_data_present
    }
}

}  // namespace plenk::audio::aac
