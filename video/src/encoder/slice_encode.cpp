// One slice band into one slice NAL unit: the header, the entropy coder's set-up, every
// macroblock of the band in raster order, the end of the slice and the NAL framing.

#include "encoder/check.hpp"
#include "encoder/slice.hpp"

#include <algorithm>

namespace plenk::video::encode {

template <class T>
SliceOut SliceEnc<T>::encode() && {
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const std::size_t width = p.mb_width;

    nal::SliceHeader header = f.header;
    header.first_mb = static_cast<std::uint32_t>(row0 * width);
    media::BitWriter w;
    nal::SliceHeader::write(header, w);
    if (p.cabac != 0) {
        while (!w.is_aligned()) w.write_bit(true);  // cabac_alignment_one_bit
        require(f.cabac_init != nullptr, "encode: CABAC slice without initialisation values");
        const int slice_qp = std::clamp(int{f.qp} - p.depth.qp_bd_offset, 0, 51);
        cabac.emplace(w.finish(), init_contexts(*f.cabac_init, slice_qp));
    } else {
        cavlc.emplace(std::move(w));
    }

    if (row0 < row_end && width != 0) {
        for (std::size_t mb_y = row0; mb_y < row_end; ++mb_y) {
            for (std::size_t mb_x = 0; mb_x < width; ++mb_x) {
                encode_mb(mb_x, mb_y);
                const bool last = mb_y + 1 == row_end && mb_x + 1 == width;
                if (cabac && !last) cabac->terminate(0);  // end_of_slice_flag
            }
        }
    }

    std::vector<std::uint8_t> rbsp;
    if (cabac) {
        rbsp = std::move(*cabac).finish();
        cabac.reset();
    } else {
        if (skip_run != 0) cavlc->write_ue(skip_run);
        cavlc->rbsp_trailing();
        rbsp = cavlc->finish();
        cavlc.reset();
    }
    bits = 8 * std::uint64_t{rbsp.size()};

    SliceOut out;
    out.nal_unit = nal::nal(f.nal_ref_idc, f.nal_unit_type, rbsp);
    out.bits = bits;
    out.qp_sum = qp_sum;
    out.intra_count = intra_count;
    out.skip_count = skip_count;
    out.inter_count = inter_count;
    out.mb_count = mb_count;
    return out;
}

template SliceOut SliceEnc<std::uint8_t>::encode() &&;
template SliceOut SliceEnc<std::uint16_t>::encode() &&;

}  // namespace plenk::video::encode
