// The encoder's settings, its record, input buffering and the end of the stream.

#include "aac/encoder/state.hpp"

#include "aac/check.hpp"

#include "plenk_media/bit_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::audio::aac {
namespace {

constexpr std::string_view BAD_RATE = "sample rate must be one of the 13 AAC rates (7350–96000 Hz)";
constexpr std::string_view BAD_CHANNELS = "channels must be 1..=8";
constexpr std::string_view BAD_QUALITY = "VBR quality must be a number";
constexpr std::string_view BAD_BITRATE = "bitrate out of range for the channel count and sample rate";
constexpr std::string_view BAD_ARRAYS = "channel arrays must have equal length and match the channel count";

// Frame f is encoded once the input reaches absolute sample 1024 f + 1664: its transform ends
// at 1024 f + 1023 and attack detection for frame f + 1 looks 640 samples further.
constexpr std::int64_t LOOKAHEAD_END = 1664;

struct Breakpoint {
    float k, hz;
};

// Linear interpolation between the breakpoints enclosing k; flat beyond both ends.
float interpolate(std::span<const Breakpoint> points, float k) {
    if (k <= points.front().k) return points.front().hz;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].k >= k) {
            const Breakpoint a = points[i - 1], b = points[i];
            return a.hz + (b.hz - a.hz) * (k - a.k) / (b.k - a.k);
        }
    }
    return points.back().hz;
}

std::uint32_t to_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

ProgramConfig seven_channel_pce(std::uint8_t sampling_frequency_index) {
    ProgramConfig pce;
    pce.element_instance_tag = 0;
    pce.profile = 1;
    pce.sampling_frequency_index = sampling_frequency_index;
    pce.front = {{0, 0}, {1, 0}};
    pce.side = {{1, 1}};
    pce.back = {{0, 1}};
    pce.lfe = {0};
    return pce;
}

// Bits of a program config element written alone (the ADTS frames of configuration 0 carry one).
std::uint64_t pce_bits(const AudioSpecificConfig& config) {
    if (!config.program_config) return 0;
    media::BitWriter w;
    if (!config.program_config->write(w)) return 0;
    return w.bit_len();
}

}  // namespace

std::uint32_t compute_bandwidth(const EncoderSettings& s, unsigned lfe_elements) {
    float hz;
    if (s.rate.kind == RateMode::Cbr) {
        static constexpr Breakpoint CBR[] = {{12, 4000},  {16, 5500},  {24, 8000},  {32, 11000}, {48, 14000},
                                             {64, 16000}, {80, 17500}, {96, 19000}, {112, 20000}, {144, 22000}};
        const unsigned coded = std::max<int>(static_cast<int>(s.channels) - static_cast<int>(lfe_elements), 1);
        const float k = static_cast<float>(s.rate.bitrate) / static_cast<float>(coded) / 1000.0f;
        hz = interpolate(CBR, k);
    } else {
        static constexpr Breakpoint VBR[] = {{1, 13000}, {2, 15000}, {3, 17000}, {4, 19000}, {5, 20000}};
        hz = interpolate(VBR, s.rate.quality);
    }
    std::uint32_t bandwidth = to_u32(hz);
    if (s.bandwidth) bandwidth = *s.bandwidth;
    const std::uint32_t half = s.sample_rate / 2, margin = s.sample_rate / 100;
    const std::uint32_t upper = std::max<std::uint32_t>(half > margin ? half - margin : 0, 1000);
    return bandwidth < 1000 ? 1000 : std::min(bandwidth, upper);
}

std::expected<EncoderState, Error> open_encoder(const EncoderSettings& settings) {
    const std::optional<std::uint8_t> index = sampling_frequency_index(settings.sample_rate);
    if (!index) return std::unexpected(Error::invalid_settings(BAD_RATE));
    const unsigned n = settings.channels;
    if (n < 1 || n > 8) return std::unexpected(Error::invalid_settings(BAD_CHANNELS));
    if (settings.rate.kind == RateMode::Vbr && std::isnan(settings.rate.quality)) {
        return std::unexpected(Error::invalid_settings(BAD_QUALITY));
    }

    AudioSpecificConfig config;
    config.sample_rate = settings.sample_rate;
    config.object_type = 2;
    config.sampling_frequency_index = *index;
    std::vector<ElementRef> layout;
    if (n == 7) {
        config.channel_configuration = 0;
        config.program_config = seven_channel_pce(*index);
        layout = *config_layout(11);
    } else {
        config.channel_configuration = static_cast<std::uint8_t>(n == 8 ? 7 : n);
        layout = *config_layout(config.channel_configuration);
    }

    EncoderState st{Psy(settings.sample_rate, *index)};
    unsigned channel = 0, lfe_elements = 0;
    for (const ElementRef& e : layout) {
        ElementState es;
        es.kind = e.kind;
        es.tag = e.tag;
        es.first_channel = channel;
        const unsigned width = e.kind == CPE ? 2 : 1;
        es.prev_thresholds.assign(width, {});
        // Before any frame: the scale the rate control starts from.
        es.prev_scale = settings.rate.kind == RateMode::Vbr ? vbr_scale(settings.rate.quality) : st.scale;
        channel += width;
        if (e.kind == LFE) ++lfe_elements;
        st.elements.push_back(std::move(es));
    }
    require(channel == n, "element layout does not match the channel count");
    st.bandwidth = compute_bandwidth(settings, lfe_elements);

    const std::int64_t max_frame_bits = std::int64_t{6144} * n;
    if (settings.rate.kind == RateMode::Cbr) {
        const std::uint64_t b = settings.rate.bitrate, r = settings.sample_rate;
        const std::uint64_t p = settings.adts && config.channel_configuration == 0 ? 3 + pce_bits(config) : 0;
        if (b < 1000ull * n || b * 1024 > 6144ull * n * r || b * 1024 < (48ull * n + p) * r) {
            return std::unexpected(Error::invalid_settings(BAD_BITRATE));
        }
        const std::int64_t mean = static_cast<std::int64_t>(b * 1024 / r);
        st.reservoir_max = std::max<std::int64_t>(max_frame_bits - mean, 0);
    } else {
        st.reservoir_max = max_frame_bits;
    }
    st.max_frame_bits = max_frame_bits;

    auto bytes = config.to_bytes();
    if (!bytes) return std::unexpected(bytes.error());
    st.config_bytes = std::move(*bytes);
    st.config = std::move(config);
    st.settings = settings;
    st.sampling_frequency_index = *index;
    st.input.assign(n, std::vector<float>(2048, 0.0f));
    return st;
}

namespace {

float repaired(float v) {
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, -8.0f, 8.0f);
}

std::int64_t input_end(const EncoderState& enc) {
    return static_cast<std::int64_t>(enc.input[0].size()) + enc.origin;
}

std::int64_t frame_ready_at(std::uint64_t frame) { return static_cast<std::int64_t>(1024 * frame) + LOOKAHEAD_END; }

}  // namespace

std::vector<AccessUnit> encode_input(EncoderState& enc, std::span<const std::span<const float>> channels) {
    std::vector<AccessUnit> out;
    if (enc.finished || channels.empty()) return out;
    const std::size_t length = channels[0].size();
    for (std::size_t s = 0; s < length; s += 1024) {
        const std::size_t e = std::min(length, s + 1024);
        for (std::size_t c = 0; c < enc.input.size(); ++c) {
            std::vector<float>& list = enc.input[c];
            for (std::size_t i = s; i < e; ++i) list.push_back(repaired(channels[c][i]));
        }
        enc.samples_in += e - s;
        while (input_end(enc) >= frame_ready_at(enc.frames_out)) out.push_back(encode_frame(enc, false));
    }
    return out;
}

std::vector<AccessUnit> flush_input(EncoderState& enc) {
    std::vector<AccessUnit> out;
    if (enc.finished) return out;
    if (enc.samples_in == 0) {
        enc.finished = true;
        return out;
    }
    const std::uint64_t total = (enc.samples_in + 1023) / 1024 + 1;
    while (enc.frames_out < total) {
        const std::int64_t d = frame_ready_at(enc.frames_out) - input_end(enc);
        if (d > 0) {
            for (std::vector<float>& list : enc.input) list.resize(list.size() + static_cast<std::size_t>(d), 0.0f);
        }
        out.push_back(encode_frame(enc, enc.frames_out + 1 == total));
    }
    enc.finished = true;
    return out;
}

Encoder::Encoder(std::unique_ptr<EncoderState> state) : state_(std::move(state)) {}
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;
Encoder::~Encoder() = default;

std::expected<Encoder, Error> Encoder::create(const EncoderSettings& settings) {
    auto st = open_encoder(settings);
    if (!st) return std::unexpected(st.error());
    return Encoder(std::make_unique<EncoderState>(std::move(*st)));
}

const std::vector<std::uint8_t>& Encoder::audio_specific_config() const { return state_->config_bytes; }

std::expected<std::vector<AccessUnit>, Error> Encoder::encode(std::span<const std::span<const float>> channels) {
    if (channels.size() != state_->settings.channels) return std::unexpected(Error::invalid_settings(BAD_ARRAYS));
    for (const std::span<const float>& c : channels) {
        if (c.size() != channels[0].size()) return std::unexpected(Error::invalid_settings(BAD_ARRAYS));
    }
    return encode_input(*state_, channels);
}

std::vector<AccessUnit> Encoder::flush() { return flush_input(*state_); }

const EncoderSettings& Encoder::settings() const { return state_->settings; }

std::uint32_t Encoder::bandwidth() const { return state_->bandwidth; }

}  // namespace plenk::audio::aac
