// The rate multipliers, the band encoder's start state and the rate-distortion cost of a
// coded candidate at the band's current coder state.

#include "encoder/cabac_mb.hpp"
#include "encoder/cavlc.hpp"
#include "encoder/check.hpp"
#include "encoder/slice.hpp"

#include <cmath>

namespace plenk::video::encode {

Lambdas Lambdas::make() {
    Lambdas l;
    for (int q = 0; q < 64; ++q) {
        l.lambda2[q] = 0.85 * std::pow(2.0, (q - 12) / 3.0);
        const double v = std::round(std::sqrt(l.lambda2[q]) * 256.0);  // halves away from zero
        l.lambda[q] = static_cast<std::uint32_t>(std::max(v, 16.0));
    }
    return l;
}

template <class T>
SliceEnc<T>::SliceEnc(const SliceWork<T>& work, std::shared_ptr<const FrameEnc<T>> f)
    : frame(std::move(f)), recon_y(work.recon_y), recon_cb(work.recon_cb), recon_cr(work.recon_cr),
      stride_y(work.stride_y), stride_c(work.stride_c), mbinfo(work.mbinfo), row0(work.row0),
      row_end(work.row_end), ref_row_limit(work.ref_row_limit), slice_index(work.slice_index), last_qp(frame->qp) {}

template <class T>
RdCost SliceEnc<T>::rd_cost(std::size_t mb_x, std::size_t mb_y, const MbCand<T>& cand, MbSource<T> src,
                            std::uint8_t qp) const {
    require(qp < 64, "rd_cost: QP' out of range");
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    std::uint64_t d = 0;
    const auto add = [&](std::span<const T> a, std::span<const T> b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::int64_t e = std::int64_t{a[i]} - std::int64_t{b[i]};
            d += static_cast<std::uint64_t>(e * e);
        }
    };
    add(src.first(256), cand.recon_y);
    add(src.subspan(256, 64), cand.recon_cb);
    add(src.subspan(320, 64), cand.recon_cr);

    const std::size_t width = p.mb_width;
    const std::size_t i = (mb_y - row0) * width + mb_x;
    MbCode code = cand.code;
    MbInfo info = cand.info;
    code.qp_delta = static_cast<std::int32_t>(qp) - static_cast<std::int32_t>(last_qp);
    info.kind = code.kind;
    info.cbp = code.cbp;
    MbNeighbours n;
    n.left = mb_x > 0 ? &mbinfo[i - 1] : nullptr;
    n.top = mb_y > row0 ? &mbinfo[i - width] : nullptr;
    n.current = &info;
    n.slice_type = f.slice_type;
    n.prev_qp_delta = prev_dqp_nz != 0;
    n.transform_8x8_mode = p.transform_8x8 != 0;

    const bool skip = is_skip(code.kind);
    std::uint64_t rate = 0;
    if (cabac) {
        CabacEstimator est(*f.costs, cabac->contexts());
        if (f.slice_type != SliceType::I) cabac_mb::write_skip_flag(est, n, skip);
        if (!skip) cabac_mb::write_mb(est, n, code);
        rate = est.bits();
    } else if (skip) {
        rate = 256;
    } else {
        cavlc::set_interleaved_counts(info, code);
        media::BitWriter w;
        if (f.slice_type != SliceType::I) w.write_ue(skip_run);
        cavlc::write_mb(w, n, code);
        rate = 256 * w.bit_len();
    }
    const double j = 256.0 * static_cast<double>(d) + f.lambdas->lambda2[qp] * static_cast<double>(rate);
    RdCost out;
    out.value = j;
    if (!(j > 0)) {
        out.j = 0;
    } else if (j >= 18446744073709551616.0) {
        out.j = std::numeric_limits<std::uint64_t>::max();
    } else {
        out.j = static_cast<std::uint64_t>(j);
    }
    return out;
}

template class SliceEnc<std::uint8_t>;
template class SliceEnc<std::uint16_t>;

}  // namespace plenk::video::encode
