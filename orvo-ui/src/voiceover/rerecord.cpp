#include "orvo_ui/voiceover/voiceover.hpp"

namespace orvo::ui::voiceover {

std::optional<std::pair<Tick, Tick>> rerecord_range(const core::Manifest& manifest, const core::AudioTrack& track) {
    const Tick a = track.at;
    const Tick b = track.at + track.length;
    if (track.on_sequence) {
        const Tick end = b.min(manifest.edited_duration());
        if (a.value < end.value) return std::pair{a, end};
        return std::nullopt;
    }
    const core::Trim window = manifest.trim.value_or(core::Trim{Tick::zero(), manifest.duration});
    auto spans = manifest.kept_spans_in(window.start, window.end);
    Tick output = Tick::zero();
    std::optional<std::pair<Tick, Tick>> range;
    while (auto span = spans.next()) {
        const Tick f = span->range.start;
        const Tick l = span->range.end;
        const Tick m = f.max(a);
        const Tick o = l.min(b);
        if (m.value < o.value) {
            if (!range) range = std::pair{output + (m - f), output};
            range->second = output + (o - f);
        }
        output += l - f;
    }
    return range;
}

}  // namespace orvo::ui::voiceover
