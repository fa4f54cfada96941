#pragma once
// Tables of the quantiser computed once per process.

#include <array>

namespace plenk::audio::aac {

// Entry i = i^(4/3), for the quantised magnitudes 0 .. 8191.
const std::array<float, 8192>& pow43_table();

}  // namespace plenk::audio::aac
