#include "orvo_core/model.hpp"

#include "orvo_core/rule_messages.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(Point, json::record<Point>("Point",
    json::required("x", &Point::x),
    json::required("y", &Point::y)))

ORVO_JSON_DEFINE(ZoomKeyframe, json::record<ZoomKeyframe>("ZoomKeyframe",
    json::omittable("instant", &ZoomKeyframe::instant),
    json::required("at", &ZoomKeyframe::at),
    json::required("scale", &ZoomKeyframe::scale),
    json::required("target", &ZoomKeyframe::target)))

ORVO_JSON_DEFINE(Trim, json::record<Trim>("Trim",
    json::required("start", &Trim::start),
    json::required("end", &Trim::end)))

namespace {
const auto& zoom_target_table() {
    static const auto table = json::tagged<decltype(ZoomTarget::value)>("ZoomTarget", "point", "click");
    return table;
}
}  // namespace

json::Decoded json_decode(const json::Value& value, ZoomTarget& out) {
    return zoom_target_table().decode(value, out.value);
}

void json_encode(json::Writer& writer, const ZoomTarget& in) { zoom_target_table().encode(writer, in.value); }

ORVO_JSON_READ_WHOLE(ZoomTarget)

std::expected<void, Error> Trim::validate(Tick duration) const {
    if (start.value >= 0 && start < end && end <= duration) return {};
    return std::unexpected(Error::invalid(messages::trim));
}

}  // namespace orvo::core
