#pragma once
// Camera movies of a project: one reader per camera, the choice of the camera on screen at a
// source time, and the upload of its frame (and, for a replaced background, its person mask)
// into the compositor's camera layer. A camera frame is decoded, uploaded and masked once
// however many output frames show it. Also the alpha of the live camera self view, taken
// from the person mask.

#include "orvo_encode/draw_error.hpp"
#include "orvo_encode/frame_target.hpp"
#include "orvo_encode/segmentation.hpp"
#include "orvo_encode/video_reader.hpp"

#include "orvo_core/manifest.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvo::core::timeline {
struct Project;
}

namespace orvo::encode::webcam {

inline constexpr std::uint32_t MAX_CAMERA_SIDE = 4096;
inline constexpr std::uint32_t MAX_PREVIEW_SIDE = 720;

// Computes the person mask of one RGBA frame; segmentation::person_mask unless a caller
// brings its own model.
using MaskFunction = std::function<std::expected<std::vector<std::uint8_t>, segmentation::Error>(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)>;

MaskFunction program_model();

// One camera movie with what was last uploaded from it.
struct Webcam {
    encode::video::VideoReader reader;  // planned for the track's duration
    core::CameraTrack track;            // the manifest record the reader was opened for
    std::optional<std::size_t> shown;   // frame last uploaded as the camera picture
    std::optional<std::size_t> masked;  // frame whose person mask was last uploaded
    std::vector<std::uint8_t> rgba;     // the decoded frame, reused
    std::uint64_t decodes = 0;          // frames read from the movie so far

    // Opens the movie for the track's duration; a side above 4096 is refused.
    static std::expected<Webcam, DrawError> from_source(core::CameraTrack track,
                                                        std::unique_ptr<encode::video::ByteSource> source);
};

class CameraMovies {
public:
    // One camera per entry of manifest.cameras(), in that order, each opened by opener;
    // the first failure ends the construction.
    static std::expected<CameraMovies, DrawError> make(const core::Manifest& manifest,
                                                       const encode::video::SourceOpener& opener,
                                                       MaskFunction mask = program_model());

    // Brings the camera on screen at source time t to the compositor: its visibility, its
    // frame when that changed, and its person mask when the background is replaced and the
    // frame changed. The project must be the one the set was made from.
    std::expected<void, DrawError> update(render::Compositor& compositor, const core::timeline::Project& project,
                                          Tick t);
    std::expected<void, DrawError> update(CameraLayerTarget& compositor, const core::timeline::Project& project,
                                          Tick t);

    std::optional<std::size_t> active() const { return active_; }
    const std::vector<Webcam>& webcams() const { return webcams_; }
    // For a new compositor: nothing counts as uploaded any more.
    void forget_uploads();
    // Person masks computed so far.
    std::uint64_t masks() const { return masks_; }

private:
    CameraMovies() = default;

    std::optional<std::size_t> active_;
    std::vector<Webcam> webcams_;
    MaskFunction mask_;
    std::uint64_t masks_ = 0;
};

// The self-view alpha of one RGBA frame from its 192 x 192 person mask: the mask is sampled
// bilinearly over the frame, mask values up to 0.15 become transparent, from 0.85 opaque,
// with a smooth step between; only the alpha bytes change. The frame must be valid.
void mask_to_alpha(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                   std::span<std::uint8_t> rgba);

// The person mask of a live self-view frame (at most 720 on its longer side) as its alpha.
std::expected<void, DrawError> apply_preview_alpha(std::uint32_t width, std::uint32_t height,
                                                   std::span<std::uint8_t> rgba);
std::expected<void, DrawError> apply_preview_alpha(const MaskFunction& mask, std::uint32_t width,
                                                   std::uint32_t height, std::span<std::uint8_t> rgba);

}  // namespace orvo::encode::webcam
