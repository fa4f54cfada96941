#pragma once
// The H.264 encoder: 8-bit 4:2:0 pictures in, access units out, one packet per picture in
// decoding order.
//
// Fill an EncoderConfig (EncoderConfig::make gives the defaults), build the Encoder, take
// Encoder::avcc for an MP4 sample entry, pass every picture with its presentation time to
// Encoder::encode and write the packets it returns, and call Encoder::flush once at the end.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plenk::video::encode {

// Rate-control modes with their values.
struct Crf {
    float value = 23.0f;  // constant rate factor
};
struct Cbr {
    std::uint32_t kbps = 0;
};
struct Vbr {
    std::uint32_t kbps = 0;
    std::uint32_t vbv_maxrate = 0;  // kbit/s
};
struct Cqp {
    std::uint8_t qp = 26;
};
using RateControlMode = std::variant<Crf, Cbr, Vbr, Cqp>;

// One coded picture of a first pass.
struct FrameStat {
    double qscale = 0;            // qscale of the picture's unrounded rate-control QP
    std::uint64_t bits = 0;       // size of its access unit in bits
    double frame_complexity = 0;  // the complexity it was planned with
    std::uint8_t slice_type = 0;  // 0 P, 1 B, 2 I
    bool operator==(const FrameStat&) const = default;
};

struct Pass {
    enum class Kind : std::uint8_t { Single, First, Second };
    Kind kind = Kind::Single;
    std::vector<FrameStat> stats;  // Second: the first pass's records
    double fps = 0;                // Second: the frame rate of the first pass
};

enum class Profile : std::uint8_t { Baseline = 0, Main = 1, High = 2, High10 = 3 };
enum class SpeedPreset : std::uint8_t { Speed = 0, Balanced = 1, Quality = 2 };

struct EncoderConfig {
    std::string name = "plenk-h264enc 0.1.0";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    RateControlMode rate_control = Crf{23.0f};
    Pass pass{};
    Profile profile = Profile::High;
    SpeedPreset preset = SpeedPreset::Balanced;
    std::optional<std::uint8_t> level;  // level_idc wanted at least
    std::uint8_t bit_depth = 8;
    std::uint32_t keyint = 250;  // 0 counts as 1
    std::uint8_t bframes = 2;
    bool intra_only = false;
    bool scenecut = true;
    float aq_strength = 0.6f;  // 0 or less: no adaptive quantisation
    std::size_t slices = 0;    // 0 chooses by itself
    std::size_t threads = 0;   // 0: as many as the CPUs the creating thread may run on
    bool full_range = false;
    std::uint8_t colour_primaries = 1;
    std::uint8_t transfer_characteristics = 1;
    std::uint8_t matrix_coefficients = 1;
    std::uint16_t sar_width = 1;
    std::uint16_t sar_height = 1;
    std::optional<std::array<std::uint8_t, 24>> mastering_display;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> content_light;  // max_cll, max_fall
    bool length_prefixed = false;  // 4-byte lengths, no parameter sets or delimiters in access units
    bool aud = true;               // start-code framing: an access unit delimiter first
    // Keep the reconstruction of every picture (Encoder::take_recon); B pictures are then
    // deblocked too.
    bool recon = false;
    // Pictures whose coding may still be running when Encoder::encode returns; their packets
    // come from later calls or from flush, in order. Each picture's slices then start as soon
    // as the rows of the previous picture they may predict from are reconstructed, instead of
    // after the whole picture; motion vectors then stay above the end of the first slice that
    // ends at least 128 luma rows below their own (the stream is the same whatever the timing).
    // Used without B-frames and with CRF or constant QP (the bitrate modes size each picture
    // from the one before); 0 otherwise.
    std::size_t frames_in_flight = 0;

    // The defaults above for the given size and frame rate; checks nothing.
    static EncoderConfig make(std::uint32_t width, std::uint32_t height, std::uint32_t fps_num, std::uint32_t fps_den);
};

// A picture viewed for the duration of one Encoder::encode call: width x height luma samples,
// half of each per chroma plane, 8 bits per sample.
struct InputFrame {
    std::span<const std::uint8_t> y, u, v;
    std::size_t y_stride = 0;
    std::size_t uv_stride = 0;
};

struct Packet {
    std::vector<std::uint8_t> data;  // one access unit, framed as configured
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    bool keyframe = false;          // IDR picture
    std::uint8_t picture_kind = 0;  // 0 IDR, 1 other I, 2 P, 3 B
    std::uint8_t qp = 0;            // the picture QP, 0 when it is negative
};

// One reconstructed picture at the configured size, planes packed without gaps; 16-bit samples
// as two little-endian bytes.
struct ReconFrame {
    std::vector<std::uint8_t> y, u, v;
    std::int64_t pts = 0;
};

struct Error {
    enum class Kind : std::uint8_t { InvalidDimensions, InvalidFrameRate, InvalidConfig, BadFrame, BadTimestamp, DeepInput };

    Kind kind = Kind::InvalidConfig;
    std::uint32_t a = 0, b = 0;  // InvalidDimensions: width, height; InvalidFrameRate: numerator, denominator
    std::string text;            // InvalidConfig

    // The display text, e.g. "invalid configuration: bframes must be 0..=3".
    std::string message() const;
    // The variant name with its payload, e.g. InvalidDimensions(1921, 1080).
    std::string debug() const;
    bool operator==(const Error&) const = default;

    static Error invalid_dimensions(std::uint32_t width, std::uint32_t height);
    static Error invalid_frame_rate(std::uint32_t num, std::uint32_t den);
    static Error invalid_config(std::string text);
    static Error bad_frame();
    static Error bad_timestamp();
    static Error deep_input();
};

// The bitrate in kbit/s that a CRF encode is assumed to need, for the level choice.
std::uint32_t crf_level_kbps(std::size_t width_mbs, std::size_t height_mbs, float crf, float min_crf, double fps);

struct EncoderImpl;

class Encoder {
public:
    static std::expected<Encoder, Error> make(EncoderConfig config);
    // With the flag set, the macroblock engine leaves out its extra motion-search start points.
    static std::expected<Encoder, Error> make_with_motion_search_starts(EncoderConfig config, bool flag);

    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;
    ~Encoder();

    // Admits one picture and returns the packets that are complete, possibly none. After an
    // error the encoder is unchanged.
    std::expected<std::vector<Packet>, Error> encode(const InputFrame& frame, std::int64_t pts);
    // Same, with 16-bit samples (bit depths above 8 only; each sample is limited to the
    // configured maximum).
    std::expected<std::vector<Packet>, Error> encode_deep(std::span<const std::uint16_t> y,
                                                          std::span<const std::uint16_t> u,
                                                          std::span<const std::uint16_t> v, std::size_t y_stride,
                                                          std::size_t uv_stride, std::int64_t pts);
    // Codes every waiting picture and hands out every packet still held.
    std::vector<Packet> flush();
    // The AVC decoder configuration record of the stream.
    std::vector<std::uint8_t> avcc() const;
    // The reconstructed pictures made since the last call, in coding order (config.recon).
    std::vector<ReconFrame> take_recon();
    // The records of a first pass so far, for the configuration of a second pass.
    std::vector<FrameStat> first_pass_stats() const;
    // The validated settings with their effective values.
    const EncoderConfig& config() const;
    // Slices per picture.
    std::size_t slice_count() const;
    // Reference pictures kept.
    std::size_t max_ref_pics() const;
    // level_idc of the stream.
    std::uint8_t level_idc() const;

private:
    explicit Encoder(std::unique_ptr<EncoderImpl> impl);
    std::unique_ptr<EncoderImpl> impl_;
};

}  // namespace plenk::video::encode
