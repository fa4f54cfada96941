#include "aac/mdct.hpp"

#include "aac/check.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace plenk::audio::aac {

Mdct::Mdct(unsigned n) : n_(n) {
    require(n != 0 && std::has_single_bit(n / 2), "assertion failed: n.is_power_of_two()");
    const unsigned half = n / 2;
    const double pi = std::numbers::pi;
    pre_twiddle_.resize(half);
    post_twiddle_.resize(half);
    bit_reverse_.resize(half);
    const int bits = std::countr_zero(half);
    for (unsigned m = 0; m < half; ++m) {
        const double a = -pi * m / n;
        pre_twiddle_[m] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
        const double b = -pi * (m + 0.25) / n;
        post_twiddle_[m] = {static_cast<float>(std::cos(b)), static_cast<float>(std::sin(b))};
        std::uint32_t r = 0;
        for (int i = 0; i < bits; ++i) r |= ((m >> i) & 1u) << (bits - 1 - i);
        bit_reverse_[m] = r;
    }
    // Base table of N/4 values exp(-2 pi i j / (N/2)); stage m takes every (N/2)/m-th entry.
    std::vector<double> base_re(half / 2), base_im(half / 2);
    for (unsigned j = 0; j < half / 2; ++j) {
        const double a = -2.0 * pi * j / half;
        base_re[j] = std::cos(a);
        base_im[j] = std::sin(a);
    }
    for (unsigned m = 4; m <= half; m *= 2) {
        const unsigned step = half / m;
        for (unsigned j = 0; j < m / 2; ++j) {
            stage_re_.push_back(static_cast<float>(base_re[j * step]));
            stage_im_.push_back(static_cast<float>(base_im[j * step]));
        }
    }
}

void Mdct::forward(std::span<const float> input, std::span<float> output) const {
    const unsigned n = n_, half = n / 2;
    require(input.size() >= 2 * std::size_t{n} && output.size() >= n, "Mdct::forward: buffer too short");
    std::vector<float> re(half, 0.0f), im(half, 0.0f), v(n, 0.0f);
    const float* x = input.data();

    // Fold the 2N samples into N.
    for (unsigned l = 0; l < half; ++l) {
        v[l] = -x[3 * half - 1 - l] - x[3 * half + l];
        v[half + l] = x[l] - x[n - 1 - l];
    }
    // Pre-twiddle into N/2 complex values.
    for (unsigned m = 0; m < half; ++m) {
        const float a = v[2 * m], b = v[n - 1 - 2 * m];
        const Complex w = pre_twiddle_[m];
        re[m] = a * w.re - b * w.im;
        im[m] = a * w.im + b * w.re;
    }
    // Radix-2 decimation-in-time FFT: bit reversal, the size-2 stage, then the larger stages.
    for (unsigned i = 0; i < half; ++i) {
        const unsigned r = bit_reverse_[i];
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    auto butterfly = [&](unsigned a, unsigned b, float wr, float wi) {
        const float tr = wr * re[b] - wi * im[b];
        const float ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
    };
    for (unsigned j = 0; j + 1 < half; j += 2) butterfly(j, j + 1, unit_twiddle_.re, unit_twiddle_.im);

    // Stages of size m = 4 .. N/2; the twiddles of stage m start at m/2 - 2 in the stage lists.
    // Two stages (m and 2m) are done in one pass over each block of 2m values.
    unsigned m = 4;
    for (; 2 * m <= half; m *= 4) {
        const float* w1r = &stage_re_[m / 2 - 2];
        const float* w1i = &stage_im_[m / 2 - 2];
        const float* w2r = &stage_re_[m - 2];
        const float* w2i = &stage_im_[m - 2];
        const unsigned q = m / 2;
        for (unsigned s = 0; s < half; s += 2 * m) {
            for (unsigned j = 0; j < q; ++j) {
                const unsigned a0 = s + j, a1 = a0 + q, a2 = a0 + m, a3 = a2 + q;
                butterfly(a0, a1, w1r[j], w1i[j]);
                butterfly(a2, a3, w1r[j], w1i[j]);
                butterfly(a0, a2, w2r[j], w2i[j]);
                butterfly(a1, a3, w2r[j + q], w2i[j + q]);
            }
        }
    }
    if (m <= half) {  // one stage left on its own
        const float* wr = &stage_re_[m / 2 - 2];
        const float* wi = &stage_im_[m / 2 - 2];
        for (unsigned s = 0; s < half; s += m) {
            for (unsigned j = 0; j < m / 2; ++j) butterfly(s + j, s + j + m / 2, wr[j], wi[j]);
        }
    }
    // Post-twiddle and unfold.
    for (unsigned l = 0; l < half; ++l) {
        const Complex w = post_twiddle_[l];
        const float yr = re[l] * w.re - im[l] * w.im;
        const float yi = re[l] * w.im + im[l] * w.re;
        output[2 * l] = yr;
        output[n - 1 - 2 * l] = -yi;
    }
}

namespace {

// I0 by its power series in x = a^2 / 4.
double bessel_i0(double a) {
    const double x = a * a / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term = term * x / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

std::vector<float> kbd_half(unsigned n, double alpha) {
    std::vector<double> kaiser(n + 1);
    const double h = n / 2.0;
    double total = 0.0;
    for (unsigned i = 0; i <= n; ++i) {
        const double t = (i - h) / h;
        kaiser[i] = bessel_i0(alpha * std::numbers::pi * std::sqrt(std::max(1.0 - t * t, 0.0)));
        total += kaiser[i];
    }
    std::vector<float> w(n);
    double run = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        run += kaiser[i];
        w[i] = static_cast<float>(std::sqrt(run / total));
    }
    return w;
}

namespace {

std::vector<float> sine_half(unsigned n) {
    std::vector<float> w(n);
    for (unsigned i = 0; i < n; ++i) w[i] = static_cast<float>(std::sin((i + 0.5) * std::numbers::pi / (2.0 * n)));
    return w;
}

}  // namespace

const std::array<std::vector<float>, 4>& window() {
    static const std::array<std::vector<float>, 4> tables = {sine_half(1024), kbd_half(1024, 4.0), sine_half(128),
                                                             kbd_half(128, 6.0)};
    return tables;
}

const Mdct& mdct_long() {
    static const Mdct m(1024);
    return m;
}

const Mdct& mdct_short() {
    static const Mdct m(128);
    return m;
}

}  // namespace plenk::audio::aac
