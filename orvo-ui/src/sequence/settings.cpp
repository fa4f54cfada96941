#include "orvo_ui/sequence/settings.hpp"

#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/inspector/fields.hpp"
#include "orvo_ui/sequence/scenes.hpp"
#include "orvo_ui/sequence/transition.hpp"

#include "../inspector/controls.hpp"
#include "../inspector/texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::ui::sequence {

namespace {

namespace texts = inspector::texts;
namespace controls = inspector::controls;


std::string after_edits(std::uint32_t width, std::uint32_t height, double seconds) {
    if (Language::current() == Language::English) return fmt::format("{} × {} · {:.2f} s after edits", width, height, seconds);
    return fmt::format("{} × {} · {:.2f} с після монтажу", width, height, seconds);
}

clip::Result trim_group(tk::Ui& ui, clip::Clip& clip) {
    clip::Result result;
    design::disclosure(ui, texts::kTrimAll, "inspector_global_trim", false, [&](tk::Ui& inner) {
        const core::Manifest& m = clip.project.manifest;
        const Tick duration = m.duration;
        Tick start = m.trim ? m.trim->start : Tick::zero();
        Tick end = m.trim ? m.trim->end : duration;
        const Tick gap = inspector::kLeastGap.min(end - start);
        if (auto v = inspector::seconds_field(inner, std::string(texts::kStart.get()), start, Tick::zero(), end - gap)) {
            start = *v;
            if (result = clip.trim(start, end); !result) return;
        }
        if (auto v = inspector::seconds_field(inner, std::string(texts::kEnd.get()), end, start + gap, duration)) {
            end = *v;
            if (result = clip.trim(start, end); !result) return;
        }
        controls::text(inner, after_edits(clip.canvas.first, clip.canvas.second,
                                          clip.project.manifest.edited_duration().to_seconds()));
    });
    return result;
}

}  // namespace

core::Trim trim_bounds(const core::Manifest& manifest) {
    if (manifest.trim) return *manifest.trim;
    return core::Trim{Tick::zero(), manifest.duration};
}

std::vector<std::size_t> listed_scenes(const std::vector<core::Scene>& scenes, core::Trim bounds) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].range.end > bounds.start && scenes[i].range.start < bounds.end) out.push_back(i);
    return out;
}

std::optional<std::size_t> scene_at_playhead(const core::Manifest& manifest, const std::vector<core::Scene>& scenes,
                                             Tick playhead) {
    const Tick last = manifest.edited_duration() - Tick{1};
    const Tick t = manifest.source_time(playhead.min(last).max(Tick::zero()));
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].range.start <= t && t < scenes[i].range.end) return i;
    return std::nullopt;
}

InOutBounds in_out_bounds(const core::Scene& scene, core::Trim trim) {
    InOutBounds out;
    out.a = scene.bounds.start.max(trim.start);
    out.b = scene.bounds.end.min(trim.end);
    out.gap = inspector::kLeastGap.min(scene.range.end.min(out.b) - scene.range.start.max(out.a));
    return out;
}

std::vector<core::Scene> moved(std::vector<core::Scene> scenes, std::size_t index, std::size_t target,
                               const core::Scene& edited) {
    scenes.erase(scenes.begin() + std::ptrdiff_t(index));
    target = std::min(target, scenes.size());
    scenes.insert(scenes.begin() + std::ptrdiff_t(target), edited);
    return scenes;
}

clip::Result settings(tk::Ui& ui, clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    const std::vector<core::Scene> scenes = m.all_scenes();
    const core::Trim trim = trim_bounds(m);
    const std::vector<std::size_t> listed = listed_scenes(scenes, trim);
    const std::optional<std::size_t> index = scene_at_playhead(m, scenes, clip.playhead);
    const auto at = index ? std::find(listed.begin(), listed.end(), *index) : listed.end();
    if (at != listed.end()) {
        const std::size_t i = *index;
        const std::size_t p = std::size_t(at - listed.begin());
        core::Scene scene = scenes[i];
        core::SoundEffects effects = m.sound_effects;
        std::size_t target = i;

        controls::heading(ui, fmt::format("{} {}", texts::kScene.get(), p + 1));
        if (listed.size() >= 2) order_buttons(ui, p, listed, target);
        controls::check(ui, scene.hide_cursor, std::string(texts::kHideCursorInScene.get()));

        const InOutBounds bounds = in_out_bounds(scene, trim);
        if (auto v = inspector::seconds_field(ui, std::string(texts::kSourceIn.get()), scene.range.start.max(bounds.a),
                                              bounds.a, scene.range.end.min(bounds.b) - bounds.gap))
            scene.range.start = *v;
        if (auto v = inspector::seconds_field(ui, std::string(texts::kSourceOut.get()), scene.range.end.min(bounds.b),
                                              scene.range.start.max(bounds.a) + bounds.gap, bounds.b))
            scene.range.end = *v;
        if (p > 0) {
            tk::separator(ui);
            transition::fields(ui, scene, effects, false);
        }

        if (!(scene == scenes[i]) || target != i) {
            const Tick low = scene.range.start.max(bounds.a);
            const Tick high = scene.range.end.min(bounds.b) - Tick{1};
            const Tick playhead = clip.source_playhead.max(low).min(high);
            if (auto r = clip.set_scenes(moved(scenes, i, target, scene), playhead); !r) return r;
        }
        if (!(effects == m.sound_effects))
            if (auto r = clip.sound_effects(effects); !r) return r;
    }
    return trim_group(ui, clip);
}

}  // namespace orvo::ui::sequence
