#include "orvo_core/segments.hpp"

#include "orvo_core/rule_messages.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(Transition, json::enumeration<Transition>("Transition",
    "cut", "cross_dissolve", "fade_black", "fade_white"))

ORVO_JSON_DEFINE(Scene, json::record<Scene>("Scene",
    json::required("bounds", &Scene::bounds),
    json::required("range", &Scene::range),
    json::omittable("hide_cursor", &Scene::hide_cursor),
    json::defaulted("transition", &Scene::transition),
    json::omittable("transition_sound", &Scene::transition_sound),
    json::defaulted("transition_ms", &Scene::transition_ms)))

std::expected<void, Error> Scene::validate(Tick duration) const {
    if (auto r = range.validate(duration); !r) return r;
    if (auto r = bounds.validate(duration); !r) return r;
    const bool inside = bounds.start <= range.start && range.end <= bounds.end;
    if (inside && transition_ms >= 50 && transition_ms <= 2000) return {};
    return std::unexpected(Error::invalid(messages::scene_bounds));
}

std::expected<void, Error> Scene::split(std::vector<Scene>& scenes, std::size_t index, Tick at) {
    if (index >= scenes.size()) return std::unexpected(Error::invalid(messages::unknown_scene));
    Scene& first = scenes[index];
    if (!(first.range.start < at && at < first.range.end)) {
        return std::unexpected(Error::invalid(messages::split_outside_scene));
    }
    Scene second;
    second.bounds = Trim{at, first.bounds.end};
    second.range = Trim{at, first.range.end};
    second.hide_cursor = first.hide_cursor;
    second.transition = Transition::cut;
    second.transition_sound = TransitionSound::auto_;
    second.transition_ms = first.transition_ms;
    first.bounds.end = at;
    first.range.end = at;
    scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(index) + 1, second);
    return {};
}

}  // namespace orvo::core
