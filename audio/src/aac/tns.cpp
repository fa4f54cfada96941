#include "aac/tns.hpp"

#include "aac/check.hpp"

#include "plenk_media/bit_writer.hpp"

namespace plenk::audio::aac {
namespace {

// Field widths of tns_data() for short / long windows.
struct TnsWidths {
    unsigned windows, n_filt, length, order;
};

TnsWidths widths(const IcsInfo& ics) { return ics.eight_short() ? TnsWidths{8, 1, 4, 3} : TnsWidths{1, 2, 6, 5}; }

unsigned coef_bits(const TnsWindow& w, const TnsFilter& f) {
    require(f.order <= 12 && w.n_filt <= 4, "TNS filter beyond its limits");
    return w.coef_res + 3u - f.coef_compress;
}

}  // namespace

void TnsData::write(media::BitWriter& writer, const IcsInfo& ics) const {
    const TnsWidths wd = widths(ics);
    for (unsigned w = 0; w < wd.windows; ++w) {
        const TnsWindow& win = windows[w];
        writer.write_bits(win.n_filt, wd.n_filt);
        if (win.n_filt == 0) continue;
        writer.write_bits(win.coef_res, 1);
        for (unsigned f = 0; f < win.n_filt; ++f) {
            const TnsFilter& filt = win.filters[f];
            writer.write_bits(filt.length, wd.length);
            writer.write_bits(filt.order, wd.order);
            if (filt.order == 0) continue;
            writer.write_bits(filt.direction, 1);
            writer.write_bits(filt.coef_compress, 1);
            const unsigned bits = coef_bits(win, filt);
            for (unsigned i = 0; i < filt.order; ++i) {
                writer.write_bits(static_cast<std::uint32_t>(filt.coef[i]) & ((1u << bits) - 1), bits);
            }
        }
    }
}

std::uint32_t tns_bits(const std::optional<TnsData>& tns, const IcsInfo& ics) {
    if (!tns) return 1;
    const TnsWidths wd = widths(ics);
    std::uint32_t bits = 1;
    for (unsigned w = 0; w < wd.windows; ++w) {
        const TnsWindow& win = tns->windows[w];
        bits += wd.n_filt;
        if (win.n_filt == 0) continue;
        bits += 1;
        for (unsigned f = 0; f < win.n_filt; ++f) {
            const TnsFilter& filt = win.filters[f];
            bits += wd.length + wd.order;
            if (filt.order > 0) bits += 2 + filt.order * coef_bits(win, filt);
        }
    }
    return bits;
}

}  // namespace plenk::audio::aac
