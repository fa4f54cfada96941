#pragma once
// Forward MDCT of the AAC encoder and its sine and Kaiser-Bessel-derived window halves.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace plenk::audio::aac {

// One transform size: 2N windowed samples in, N coefficients out, no normalisation:
// X[k] = sum_j x[j] cos(pi/N (j + 1/2 + N/2)(k + 1/2)).
class Mdct {
public:
    // N = n coefficients; n/2 must be a power of two (otherwise the process stops).
    explicit Mdct(unsigned n);

    // Reads input[0 .. 2N-1] and writes output[0 .. N-1]. Reentrant.
    void forward(std::span<const float> input, std::span<float> output) const;

    unsigned n() const { return n_; }

private:
    struct Complex {
        float re, im;
    };

    unsigned n_;
    std::vector<Complex> pre_twiddle_;   // exp(-i pi m / N), m < N/2
    std::vector<Complex> post_twiddle_;  // exp(-i pi (k + 1/4) / N), k < N/2
    std::vector<std::uint32_t> bit_reverse_;
    // Butterfly twiddles of the FFT stages of size 4, 8, ..., N/2, stage after stage.
    std::vector<float> stage_re_, stage_im_;
    Complex unit_twiddle_{1.0f, 0.0f};
};

// The rising half (n values) of a Kaiser-Bessel-derived window of length 2n.
std::vector<float> kbd_half(unsigned n, double alpha);

// The four rising window halves: 0 long sine, 1 long KBD (1024 values), 2 short sine,
// 3 short KBD (128 values). The long list of window_shape s is index s, the short one 2 + s.
const std::array<std::vector<float>, 4>& window();

const Mdct& mdct_long();   // N = 1024
const Mdct& mdct_short();  // N = 128

}  // namespace plenk::audio::aac
