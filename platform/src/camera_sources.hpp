#pragma once
// The two kinds of camera behind CameraStream: V4L2 capture devices and the simulated
// test pattern; and the conversions of device pixel formats to 4:2:0 pictures.

#include "orvo_platform/camera.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvo::platform::camera_detail {

// The capture devices, in device-path order, each with its path.
struct V4l2Node {
    CameraDevice device;
    std::string path;
};
std::vector<V4l2Node> v4l2_nodes();
// Opens each capture device once: granted, denied or unknown as camera_access() says.
Access v4l2_access();
std::expected<std::unique_ptr<CameraStream>, CameraOpenError> open_v4l2(const V4l2Node& node, CameraHandler handler);

std::unique_ptr<CameraStream> open_simulated(CameraHandler handler);

// Device formats into picture (whose size is set): YUYV (4:2:2 packed), NV12 (4:2:0 with
// interleaved chroma), and JPEG of any subsampling. False when the data is short or broken.
bool yuyv_to_picture(std::span<const std::uint8_t> data, std::size_t stride, CameraPicture& picture);
bool nv12_to_picture(std::span<const std::uint8_t> data, std::size_t stride, CameraPicture& picture);
bool jpeg_to_picture(std::span<const std::uint8_t> data, CameraPicture& picture);

}  // namespace orvo::platform::camera_detail
