#include "quantise.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::gif {
namespace {

constexpr std::uint32_t pack(Rgb c) {
    return static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

Rgb pixel_at(std::span<const std::uint8_t> rgba, std::size_t i) {
    return Rgb{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
}

bool opaque_at(std::span<const std::uint8_t> rgba, std::size_t i) { return rgba[4 * i + 3] != 0; }

// The distinct opaque colours in first-seen order, or nothing when there are
// more than limit of them.
std::vector<Rgb> exact_colours(std::span<const std::uint8_t> rgba, std::size_t limit) {
    constexpr std::size_t kSlots = 1024;  // over four times the largest limit
    constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::array<std::uint32_t, kSlots> slots;
    slots.fill(kEmpty);
    std::vector<Rgb> colours;
    const std::size_t n = rgba.size() / 4;
    std::uint32_t last = kEmpty;
    for (std::size_t i = 0; i < n; ++i) {
        if (!opaque_at(rgba, i)) continue;
        const Rgb c = pixel_at(rgba, i);
        const std::uint32_t key = pack(c);
        if (key == last) continue;
        last = key;
        std::size_t s = (key * 2654435761u) >> 22;
        while (slots[s] != kEmpty && slots[s] != key) s = (s + 1) % kSlots;
        if (slots[s] == key) continue;
        if (colours.size() == limit) return {};
        slots[s] = key;
        colours.push_back(c);
    }
    return colours;
}

// A step through the pixels that visits them in a scattered order and never
// falls into a cycle shorter than the image: a prime that does not divide the count.
std::size_t sampling_step(std::size_t count) {
    for (std::size_t p : {499u, 491u, 487u, 503u}) {
        if (count > p && count % p != 0) return p;
    }
    return 1;
}

// The network as one array per quantity, so that the per-sample passes over
// every neuron run as vector operations.
struct Network {
    explicit Network(std::size_t n) : r(n), g(n), b(n), freq(n), bias(n), score(n) {}
    std::vector<float> r, g, b;  // colour of each neuron
    std::vector<float> freq;     // running estimate of how often it wins
    std::vector<float> bias;     // head start given to neurons that win less than their share
    std::vector<float> score;    // scratch: biased distance to the current sample
};

}  // namespace

std::vector<Rgb> learn_palette(std::span<const std::uint8_t> rgba, std::size_t colours, std::uint32_t speed) {
    const std::size_t n = std::clamp<std::size_t>(colours, 2, 256);
    Network net(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = 255.0f * static_cast<float>(i) / static_cast<float>(n - 1);
        net.r[i] = net.g[i] = net.b[i] = v;
        net.freq[i] = 1.0f / static_cast<float>(n);
        net.bias[i] = 0.0f;
    }

    const std::size_t count = rgba.size() / 4;
    if (count == 0) return std::vector<Rgb>(n, Rgb{0, 0, 0});
    const std::size_t step = sampling_step(count);
    // Tiny images are learnt from every pixel, whatever the sampling factor.
    const std::size_t samples = step == 1 ? count : std::max<std::size_t>(1, count / std::max<std::uint32_t>(speed, 1));
    constexpr int kCycles = 100;
    const std::size_t per_cycle = std::max<std::size_t>(1, samples / kCycles);

    // Learning rate and neighbourhood shrink as training goes on.
    float alpha = 1.0f;
    const float alpha_decay = 30.0f + (static_cast<float>(speed) - 1.0f) / 3.0f;
    float radius = static_cast<float>(n) / 8.0f;
    constexpr float kRadiusDecay = 1.0f / 30.0f;
    constexpr float kBeta = 1.0f / 1024.0f;  // how fast the usage estimate follows
    constexpr float kGamma = 1024.0f;        // how strongly rarely winning neurons are favoured

    std::size_t pos = 0;
    for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t here = pos;
        pos = (pos + step) % count;
        if (!opaque_at(rgba, here)) continue;
        const Rgb px = pixel_at(rgba, here);
        const float p[3] = {float(px[0]), float(px[1]), float(px[2])};

        // Contest: the nearest neuron moves; the choice is biased toward
        // neurons that have won less than their share.
        for (std::size_t i = 0; i < n; ++i) {
            net.score[i] = std::abs(net.r[i] - p[0]) + std::abs(net.g[i] - p[1]) + std::abs(net.b[i] - p[2]) -
                           net.bias[i];
        }
        std::size_t best = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (net.score[i] < net.score[best]) best = i;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float share = net.freq[i] * kBeta;
            net.freq[i] -= share;
            net.bias[i] += share * kGamma;
        }
        net.freq[best] += kBeta;
        net.bias[best] -= kBeta * kGamma;

        auto move = [&](std::size_t j, float a) {
            net.r[j] += a * (p[0] - net.r[j]);
            net.g[j] += a * (p[1] - net.g[j]);
            net.b[j] += a * (p[2] - net.b[j]);
        };
        move(best, alpha);
        const auto r = static_cast<std::ptrdiff_t>(radius);
        if (r > 1) {
            const float r2 = static_cast<float>(r) * static_cast<float>(r);
            const auto b = static_cast<std::ptrdiff_t>(best);
            const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, b - r + 1);
            const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n) - 1, b + r - 1);
            for (std::ptrdiff_t j = lo; j <= hi; ++j) {
                if (j == b) continue;
                const float d = static_cast<float>(j - b);
                move(static_cast<std::size_t>(j), alpha * (1.0f - d * d / r2));
            }
        }

        if ((s + 1) % per_cycle == 0) {
            alpha -= alpha / alpha_decay;
            radius -= radius * kRadiusDecay;
        }
    }

    std::vector<Rgb> palette(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto level = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
        palette[i] = Rgb{level(net.r[i]), level(net.g[i]), level(net.b[i])};
    }
    return palette;
}

std::vector<Rgb> build_palette(std::span<const std::uint8_t> rgba, std::size_t max_colours, std::uint32_t speed) {
    std::vector<Rgb> exact = exact_colours(rgba, max_colours);
    if (!exact.empty()) return exact;
    bool any_opaque = false;
    for (std::size_t i = 0; i < rgba.size() / 4 && !any_opaque; ++i) any_opaque = opaque_at(rgba, i);
    if (!any_opaque) return {Rgb{0, 0, 0}};
    return learn_palette(rgba, max_colours, speed);
}

NearestColour::NearestColour(std::span<const Rgb> palette)
    : cache_keys_(std::size_t{1} << 16, 0), cache_values_(std::size_t{1} << 16, 0) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        by_green_.push_back(Entry{palette[i], static_cast<std::uint8_t>(i)});
    }
    std::sort(by_green_.begin(), by_green_.end(), [](const Entry& a, const Entry& b) {
        return a.colour[1] != b.colour[1] ? a.colour[1] < b.colour[1] : a.index < b.index;
    });
}

std::uint8_t NearestColour::search(Rgb c) const {
    auto dist = [&](const Entry& e) {
        const int dr = int(e.colour[0]) - c[0], dg = int(e.colour[1]) - c[1], db = int(e.colour[2]) - c[2];
        return dr * dr + dg * dg + db * db;
    };
    const auto start = std::lower_bound(by_green_.begin(), by_green_.end(), c[1],
                                        [](const Entry& e, std::uint8_t g) { return e.colour[1] < g; });
    int best = std::numeric_limits<int>::max();
    std::uint8_t best_index = 0;
    auto consider = [&](const Entry& e) {
        const int d = dist(e);
        if (d < best || (d == best && e.index < best_index)) {
            best = d;
            best_index = e.index;
        }
    };
    // Walk away from the query's green in both directions; a side stops once
    // its green difference alone exceeds the best distance found.
    for (auto it = start; it != by_green_.end(); ++it) {
        const int dg = int(it->colour[1]) - c[1];
        if (dg * dg > best) break;
        consider(*it);
    }
    for (auto it = start; it != by_green_.begin();) {
        --it;
        const int dg = int(c[1]) - it->colour[1];
        if (dg * dg > best) break;
        consider(*it);
    }
    return best_index;
}

std::uint8_t NearestColour::find(Rgb c) {
    const std::uint32_t key = pack(c) | 0x01000000u;  // the flag marks a filled slot
    const std::size_t slot = ((pack(c) * 2654435761u) >> 16) & 0xFFFFu;
    if (cache_keys_[slot] == key) return cache_values_[slot];
    const std::uint8_t index = search(c);
    cache_keys_[slot] = key;
    cache_values_[slot] = index;
    return index;
}

}  // namespace plenk::gif
