#include "orvo_capture/devices.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvo::capture {

namespace json = core::json;

namespace {

const auto& devices_table() {
    static const auto table = json::record<Devices>("Devices",
        json::defaulted("auto_zoom", &Devices::auto_zoom),
        json::defaulted("quality", &Devices::quality),
        json::defaulted("system_audio", &Devices::system_audio),
        json::defaulted("microphone", &Devices::microphone),
        json::defaulted("camera", &Devices::camera),
        json::omittable("camera_background", &Devices::camera_background),
        json::defaulted("hide_controls", &Devices::hide_controls),
        json::defaulted("live_ink", &Devices::live_ink),
        json::defaulted("gesture_keys", &Devices::gesture_keys),
        json::defaulted("ink_disappearance", &Devices::ink_disappearance),
        json::defaulted("click_sounds", &Devices::click_sounds),
        json::defaulted("click_ripples", &Devices::click_ripples),
        json::defaulted("typing_zoom", &Devices::typing_zoom),
        json::defaulted("presenter_mode", &Devices::presenter_mode),
        json::defaulted("microphone_id", &Devices::microphone_id),
        json::defaulted("camera_id", &Devices::camera_id)).skip_unknown_keys();
    return table;
}

constexpr std::array<std::string_view, 16> kKeys{
    "auto_zoom", "quality", "system_audio", "microphone", "camera", "camera_background",
    "hide_controls", "live_ink", "gesture_keys", "ink_disappearance", "click_sounds",
    "click_ripples", "typing_zoom", "presenter_mode", "microphone_id", "camera_id"};

bool is_devices_key(std::string_view key) {
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

}  // namespace

json::Decoded take_devices(json::Value::Object& members, Devices& out) {
    // The record's own members, in text order, become an object of their own
    // that the record table reads (repeats included, so they are refused).
    json::Value::Object mine;
    auto rest = std::stable_partition(members.begin(), members.end(),
                                      [](const json::Member& m) { return !is_devices_key(m.key); });
    std::move(rest, members.end(), std::back_inserter(mine));
    members.erase(rest, members.end());
    return devices_table().decode(json::Value::object(std::move(mine)), out);
}

void write_devices(json::Writer& w, const Devices& devices) {
    // The record's object is built first and its members copied over, so the
    // keys come out exactly as the record table writes them.
    auto value = json::to_value(devices);
    if (!value) {
        w.fail(value.error().message);
        return;
    }
    for (const json::Member& m : value->members()) {
        w.key(m.key);
        w.value(m.value);
    }
}

json::Decoded json_decode(const json::Value& value, Devices& out) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Devices"));
    return devices_table().decode(value, out);
}

ORVO_JSON_READ_WHOLE(Devices)

void json_encode(json::Writer& writer, const Devices& in) { devices_table().encode(writer, in); }

}  // namespace orvo::capture
