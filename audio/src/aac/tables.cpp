#include "aac/tables.hpp"

#include <cmath>

namespace plenk::audio::aac {

const std::array<float, 8192>& pow43_table() {
    static const std::array<float, 8192> table = [] {
        std::array<float, 8192> t{};
        for (int i = 0; i < 8192; ++i) t[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
        return t;
    }();
    return table;
}

}  // namespace plenk::audio::aac
