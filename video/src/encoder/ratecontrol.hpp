#pragma once
// Rate control: the QP of every picture from the configured mode, learning from the size of
// every coded picture; the per-picture plan of a second pass.

#include "encoder/nal.hpp"

#include "plenk_video/h264/encoder.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace plenk::video::encode {

// qscale(qp) = 0.85 x 2^((qp - 12) / 6) and its inverse.
double qp_to_qscale(double qp);
double qscale_to_qp(double qscale);

struct TwoPassPlan {
    std::vector<double> plan_qscale;  // per picture
    std::vector<double> plan_bits;    // predicted bits at the planned qscale
    std::vector<double> plan_rest;    // suffix sums of plan_bits, one entry more
    double plan_total = 0;
    std::uint32_t target_kbps = 0;
};

struct RcCqp {
    std::uint8_t qp = 26;
};
struct RcCrf {
    float crf = 23.0f;
};
struct RcBitrate {
    std::uint32_t kbps = 0;
};
using RcKind = std::variant<RcCqp, RcCrf, RcBitrate, TwoPassPlan>;

class RateControl {
public:
    // From a configuration that has passed the encoder's checks.
    RateControl(const RateControlMode& mode, const Pass& pass, double fps, std::uint8_t bit_depth);

    // The QP for the next picture; index is its position in coding order since the start and
    // complexity the lookahead's sum for it (intra for I pictures, best otherwise).
    double frame_qp(SliceType type, std::size_t index, double complexity);
    // After the picture is coded, once per frame_qp call and in the same order.
    void update(SliceType type, std::uint64_t bits, double qp, double complexity);

    static TwoPassPlan plan_two_pass(const std::vector<FrameStat>& stats, double fps, std::uint32_t kbps);

    RcKind kind;
    double fps = 0;
    double min_qp = 0;
    std::array<double, 3> coef{1.6, 1.4, 1.2};  // I, P, B
    std::array<std::uint32_t, 3> class_count{};
    double total_bits = 0;
    std::uint64_t frames_done = 0;
    double wanted_sum = 0;
    double wanted_sum_pb = 0;
    std::uint64_t count_pb = 0;
    std::optional<std::pair<double, double>> warmup;  // window, first complexity
    double vbv_rate = 0;
    double vbv_size = 0;
    double vbv_fill = 0;
    std::deque<double> pending;
    double planned_done = 0;
    std::vector<FrameStat> stats;
};

}  // namespace plenk::video::encode
