// The encoder's public face: settings with their defaults, every settings check in its fixed
// order, the derived coding settings and parameter sets, and the forwarding to the core.

#include "encoder/core.hpp"

#include "cpu_count.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

namespace plenk::video::encode {

EncoderConfig EncoderConfig::make(std::uint32_t width, std::uint32_t height, std::uint32_t fps_num,
                                  std::uint32_t fps_den) {
    EncoderConfig c;
    c.width = width;
    c.height = height;
    c.fps_num = fps_num;
    c.fps_den = fps_den;
    return c;
}

std::string Error::message() const {
    switch (kind) {
        case Kind::InvalidDimensions:
            return fmt::format("invalid dimensions {}x{} (must be even, non-zero, and at most 16384x16384)", a, b);
        case Kind::InvalidFrameRate: return fmt::format("invalid frame rate {}/{}", a, b);
        case Kind::InvalidConfig: return "invalid configuration: " + text;
        case Kind::BadFrame: return "input frame planes too small for the configured size";
        case Kind::BadTimestamp:
            return "presentation times must increase by a constant interval when B-frames are enabled";
        case Kind::DeepInput: return "a 16-bit input frame needs an encoder configured with bit_depth above 8";
    }
    return {};
}

std::string Error::debug() const {
    switch (kind) {
        case Kind::InvalidDimensions: return fmt::format("InvalidDimensions({}, {})", a, b);
        case Kind::InvalidFrameRate: return fmt::format("InvalidFrameRate({}, {})", a, b);
        case Kind::InvalidConfig: return fmt::format("InvalidConfig(\"{}\")", text);
        case Kind::BadFrame: return "BadFrame";
        case Kind::BadTimestamp: return "BadTimestamp";
        case Kind::DeepInput: return "DeepInput";
    }
    return {};
}

Error Error::invalid_dimensions(std::uint32_t width, std::uint32_t height) {
    return Error{Kind::InvalidDimensions, width, height, {}};
}
Error Error::invalid_frame_rate(std::uint32_t num, std::uint32_t den) { return Error{Kind::InvalidFrameRate, num, den, {}}; }
Error Error::invalid_config(std::string text) { return Error{Kind::InvalidConfig, 0, 0, std::move(text)}; }
Error Error::bad_frame() { return Error{Kind::BadFrame, 0, 0, {}}; }
Error Error::bad_timestamp() { return Error{Kind::BadTimestamp, 0, 0, {}}; }
Error Error::deep_input() { return Error{Kind::DeepInput, 0, 0, {}}; }

std::uint32_t crf_level_kbps(std::size_t width_mbs, std::size_t height_mbs, float crf, float min_crf, double fps) {
    const double c = std::isfinite(crf) ? std::clamp(static_cast<double>(crf), static_cast<double>(min_crf), 51.0) : 23.0;
    const double mbs = static_cast<double>(width_mbs) * static_cast<double>(height_mbs) * 256.0;
    const double kbps = std::ceil(fps * mbs * 3.0 * std::exp2(-c / 6.0) / 1000.0);
    if (!(kbps > 0)) return 0;
    if (kbps >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(kbps);
}

namespace {

const char* profile_name(const EncoderConfig& c) {
    switch (c.profile) {
        case Profile::Baseline: return "baseline";
        case Profile::Main: return "main";
        case Profile::High: return "high";
        case Profile::High10: return c.intra_only ? "high10intra" : "high10";
    }
    return "high";
}

const char* preset_name(SpeedPreset p) {
    switch (p) {
        case SpeedPreset::Speed: return "speed";
        case SpeedPreset::Balanced: return "balanced";
        case SpeedPreset::Quality: return "quality";
    }
    return "balanced";
}


}  // namespace

std::string settings_text(const EncoderConfig& c, std::uint8_t level_idc, std::size_t refs, std::size_t slices,
                          const SampleDepth& depth) {
    std::string s = c.name + " - clean-room H.264 encoder - options: ";
    if (const auto* crf = std::get_if<Crf>(&c.rate_control)) {
        s += fmt::format("rc=crf crf={:.1f}", std::clamp(crf->value, static_cast<float>(-depth.qp_bd_offset), 51.0f));
    } else if (const auto* cbr = std::get_if<Cbr>(&c.rate_control)) {
        s += fmt::format("rc=cbr bitrate={}", cbr->kbps);
    } else if (const auto* vbr = std::get_if<Vbr>(&c.rate_control)) {
        s += fmt::format("rc=vbr bitrate={} vbv_maxrate={}", vbr->kbps, vbr->vbv_maxrate);
    } else {
        s += fmt::format("rc=cqp qp={}", std::min<unsigned>(std::get<Cqp>(c.rate_control).qp, 51));
    }
    if (c.pass.kind == Pass::Kind::First) s += " pass=1";
    if (c.pass.kind == Pass::Kind::Second) s += " pass=2";
    s += fmt::format(" profile={} level={}.{}", profile_name(c), level_idc / 10, level_idc % 10);
    if (c.bit_depth != 8) s += fmt::format(" bitdepth={}", c.bit_depth);
    const bool t8 = c.profile == Profile::High || c.profile == Profile::High10;
    s += fmt::format(" preset={} keyint={} bframes={} refs={} cabac={} 8x8dct={} slices={} aq={:.2f} scenecut={}",
                     preset_name(c.preset), c.keyint, c.bframes, refs, c.profile != Profile::Baseline ? 1 : 0,
                     t8 ? 1 : 0, slices, c.aq_strength, c.scenecut ? 1 : 0);
    return s;
}

struct EncoderImpl {
    std::variant<std::unique_ptr<Core<std::uint8_t>>, std::unique_ptr<Core<std::uint16_t>>> core;
    std::uint8_t level_idc = 0;

    template <class F>
    decltype(auto) visit(F&& f) {
        return std::visit([&](auto& c) -> decltype(auto) { return f(*c); }, core);
    }
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit([&](const auto& c) -> decltype(auto) { return f(*c); }, core);
    }
};

namespace {

template <class T>
void fill_core(Core<T>& core, EncoderConfig config, const CodingParams& params, const SampleDepth& depth,
               std::size_t max_ref_pics, std::size_t slices, nal::Sps sps, const nal::Pps& pps,
               std::unique_ptr<DataPool> pool, double fps, std::uint8_t level_idc) {
    core.settings_sei_text = settings_text(config, level_idc, max_ref_pics, slices, depth);
    core.rc.emplace(config.rate_control, config.pass, fps, config.bit_depth);
    core.collect_first_pass = config.pass.kind == Pass::Kind::First;
    core.config = std::move(config);
    core.settings = std::make_shared<const CodingParams>(params);
    core.depth = depth;
    core.max_ref_pics = max_ref_pics;
    core.slice_count = slices;
    core.sps = sps;
    core.sps_nal = nal::nal(3, 7, nal::Sps::rbsp(sps));
    core.pps_nal = nal::nal(3, 8, nal::Pps::rbsp(pps));
    const CabacInitTables tables = CabacInitTables::build();
    core.cabac_init_i = std::make_shared<const CabacInitTable>(tables.i);
    core.cabac_init_pb = std::make_shared<const CabacInitTable>(tables.pb);
    core.quant = std::make_shared<const QuantTables>();
    core.costs = std::make_shared<const CostTable>(CostTable::make());
    core.lambdas = std::make_shared<const Lambdas>(Lambdas::make());
    core.pool = std::move(pool);
    // Pictures in flight need a rate control that does not wait for the sizes of the pictures
    // before, and no B-frames (whose batches wait for their anchors).
    const bool size_free = std::holds_alternative<Crf>(core.config.rate_control) ||
                           std::holds_alternative<Cqp>(core.config.rate_control);
    core.flight_limit = size_free && core.config.bframes == 0 ? core.config.frames_in_flight : 0;
}

}  // namespace

std::expected<Encoder, Error> Encoder::make(EncoderConfig config) {
    return make_with_motion_search_starts(std::move(config), false);
}

std::expected<Encoder, Error> Encoder::make_with_motion_search_starts(EncoderConfig config, bool flag) {
    const auto bad_size = [](std::uint32_t v) { return v == 0 || v % 2 != 0 || v > 16384; };
    if (bad_size(config.width) || bad_size(config.height)) {
        return std::unexpected(Error::invalid_dimensions(config.width, config.height));
    }
    if (config.fps_num == 0 || config.fps_den == 0) {
        return std::unexpected(Error::invalid_frame_rate(config.fps_num, config.fps_den));
    }
    if (config.bframes > 3) return std::unexpected(Error::invalid_config("bframes must be 0..=3"));
    if (config.bit_depth < 8 || config.bit_depth > 10) {
        return std::unexpected(
            Error::invalid_config(fmt::format("bit depth {} is not supported (8 to 10)", config.bit_depth)));
    }
    if (config.bit_depth > 8 && config.profile != Profile::High10) {
        return std::unexpected(
            Error::invalid_config(fmt::format("bit depth {} needs the High 10 profile", config.bit_depth)));
    }

    // Effective values.
    const bool baseline = config.profile == Profile::Baseline;
    if (config.intra_only || baseline) config.bframes = 0;
    if (config.intra_only) {
        config.keyint = 1;
    } else if (config.keyint == 0) {
        config.keyint = 1;
    }
    const std::size_t max_ref_pics = config.intra_only ? 0 : (baseline || config.bframes == 0) ? 1 : 2;
    const double fps = static_cast<double>(config.fps_num) / static_cast<double>(config.fps_den);
    const SampleDepth depth = SampleDepth::for_bit_depth(config.bit_depth);
    const std::size_t width_mbs = (config.width + 15) / 16;
    const std::size_t height_mbs = (config.height + 15) / 16;

    if (config.pass.kind == Pass::Kind::Second) {
        const auto& p = config.pass;
        const bool usable = !p.stats.empty() && std::isfinite(p.fps) && p.fps > 0 &&
                            std::all_of(p.stats.begin(), p.stats.end(), [](const FrameStat& s) {
                                return std::isfinite(s.qscale) && s.qscale > 0;
                            });
        if (!usable) {
            return std::unexpected(Error::invalid_config(
                "second pass needs non-empty first-pass statistics with a positive fps and valid frame qscales"));
        }
        if (std::abs(p.fps - fps) > std::max(fps, 1.0) * 1e-9) {
            return std::unexpected(Error::invalid_config("second-pass frame rate must match the first pass"));
        }
    }

    std::optional<std::uint32_t> level_kbps;
    if (auto* crf = std::get_if<Crf>(&config.rate_control)) {
        if (!std::isfinite(crf->value)) return std::unexpected(Error::invalid_config("CRF must be finite"));
        level_kbps = crf_level_kbps(width_mbs, height_mbs, crf->value, static_cast<float>(-depth.qp_bd_offset), fps);
    } else if (auto* cbr = std::get_if<Cbr>(&config.rate_control)) {
        if (cbr->kbps == 0) return std::unexpected(Error::invalid_config("bitrate must be non-zero"));
        level_kbps = cbr->kbps;
    } else if (auto* vbr = std::get_if<Vbr>(&config.rate_control)) {
        if (vbr->kbps == 0) return std::unexpected(Error::invalid_config("bitrate must be non-zero"));
        if (vbr->vbv_maxrate < vbr->kbps) {
            return std::unexpected(
                Error::invalid_config("VBR maximum bitrate must be at least the non-zero target bitrate"));
        }
        if (config.pass.kind != Pass::Kind::First && vbr->vbv_maxrate >= (std::uint32_t{1} << 31)) {
            return std::unexpected(Error::invalid_config("VBR buffer rate exceeds the supported integer range"));
        }
        level_kbps = vbr->vbv_maxrate;
    } else {
        auto& cqp = std::get<Cqp>(config.rate_control);
        cqp.qp = std::min<std::uint8_t>(cqp.qp, 51);
    }

    const std::uint64_t br_factor = config.profile == Profile::High     ? 1250
                                    : config.profile == Profile::High10 ? 3000
                                                                        : 1000;
    auto level = nal::pick_level(static_cast<std::uint32_t>(width_mbs), static_cast<std::uint32_t>(height_mbs),
                                 static_cast<std::uint32_t>(max_ref_pics), level_kbps, br_factor, fps);
    if (!level) return std::unexpected(Error::invalid_config("configuration exceeds H.264 level 6.2 limits"));
    if (config.level && std::find(nal::LEVEL_IDCS.begin(), nal::LEVEL_IDCS.end(), *config.level) != nal::LEVEL_IDCS.end()) {
        level = std::max(*level, *config.level);
    }

    // Parameter sets.
    nal::Sps sps;
    sps.width_mbs = static_cast<std::uint32_t>(width_mbs);
    sps.height_mbs = static_cast<std::uint32_t>(height_mbs);
    sps.crop_right = static_cast<std::uint32_t>(16 * width_mbs) - config.width;
    sps.crop_bottom = static_cast<std::uint32_t>(16 * height_mbs) - config.height;
    sps.log2_max_frame_num = 8;
    sps.log2_max_poc_lsb = 8;
    sps.max_num_ref_frames = static_cast<std::uint32_t>(max_ref_pics);
    sps.max_dec_frame_buffering = sps.max_num_ref_frames;
    sps.max_num_reorder_frames = config.bframes > 0 ? 1 : 0;
    sps.sar_width = config.sar_width;
    sps.sar_height = config.sar_height;
    sps.num_units_in_tick = config.fps_den;
    sps.time_scale = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * std::uint64_t{config.fps_num}, 4294967295u));
    sps.colour_primaries = config.colour_primaries;
    sps.transfer_characteristics = config.transfer_characteristics;
    sps.matrix_coefficients = config.matrix_coefficients;
    sps.full_range = config.full_range;
    switch (config.profile) {
        case Profile::Baseline: sps.profile_idc = 66, sps.constraint_flags = 0xC0; break;
        case Profile::Main: sps.profile_idc = 77, sps.constraint_flags = 0x40; break;
        case Profile::High: sps.profile_idc = 100, sps.constraint_flags = 0x00; break;
        case Profile::High10: sps.profile_idc = 110, sps.constraint_flags = config.intra_only ? 0x10 : 0x00; break;
    }
    sps.level_idc = *level;
    sps.bit_depth = config.bit_depth;
    const bool t8 = config.profile == Profile::High || config.profile == Profile::High10;
    nal::Pps pps;
    pps.pic_init_qp = 26;
    pps.chroma_qp_index_offset = 0;
    pps.cabac = !baseline;
    pps.transform_8x8_mode = t8;
    pps.high_extension = t8;

    // Threads and slices.
    std::size_t threads = config.threads;
    if (threads == 0) threads = video::available_cpus();
    std::size_t slices = config.slices;
    if (slices != 0) {
        slices = std::min(slices, height_mbs);
    } else {
        slices = std::max<std::size_t>(1, std::min((height_mbs + 3) / 4, threads));
    }

    // The calling thread works in every parallel loop, so threads - 1 workers make `threads`
    // threads in all.
    std::unique_ptr<DataPool> pool;
    try {
        pool = std::make_unique<DataPool>(static_cast<unsigned>(std::min<std::size_t>(threads - 1, 1024)));
    } catch (const std::system_error& e) {
        return std::unexpected(Error::invalid_config(fmt::format("cannot build the {}-thread pool: {}", threads, e.what())));
    }

    CodingParams params;
    const auto preset = static_cast<std::uint8_t>(config.preset);
    params.mb_width = width_mbs;
    params.mb_height = height_mbs;
    params.search_range = preset == 0 ? 8 : preset == 1 ? 16 : 24;
    params.chroma_qp_offset = 0;
    params.depth = depth;
    params.subpel_level = 2;
    params.preset = preset;
    params.cabac = baseline ? 0 : 1;
    params.transform_8x8 = t8 ? 1 : 0;
    params.intra_nxn = 1;
    params.intra_8x8 = preset >= 1 && t8 ? 1 : 0;
    params.partitions = preset >= 1 ? 1 : 0;
    params.rd_decision = preset == 2 ? 1 : 0;
    params.decimate = 1;
    params.transform_rd = params.intra_8x8;
    params.always_intra = params.rd_decision;
    params.baseline = baseline ? 1 : 0;
    params.extra_starts = flag ? 0 : 1;

    auto impl = std::make_unique<EncoderImpl>();
    impl->level_idc = *level;
    if (config.bit_depth == 8) {
        auto core = std::make_unique<Core<std::uint8_t>>();
        fill_core(*core, std::move(config), params, depth, max_ref_pics, slices, sps, pps, std::move(pool), fps, *level);
        impl->core = std::move(core);
    } else {
        auto core = std::make_unique<Core<std::uint16_t>>();
        fill_core(*core, std::move(config), params, depth, max_ref_pics, slices, sps, pps, std::move(pool), fps, *level);
        impl->core = std::move(core);
    }
    return Encoder(std::move(impl));
}

Encoder::Encoder(std::unique_ptr<EncoderImpl> impl) : impl_(std::move(impl)) {}
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;
Encoder::~Encoder() = default;

std::expected<std::vector<Packet>, Error> Encoder::encode(const InputFrame& frame, std::int64_t pts) {
    return impl_->visit([&](auto& core) {
        return core.template try_encode<std::uint8_t>(frame.y, frame.u, frame.v, frame.y_stride, frame.uv_stride, pts);
    });
}

std::expected<std::vector<Packet>, Error> Encoder::encode_deep(std::span<const std::uint16_t> y,
                                                               std::span<const std::uint16_t> u,
                                                               std::span<const std::uint16_t> v, std::size_t y_stride,
                                                               std::size_t uv_stride, std::int64_t pts) {
    return impl_->visit(
        [&](auto& core) { return core.template try_encode<std::uint16_t>(y, u, v, y_stride, uv_stride, pts); });
}

std::vector<Packet> Encoder::flush() {
    return impl_->visit([](auto& core) { return core.flush(); });
}

std::vector<std::uint8_t> Encoder::avcc() const {
    return impl_->visit([](const auto& core) { return nal::avcc(core.sps_nal, core.pps_nal, core.sps); });
}

std::vector<ReconFrame> Encoder::take_recon() {
    return impl_->visit([](auto& core) { return std::exchange(core.recon, {}); });
}

std::vector<FrameStat> Encoder::first_pass_stats() const {
    return impl_->visit([](const auto& core) { return core.rc->stats; });
}

const EncoderConfig& Encoder::config() const {
    return impl_->visit([](const auto& core) -> const EncoderConfig& { return core.config; });
}

std::size_t Encoder::slice_count() const {
    return impl_->visit([](const auto& core) { return core.slice_count; });
}

std::size_t Encoder::max_ref_pics() const {
    return impl_->visit([](const auto& core) { return core.max_ref_pics; });
}

std::uint8_t Encoder::level_idc() const { return impl_->level_idc; }

}  // namespace plenk::video::encode
