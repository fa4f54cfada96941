#include "orvo_capture/source_key.hpp"

namespace orvo::capture {

namespace json = core::json;

ORVO_JSON_DEFINE(WindowKey, json::record<WindowKey>("WindowKey",
    json::required("id", &WindowKey::id),
    json::defaulted("pid", &WindowKey::pid),
    json::required("bundle", &WindowKey::bundle)).skip_unknown_keys())

namespace {

const auto& source_key_table() {
    static const auto table = json::tagged<decltype(SourceKey::value)>("SourceKey", "display_uuid", "display_id", "window");
    return table;
}

}  // namespace

json::Decoded json_decode(const json::Value& value, SourceKey& out) { return source_key_table().decode(value, out.value); }

ORVO_JSON_READ_WHOLE(SourceKey)

void json_encode(json::Writer& writer, const SourceKey& in) { source_key_table().encode(writer, in.value); }

ORVO_JSON_DEFINE(Region, json::record<Region>("Region",
    json::required("x", &Region::x),
    json::required("y", &Region::y),
    json::required("width", &Region::width),
    json::required("height", &Region::height)).skip_unknown_keys())

}  // namespace orvo::capture
