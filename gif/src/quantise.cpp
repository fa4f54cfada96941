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

struct Neuron {
    double c[3];
    double freq;
    double bias;
};

}  // namespace

std::vector<Rgb> learn_palette(std::span<const std::uint8_t> rgba, std::size_t colours, std::uint32_t speed) {
    const std::size_t n = std::clamp<std::size_t>(colours, 2, 256);
    std::vector<Neuron> net(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = 255.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        net[i] = Neuron{{v, v, v}, 1.0 / static_cast<double>(n), 0.0};
    }

    const std::size_t count = rgba.size() / 4;
    if (count == 0) return std::vector<Rgb>(n, Rgb{0, 0, 0});
    const std::size_t step = sampling_step(count);
    // Tiny images are learnt from every pixel, whatever the sampling factor.
    const std::size_t samples = step == 1 ? count : std::max<std::size_t>(1, count / std::max<std::uint32_t>(speed, 1));
    constexpr int kCycles = 100;
    const std::size_t per_cycle = std::max<std::size_t>(1, samples / kCycles);

    // Learning rate and neighbourhood shrink as training goes on.
    double alpha = 1.0;
    const double alpha_decay = 30.0 + (static_cast<double>(speed) - 1.0) / 3.0;
    double radius = static_cast<double>(n) / 8.0;
    constexpr double kRadiusDecay = 1.0 / 30.0;
    constexpr double kBeta = 1.0 / 1024.0;  // how fast the usage estimate follows
    constexpr double kGamma = 1024.0;       // how strongly rarely winning neurons are favoured

    std::size_t pos = 0;
    for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t here = pos;
        pos = (pos + step) % count;
        if (!opaque_at(rgba, here)) continue;
        const Rgb px = pixel_at(rgba, here);
        const double p[3] = {double(px[0]), double(px[1]), double(px[2])};

        // Contest: the nearest neuron moves; the choice is biased toward
        // neurons that have won less than their share.
        std::size_t best = 0;
        double best_biased = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            Neuron& u = net[i];
            const double d = std::abs(u.c[0] - p[0]) + std::abs(u.c[1] - p[1]) + std::abs(u.c[2] - p[2]);
            const double biased = d - u.bias;
            if (biased < best_biased) {
                best_biased = biased;
                best = i;
            }
            const double share = u.freq * kBeta;
            u.freq -= share;
            u.bias += share * kGamma;
        }
        net[best].freq += kBeta;
        net[best].bias -= kBeta * kGamma;

        for (int k = 0; k < 3; ++k) net[best].c[k] += alpha * (p[k] - net[best].c[k]);
        const auto r = static_cast<std::ptrdiff_t>(radius);
        if (r > 1) {
            const double r2 = static_cast<double>(r) * static_cast<double>(r);
            const auto b = static_cast<std::ptrdiff_t>(best);
            const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, b - r + 1);
            const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n) - 1, b + r - 1);
            for (std::ptrdiff_t j = lo; j <= hi; ++j) {
                if (j == b) continue;
                const double d = static_cast<double>(j - b);
                const double a = alpha * (1.0 - d * d / r2);
                Neuron& u = net[static_cast<std::size_t>(j)];
                for (int k = 0; k < 3; ++k) u.c[k] += a * (p[k] - u.c[k]);
            }
        }

        if ((s + 1) % per_cycle == 0) {
            alpha -= alpha / alpha_decay;
            radius -= radius * kRadiusDecay;
        }
    }

    std::vector<Rgb> palette(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            palette[i][k] = static_cast<std::uint8_t>(std::lround(std::clamp(net[i].c[k], 0.0, 255.0)));
        }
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
    std::stable_sort(by_green_.begin(), by_green_.end(),
                     [](const Entry& a, const Entry& b) { return a.colour[1] < b.colour[1]; });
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
