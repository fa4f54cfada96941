#include "orvo_core/guide.hpp"

#include "orvo_core/rule_messages.hpp"
#include "orvo_core/timecode.hpp"

#include <algorithm>

namespace orvo::core {
namespace {

struct Chapter {
    std::int64_t start_ms = 0;
    std::string title;
};

std::string escape_cue_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::vector<GuideEntry> guide_order(const EditView& edit, std::span<const GuideStep> steps) {
    std::vector<GuideEntry> order;
    if (steps.empty()) return order;
    const Trim w = edit.window();
    auto spans = edit.kept_spans_in(w.start, w.end);
    const auto by_at = [](const GuideStep& s, Tick t) { return s.at < t; };
    Tick offset{0};
    while (auto span = spans.next()) {
        const Trim& r = span->range;
        auto first = std::lower_bound(steps.begin(), steps.end(), r.start, by_at);
        auto last = std::lower_bound(steps.begin(), steps.end(), r.end, by_at);
        for (auto it = first; it < last; ++it) {
            order.push_back(GuideEntry{static_cast<std::size_t>(it - steps.begin()), offset + (it->at - r.start)});
        }
        offset = offset + (r.end - r.start);
    }
    return order;
}

std::expected<std::string, Error> guide_chapters(const EditView& edit, std::span<const GuideStep> steps,
                                                 std::string_view word) {
    const auto order = guide_order(edit, steps);
    if (order.empty()) return std::unexpected(Error::invalid(messages::no_guide_steps));

    std::vector<Chapter> chapters;
    std::uint64_t number = 0;
    for (const GuideEntry& entry : order) {
        std::string title = steps[entry.index].display_title(++number, word);
        const std::int64_t start = entry.output.to_units_floor(1000);
        if (!chapters.empty() && chapters.back().start_ms == start) {
            chapters.back().title += " \u00b7 " + title;
        } else {
            chapters.push_back(Chapter{start, std::move(title)});
        }
    }

    // The end of the edit in milliseconds, rounded up.
    const Tick duration = edit.edited_duration();
    std::int64_t end_ms = duration.to_units_floor(1000);
    if (Tick::from_units(end_ms, 1000) < duration) ++end_ms;

    std::string text = "WEBVTT\n\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::int64_t end = i + 1 < chapters.size() ? chapters[i + 1].start_ms : end_ms;
        text += vtt_time(chapters[i].start_ms);
        text += " --> ";
        text += vtt_time(end);
        text += '\n';
        text += escape_cue_text(chapters[i].title);
        text += "\n\n";
    }
    return text;
}

}  // namespace orvo::core
