#include "orvo_platform/camera.hpp"

#include "camera_sources.hpp"
#include "orvo_platform/audio_input.hpp"

#include <cstdlib>
#include <cstring>

namespace orvo::platform {

CameraPicture CameraPicture::with_size(std::uint32_t width, std::uint32_t height) {
    CameraPicture p;
    p.width = width;
    p.height = height;
    p.y.assign(std::size_t{width} * height, 16);
    const std::size_t chroma = std::size_t{p.chroma_width()} * p.chroma_height();
    p.u.assign(chroma, 128);
    p.v.assign(chroma, 128);
    return p;
}

bool simulated_devices_enabled() {
    const char* value = std::getenv("ORVO_SIMULATED_DEVICES");
    return value && std::strcmp(value, "1") == 0;
}

std::vector<CameraDevice> list_cameras() {
    std::vector<CameraDevice> out;
    for (auto& node : camera_detail::v4l2_nodes()) out.push_back(std::move(node.device));
    if (simulated_devices_enabled()) out.push_back({std::string(kSimulatedCameraId), std::string(kSimulatedCameraName)});
    return out;
}

std::optional<CameraDevice> default_camera() {
    auto all = list_cameras();
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

Access camera_access() {
    const Access devices = camera_detail::v4l2_access();
    if (devices == Access::granted || simulated_devices_enabled()) return Access::granted;
    return devices;
}

Access microphone_access() { return list_audio_inputs() ? Access::granted : Access::unknown; }

std::expected<std::unique_ptr<CameraStream>, CameraOpenError> CameraStream::open(const std::optional<std::string>& id,
                                                                                 CameraHandler handler) {
    const bool simulated = simulated_devices_enabled();
    if (!id || *id == kSimulatedCameraId) {
        auto nodes = camera_detail::v4l2_nodes();
        if (!id && !nodes.empty()) return camera_detail::open_v4l2(nodes.front(), std::move(handler));
        if (simulated) return camera_detail::open_simulated(std::move(handler));
        return std::unexpected(CameraOpenError{CameraOpenError::Kind::not_found, {}});
    }
    for (const auto& node : camera_detail::v4l2_nodes()) {
        if (node.device.id == *id) return camera_detail::open_v4l2(node, std::move(handler));
    }
    return std::unexpected(CameraOpenError{CameraOpenError::Kind::not_found, {}});
}

}  // namespace orvo::platform
