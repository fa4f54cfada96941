#include "orvo_ui/settings/settings_json.hpp"

#include "json_members.hpp"
#include "orvo_core/utf8.hpp"
#include "texts.hpp"

#include <array>
#include <string_view>

namespace orvo::ui {

namespace json = core::json;

ORVO_JSON_DEFINE(MiniCameraPosition,
                 json::enumeration<MiniCameraPosition>("MiniCameraPosition", "above", "below", "left", "right"))

namespace {

template <class T>
json::Decoded decode_as(const json::Value& v, T& out) {
    return json::Codec<T>::decode(v, out);
}

json::Decoded decode_folder(const json::Value& v, std::optional<std::filesystem::path>& out) {
    std::optional<std::string> text;
    if (auto r = decode_as(v, text); !r) return r;
    out.reset();
    if (text) out = std::filesystem::path(*text);
    return {};
}

// Reads an object through json_members, or (where the record has one) the
// array of its values in key order, at most one per key.
template <std::size_t N, class Field>
json::Decoded read_record(const json::Value& v, std::string_view expected, bool array_form,
                          const std::array<std::string_view, N>& keys, Field&& field) {
    if (v.is_object()) {
        auto seen = json_members::read(v, keys, field);
        if (!seen) return std::unexpected(std::move(seen.error()));
        return {};
    }
    if (array_form && v.is_array()) {
        const auto& items = v.items();
        if (items.size() > N) {
            return std::unexpected(json::invalid_length(v.end_offset(), items.size(), json_members::kFewerElements));
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto r = field(i, items[i]); !r) return r;
        }
        return {};
    }
    return std::unexpected(json::invalid_type(v, expected));
}

constexpr std::array<std::string_view, 6> kRecordingKeys{"sources", "devices", "recording_self_view",
                                                         "mode", "limit", "start_delay"};

json::Decoded read_recording_field(std::size_t i, const json::Value& v, json::TagForm form, RecordingOptions& out) {
    switch (i) {
        case 0: return decode_as(v, out.sources);
        case 1: return settings_json::read_recording_devices(v, out.devices);
        case 2: return decode_as(v, out.recording_self_view);
        case 3: return capture_setup::read_mode(v, form, out.mode);
        case 4: return decode_as(v, out.limit);
        default: return decode_as(v, out.start_delay);
    }
}

// The capture object: its own two keys and, in the same object, the
// recording options' six.
json::Decoded read_capture(const json::Value& v, json::TagForm form, CaptureDefaults& out) {
    static constexpr std::array<std::string_view, 8> kKeys{
        "folder", "shortcut_display_under_pointer", "sources", "devices", "recording_self_view", "mode", "limit",
        "start_delay"};
    out = CaptureDefaults{};
    return read_record(v, "struct CaptureDefaults", false, kKeys, [&](std::size_t i, const json::Value& x) {
        if (i == 0) return decode_folder(x, out.folder);
        if (i == 1) return decode_as(x, out.shortcut_display_under_pointer);
        return read_recording_field(i - 2, x, form, out.recording);
    });
}

json::Decoded read_export(const json::Value& v, ExportDefaults& out) {
    static constexpr std::array<std::string_view, 3> kKeys{"folder", "format", "options"};
    out = ExportDefaults{};
    return read_record(v, "struct ExportDefaults", true, kKeys, [&](std::size_t i, const json::Value& x) {
        if (i == 0) return decode_folder(x, out.folder);
        if (i == 1) return decode_as(x, out.format);
        return decode_as(x, out.options);
    });
}

json::Decoded read_defaults(const json::Value& v, json::TagForm form, Defaults& out) {
    static constexpr std::array<std::string_view, 5> kKeys{"shortcuts", "mini_self_view", "mini_camera_position",
                                                           "capture", "export"};
    out = Defaults{};
    return read_record(v, "struct Defaults", true, kKeys, [&](std::size_t i, const json::Value& x) -> json::Decoded {
        switch (i) {
            case 0: return decode_as(x, out.shortcuts);
            case 1: return decode_as(x, out.mini_self_view);
            case 2: return decode_as(x, out.mini_camera_position);
            case 3: return read_capture(x, form, out.capture);
            default: return read_export(x, out.export_);
        }
    });
}

// ---- writing

void write_folder(json::Writer& w, std::string_view key, const std::optional<std::filesystem::path>& folder) {
    w.key(key);
    if (!folder) {
        w.null();
        return;
    }
    if (!core::utf8::is_valid(folder->native())) {
        w.fail(std::string(settings_texts::path_not_utf8));
        w.null();
        return;
    }
    w.string(folder->native());
}

template <class T>
void write_member(json::Writer& w, std::string_view key, const T& value) {
    w.key(key);
    json::Codec<T>::encode(w, value);
}

void write_recording(json::Writer& w, const RecordingOptions& r) {
    write_member(w, "sources", r.sources);
    write_member(w, "devices", r.devices);
    if (r.recording_self_view) write_member(w, "recording_self_view", *r.recording_self_view);
    w.key("mode");
    capture_setup::write_mode(w, r.mode);
    write_member(w, "limit", r.limit);
    write_member(w, "start_delay", r.start_delay);
}

void write_defaults(json::Writer& w, const Defaults& d) {
    w.begin_object();
    write_member(w, "shortcuts", d.shortcuts);
    write_member(w, "mini_self_view", d.mini_self_view);
    write_member(w, "mini_camera_position", d.mini_camera_position);
    w.key("capture");
    w.begin_object();
    write_folder(w, "folder", d.capture.folder);
    write_member(w, "shortcut_display_under_pointer", d.capture.shortcut_display_under_pointer);
    write_recording(w, d.capture.recording);
    w.end_object();
    w.key("export");
    w.begin_object();
    write_folder(w, "folder", d.export_.folder);
    write_member(w, "format", d.export_.format);
    write_member(w, "options", d.export_.options);
    w.end_object();
    w.end_object();
}

std::expected<json::Value, core::JsonError> parse_written(std::expected<std::string, core::JsonError> text) {
    if (!text) return std::unexpected(std::move(text.error()));
    return json::parse(*text);
}

}  // namespace

capture::Devices builtin_devices() {
    capture::Devices d;
    d.system_audio = d.microphone = d.camera = true;
    d.hide_controls = d.live_ink = true;
    return d;
}

namespace settings_json {

json::Decoded read_recording_devices(const json::Value& v, capture::Devices& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct Devices"));
    out = capture::Devices{};
    if (auto r = json::Codec<capture::Devices>::decode(v, out); !r) return r;
    if (v.find("system_audio") == nullptr) out.system_audio = true;
    if (v.find("microphone") == nullptr) out.microphone = true;
    if (v.find("camera") == nullptr) out.camera = true;
    return {};
}

std::expected<Defaults, core::JsonError> read_file(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    Defaults out;
    if (auto r = read_defaults(*v, json::TagForm::NameOrIndex, out); !r) {
        return std::unexpected(json::locate(text, r.error()));
    }
    return out;
}

std::expected<Defaults, core::JsonError> read_value(const json::Value& value) {
    Defaults out;
    if (auto r = read_defaults(value, json::TagForm::Name, out); !r) return std::unexpected(json::unlocated(r.error()));
    return out;
}

std::expected<RecordingOptions, core::JsonError> read_recording_value(const json::Value& value) {
    RecordingOptions out;
    auto r = read_record(value, "struct RecordingOptions", true, kRecordingKeys,
                         [&](std::size_t i, const json::Value& x) {
                             return read_recording_field(i, x, json::TagForm::Name, out);
                         });
    if (!r) return std::unexpected(json::unlocated(r.error()));
    return out;
}

std::expected<std::string, core::JsonError> write_file(const Defaults& defaults) {
    json::Writer w(json::Layout::Pretty);
    write_defaults(w, defaults);
    auto text = std::move(w).finish();
    if (text) text->push_back('\n');
    return text;
}

std::expected<json::Value, core::JsonError> to_value(const Defaults& defaults) {
    json::Writer w;
    write_defaults(w, defaults);
    return parse_written(std::move(w).finish());
}

std::expected<json::Value, core::JsonError> to_value(const RecordingOptions& options) {
    json::Writer w;
    w.begin_object();
    write_recording(w, options);
    w.end_object();
    return parse_written(std::move(w).finish());
}

}  // namespace settings_json

}  // namespace orvo::ui
