#include "orvo_core/guide.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/utf8.hpp"

#include <fmt/format.h>

namespace orvo::core {

ORVO_JSON_DEFINE(GuideStep, json::record<GuideStep>("GuideStep",
    json::required("at", &GuideStep::at),
    json::required("title", &GuideStep::title),
    json::omittable("note", &GuideStep::note)))

namespace {

constexpr std::size_t kMaxSteps = 128;
constexpr std::size_t kMaxTitleChars = 160;
constexpr std::size_t kMaxNoteChars = 2000;

bool step_is_valid(const GuideStep& s, Tick duration) {
    if (s.at.value < 0 || !(s.at < duration)) return false;
    if (utf8::count_scalars(s.title) > kMaxTitleChars || !utf8::is_printable(s.title)) return false;
    return utf8::count_scalars(s.note) <= kMaxNoteChars && utf8::is_printable(s.note, "\n");
}

}  // namespace

std::expected<void, Error> validate_guide_steps(std::span<const GuideStep> steps, Tick duration) {
    const auto refused = std::unexpected(Error::invalid(messages::guide_steps));
    if (steps.size() > kMaxSteps) return refused;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (!(steps[i - 1].at < steps[i].at)) return refused;
    }
    for (const GuideStep& s : steps) {
        if (!step_is_valid(s, duration)) return refused;
    }
    return {};
}

std::string GuideStep::display_title(std::uint64_t number, std::string_view word) const {
    for (std::size_t i = 0; i < title.size();) {
        if (!utf8::is_white_space(utf8::next_scalar(title, i))) return title;
    }
    return fmt::format("{} {}", word, number);
}

}  // namespace orvo::core
