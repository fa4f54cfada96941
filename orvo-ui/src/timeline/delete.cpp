#include "orvo_ui/timeline/delete.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace orvo::ui::timeline::deletion {
namespace {

using Kind = Target::Kind;
using inspector::Section;

constexpr Text kSegment{"Вирізати виділений фрагмент з усіх доріжок", "Remove the selected segment from all tracks"};
constexpr Text kTrack{"Видалити доріжку", "Remove track"};
constexpr Text kAnnotation{"Видалити анотацію", "Delete annotation"};
constexpr Text kItem{"Видалити вибраний елемент таймлайну", "Delete selected timeline item"};
constexpr Text kKeyframe{"Видалити ключ", "Delete keyframe"};
constexpr Text kStep{"Видалити крок", "Delete step"};

const Text& what(const std::optional<Target>& target) {
    if (!target) return kItem;
    switch (target->kind) {
        case Kind::Segment: return kSegment;
        case Kind::Audio: return kTrack;
        case Kind::Annotation: return kAnnotation;
        case Kind::ZoomKey: return kKeyframe;
        case Kind::Step: return kStep;
        case Kind::Graphic:
        case Kind::Caption: return kItem;
    }
    return kItem;
}

// The recording's trim range holds two kept spans or more.
bool several_spans(const core::Manifest& m) {
    const core::Trim window = m.trim.value_or(core::Trim{Tick::zero(), m.duration});
    auto spans = m.kept_spans_in(window.start, window.end);
    return spans.next() && spans.next();
}

std::optional<std::size_t> in_range(std::optional<std::size_t> index, std::size_t count) {
    if (index && *index < count) return index;
    return std::nullopt;
}

// The caption under the playhead: the last one starting at or before its
// source time, provided that time lies before the caption's end.
std::optional<std::size_t> caption_under_playhead(const clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const Tick edited = m.edited_duration();
    if (edited <= Tick::zero()) return std::nullopt;
    const Tick t = m.source_time(clip.playhead.min(edited - Tick{1}));
    const auto after = std::partition_point(m.captions.begin(), m.captions.end(),
                                            [&](const core::Caption& c) { return c.range.start <= t; });
    if (after == m.captions.begin()) return std::nullopt;
    const auto hit = std::prev(after);
    if (!(t < hit->range.end)) return std::nullopt;
    return static_cast<std::size_t>(hit - m.captions.begin());
}

std::optional<std::size_t> step_at(const core::Manifest& m, std::optional<Tick> at) {
    if (!at) return std::nullopt;
    const auto hit = std::partition_point(m.steps.begin(), m.steps.end(),
                                          [&](const core::GuideStep& s) { return s.at < *at; });
    if (hit == m.steps.end() || hit->at != *at) return std::nullopt;
    return static_cast<std::size_t>(hit - m.steps.begin());
}

template <typename T>
std::vector<T> without(const std::vector<T>& list, std::size_t index) {
    std::vector<T> copy = list;
    copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
    return copy;
}

std::optional<Target> make(Kind kind, std::optional<std::size_t> index) {
    if (!index) return std::nullopt;
    return Target{kind, *index};
}

}  // namespace

std::optional<Target> Target::selected(const clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const bool sequence = !clip.source_view;
    switch (clip.section) {
        case Section::Clip:
            if (several_spans(m)) return Target{Kind::Segment, 0};
            return std::nullopt;
        case Section::Zoom: return make(Kind::ZoomKey, in_range(clip.selected_key, m.zoom.size()));
        case Section::Audio: {
            const auto i = in_range(clip.selected_audio, m.audio.size());
            if (i && !sequence && m.audio[*i].on_sequence) return std::nullopt;
            return make(Kind::Audio, i);
        }
        case Section::ElementProperties:
            if (!sequence) return std::nullopt;
            return make(Kind::Graphic, in_range(clip.selected_graphic, m.graphics.size()));
        case Section::Annotations:
            return make(Kind::Annotation, in_range(clip.selected_annotation, m.ink.get().size()));
        case Section::Steps:
            if (!sequence) return std::nullopt;
            return make(Kind::Step, step_at(m, clip.selected_step));
        case Section::Captions:
            if (!sequence) return std::nullopt;
            return make(Kind::Caption, caption_under_playhead(clip));
        case Section::Background:
        case Section::Camera: return std::nullopt;
    }
    return std::nullopt;
}

std::expected<bool, clip::AppError> Target::remove(const Target& target, clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const auto gone = [](clip::Result r) -> std::expected<bool, clip::AppError> {
        if (!r) return std::unexpected(r.error());
        return true;
    };
    const std::size_t i = target.index;
    switch (target.kind) {
        case Kind::Segment:
            if (!several_spans(m)) return false;
            return gone(clip.remove_segment());
        case Kind::Audio: {
            if (i >= m.audio.size()) return false;
            auto r = clip.audio(without(m.audio, i));
            if (r) clip.selected_audio.reset();
            return gone(std::move(r));
        }
        case Kind::Annotation: {
            if (i >= m.ink.get().size()) return false;
            const auto before = clip.selected_annotation;
            auto r = clip.remove_annotation(i);
            if (!r) clip.selected_annotation = before;
            return gone(std::move(r));
        }
        case Kind::Graphic: {
            if (i >= m.graphics.size()) return false;
            auto r = clip.graphics(without(m.graphics, i));
            if (r) clip.selected_graphic.reset();
            return gone(std::move(r));
        }
        case Kind::ZoomKey:
            if (i >= m.zoom.size()) return false;
            return gone(clip.zoom(without(m.zoom, i), std::nullopt));
        case Kind::Caption:
            if (i >= m.captions.size()) return false;
            return gone(clip.captions(without(m.captions, i), m.hide_captions));
        case Kind::Step: {
            if (i >= m.steps.size()) return false;
            auto r = clip.steps(without(m.steps, i));
            if (r) clip.selected_step.reset();
            return gone(std::move(r));
        }
    }
    return false;
}

std::string hint(const tk::Context& ctx, const std::optional<Target>& target) {
    return fmt::format("{} ({})", what(target).get(), shortcuts::delete_label(ctx));
}

}  // namespace orvo::ui::timeline::deletion

namespace orvo::ui::timeline {

std::expected<bool, clip::AppError> delete_shortcut(tk::Context& ctx, clip::Clip& clip) {
    const auto target = deletion::Target::selected(clip);
    if (!target) return false;
    // Both keys are looked at, so that a press of each is taken out of the input.
    const bool del = shortcuts::key(ctx, tk::Key::Delete, false);
    const bool back = shortcuts::key(ctx, tk::Key::Backspace, false);
    if (!del && !back) return false;
    return deletion::Target::remove(*target, clip);
}

}  // namespace orvo::ui::timeline
