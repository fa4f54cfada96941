#pragma once
// The camera self view beside the mini panel: the newest camera frame of the
// engine's preview feed as a mirrored square in a round frame, optionally
// with the background removed by person matting on a worker thread
// ("orvo-self-view-matte") and replaced by a colour or an image. It shows
// a spinner while waiting for video and a retry area when the camera or the
// background preparation failed.

#include "orvo_capture/self_view.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_ui/channel.hpp"
#include "orvo_ui/mini_panel/hover_hint.hpp"
#include "orvo_ui/mini_panel/selfie.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvo::ui::capture_setup::gallery {
struct Texture;
}

namespace orvo::ui::mini_panel::self_view {

inline constexpr const char* kMatteThread = "orvo-self-view-matte";
// A picture older than this no longer counts as live (seconds).
inline constexpr double kFreshFor = 2.0;

// What the worker hands back: a matted picture, or why a frame failed.
using MatteResult = std::expected<tk::Image, std::string>;

// The frame mailbox of depth one towards the worker.
struct FrameBox;

struct Matting {
    std::shared_ptr<FrameBox> frames;
    Receiver<MatteResult> results;

    Matting(std::shared_ptr<FrameBox> frames, Receiver<MatteResult> results);
    Matting(Matting&&) noexcept = default;
    Matting& operator=(Matting&&) noexcept;
    ~Matting();  // closes the mailbox: the worker ends at its next wait

    // Offers a frame without waiting; false when the worker is gone. A frame
    // that finds the worker busy is dropped.
    bool offer(capture::self_view::PreviewFrame frame);
};

struct SelfView {
    std::shared_ptr<capture_setup::gallery::Texture> camera_texture;
    std::shared_ptr<capture_setup::gallery::Texture> background_texture;
    std::optional<Matting> matting;
    std::optional<std::string> camera;
    std::optional<double> last_picture;  // on the toolkit's clock
    core::CameraBackground applied = core::CameraBackground::original();
    capture::self_view::PreviewFeed feed;
    bool failed = false;
    // The person mask the worker uses; empty: the program's built-in model.
    encode::webcam::MaskFunction mask;

    // The view's feed; a view for another camera replaces the one in `slot`.
    static capture::self_view::PreviewFeed select(std::optional<SelfView>& slot, const std::optional<std::string>& camera);

    // Once a frame: polls the feed, follows the wanted background, uploads new pictures and draws into `r`.
    void show(tk::Ui& ui, const tk::Rect& r, const core::CameraBackground& wanted, HoverHint& hint);
    // Makes the view ready for a background.
    std::expected<void, std::string> prepare(tk::Context& ctx, const core::CameraBackground& wanted);
};

}  // namespace orvo::ui::mini_panel::self_view
