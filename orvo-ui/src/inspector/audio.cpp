#include "orvo_ui/inspector/sections.hpp"

#include "controls.hpp"
#include "texts.hpp"

#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/effects.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/inspector/fields.hpp"

namespace orvo::ui::inspector {

namespace {

// The timing fields of a track; the end of the timeline it is placed on bounds its start.
void timing(tk::Ui& ui, core::AudioTrack& track, Tick end) {
    if (auto v = seconds_field(ui, std::string(texts::kTimelinePosition.get()), track.at, Tick::zero(), end - Tick{1}))
        track.at = *v;
    const Tick gap = kLeastGap.min(track.source_length);
    if (auto v = seconds_field(ui, std::string(texts::kSourceOffset.get()), track.offset, Tick::zero(),
                               track.source_length - gap)) {
        track.offset = *v;
        track.length = track.length.min(track.source_length - track.offset);
    }
    if (auto v = seconds_field(ui, std::string(texts::kLength.get()), track.length, gap.min(track.length),
                               track.source_length - track.offset))
        track.length = *v;
}

}  // namespace

clip::Result audio(tk::Ui& ui, clip::Clip& clip) {
    const core::Manifest& m = clip.project.manifest;
    if (clip.selected_audio && *clip.selected_audio < m.audio.size()) {
        const std::size_t i = *clip.selected_audio;
        std::vector<core::AudioTrack> tracks = m.audio;
        core::AudioTrack& track = tracks[i];
        controls::heading(ui, std::string(texts::kTrackMix.get()));
        controls::check(ui, track.muted, std::string(texts::kMute.get()));
        controls::Number volume;
        volume.min = 0.0;
        volume.max = 2.0;
        volume.decimals = 2;
        volume.slider = true;
        volume.width = 120;
        double gain = track.gain;
        if (controls::labelled_number(ui, "volume", std::string(texts::kVolume.get()), gain, volume,
                                      ui.style().spacing.interact_size.y, true))
            track.gain = float(gain);
        const Tick end = track.on_sequence ? m.edited_duration() : m.duration;
        design::disclosure(ui, texts::kTiming, "inspector_sound_time", false, [&](tk::Ui& inner) { timing(inner, track, end); });
        bool removed = false;
        if (controls::icon_button(ui, controls::kDeleteIcon, std::string(texts::kRemoveTrack.get()), true).clicked) {
            tracks.erase(tracks.begin() + std::ptrdiff_t(i));
            clip.selected_audio.reset();
            removed = true;
        }
        if (removed || !(tracks == m.audio))
            if (auto r = clip.audio(std::move(tracks)); !r) return r;
    }
    const bool none_selected = !clip.selected_audio.has_value();
    clip::Result result;
    design::disclosure(ui, texts::kSoundEffects, "inspector_sound_effects", none_selected,
                       [&](tk::Ui& inner) { result = effects::controls(inner, clip); });
    return result;
}

}  // namespace orvo::ui::inspector
