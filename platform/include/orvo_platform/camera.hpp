#pragma once
// Cameras: the video capture devices of V4L2 and, only when ORVO_SIMULATED_DEVICES
// is "1", a simulated test-pattern camera listed after them. A running camera hands
// each picture to its handler on its own thread as 8-bit planar Y'CbCr 4:2:0
// (BT.601, limited range) stamped with the host clock (CLOCK_MONOTONIC).
// Also the access checks this system has in place of privacy prompts: nobody is
// asked, the devices are tried.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::platform {

struct CameraDevice {
    std::string id;    // the /dev/v4l/by-id name, else the device path; or the simulated id
    std::string name;  // the driver's card name
};

// One picture, planes packed without gaps; chroma planes are (width + 1) / 2 by (height + 1) / 2.
struct CameraPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;
    std::int64_t host_time_ns = 0;  // CLOCK_MONOTONIC nanoseconds of the capture
    std::int64_t duration_ns = 0;   // one frame interval of the device

    std::uint32_t chroma_width() const { return (width + 1) / 2; }
    std::uint32_t chroma_height() const { return (height + 1) / 2; }
    static CameraPicture with_size(std::uint32_t width, std::uint32_t height);
};

inline constexpr std::string_view kSimulatedCameraId = "simulated:test-pattern";
inline constexpr std::string_view kSimulatedCameraName = "Simulated camera (test pattern)";

// ORVO_SIMULATED_DEVICES is exactly "1".
bool simulated_devices_enabled();

// The capture devices in device-path order, then the simulated camera when enabled.
std::vector<CameraDevice> list_cameras();
// The first real camera, else the simulated one when enabled, else none.
std::optional<CameraDevice> default_camera();

enum class Access : std::uint8_t { granted, denied, unknown };

// Granted when a capture device opens, denied when one refuses for permission (and none
// opens), unknown without any device. The simulated camera, when enabled, always opens.
Access camera_access();
// Granted when the sound server answers, else unknown.
Access microphone_access();

struct CameraOpenError {
    enum class Kind : std::uint8_t { not_found, permission, system };
    Kind kind = Kind::system;
    std::string text;  // the system's description for permission and system
};

// Called on the camera's thread with every picture; pictures that come while the handler
// still runs are dropped by the device, not queued.
using CameraHandler = std::function<void(std::shared_ptr<const CameraPicture>)>;

class CameraStream {
public:
    // Opens the camera with that id (none: the default camera) and starts delivering.
    static std::expected<std::unique_ptr<CameraStream>, CameraOpenError> open(const std::optional<std::string>& id,
                                                                              CameraHandler handler);
    virtual ~CameraStream() = default;
    // Whether picture times come from the host clock; a device stamping by another clock
    // cannot be placed against the screen.
    virtual bool host_clock() const = 0;
};

// Test-pattern barcodes: the simulated camera writes its frame number and host time into
// the top of every picture's luma; the reader gives them back from decoded luma rows.
struct PatternStamp {
    std::uint32_t frame = 0;
    std::int64_t host_time_ns = 0;
};
std::optional<PatternStamp> read_pattern_stamp(const std::uint8_t* luma, std::size_t stride, std::uint32_t width,
                                               std::uint32_t height);

}  // namespace orvo::platform
