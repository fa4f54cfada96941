#include "aac/encoder/psy.hpp"

#include "aac/band_tables.hpp"
#include "aac/check.hpp"
#include "aac/float_ops.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plenk::audio::aac {

BandModel::BandModel(std::uint32_t sample_rate, std::span<const std::uint16_t> table, unsigned n)
    : offsets(table.begin(), table.end()) {
    const std::size_t b_count = offsets.size() - 1;
    const double d = static_cast<double>(sample_rate) / (2.0 * n);

    std::vector<double> bark(b_count);
    for (std::size_t b = 0; b < b_count; ++b) {
        const double f = (offsets[b] + offsets[b + 1]) * 0.5 * d;
        bark[b] = 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500.0) * (f / 7500.0));
    }
    spreading.assign(b_count, std::vector<float>(b_count, 0.0f));
    for (std::size_t k = 0; k < b_count; ++k) {
        for (std::size_t l = 0; l < b_count; ++l) {
            const double e = bark[k] - bark[l] + 0.474;
            const double s = 15.81 + 7.5 * e - 17.5 * std::sqrt(1.0 + e * e);
            spreading[k][l] = s < -60.0 ? 0.0f : static_cast<float>(std::pow(10.0, s / 10.0));
        }
    }
    const double scale = 2.0 * n * n * std::pow(2.0, 29);
    quiet.resize(b_count);
    tonality_span.resize(b_count);
    for (std::size_t b = 0; b < b_count; ++b) {
        double m = DBL_MAX;
        for (unsigned j = offsets[b]; j < offsets[b + 1]; ++j) {
            const double f = std::max((j + 0.5) * d / 1000.0, 0.02);
            double ath = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * std::pow(f, 4.0);
            ath = std::min(ath, 40.0);
            if (ath < m) m = ath;  // a NaN never compares less
        }
        quiet[b] = static_cast<float>(std::pow(10.0, (m - 96.0 - 3.0) / 10.0) * scale);

        const unsigned start = offsets[b], end = offsets[b + 1];
        if (end - start <= 15) {
            const unsigned c = (start + end) / 2;
            const unsigned hi = std::min(n, c < 8 ? 16u : c + 8);
            const unsigned lo = hi >= 16 ? hi - 16 : 0;
            tonality_span[b] = {lo, hi};
        } else {
            tonality_span[b] = {start, end};
        }
    }
}

namespace {

std::span<const std::uint16_t> long_table(std::uint8_t index) { return SWB_TABLES[std::min<int>(index, 12)].swb_offset_long_window; }
std::span<const std::uint16_t> short_table(std::uint8_t index) { return SWB_TABLES[std::min<int>(index, 12)].swb_offset_short_window; }

}  // namespace

Psy::Psy(std::uint32_t sample_rate, std::uint8_t index)
    : long_model(sample_rate, long_table(index), 1024), short_model(sample_rate, short_table(index), 128) {}

PsyOutput Psy::analyse(std::span<const float> spectrum, bool short_block) const {
    const BandModel& model = short_block ? short_model : long_model;
    const unsigned windows = short_block ? 8 : 1;
    const unsigned n = short_block ? 128 : 1024;
    require(spectrum.size() >= std::size_t{windows} * n, "Psy::analyse: spectrum too short");
    const std::size_t b_count = model.bands();

    PsyOutput out;
    std::vector<float> energy(b_count), mean(b_count), tonality(b_count);
    for (unsigned w = 0; w < windows; ++w) {
        const float* x = spectrum.data() + std::size_t{w} * n;
        for (std::size_t b = 0; b < b_count; ++b) {
            const unsigned start = model.offsets[b], end = model.offsets[b + 1];
            float e = 0.0f;
            for (unsigned j = start; j < end; ++j) e += x[j] * x[j];
            energy[b] = e;
            mean[b] = e / static_cast<float>(end - start);

            const auto [lo, hi] = model.tonality_span[b];
            double s = 0.0, l = 0.0;
            for (unsigned j = lo; j < hi; ++j) {
                const double v = static_cast<double>(x[j]) * x[j] + 0.001;
                s += v;
                l += std::log(v);
            }
            const double k = hi - lo;
            const double flatness = std::exp(l / k) / (s / k);
            const double t = (-10.0 * std::log10(flatness) - 6.0) / 19.0;
            tonality[b] = static_cast<float>(std::clamp(t, 0.0, 1.0));
        }
        std::vector<float> threshold(b_count);
        for (std::size_t k = 0; k < b_count; ++k) {
            float spread = 0.0f;
            for (std::size_t l = 0; l < b_count; ++l) spread += mean[l] * model.spreading[k][l];
            const float t = tonality[k];
            const float snr = std::pow(10.0f, -((1.0f - t) * 6.0f + t * 30.0f) / 10.0f);
            const float width = static_cast<float>(model.offsets[k + 1] - model.offsets[k]);
            const float thr = max_ignoring_nan(snr * (spread * width), model.quiet[k]);
            threshold[k] = thr;
            if (energy[k] > thr) out.pe += (width * 0.5f) * std::log2(energy[k] / thr);
        }
        out.threshold.push_back(std::move(threshold));
    }
    return out;
}

}  // namespace plenk::audio::aac
