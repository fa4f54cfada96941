#include "orvo_core/presenter.hpp"

#include "orvo_core/rule_messages.hpp"

#include <span>

namespace orvo::core {

ORVO_JSON_DEFINE(PresenterMode, json::enumeration<PresenterMode>("PresenterMode", "off", "auto", "shortcut"))

ORVO_JSON_DEFINE(PresenterCues, json::record<PresenterCues>("PresenterCues",
    json::omittable("speech", &PresenterCues::speech),
    json::omittable("take_speech", &PresenterCues::take_speech),
    json::omittable("motion", &PresenterCues::motion),
    json::omittable("marks", &PresenterCues::marks)))

namespace {

// Non-empty intervals inside [0, limit], each starting at or after the previous end.
bool intervals_are_valid(std::span<const Trim> list, Tick limit) {
    Tick previous_end = Tick::min_value();
    for (const Trim& t : list) {
        if (t.start.value < 0 || !(t.start < t.end) || limit < t.end) return false;
        if (t.start < previous_end) return false;
        previous_end = t.end;
    }
    return true;
}

}  // namespace

std::expected<void, Error> PresenterCues::validate(Tick duration) const {
    bool ok = intervals_are_valid(*motion, duration);
    if (ok && speech) ok = intervals_are_valid(**speech, Tick::max_value());
    for (auto it = take_speech->begin(); ok && it != take_speech->end(); ++it) {
        ok = intervals_are_valid(it->second, Tick::max_value());
    }
    if (!ok) return std::unexpected(Error::invalid(messages::presenter_intervals));
    for (std::size_t i = 0; i < marks->size(); ++i) {
        const Tick m = (*marks)[i];
        if (m.value < 0 || duration < m || (i > 0 && !((*marks)[i - 1] < m))) {
            return std::unexpected(Error::invalid(messages::presenter_marks));
        }
    }
    return {};
}

}  // namespace orvo::core
