#pragma once
// Test helpers: running outside programs (through the shared helpers) and the measures that compare a
// decoded signal with its input.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <complex>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plenk::audio::testing {

// The shared temporary folder of the test helpers.
using orvo::test_support::TempDir;

struct RunResult {
    int status = -1;  // exit status; -1 when the program could not run or died by a signal
    std::vector<std::uint8_t> out;
};

// Runs argv[0] found on PATH (or by its path) with the arguments, without a shell, and
// collects its standard output; standard error is discarded.
RunResult run(const std::vector<std::string>& argv);

using orvo::test_support::have_program;

// Interleaved f32 samples as planar channels.
std::vector<std::vector<float>> deinterleave(const std::vector<float>& interleaved, unsigned channels);
std::vector<float> f32_samples(const std::vector<std::uint8_t>& bytes);

// ADTS frames of a stream: payload length (frame length - 7) of each, or nothing when the
// stream is not a clean sequence of ADTS frames.
struct AdtsFrame {
    std::size_t payload = 0;
    std::uint32_t fullness = 0;
    unsigned channel_configuration = 0;
    unsigned sampling_frequency_index = 0;
};
std::optional<std::vector<AdtsFrame>> split_adts(const std::vector<std::uint8_t>& stream);

// Least-squares gain of y against x (y[i + delay] ~ g x[i]) in dB, over the lines of the
// whole-signal spectrum below max_hz (every line when max_hz is 0).
double gain_db(const std::vector<float>& x, const std::vector<float>& y, std::size_t delay, double sample_rate,
               double max_hz);
// 10 log10(sum x^2 / sum (y[i + delay] - x[i])^2) over the input's length.
double snr_db(const std::vector<float>& x, const std::vector<float>& y, std::size_t delay);

}  // namespace plenk::audio::testing
