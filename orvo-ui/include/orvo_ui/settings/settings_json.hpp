#pragma once
// The JSON form of the settings records: one reader with two entry points
// (the file's bytes, with line and column in its errors, and an already
// parsed value tree, without positions) and one writer.

#include "orvo_ui/settings/defaults.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace orvo::ui::settings_json {

// The file reader: exactly one value (an object, or an array of the values
// in key order), only white space after it.
std::expected<Defaults, core::JsonError> read_file(std::string_view text);
// The value reader, for merged trees: mode names only.
std::expected<Defaults, core::JsonError> read_value(const core::json::Value& value);
std::expected<RecordingOptions, core::JsonError> read_recording_value(const core::json::Value& value);

// The value of "devices": an object; system_audio, microphone and camera
// are booleans that default to true, the other keys are the capture
// engine's record with its own defaults.
core::json::Decoded read_recording_devices(const core::json::Value& value, capture::Devices& out);

// The file's bytes: pretty-printed with two-space indentation, every key in
// order (recording_self_view only while set), a line feed at the end.
std::expected<std::string, core::JsonError> write_file(const Defaults& defaults);
// The same content as value trees, for the merge.
std::expected<core::json::Value, core::JsonError> to_value(const Defaults& defaults);
std::expected<core::json::Value, core::JsonError> to_value(const RecordingOptions& options);

}  // namespace orvo::ui::settings_json
