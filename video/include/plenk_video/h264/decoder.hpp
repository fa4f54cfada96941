#pragma once
// The H.264 decoder: 8-bit 4:2:0 progressive streams, samples in, cropped pictures out.
//
// One decoder per stream. Build it with Decoder::from_avcc for MP4 samples (length-prefixed
// NAL units) or Decoder::with_threads for Annex B byte streams, then feed one sample at a time.

#include "plenk_media/bit_error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::video::h264::decode {

// Every failure of the decoder. `text` is the fixed text of the text variants; `bit` the bit
// reader's error of a Bitstream failure.
struct Error {
    enum class Kind : std::uint8_t { Bitstream, Invalid, Unsupported, MissingParameterSet };

    Kind kind = Kind::Invalid;
    media::BitError bit = media::BitError::Eof;
    std::string text;

    // "bitstream error: ...", "invalid bitstream: ...", "unsupported: ...", "missing parameter set: ...".
    std::string message() const;
    bool operator==(const Error&) const = default;
};

// Builds the text variants; a BitError converts to Bitstream.
namespace error {
Error invalid(std::string_view text);
Error unsupported(std::string_view text);
Error missing_parameter_set(std::string_view text);
Error bitstream(media::BitError e);
}  // namespace error

// One decoded, cropped picture; rows packed without gaps.
struct Picture {
    std::vector<std::uint8_t> y, u, v;
    std::uint64_t y_stride = 0;   // == width
    std::uint64_t uv_stride = 0;  // == chroma_width
    std::int64_t pts = 0;
    std::uint8_t full_range = 0;
    std::uint8_t colour_primaries = 2;
    std::uint8_t transfer_characteristics = 2;
    std::uint8_t matrix_coefficients = 2;
    std::uint32_t width = 0, height = 0;
    std::uint32_t chroma_width = 0, chroma_height = 0;  // halves rounded up
    std::int32_t poc = 0;
    std::uint16_t sar_width = 0, sar_height = 0;
    bool keyframe = false;
};

// Seconds the decoder's threads spent since it was made: its workers' added up, and the
// calling thread's inside decode and flush. A job's row waits are part of its job time.
struct ThreadTimes {
    unsigned workers = 0;
    double jobs = 0;       // running picture jobs (the caller's, without workers)
    double row_waits = 0;  // blocked on rows of reference pictures not yet published
    double queue = 0;      // taking jobs from the queue (its lock)
    double idle = 0;       // waiting for a job
    double caller_row_waits = 0;  // the caller blocked on unfinished pictures (in-flight limit, output)
    double caller_queue = 0;      // the caller handing jobs to the queue
};

struct DecoderState;

class Decoder {
public:
    // An empty decoder for Annex B input; a worker pool of n threads when n >= 2.
    static Decoder with_threads(unsigned n);
    // with_threads(the CPUs the calling thread may run on, at most 16), then configure_avcc(record).
    static std::expected<Decoder, Error> from_avcc(std::span<const std::uint8_t> record);

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    // Reads an AVC decoder configuration record: every entry is checked before any is stored,
    // then the parameter sets are handled and later samples are read as length-prefixed units.
    std::expected<void, Error> configure_avcc(std::span<const std::uint8_t> record);

    // Decodes one sample (one access unit, as a rule) and returns the pictures ready for output.
    std::expected<std::vector<Picture>, Error> decode(std::span<const std::uint8_t> sample, std::int64_t pts);

    // Ends the stream: finishes every picture and returns all still to be output, in output
    // order. Returns only when every submitted picture has been decoded and its error (and an
    // error of the final submission) recorded for take_error.
    std::vector<Picture> flush();

    // Returns, and clears, the first error that a picture's decoding recorded.
    std::optional<Error> take_error();

    // Takes back the buffers of a picture the caller is done with; later pictures are copied
    // into them instead of newly allocated memory (as many pictures' worth are kept as may be
    // in flight, and at least four). Buffers left at their plane's size are written over as
    // they are, large pictures' without being read into the caches first.
    void recycle(Picture&& picture);
    // Whether pictures that are not references skip the deblocking filter (off at first).
    void set_skip_nonref_deblock(bool skip);

    // Where the threads' time went so far.
    ThreadTimes thread_times() const;

    // Handles one NAL unit (header byte included, emulation prevention still present).
    std::expected<void, Error> handle_nal(std::span<const std::uint8_t> nal, std::int64_t pts);

    // The decoder's internal state, for the stream layer's own modules and tests.
    DecoderState& state() { return *state_; }
    const DecoderState& state() const { return *state_; }

private:
    explicit Decoder(std::unique_ptr<DecoderState> state);
    std::unique_ptr<DecoderState> state_;
};

}  // namespace plenk::video::h264::decode
