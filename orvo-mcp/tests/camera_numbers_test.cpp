// The camera takes that set_camera names (main track first, then the clips)
// against the numbers the project's camera edits use (0 the main track, k
// the clip k - 1).

#include "orvo_mcp/server/media/camera.hpp"

#include <gtest/gtest.h>

namespace orvo::mcp::testing {
namespace {

using server::media::edit_camera_number;

core::CameraTrack track(std::string asset) {
    return core::CameraTrack{std::nullopt, std::move(asset), Tick{Tick::TICKS_PER_SECOND}, Tick{0}, std::nullopt};
}

TEST(CameraNumbers, TakesCountTheMainTrackFirst) {
    core::Manifest m;
    m.camera = track("camera.mp4");
    m.camera_clips = {core::CameraClip{track("camera-2.mp4"), {}}, core::CameraClip{track("camera-3.mp4"), {}}};
    const auto takes = m.cameras();
    ASSERT_EQ(takes.size(), 3u);
    for (std::size_t take = 0; take < takes.size(); ++take) {
        const std::size_t camera = edit_camera_number(m, take);
        EXPECT_EQ(camera, take);
        // The number the edits use names the same track as the take.
        const core::CameraTrack* edited = camera == 0 ? &*m.camera : &m.camera_clips[camera - 1].track;
        EXPECT_EQ(edited, takes[take].track);
    }
}

TEST(CameraNumbers, WithoutAMainTrackTakeZeroIsTheFirstClip) {
    core::Manifest m;
    m.camera_clips = {core::CameraClip{track("camera-2.mp4"), {}}, core::CameraClip{track("camera-3.mp4"), {}}};
    const auto takes = m.cameras();
    ASSERT_EQ(takes.size(), 2u);
    for (std::size_t take = 0; take < takes.size(); ++take) {
        const std::size_t camera = edit_camera_number(m, take);
        EXPECT_EQ(camera, take + 1);
        EXPECT_EQ(&m.camera_clips[camera - 1].track, takes[take].track);
        EXPECT_EQ(&m.camera_clips[camera - 1].overlay, takes[take].overlay);
    }
}

}  // namespace
}  // namespace orvo::mcp::testing
