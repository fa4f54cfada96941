// The device lists.

#include "orvo_ui/capture_setup/devices.hpp"

#include "orvo_capture/camera.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "picker_texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace orvo::ui::capture_setup {

// What the worker hands back; the worker owns its share of it and the lister.
struct DeviceList::Job {
    std::atomic<bool> done{false};
    std::optional<DeviceListing> result;  // none when the lister ended abnormally
};

DeviceListing microphone_listing() {
    auto devices = platform::list_audio_inputs();
    std::vector<DeviceEntry> out;
    if (!devices) return out;
    for (auto& d : *devices) out.push_back({std::move(d.id), std::move(d.name)});
    return out;
}

DeviceListing camera_listing() {
    auto found = capture::camera::cameras();
    if (!found) return std::unexpected(core::AppError{found.error().chain(), {}});
    std::vector<DeviceEntry> out;
    for (auto& c : *found) out.push_back({std::move(c.id), std::move(c.name)});
    return out;
}

DeviceList::DeviceList() = default;
// A listing still running keeps its own share of the job; its result is lost.
DeviceList::~DeviceList() = default;
DeviceList::DeviceList(DeviceList&&) noexcept = default;
DeviceList& DeviceList::operator=(DeviceList&&) noexcept = default;

void DeviceList::refresh(DeviceLister lister) {
    if (job_) return;
    auto job = std::make_shared<Job>();
    try {
        std::thread([job, lister = std::move(lister)] {
            try {
                job->result = lister();
            } catch (...) {
                job->result.reset();
            }
            job->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread: the list stays as it was
    }
    job_ = std::move(job);
}

std::optional<core::AppError> DeviceList::poll() {
    if (!job_ || !job_->done.load(std::memory_order_acquire)) return std::nullopt;
    const std::shared_ptr<Job> job = std::move(job_);
    job_.reset();
    if (!job->result) return core::AppError{std::string(texts::kListingFailed.get()), {}};
    if (!*job->result) return std::move(job->result->error());
    entries = std::move(**job->result);
    return std::nullopt;
}

tk::Response DeviceList::picker(tk::Ui& ui, tk::ComboBox& combo, const Text& label, std::optional<std::string>& chosen,
                                const Text& fallback) const {
    const DeviceEntry* current = nullptr;
    if (chosen)
        for (const DeviceEntry& e : entries)
            if (e.id == *chosen) {
                current = &e;
                break;
            }
    if (job_) {
        combo.enabled = false;
        combo.selected_text = fmt::format("{} · {}", label.get(), texts::kFindingDevices.get());
    } else if (!chosen) {
        combo.selected_text = std::string(fallback.get());
    } else {
        combo.selected_text = current ? current->name : std::string(texts::kDeviceUnavailable.get());
    }
    const std::string closed = combo.selected_text;
    tk::Response r = tk::combo_box(ui, combo, [&](tk::Ui& list) {
        if (job_) return;
        const auto entry = [&](const std::string& text, const std::optional<std::string>& value, std::size_t index) {
            tk::Button b;
            b.content = {tk::Atom::of_text(text, {})};
            b.selected = chosen == value;
            b.frame_when_inactive = false;
            b.left_align = true;
            b.id_salt = fmt::format("{}/device/{}", combo.id_salt, index);
            const tk::Response e = tk::button(list, b);
            list.ctx().record_access({e.id, tk::AccessRole::Button, text, b.selected, std::nullopt, "", e.rect.min, e.rect.max});
            if (e.clicked) {
                chosen = value;
                ImGui::CloseCurrentPopup();
            }
        };
        entry(std::string(fallback.get()), std::nullopt, 0);
        for (std::size_t i = 0; i < entries.size(); ++i) entry(entries[i].name, entries[i].id, i + 1);
    });
    r.on_hover_text(closed);
    ui.ctx().record_access({r.id, tk::AccessRole::Other, closed, false, std::nullopt, closed, r.rect.min, r.rect.max});
    return r;
}

namespace {

bool usable(bool on, const std::optional<std::string>& chosen, const DeviceList& list) {
    if (!on || !chosen) return true;
    if (list.listing()) return false;
    for (const DeviceEntry& e : list.entries)
        if (e.id == *chosen) return true;
    return false;
}

}  // namespace

bool Inputs::available(const capture::Devices& devices) const {
    return usable(devices.microphone, devices.microphone_id, microphones) &&
           usable(devices.camera, devices.camera_id, cameras);
}

void Inputs::device_pickers(tk::Ui& ui, capture::Devices& devices) {
    design::field_pair(
        ui,
        [&](tk::Ui& u) {
            design::select_field(u, texts::kMicrophone, [&](tk::Ui& f, tk::ComboBox& combo) {
                return microphones.picker(f, combo, texts::kMicrophone, devices.microphone_id, texts::kSystemMicrophone);
            });
        },
        [&](tk::Ui& u) {
            design::select_field(u, texts::kCamera, [&](tk::Ui& f, tk::ComboBox& combo) {
                return cameras.picker(f, combo, texts::kCamera, devices.camera_id, texts::kSystemCamera);
            });
        });
}

}  // namespace orvo::ui::capture_setup
