#pragma once
// The composite program: its uniform record `Frame` with the mask records, and the pass that
// draws one output frame from the screen texture and the layer textures.

#include <orvo_platform/gpu_buffer.hpp>
#include <orvo_platform/gpu_program.hpp>
#include <orvo_platform/gpu_texture.hpp>
#include <orvo_render/screen_changes.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace orvo::render {

using platform::Vec4;

// One mask over the screen in source units. The kind lives in color[3]: -2 blur (color[0] holds
// the blur level), -1 opaque cover in (r, g, b), a positive value dims everything outside.
struct ScreenMask {
    Vec4 bounds{};  // x0, y0, x1, y1
    Vec4 color{};
};

inline constexpr float kMaskBlur = -2.0f;
inline constexpr float kMaskCover = -1.0f;
inline constexpr std::size_t kMaxMasks = 64;
inline constexpr std::size_t kFrameHeaderBytes = 256;
inline constexpr std::size_t kMaskBytes = 32;
inline constexpr std::size_t kFrameBytes = kFrameHeaderBytes + kMaxMasks * kMaskBytes;  // 2,304

// The uniform record of the composite program, field for field (see the comments in its
// GLSL text for each component).
struct Frame {
    Vec4 canvas{};         // output width, height, corner radius (px), cursor size factor
    Vec4 camera{};         // view centre x, y (source), zoom scale, cursor mode 0/1/2
    Vec4 pointer{};        // pointer x, y (source), scene fade, 1 when the screen is hidden
    Vec4 background{};     // backdrop colour (linear), mode 0 solid, 1 gradient, 2 image
    Vec4 click{};          // x, y (source), age 0..1, button code (-1 no click)
    Vec4 overlay{};        // camera overlay centre x, y (px), edge (px), 0 hidden/1 circle/2 square
    Vec4 layout_params{};  // ink shown, screen width fraction, ripples on, badges on
    std::array<Vec4, 4> ripples{};  // x, y (source), age, 1 present / 0 end of list
    Vec4 effects{};        // mask count, pointer scale, touch indicator, screen height fraction
    Vec4 crop_span{};      // kept width, kept height, crop origin left, top (fractions)
    Vec4 blur_info{};      // full source width, height (px), any cover, camera background mode
    Vec4 gradient_glow{};
    Vec4 gradient_end{};
    std::array<ScreenMask, kMaxMasks> masks{};
};

// The masks in use: the first effects[0] records (0..64).
std::size_t mask_count(const Frame& frame);

// The whole record in its std140 layout, 2,304 bytes.
std::array<std::byte, kFrameBytes> frame_bytes(const Frame& frame);

// Writes the 256 bytes of vectors at offset 0, then the masks in use at offset 256.
std::expected<void, platform::GpuError> write_frame(platform::UniformBuffer& buffer, const Frame& frame);

// The parts of the composite program a frame uses. A program built without a part gives the
// same pixels as the whole program for every frame that does not use it, and costs less where
// the GPU (Mesa's llvmpipe in particular) runs both sides of a branch.
using CompositeFeatures = std::uint32_t;
inline constexpr CompositeFeatures kFeatureMasks = 1u << 0;     // mask count above 0
inline constexpr CompositeFeatures kFeatureInk = 1u << 1;       // the ink canvas shown
inline constexpr CompositeFeatures kFeatureRipples = 1u << 2;   // click ripples on
inline constexpr CompositeFeatures kFeatureClick = 1u << 3;     // a click to show
inline constexpr CompositeFeatures kFeatureCursor = 1u << 4;    // a cursor mode above 0
inline constexpr CompositeFeatures kFeatureOverlay = 1u << 5;   // the camera overlay shown
inline constexpr CompositeFeatures kFeatureBackdrop = 1u << 6;  // a gradient or image backdrop
// The edge of the screen frame (rim, corners), its shadow, the backdrop and the hidden screen:
// every frame asks for it; only the pixels well inside the frame can go without it.
inline constexpr CompositeFeatures kFeatureFrameEdge = 1u << 7;
// The screen and everything drawn on it: every frame asks for it; only the pixels clear of the
// screen frame and its shadow (all of them while the screen is hidden) can go without it, and
// are then the backdrop alone.
inline constexpr CompositeFeatures kFeatureScreen = 1u << 8;
inline constexpr CompositeFeatures kFeatureFade = 1u << 9;  // a scene fade other than 0
inline constexpr std::size_t kCompositeVariants = 1u << 10;
inline constexpr CompositeFeatures kAllCompositeFeatures = kCompositeVariants - 1;

// The parts the frame's record asks for, by the same tests the program makes.
CompositeFeatures composite_features(const Frame& frame);

// The parts that change only the pixels around a point: the pointer, the click, the ripples.
inline constexpr CompositeFeatures kLocalCompositeFeatures = kFeatureCursor | kFeatureClick | kFeatureRipples;

// A rectangle of canvas pixels; not bounded when the record's figures are not finite.
struct CanvasArea {
    bool bounded = false;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The pixels of the canvas that the record's pointer, click and ripples can change (with a
// margin), clipped to the canvas.
CanvasArea local_effect_bounds(const Frame& frame);

// The record with its pointer, click and ripples (and the switches and sizes only they read)
// set to zero: the frames of two records equal in it differ only inside their
// `local_effect_bounds`.
Frame without_local_effects(Frame frame);

// The pixels that can show the screen: those within half a pixel of the screen frame's
// rectangle (with a margin), clipped to the canvas. Empty while the screen is hidden; not
// bounded when the record's figures do not allow the test.
CanvasArea view_bounds(const Frame& frame);

// The pixels in which the frame of `after` can differ from the frame of `before`: when the
// two agree apart from their pointer, click and ripples, the smallest rectangle holding the
// local effect bounds of both (empty when neither shows any); when they agree apart from
// those and the view's centre and zoom scale, the smallest one holding these and the
// `view_bounds`. Not bounded when they differ in anything else or an area is not bounded.
CanvasArea changed_between(const Frame& before, const Frame& after);

// The pixels of the canvas that the screen texels `changes` reach in the frame of `record`
// (of a screen_width x screen_height screen), with a margin, clipped to the canvas and left out
// where none is left: over the frame drawn from one screen, these pixels drawn again from a
// screen that differs from it only in those texels give the frame of the new screen. Nothing
// when the record reads the screen elsewhere too (its masks' blur), hides it, or its figures do
// not allow the test.
std::optional<std::vector<CanvasArea>> screen_change_areas(const Frame& record, std::span<const TexelRect> changes,
                                                           std::uint32_t screen_width, std::uint32_t screen_height);

// Pixels well inside the screen frame, where the rim, the rounded corners, the shadow and the
// backdrop change nothing (with a margin), clipped to the canvas; not bounded while the screen
// is hidden.
CanvasArea frame_interior_bounds(const Frame& frame);

// Pixels that the screen frame, its rim or its shadow can reach (with a margin), clipped to
// the canvas: every pixel outside shows the backdrop alone (and the camera overlay). Empty
// while the screen is hidden; not bounded when the record's figures do not allow the test.
CanvasArea frame_edge_bounds(const Frame& frame);

// The textures one composite reads, by the shader's texture units. Every one must be given.
struct CompositeInputs {
    const platform::Texture* screen = nullptr;             // the levels the blur reads (level 0 alone without)
    const platform::Texture* wallpaper = nullptr;
    const platform::Texture* webcam = nullptr;
    const platform::Texture* person_mask = nullptr;        // red channel
    const platform::Texture* camera_background = nullptr;
    const platform::Texture* ink = nullptr;                // premultiplied, source coordinates
};

class CompositeShader {
public:
    static std::expected<CompositeShader, platform::GpuError> create();

    // Clears the target to opaque black and draws the frame over it.
    std::expected<void, platform::GpuError> draw(const platform::RenderTarget& output, const CompositeInputs& inputs,
                                                 const platform::Sampler& sampler,
                                                 const platform::UniformBuffer& frame) const;

    // The same with the program built for the parts record uses (built on first use): the
    // pixels well inside the screen frame without its edge, the pixels clear of the frame and its
    // shadow with the backdrop alone, the rest with the whole frame, all without the pointer,
    // click and ripples, then the pixels around them again with them. With `within`, only the
    // pixels of that rectangle are drawn, each as the whole draw draws it; the rest of the
    // target keeps what it holds.
    std::expected<void, platform::GpuError> draw(const platform::RenderTarget& output, const CompositeInputs& inputs,
                                                 const platform::Sampler& sampler,
                                                 const platform::UniformBuffer& frame, const Frame& record,
                                                 std::optional<CanvasArea> within = std::nullopt);
    // The pyramid step over the same uniform record (used by the blur pyramid).
    const platform::Program& downsample() const { return downsample_; }

private:
    CompositeShader(platform::Program composite, platform::Program downsample)
        : composite_(std::move(composite)), downsample_(std::move(downsample)) {}
    std::expected<const platform::Program*, platform::GpuError> variant(CompositeFeatures features);
    // Clears the target first, unless drawing only into scissor.
    std::expected<void, platform::GpuError> draw_with(
        const platform::Program& program, const platform::RenderTarget& output, const CompositeInputs& inputs,
        const platform::Sampler& sampler, const platform::UniformBuffer& frame,
        std::optional<std::array<std::uint32_t, 4>> scissor = std::nullopt) const;

    platform::Program composite_;
    platform::Program downsample_;
    std::array<std::optional<platform::Program>, kCompositeVariants> variants_;
};

}  // namespace orvo::render
