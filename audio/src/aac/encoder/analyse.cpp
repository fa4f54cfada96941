// Frame analysis of one element: attack detection and the window sequence, the transform,
// band thresholds, temporal noise shaping and the mid/side decision.

#include "aac/encoder/state.hpp"

#include "aac/band_tables.hpp"
#include "aac/check.hpp"
#include "aac/mdct.hpp"
#include "aac/tns.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plenk::audio::aac {
namespace {

// Sample at absolute position p of channel c; 0 outside the input list.
float sample_at(const EncoderState& enc, unsigned c, std::int64_t p) {
    const std::int64_t i = p - enc.origin;
    const std::vector<float>& list = enc.input[c];
    if (i < 0 || i >= static_cast<std::int64_t>(list.size())) return 0.0f;
    return list[static_cast<std::size_t>(i)];
}

std::span<const std::uint16_t> band_offsets(const EncoderState& enc, bool short_block) {
    const SwbTables& t = SWB_TABLES[std::min<std::size_t>(enc.sampling_frequency_index, 12)];
    return short_block ? t.swb_offset_short_window : t.swb_offset_long_window;
}

std::uint8_t choose_sequence(ElementState& es, bool attack_now, bool attack_next) {
    const std::uint8_t prev = es.prev_window_sequence;
    if (attack_now) return EIGHT_SHORT_SEQUENCE;
    if (prev == LONG_START_SEQUENCE || prev == EIGHT_SHORT_SEQUENCE) {
        return attack_next ? EIGHT_SHORT_SEQUENCE : LONG_STOP_SEQUENCE;
    }
    return attack_next ? LONG_START_SEQUENCE : ONLY_LONG_SEQUENCE;
}

unsigned compute_max_sfb(const EncoderState& enc, std::uint8_t kind, bool short_block) {
    const double bandwidth = kind == LFE ? std::min<std::uint32_t>(enc.bandwidth, 240) : enc.bandwidth;
    const double n = short_block ? 128.0 : 1024.0;
    const double k = std::clamp(std::ceil(bandwidth / (enc.settings.sample_rate * 0.5) * n), 0.0, 65535.0);
    const std::span<const std::uint16_t> offsets = band_offsets(enc, short_block);
    unsigned count = 0;
    for (std::size_t b = 0; b + 1 < offsets.size(); ++b) {
        if (offsets[b] < k) ++count;
    }
    return std::max(count, 1u);
}

// Window groups of an eight-short block: a window joins the current group while its energy
// stays within 1/6 .. 3 times that of the window before.
void group_windows(IcsInfo& ics, const std::vector<std::vector<float>>& spectra) {
    std::array<float, 8> e{};
    for (unsigned w = 0; w < 8; ++w) {
        float sum = 1.0f;
        for (const std::vector<float>& s : spectra) {
            for (unsigned k = 0; k < 128; ++k) sum += s[128 * w + k] * s[128 * w + k];
        }
        e[w] = sum;
    }
    ics.window_group_length = {1, 0, 0, 0, 0, 0, 0, 0};
    ics.num_window_groups = 1;
    for (unsigned w = 1; w < 8; ++w) {
        const float ratio = e[w] / e[w - 1];
        if (ratio >= 1.0f / 6.0f && ratio <= 3.0f) {
            ++ics.window_group_length[ics.num_window_groups - 1];
        } else {
            ics.window_group_length[ics.num_window_groups++] = 1;
        }
    }
}

// Per group: L times the smallest threshold of the group's windows, for bands below max_sfb.
std::vector<std::vector<float>> group_thresholds(const IcsInfo& ics, const std::vector<std::vector<float>>& per_window) {
    std::vector<std::vector<float>> out(ics.num_window_groups, std::vector<float>(64, 0.0f));
    unsigned first = 0;
    for (unsigned g = 0; g < ics.num_window_groups; ++g) {
        const unsigned length = ics.window_group_length[g];
        for (unsigned b = 0; b < ics.max_sfb; ++b) {
            float m = FLT_MAX;
            for (unsigned w = first; w < first + length; ++w) {
                const float t = per_window[w][b];
                if (t < m) m = t;  // a NaN never compares less
            }
            out[g][b] = static_cast<float>(length) * m;
        }
        first += length;
    }
    return out;
}

}  // namespace

// The rate control codes every band at `scale` times its threshold, mostly far below the
// threshold itself. Weighing the bands at the threshold alone would keep equal channels apart
// wherever E < 2T, and those bands would then be coded twice at that much finer noise level;
// the comparison therefore uses the noise level actually coded at. The stored thresholds stay
// unscaled, since the quantiser applies its own scale to them.
void decide_mid_side(const EncoderState& enc, ElementFrame& frame, float scale, std::vector<std::vector<float>>& spectra,
                     std::vector<std::vector<std::vector<float>>>& thresholds) {
    const IcsInfo& ics = frame.ics;
    const std::span<const std::uint16_t> offsets = band_offsets(enc, ics.eight_short());
    std::vector<bool> used;
    used.reserve(std::size_t{ics.num_window_groups} * ics.max_sfb);
    std::vector<float>& left = spectra[0];
    std::vector<float>& right = spectra[1];
    unsigned first = 0;
    for (unsigned g = 0; g < ics.num_window_groups; ++g) {
        const unsigned length = ics.window_group_length[g];
        for (unsigned b = 0; b < ics.max_sfb; ++b) {
            auto for_lines = [&](auto&& body) {
                for (unsigned w = first; w < first + length; ++w) {
                    const unsigned base = ics.eight_short() ? 128 * w : 0;
                    for (unsigned k = base + offsets[b]; k < base + offsets[b + 1]; ++k) body(left[k], right[k]);
                }
            };
            float el = 0.0f, er = 0.0f, em = 0.0f, es = 0.0f;
            for_lines([&](float l, float r) {
                el += l * l;
                er += r * r;
                em += 0.25f * ((l + r) * (l + r));
                es += 0.25f * ((l - r) * (l - r));
            });
            const float tl = std::max(scale * thresholds[0][g][b], 1e-9f);
            const float tr = std::max(scale * thresholds[1][g][b], 1e-9f);
            const float tm = 0.5f * std::min(tl, tr);
            bool ms = false;
            if (enc.settings.mid_side) {
                const float lr = std::log2(std::max(el / tl, 1.0f)) + std::log2(std::max(er / tr, 1.0f));
                const float mid = std::log2(std::max(em / tm, 1.0f)) + std::log2(std::max(es / tm, 1.0f));
                ms = lr > mid;
            }
            if (ms) {
                const float mid_threshold =
                    0.5f * std::min(std::max(thresholds[0][g][b], 1e-9f), std::max(thresholds[1][g][b], 1e-9f));
                thresholds[0][g][b] = mid_threshold;
                thresholds[1][g][b] = mid_threshold;
                for_lines([](float& l, float& r) {
                    const float m = (l + r) * 0.5f, s = (l - r) * 0.5f;
                    l = m;
                    r = s;
                });
            }
            used.push_back(ms);
        }
        first += length;
    }
    const bool any = std::find(used.begin(), used.end(), true) != used.end();
    const bool all = std::find(used.begin(), used.end(), false) == used.end();
    frame.ms_mask_present = !any ? 0 : all ? 2 : 1;
    frame.ms_used = std::move(used);
}

float subblock_energy(const EncoderState& enc, unsigned c, std::int64_t j) {
    const std::int64_t start = 128 * j;
    float prev = sample_at(enc, c, start - 1), sum = 0.0f;
    for (std::int64_t p = start; p < start + 128; ++p) {
        const float x = sample_at(enc, c, p);
        sum += (x - prev) * (x - prev);
        prev = x;
    }
    return sum;
}

bool transient(const EncoderState& enc, unsigned c0, unsigned n, std::uint64_t f) {
    const std::int64_t base = 8 * static_cast<std::int64_t>(f);
    for (unsigned c = c0; c < c0 + n; ++c) {
        std::array<float, 8> history{};
        for (int i = 0; i < 8; ++i) history[i] = subblock_energy(enc, c, base - 13 + i);
        for (std::int64_t j = base - 5; j <= base + 4; ++j) {
            const float e = subblock_energy(enc, c, j);
            float mean = 0.0f;
            for (float h : history) mean += h;
            mean /= 8.0f;
            if (e > 0.00015f && e > 10.0f * mean) return true;
            std::rotate(history.begin(), history.begin() + 1, history.end());
            history[7] = e;
        }
    }
    return false;
}

std::vector<float> frame_mdct(const EncoderState& enc, unsigned c, std::uint8_t sequence) {
    const std::vector<float>& list = enc.input[c];
    require(list.size() >= 3072, "frame transform beyond the buffered input");
    const float* x = list.data() + 1024;
    const unsigned shape = enc.settings.kbd_window ? 1 : 0;
    const std::vector<float>& W = window()[shape];
    const std::vector<float>& S = window()[2 + shape];
    std::vector<float> out(1024, 0.0f);
    if (sequence == EIGHT_SHORT_SEQUENCE) {
        std::vector<float> block(256);
        for (unsigned w = 0; w < 8; ++w) {
            for (unsigned k = 0; k < 256; ++k) {
                const float weight = k < 128 ? S[k] : S[255 - k];
                block[k] = x[448 + 128 * w + k] * weight * 65536.0f;
            }
            mdct_short().forward(block, std::span<float>(out).subspan(128 * w, 128));
        }
        return out;
    }
    std::vector<float> block(2048);
    for (unsigned n = 0; n < 2048; ++n) {
        float weight;
        if (n < 1024) {
            if (sequence == LONG_STOP_SEQUENCE) {
                weight = n < 448 ? 0.0f : n < 576 ? S[n - 448] : 1.0f;
            } else {
                weight = W[n];
            }
        } else if (sequence == LONG_START_SEQUENCE) {
            weight = n < 1472 ? 1.0f : n < 1600 ? S[1599 - n] : 0.0f;
        } else {
            weight = W[2047 - n];
        }
        block[n] = x[n] * weight * 65536.0f;
    }
    mdct_long().forward(block, out);
    return out;
}

ElementFrame analyse_element(EncoderState& enc, std::size_t element, std::uint64_t f, float& pe) {
    ElementState& es = enc.elements[element];
    const unsigned c0 = es.first_channel, n = es.kind == CPE ? 2 : 1;

    std::uint8_t sequence;
    bool attack_next = false;
    if (es.kind == LFE) {
        const bool after_short = es.prev_window_sequence == LONG_START_SEQUENCE ||
                                 es.prev_window_sequence == EIGHT_SHORT_SEQUENCE;
        sequence = after_short ? LONG_STOP_SEQUENCE : ONLY_LONG_SEQUENCE;
    } else {
        const bool attack_now = es.next_attack <= 1 ? es.next_attack == 1 : transient(enc, c0, n, f);
        attack_next = transient(enc, c0, n, f + 1);
        sequence = choose_sequence(es, attack_now, attack_next);
    }
    const bool short_block = sequence == EIGHT_SHORT_SEQUENCE;

    std::vector<std::vector<float>> spectra;
    for (unsigned c = c0; c < c0 + n; ++c) spectra.push_back(frame_mdct(enc, c, sequence));

    ElementFrame frame;
    frame.ics.max_sfb = compute_max_sfb(enc, es.kind, short_block);
    frame.ics.window_sequence = sequence;
    frame.ics.window_shape = enc.settings.kbd_window ? 1 : 0;
    if (short_block) group_windows(frame.ics, spectra);

    std::vector<std::vector<std::vector<float>>> thresholds(n);
    std::vector<std::optional<TnsData>> tns(n);
    for (unsigned i = 0; i < n; ++i) {
        PsyOutput psy = enc.psy.analyse(spectra[i], short_block);
        pe += psy.pe;
        std::vector<float>& prev = es.prev_thresholds[i];
        if (short_block) {
            prev.clear();
        } else {
            std::vector<float>& now = psy.threshold[0];
            if (es.prev_window_sequence != EIGHT_SHORT_SEQUENCE && !prev.empty() && prev.size() == now.size()) {
                for (std::size_t b = 0; b < now.size(); ++b) now[b] = std::min(now[b], 2.0f * std::max(prev[b], 1e-9f));
            }
            prev = now;
        }
        thresholds[i] = group_thresholds(frame.ics, psy.threshold);
        if (enc.settings.tns && !short_block && es.kind != LFE) {
            tns[i] = analyse_long(spectra[i], frame.ics, enc.settings.sample_rate, enc.sampling_frequency_index);
        }
    }
    if (es.kind == CPE) decide_mid_side(enc, frame, es.prev_scale, spectra, thresholds);

    const std::span<const std::uint16_t> offsets = band_offsets(enc, short_block);
    for (unsigned i = 0; i < n; ++i) frame.inputs.emplace_back(frame.ics, offsets, spectra[i], thresholds[i], tns[i]);
    for (const ChannelInput& input : frame.inputs) frame.caches.emplace_back(input);

    es.prev_window_sequence = sequence;
    es.next_attack = es.kind == LFE ? 0 : (attack_next ? 1 : 0);
    return frame;
}

}  // namespace plenk::audio::aac
