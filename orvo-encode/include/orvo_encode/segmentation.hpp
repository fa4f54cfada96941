#pragma once
// Person segmentation of camera frames: a small network scores every pixel of a 192 x 192
// view of the frame as person or background, and the person probability comes back as a
// mask of bytes (0 background, 255 person), row-major.
//
// The network is an ONNX model with one input "x" [1, 3, 192, 192] (red, green, blue planes,
// values -1..1) and one output [1, 2, 192, 192] (softmax probabilities, person in channel 1).
// The program carries the model chosen when it was built (CMake option
// ORVO_SEGMENTATION_MODEL); a build without one refuses every mask with the load error.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvo::encode::segmentation {

inline constexpr std::uint32_t MASK_SIZE = 192;

struct Error {
    enum class Kind : std::uint8_t {
        Load,          // "Loading webcam segmentation model: {detail}"
        NoModel,       // "Loading webcam segmentation model: no segmentation model was built into this program"
        InvalidFrame,  // "invalid webcam frame"
        Run,           // "Segmenting webcam frame: {detail}"
        OutputType,    // the runtime's text, in detail
        Dimensions,    // "unexpected webcam mask dimensions"
    };
    Kind kind = Kind::Load;
    std::string detail;

    std::string to_string() const;
    // The text for the editor's own surfaces, in the interface's language where the error has
    // one (a program built without a model); otherwise to_string().
    std::string localized() const;
    bool operator==(const Error&) const = default;
};

// A loaded network. Running it is serialised inside, so one model serves every thread.
class Model {
public:
    // Parses the model's bytes (the inference runtime keeps its own copy of the weights).
    static std::expected<Model, Error> from_bytes(std::span<const std::uint8_t> bytes);

    // The person mask of one RGBA frame (width x height x 4 bytes, alpha ignored).
    std::expected<std::vector<std::uint8_t>, Error> person_mask(std::uint32_t width, std::uint32_t height,
                                                                std::span<const std::uint8_t> rgba) const;

private:
    Model() = default;
    struct Net;
    std::shared_ptr<Net> net_;
};

// The network's input for one frame: three planes of 192 x 192 floats, each sample the
// bilinear value of the frame's channel at the sampling grid, scaled to -1..1. The frame must
// be valid (checked by the callers).
std::vector<float> input_tensor(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// The mask byte of a person probability: clamped to 0..1, times 255, rounded half away from
// zero; not a number gives 0.
std::uint8_t mask_byte(float probability);

// The person mask through the model built into the program, loaded on the first call from
// whichever thread comes first; a load failure is kept and returned by every later call.
std::expected<std::vector<std::uint8_t>, Error> person_mask(std::uint32_t width, std::uint32_t height,
                                                            std::span<const std::uint8_t> rgba);

// Whether the model built into the program loads (loading it once, as person_mask does):
// nothing, or the load error every mask would give, so that a front end can refuse a
// replaced camera background the program cannot draw.
std::expected<void, Error> model_ready();

// The model bytes built into the program; empty when the build named none.
std::span<const std::uint8_t> embedded_model();

}  // namespace orvo::encode::segmentation
