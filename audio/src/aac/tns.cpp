#include "aac/tns.hpp"

#include "aac/band_tables.hpp"
#include "aac/check.hpp"
#include "aac/float_ops.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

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

std::pair<std::vector<double>, double> levinson(std::span<const double> r, unsigned p) {
    require(r.size() > p, "levinson: too few autocorrelation values");
    std::vector<double> k;
    k.reserve(p);
    if (r[0] <= 0.0) return {std::vector<double>(p, 0.0), 1.0};
    std::vector<double> a(p + 1, 0.0), prev(p + 1, 0.0);
    a[0] = 1.0;
    double err = r[0];
    const double floor = r[0] * 1e-9;
    for (unsigned m = 1; m <= p; ++m) {
        double acc = r[m];
        for (unsigned j = 1; j < m; ++j) acc += a[j] * r[m - j];
        const double km = -acc / err;
        prev = a;
        for (unsigned j = 1; j < m; ++j) a[j] = prev[j] + km * prev[m - j];
        a[m] = km;
        err *= 1.0 - km * km;
        k.push_back(km);
        if (err <= floor) break;
    }
    k.resize(p, 0.0);
    return {std::move(k), r[0] / std::max(err, floor)};
}

namespace {

struct TnsLayout {
    unsigned windows, window_length;
    std::span<const std::uint16_t> offsets;
    unsigned max_bands;  // TNS_MAX_BANDS of the window type, limited by max_sfb
};

TnsLayout layout(const IcsInfo& ics, std::uint8_t sampling_frequency_index) {
    const std::size_t index = std::min<std::size_t>(sampling_frequency_index, 12);
    const SwbTables& t = SWB_TABLES[index];
    if (ics.eight_short()) {
        return {8, 128, t.swb_offset_short_window, std::min<unsigned>(TNS_MAX_BANDS_SHORT[index], ics.max_sfb)};
    }
    return {1, 1024, t.swb_offset_long_window, std::min<unsigned>(TNS_MAX_BANDS_LONG[index], ics.max_sfb)};
}

// The prediction coefficients a[0 .. order] (a[0] = 1) of a filter's transmitted indices.
std::array<double, 13> prediction_coefficients(const TnsWindow& win, const TnsFilter& filt) {
    require(filt.order <= 12, "TNS filter order above 12");
    const double iq = static_cast<double>(1u << (win.coef_res + 2));
    const double half_pi = std::numbers::pi / 2.0;
    std::array<double, 13> a{}, prev{};
    a[0] = 1.0;
    for (unsigned m = 1; m <= filt.order; ++m) {
        const int c = filt.coef[m - 1];
        const double par = c >= 0 ? std::sin(c / ((iq - 0.5) / half_pi)) : std::sin(c / ((iq + 0.5) / half_pi));
        prev = a;
        for (unsigned i = 1; i < m; ++i) a[i] = prev[i] + par * prev[m - i];
        a[m] = par;
    }
    return a;
}

// y[n] = x[n] + sum a[i] x[n - i] over the unfiltered values, walking up or down.
void filter_range(std::span<float> lines, const std::array<double, 13>& a, unsigned order, bool downward) {
    const std::size_t n = lines.size();
    std::array<double, 12> history{};  // history[i] = x[n - 1 - i] in the walking direction
    for (std::size_t step = 0; step < n; ++step) {
        float& v = lines[downward ? n - 1 - step : step];
        const double x = v;
        double y = x;
        for (unsigned i = 1; i <= order; ++i) y += a[i] * history[i - 1];
        for (unsigned i = order; i > 1; --i) history[i - 1] = history[i - 2];
        if (order > 0) history[0] = x;
        v = static_cast<float>(y);
    }
}

}  // namespace

void apply_encoder(std::span<float> spectrum, const IcsInfo& ics, std::uint8_t sampling_frequency_index,
                   const TnsData& tns) {
    const TnsLayout lay = layout(ics, sampling_frequency_index);
    const unsigned num_bands = static_cast<unsigned>(lay.offsets.size() - 1);
    require(spectrum.size() >= std::size_t{lay.windows} * lay.window_length, "TNS: spectrum too short");
    for (unsigned w = 0; w < lay.windows; ++w) {
        const TnsWindow& win = tns.windows[w];
        require(win.n_filt <= 4, "TNS: more than 4 filters");
        unsigned top = num_bands;
        for (unsigned f = 0; f < win.n_filt; ++f) {
            const TnsFilter& filt = win.filters[f];
            const unsigned bottom = top > filt.length ? top - filt.length : 0;
            if (filt.order > 0) {
                const unsigned start = lay.offsets[std::min(bottom, lay.max_bands)];
                const unsigned end = lay.offsets[std::min(top, lay.max_bands)];
                if (start < end) {
                    const auto a = prediction_coefficients(win, filt);
                    filter_range(spectrum.subspan(std::size_t{w} * lay.window_length + start, end - start), a, filt.order,
                                 filt.direction != 0);
                }
            }
            top = bottom;
        }
    }
}

std::optional<TnsData> analyse_long(std::span<float> spectrum, const IcsInfo& ics, std::uint32_t sample_rate,
                                    std::uint8_t sampling_frequency_index) {
    const std::size_t index = std::min<std::size_t>(sampling_frequency_index, 12);
    const std::span<const std::uint16_t> offsets = SWB_TABLES[index].swb_offset_long_window;
    const unsigned num_swb = static_cast<unsigned>(offsets.size() - 1);
    const double line_hz = sample_rate * std::exp2(-11.0);
    unsigned start = num_swb;
    for (unsigned b = 0; b <= num_swb; ++b) {
        if (offsets[b] * line_hz >= 1400.0) {
            start = b;
            break;
        }
    }
    const unsigned end = std::min<unsigned>(TNS_MAX_BANDS_LONG[index], ics.max_sfb);
    if (end < start + 4) return std::nullopt;

    const unsigned first = offsets[start], width = offsets[end] - first;
    require(spectrum.size() >= offsets[end], "TNS: spectrum too short");
    const float* x = spectrum.data() + first;
    std::array<double, 9> r{};
    for (unsigned j = 0; j < width; ++j) r[0] += static_cast<double>(x[j]) * x[j];
    for (unsigned k = 1; k <= 8; ++k) {
        if (k >= width) break;
        double sum = 0.0;
        for (unsigned j = 0; j + k < width; ++j) sum += static_cast<double>(x[j]) * x[j + k];
        r[k] = sum * std::exp(-2e-4 * k * k);
    }
    if (r[0] <= 0.001) return std::nullopt;
    const auto [k, gain] = levinson(r, 8);
    if (gain < 1.4) return std::nullopt;

    std::array<std::int8_t, 12> coef{};
    unsigned order = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const double a = std::asin(std::clamp(k[i], -1.0, 1.0));
        const double q = a >= 0.0 ? a * 15.0 / std::numbers::pi : a * 17.0 / std::numbers::pi;
        coef[i] = static_cast<std::int8_t>(std::clamp(saturating_i32(std::round(q)), -8, 7));
        if (coef[i] != 0) order = i + 1;
    }
    if (order == 0) return std::nullopt;

    TnsData tns;
    TnsWindow& win = tns.windows[0];
    win.coef_res = 1;
    win.n_filt = 1;
    win.filters[0] = {0, 0, static_cast<std::uint8_t>(num_swb - start), static_cast<std::uint8_t>(order), coef};
    apply_encoder(spectrum, ics, sampling_frequency_index, tns);
    return tns;
}

}  // namespace plenk::audio::aac
