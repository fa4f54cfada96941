// Rate control: constant QP, constant rate factor, average bitrate with an optional buffer
// model, and the second pass of a two-pass encode.

#include "encoder/ratecontrol.hpp"

#include <algorithm>
#include <cmath>

namespace plenk::video::encode {

namespace {

// Per-class tables are indexed I = 0, P = 1, B = 2.
constexpr std::size_t CLASS_I = 0, CLASS_P = 1, CLASS_B = 2;
constexpr std::array<double, 3> TERM_DIVISOR{0.7142857142857143, 1.0, 1.3};
constexpr std::array<double, 3> CLASS_RATIO{1.2, 1.0, 0.85};
// Indexed by SliceType: P, B, I.
constexpr std::array<double, 3> RATE_FACTOR{1.0, 1.3, 0.7142857142857143};

constexpr double QSCALE_QP0 = 0.2125;
constexpr double QSCALE_QP51 = 76.93321779309638;

std::size_t class_of(SliceType t) {
    switch (t) {
        case SliceType::I: return CLASS_I;
        case SliceType::P: return CLASS_P;
        case SliceType::B: return CLASS_B;
    }
    return CLASS_P;
}

// Slice-type values of first-pass records other than 0, 1, 2 are read as P.
double rate_factor_of(std::uint8_t slice_type) { return slice_type <= 2 ? RATE_FACTOR[slice_type] : 1.0; }

// max(x, 1.0), with NaN giving 1.0.
double at_least_one(double x) { return x >= 1.0 ? x : 1.0; }

}  // namespace

double qp_to_qscale(double qp) { return 0.85 * std::exp2((qp - 12.0) / 6.0); }
double qscale_to_qp(double qscale) { return 12.0 + 6.0 * std::log2(qscale / 0.85); }

RateControl::RateControl(const RateControlMode& mode, const Pass& pass, double fps_, std::uint8_t bit_depth)
    : kind(RcCqp{}), fps(fps_), min_qp(-6.0 * (static_cast<int>(bit_depth) - 8)) {
    double rate_kbps = 0, size_kbit = 0;
    if (const auto* crf = std::get_if<Crf>(&mode)) {
        kind = RcCrf{std::clamp(crf->value, static_cast<float>(min_qp), 51.0f)};
    } else if (const auto* cqp = std::get_if<Cqp>(&mode)) {
        kind = RcCqp{std::min<std::uint8_t>(cqp->qp, 51)};
    } else {
        std::uint32_t kbps = 0;
        if (const auto* cbr = std::get_if<Cbr>(&mode)) {
            kbps = cbr->kbps;
            rate_kbps = cbr->kbps;
            size_kbit = cbr->kbps;
        } else {
            const auto& vbr = std::get<Vbr>(mode);
            kbps = vbr.kbps;
            rate_kbps = vbr.vbv_maxrate;
            size_kbit = 2.0 * vbr.vbv_maxrate;
        }
        if (pass.kind == Pass::Kind::Second) {
            kind = plan_two_pass(pass.stats, pass.fps, kbps);
        } else {
            kind = RcBitrate{kbps};
        }
        if (pass.kind != Pass::Kind::First) {
            vbv_rate = rate_kbps * 1000.0 / fps;
            vbv_size = size_kbit * 1000.0;
            vbv_fill = 0.9 * vbv_size;
        }
    }
}

double RateControl::frame_qp(SliceType type, std::size_t index, double complexity) {
    const double c = at_least_one(complexity);
    const std::size_t k = class_of(type);
    if (const auto* cqp = std::get_if<RcCqp>(&kind)) {
        if (type == SliceType::B) return std::min(cqp->qp + 2, 51);
        return cqp->qp;
    }
    if (const auto* crf = std::get_if<RcCrf>(&kind)) {
        const double offset = type == SliceType::I ? -2.0 : type == SliceType::B ? 1.5 : 0.0;
        return std::min(51.0, std::max(min_qp, static_cast<double>(crf->crf) + offset));
    }
    double qscale = 0;
    if (const auto* br = std::get_if<RcBitrate>(&kind)) {
        const double rate = br->kbps * 1000.0 / fps;
        const double term = std::pow(c, 0.6) * coef[k] / TERM_DIVISOR[k];
        if (!warmup) warmup = std::pair{std::max(fps, 1.0), type == SliceType::I ? 0.4 * c : c};
        const double window = warmup->first;
        const double avg =
            count_pb > 0 ? wanted_sum_pb / static_cast<double>(count_pb) : std::pow(warmup->second, 0.6) * coef[CLASS_P];
        const double n = static_cast<double>(frames_done);
        const double span = std::max(0.25 * std::max(fps, 1.0) * rate, rate);
        const double e = (total_bits - n * rate) / span + 1.0;
        const double w = std::max(1.0 - n / window, 0.0) * window;
        const double rf = (term + wanted_sum + avg * w) / ((n + 1.0 + w) * rate);
        qscale = std::pow(c, 0.4) * std::clamp(e, 0.5, 2.0) * rf * RATE_FACTOR[static_cast<std::size_t>(type)];
    } else {
        const auto& plan = std::get<TwoPassPlan>(kind);
        const std::size_t n = plan.plan_qscale.size();
        const std::size_t i = std::min(index, n - 1);
        double in_flight = -0.0;
        for (double p : pending) in_flight += p;
        const double d = std::max(fps, 1.0) * (plan.target_kbps * 1000.0 / fps) * 0.5;
        const double r = std::clamp((total_bits + d) / (planned_done + d), 0.3, 3.0);
        const double left = (plan.plan_total - total_bits) - r * in_flight;
        const double floor = 0.05 * std::max(plan.plan_rest[i], 1.0);
        const double s = std::clamp(r * plan.plan_rest[i] / std::max(left, floor), 0.25, 4.0);
        qscale = s * plan.plan_qscale[i];
        pending.push_back(plan.plan_qscale[i] * plan.plan_bits[i] / qscale);
    }
    double qp = std::clamp(qscale_to_qp(qscale), 1.0, 51.0);
    if (vbv_size > 0) {
        const double limit = 0.8 * vbv_fill;
        for (int step = 0; step < 60; ++step) {
            if (qp >= 51.0 || c * coef[k] / qp_to_qscale(qp) <= limit) break;
            qp += 0.5;
        }
    }
    return qp;
}

void RateControl::update(SliceType type, std::uint64_t bits, double qp, double complexity) {
    const std::size_t k = class_of(type);
    const double qs = qp_to_qscale(qp);
    const double c = at_least_one(complexity);
    const double b = static_cast<double>(bits);
    const double sample = qs * b / c;
    const std::uint32_t m = class_count[k];
    const double g = m == 0 ? 1.0 : std::max(1.0 / (m + 1.0), 0.35);
    coef[k] = (1.0 - g) * coef[k] + g * sample;
    class_count[k] = m + 1;
    for (std::size_t j : {CLASS_I, CLASS_P, CLASS_B}) {
        if (class_count[j] == 0) coef[j] = coef[k] * CLASS_RATIO[j] / CLASS_RATIO[k];
    }
    const double term = std::pow(c, 0.6) * coef[k] / TERM_DIVISOR[k];
    wanted_sum += term;
    if (k != CLASS_I) {
        wanted_sum_pb += term;
        count_pb += 1;
    }
    total_bits += b;
    if (!pending.empty()) {
        planned_done += pending.front();
        pending.pop_front();
    }
    frames_done += 1;
    if (vbv_size > 0) {
        vbv_fill = std::min(vbv_fill - b + vbv_rate, vbv_size);
        if (vbv_fill < 0) vbv_fill = 0;
    }
}

TwoPassPlan RateControl::plan_two_pass(const std::vector<FrameStat>& records, double fps, std::uint32_t kbps) {
    const std::size_t n = records.size();
    const double target = static_cast<double>(std::max<std::size_t>(n, 1)) * kbps * 1000.0 / fps;
    std::vector<double> cplx(n);
    for (std::size_t i = 0; i < n; ++i) {
        cplx[i] = std::max(static_cast<double>(records[i].bits) * records[i].qscale, 1.0);
    }
    const auto q = [&](std::size_t i, double x) {
        return std::clamp(std::pow(cplx[i], 0.4) * x * rate_factor_of(records[i].slice_type), QSCALE_QP0,
                          QSCALE_QP51);
    };
    const auto predicted = [&](double x) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += static_cast<double>(records[i].bits) * records[i].qscale / q(i, x);
        }
        return sum;
    };
    double lo = -30.0, hi = 30.0;
    for (int step = 0; step < 100; ++step) {
        const double mid = (lo + hi) / 2.0;
        if (predicted(std::exp(mid)) > target) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double x = std::exp((lo + hi) / 2.0);
    TwoPassPlan plan;
    plan.target_kbps = kbps;
    plan.plan_qscale.resize(n);
    plan.plan_bits.resize(n);
    plan.plan_rest.assign(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        plan.plan_qscale[i] = q(i, x);
        plan.plan_bits[i] = static_cast<double>(records[i].bits) * records[i].qscale / plan.plan_qscale[i];
    }
    for (std::size_t i = n; i-- > 0;) plan.plan_rest[i] = plan.plan_rest[i + 1] + plan.plan_bits[i];
    for (std::size_t i = 0; i < n; ++i) plan.plan_total += plan.plan_bits[i];
    return plan;
}

}  // namespace plenk::video::encode
