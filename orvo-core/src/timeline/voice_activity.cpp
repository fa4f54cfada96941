#include "orvo_core/timeline/voice_activity.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::core::timeline {
namespace {

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

}  // namespace

double LevelVoiceDetector::speech_probability(std::span<const std::int16_t, kVadFrame> frame) {
    std::int64_t energy = 0;
    for (std::int16_t s : frame) energy += static_cast<std::int64_t>(s) * s;
    // Mean square relative to full scale (32768 squared).
    const double mean_square = static_cast<double>(energy) / (static_cast<double>(kVadFrame) * 1073741824.0);
    const double level_db = 10.0 * std::log10(mean_square + 1e-12);

    const double above_floor = level_db - floor_db_;
    const double p = logistic((above_floor - kMarginDb) / 2.0) * logistic((level_db - kGateDb) / 2.0);

    if (level_db < floor_db_) {
        floor_db_ = std::max(level_db, kLowestFloorDb);
    } else {
        floor_db_ += kFloorRiseDbPerFrame;
    }
    return p;
}

}  // namespace orvo::core::timeline
