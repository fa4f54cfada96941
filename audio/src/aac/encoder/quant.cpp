#include "aac/encoder/quant.hpp"

#include "aac/check.hpp"
#include "aac/float_ops.hpp"
#include "aac/huffman.hpp"
#include "aac/tables.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::audio::aac {

ChannelInput::ChannelInput(const IcsInfo& ics_info, std::span<const std::uint16_t> offsets,
                           std::span<const float> spectrum, const std::vector<std::vector<float>>& thresholds,
                           std::optional<TnsData> tns_data)
    : ics(ics_info), tns(std::move(tns_data)) {
    require(ics.max_sfb < offsets.size(), "max_sfb beyond the band table");
    require(thresholds.size() >= ics.num_window_groups, "missing thresholds of a window group");
    unsigned window = 0;
    for (unsigned g = 0; g < ics.num_window_groups; ++g) {
        const unsigned group_length = ics.window_group_length[g];
        require(thresholds[g].size() >= ics.max_sfb, "missing band thresholds");
        for (unsigned b = 0; b < ics.max_sfb; ++b) {
            Band band;
            band.start = static_cast<unsigned>(coefs.size());
            band.threshold = thresholds[g][b];
            for (unsigned w = window; w < window + group_length; ++w) {
                const std::size_t first = std::size_t{128} * w + offsets[b], last = std::size_t{128} * w + offsets[b + 1];
                require(last <= spectrum.size(), "spectrum shorter than its bands");
                coefs.insert(coefs.end(), spectrum.begin() + first, spectrum.begin() + last);
            }
            band.end = static_cast<unsigned>(coefs.size());
            bands.push_back(band);
        }
        window += group_length;
    }
    abs.resize(coefs.size());
    pow34.resize(coefs.size());
    for (std::size_t i = 0; i < coefs.size(); ++i) {
        abs[i] = std::fabs(coefs[i]);
        pow34[i] = std::pow(abs[i], 0.75f);
    }
    for (Band& band : bands) {
        float energy = -0.0f, peak = 0.0f;
        for (unsigned i = band.start; i < band.end; ++i) {
            energy += coefs[i] * coefs[i];
            peak = max_ignoring_nan(peak, pow34[i]);
        }
        band.energy = energy;
        band.max_pow34 = peak;
    }
}

QuantCache::QuantCache(const ChannelInput& input)
    : distortion_memo(input.bands.size() * 256, std::numeric_limits<float>::quiet_NaN()),
      band_state(input.bands.size()),
      quantised(input.coefs.size(), 0),
      zero_band_bits(input.bands.size()) {}

float distortion(std::span<const float> abs, std::span<const float> pow34, std::int32_t sf) {
    const std::size_t n = std::min(abs.size(), pow34.size());
    const float s = static_cast<float>(sf - 100);
    const float c = std::exp2(-0.1875f * s);
    const float d = std::exp2(0.25f * s);
    const auto& pow43 = pow43_table();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t q = saturating_i32(pow34[i] * c + 0.4054f);
        const float e = abs[i] - pow43[static_cast<std::size_t>(std::clamp(q, 0, 8191))] * d;
        sum += e * e;
    }
    return sum;
}

void limit_sf_steps(std::vector<std::int32_t>& sf) {
    std::vector<std::size_t> coded;
    for (std::size_t i = 0; i < sf.size(); ++i) {
        if (sf[i] >= 0) coded.push_back(i);
    }
    if (coded.size() < 2) return;
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        for (std::size_t k = 0; k + 1 < coded.size(); ++k) {
            std::int32_t &a = sf[coded[k]], &b = sf[coded[k + 1]];
            if (a + 60 < b) {
                b = a + 60;
                changed = true;
            }
        }
        for (std::size_t k = coded.size() - 1; k > 0; --k) {
            std::int32_t &a = sf[coded[k - 1]], &b = sf[coded[k]];
            if (b + 60 < a) {
                a = b + 60;
                changed = true;
            }
        }
        if (!changed) break;
    }
}

namespace {

// The scalefactor search of one coded band: the coarsest scalefactor whose distortion stays
// within `allowed`, or the finest usable one when none does.
std::int32_t search_scalefactor(const ChannelInput& input, QuantCache& cache, std::size_t i, float allowed) {
    const Band& band = input.bands[i];
    const float t = std::log2(band.max_pow34);
    const std::int32_t lo0 = std::clamp(saturating_i32(std::ceil(100.0f - (12.999912f - t) / 0.1875f)), 0, 255);
    // Widened before the + 1 so that a saturated value cannot overflow.
    const std::int64_t hi_plus_one =
        std::int64_t{saturating_i32(std::floor(100.0f - (-0.7500087f - t) / 0.1875f))} + 1;
    const std::int32_t hi0 = static_cast<std::int32_t>(std::clamp<std::int64_t>(hi_plus_one, 0, 256)) - 1;
    std::int32_t lo = lo0, hi = std::max(lo0, hi0);
    const std::span<const float> abs(input.abs.data() + band.start, band.end - band.start);
    const std::span<const float> pow34(input.pow34.data() + band.start, band.end - band.start);
    auto d = [&](std::int32_t sf) {
        float& memo = cache.distortion_memo[i * 256 + static_cast<std::size_t>(sf)];
        if (std::isnan(memo)) memo = distortion(abs, pow34, sf);
        return memo;
    };
    if (d(lo) <= allowed && lo < hi) {
        for (;;) {
            const std::int32_t mid = (lo + hi + 1) / 2;
            if (d(mid) <= allowed) {
                lo = mid;
                if (mid >= hi) break;
            } else {
                hi = mid - 1;
                if (hi <= lo) break;
            }
        }
    }
    return lo;
}

// Quantises band i at sf into cache.quantised unless it holds that scalefactor already.
void quantise_band(const ChannelInput& input, QuantCache& cache, std::size_t i, std::int32_t sf) {
    QuantCache::BandState& state = cache.band_state[i];
    if (state.sf == sf) return;
    const Band& band = input.bands[i];
    const float g = std::exp2(static_cast<float>(sf - 100) * -0.1875f);
    std::int32_t peak = 0;
    for (unsigned k = band.start; k < band.end; ++k) {
        const std::int32_t q = std::min(saturating_i32(input.pow34[k] * g + 0.4054f), 8191);
        cache.quantised[k] = input.coefs[k] < 0.0f ? -q : q;
        peak = std::max(peak, q);
    }
    state = {false, {}, sf, peak};
}

struct Candidates {
    bool zero;
    unsigned first_pair, last_pair;  // odd books first_pair, first_pair + 2, .. last_pair
    bool eleven;
};

Candidates candidates(std::int32_t max_q) {
    if (max_q <= 0) return {true, 1, 9, true};
    if (max_q == 1) return {false, 1, 5, false};
    if (max_q == 2) return {false, 3, 7, false};
    if (max_q <= 4) return {false, 5, 9, false};
    if (max_q <= 7) return {false, 7, 9, true};
    if (max_q <= 12) return {false, 9, 9, true};
    return {false, 0, 0, true};
}

BookCosts band_costs(std::span<const std::int32_t> values, std::int32_t max_q) {
    BookCosts cost;
    cost.fill(BOOK_INFINITY);
    const Candidates c = candidates(max_q);
    if (c.zero) cost[0] = 0;
    for (unsigned b = c.first_pair; b != 0 && b <= c.last_pair; b += 2) {
        const auto [odd, even] = count_bits_pair(b, values);
        cost[b] = odd;
        cost[b + 1] = even;
    }
    if (c.eleven) cost[11] = count_bits(11, values);
    if (max_q <= 0) {
        // An uncoded band inside a non-zero section needs its one-bit scalefactor delta.
        for (unsigned b = 1; b < 12; ++b) {
            if (cost[b] != BOOK_INFINITY) cost[b] += 1;
        }
    }
    return cost;
}

const BookCosts& cached_costs(const ChannelInput& input, QuantCache& cache, const std::vector<std::int32_t>& values,
                              std::size_t i, std::int32_t max_q) {
    const Band& band = input.bands[i];
    const std::span<const std::int32_t> v(values.data() + band.start, band.end - band.start);
    if (max_q <= 0) {
        QuantCache::ZeroBandBits& z = cache.zero_band_bits[i];
        if (!z.bits_valid) z = {true, band_costs(v, 0)};
        return z.bits;
    }
    QuantCache::BandState& s = cache.band_state[i];
    if (!s.bits_valid) {
        s.bits = band_costs(v, max_q);
        s.bits_valid = true;
    }
    return s.bits;
}

unsigned cheapest(const BookCosts& cost) {
    unsigned best = 0;
    for (unsigned c = 1; c < 12; ++c) {
        if (cost[c] < cost[best]) best = c;
    }
    return best;
}

struct SectionLimits {
    unsigned width, escape;
};

SectionLimits section_limits(const IcsInfo& ics) { return ics.eight_short() ? SectionLimits{3, 7} : SectionLimits{5, 31}; }

}  // namespace

QuantChannel code_sections(const ChannelInput& input, QuantCache& cache, std::vector<std::int32_t> values,
                           std::vector<std::int32_t> sf, std::span<const std::int32_t> max_q) {
    const IcsInfo& ics = input.ics;
    const std::size_t n_bands = input.bands.size();
    require(sf.size() == n_bands && max_q.size() == n_bands && values.size() == input.coefs.size(),
            "code_sections: sizes disagree");
    const SectionLimits lim = section_limits(ics);
    const std::uint32_t header = 4 + lim.width;

    QuantChannel out;
    out.books.assign(n_bands, 0);
    out.sections.resize(ics.num_window_groups);
    std::uint32_t spectral = 0, section_bits = 0;
    std::vector<std::array<std::uint8_t, 12>> back(ics.max_sfb);
    std::vector<const BookCosts*> costs(ics.max_sfb);

    for (unsigned g = 0; g < ics.num_window_groups && ics.max_sfb > 0; ++g) {
        const std::size_t first = std::size_t{g} * ics.max_sfb;
        for (unsigned k = 0; k < ics.max_sfb; ++k) costs[k] = &cached_costs(input, cache, values, first + k, max_q[first + k]);

        // Trellis over the bands of the group: cost[c] = cheapest coding so far ending in book c.
        BookCosts cost;
        for (unsigned c = 0; c < 12; ++c) cost[c] = (*costs[0])[c] == BOOK_INFINITY ? BOOK_INFINITY : (*costs[0])[c] + header;
        for (unsigned k = 1; k < ics.max_sfb; ++k) {
            const unsigned best = cheapest(cost);
            const std::uint32_t reopen = cost[best] + header;
            BookCosts next;
            for (unsigned c = 0; c < 12; ++c) {
                const std::uint32_t bits = (*costs[k])[c];
                if (bits == BOOK_INFINITY) {
                    next[c] = BOOK_INFINITY;
                    back[k][c] = static_cast<std::uint8_t>(c);
                    continue;
                }
                const bool switch_book = reopen < cost[c];
                next[c] = bits + (switch_book ? reopen : cost[c]);
                back[k][c] = static_cast<std::uint8_t>(switch_book ? best : c);
            }
            cost = next;
        }
        unsigned c = cheapest(cost);
        for (unsigned k = ics.max_sfb; k-- > 0;) {
            out.books[first + k] = static_cast<std::uint8_t>(c);
            if (k > 0) c = back[k][c];
        }

        std::vector<Section>& sections = out.sections[g];
        for (unsigned k = 0; k < ics.max_sfb; ++k) {
            const std::uint8_t book = out.books[first + k];
            if (!sections.empty() && sections.back().book == book) {
                ++sections.back().bands;
            } else {
                sections.push_back({book, 1});
            }
            if (book != 0) spectral += (*costs[k])[book] - (max_q[first + k] <= 0 ? 1 : 0);
        }
        for (const Section& s : sections) section_bits += 4 + (s.bands / lim.escape + 1) * lim.width;
    }

    out.global_gain = 100;
    for (std::int32_t s : sf) {
        if (s >= 0) {
            out.global_gain = s;
            break;
        }
    }
    std::uint32_t sf_bits = 0;
    std::int32_t prev = out.global_gain;
    for (std::size_t i = 0; i < n_bands; ++i) {
        if (out.books[i] == 0) continue;
        if (sf[i] == -1) sf[i] = prev;
        sf_bits += SCALEFACTOR[static_cast<std::size_t>(std::clamp(sf[i] - prev + 60, 0, 120))].length;
        prev = sf[i];
    }
    out.bits = spectral + section_bits + 10 + sf_bits + tns_bits(input.tns, ics);
    out.values = std::move(values);
    out.scalefactors = std::move(sf);
    return out;
}

QuantChannel quantise_channel(const ChannelInput& input, QuantCache& cache, float scale) {
    const std::size_t n_bands = input.bands.size();
    std::vector<std::int32_t> sf(n_bands, -1);
    for (std::size_t i = 0; i < n_bands; ++i) {
        const Band& band = input.bands[i];
        const float allowed = band.threshold * scale;
        if (band.max_pow34 > 0.0f && allowed < band.energy) sf[i] = search_scalefactor(input, cache, i, allowed);
    }

    std::vector<std::int32_t> values(input.coefs.size(), 0);
    std::vector<std::int32_t> max_q(n_bands, 0);
    for (bool again = true; again;) {
        again = false;
        limit_sf_steps(sf);
        for (std::size_t i = 0; i < n_bands; ++i) {
            const Band& band = input.bands[i];
            if (sf[i] < 0) {
                std::fill(values.begin() + band.start, values.begin() + band.end, 0);
                max_q[i] = 0;
                continue;
            }
            quantise_band(input, cache, i, sf[i]);
            std::copy(cache.quantised.begin() + band.start, cache.quantised.begin() + band.end, values.begin() + band.start);
            max_q[i] = cache.band_state[i].max_q;
            if (max_q[i] == 0) {
                sf[i] = -1;
                again = true;
            }
        }
    }
    return code_sections(input, cache, std::move(values), std::move(sf), max_q);
}

void write_ics(media::BitWriter& w, const ChannelInput& input, const QuantChannel& result, bool write_ics_info) {
    const IcsInfo& ics = input.ics;
    const SectionLimits lim = section_limits(ics);
    w.write_bits(static_cast<std::uint32_t>(result.global_gain), 8);
    if (write_ics_info) ics.write(w);
    for (const std::vector<Section>& group : result.sections) {
        for (const Section& s : group) {
            w.write_bits(s.book, 4);
            unsigned count = s.bands;
            for (; count >= lim.escape; count -= lim.escape) w.write_bits(lim.escape, lim.width);
            w.write_bits(count, lim.width);
        }
    }
    std::int32_t prev = result.global_gain;
    for (std::size_t i = 0; i < result.books.size(); ++i) {
        if (result.books[i] == 0) continue;
        const HuffCode c = SCALEFACTOR[static_cast<std::size_t>(std::clamp(result.scalefactors[i] - prev + 60, 0, 120))];
        w.write_bits(c.code, c.length);
        prev = result.scalefactors[i];
    }
    w.write_bit(false);  // pulse_data_present
    w.write_bit(input.tns.has_value());
    if (input.tns) input.tns->write(w, ics);
    w.write_bit(false);  // gain_control_data_present
    for (std::size_t i = 0; i < result.books.size(); ++i) {
        if (result.books[i] == 0) continue;
        const Band& band = input.bands[i];
        write_spectral(w, result.books[i],
                       std::span<const std::int32_t>(result.values.data() + band.start, band.end - band.start));
    }
}

}  // namespace plenk::audio::aac
