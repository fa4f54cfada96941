#pragma once
// The microphones and cameras that exist now, each kind listed on a worker
// thread of its own so that the interface never waits for the sound server
// or the camera program, and the drop-downs that choose one of them by its
// identifier. A chosen device that went away stays chosen: its drop-down
// says so and the inputs are not available until another is chosen.

#include "orvo_capture/devices.hpp"
#include "orvo_core/app_error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::capture_setup {

struct DeviceEntry {
    std::string id;
    std::string name;
    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

using DeviceListing = std::expected<std::vector<DeviceEntry>, core::AppError>;
using DeviceLister = std::function<DeviceListing()>;

// The sound server's input devices (monitors left out), in its order; a
// server that does not answer gives an empty list.
DeviceListing microphone_listing();
// The camera program's list of cameras.
DeviceListing camera_listing();

class DeviceList {
public:
    DeviceList();
    ~DeviceList();
    DeviceList(DeviceList&&) noexcept;
    DeviceList& operator=(DeviceList&&) noexcept;

    // The devices of the last listing that finished, in the lister's order.
    std::vector<DeviceEntry> entries;

    // Starts `lister` on a worker thread unless a listing of this list runs.
    void refresh(DeviceLister lister);
    // Whether a listing runs (or has finished and was not polled yet).
    bool listing() const { return job_ != nullptr; }
    // Takes a finished listing's result without waiting: its error, or none
    // (a new list is then in `entries`; on an error they stay as they were).
    std::optional<core::AppError> poll();

    // The body of the select field labelled `label`: the `fallback` entry
    // (no device chosen) and one per device, editing `chosen`.
    tk::Response picker(tk::Ui& ui, tk::ComboBox& combo, const Text& label, std::optional<std::string>& chosen,
                        const Text& fallback) const;

private:
    struct Job;
    std::shared_ptr<Job> job_;
};

struct Inputs {
    DeviceList microphones;
    DeviceList cameras;

    // What lists the cameras (the camera program, unless a caller gives another).
    DeviceLister camera_lister = camera_listing;

    void refresh_microphones() { microphones.refresh(microphone_listing); }
    void refresh_cameras() { cameras.refresh(camera_lister); }
    // Whether every input that is on and has a chosen device can use it now.
    bool available(const capture::Devices& devices) const;
    // The microphone and camera drop-downs side by side from 400 points, else one under the other.
    void device_pickers(tk::Ui& ui, capture::Devices& devices);
};

}  // namespace orvo::ui::capture_setup
