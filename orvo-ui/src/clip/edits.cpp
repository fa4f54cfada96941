// The edit entry points, the bookkeeping after a change, and the history's
// commit, undo, redo and recovery.

#include "orvo_ui/clip/clip.hpp"

#include <algorithm>

namespace orvo::ui::clip {

namespace {

constexpr std::size_t kMaxAudioTracks = 16;
constexpr Tick kEditTick{1};

// A refused value reads as the rule's own text; other failures as the project error says them.
std::unexpected<AppError> refused(const core::Error& error) {
    const std::string_view rule = error.invalid_message();
    if (!rule.empty()) return std::unexpected(AppError{std::string(rule), {}});
    return std::unexpected(core::app_error(error));
}

}  // namespace

std::size_t Clip::engine_camera(std::size_t number) const { return project.manifest.camera ? number : number + 1; }

void Clip::changed() { changed(FieldGroups{}); }

void Clip::changed(FieldGroups groups) {
    edited_ |= groups;
    ++revision;
    drawn.reset();
    composition_->peer.reset();
    pending = true;
    dirty = !same_manifest(project.manifest, saved, edited_);
}

Result Clip::done(std::expected<void, core::Error> change, FieldGroups groups) {
    if (!change) return refused(change.error());
    changed(groups);
    return {};
}

Result Clip::set_scenes(std::vector<core::Scene> scenes, Tick source) {
    const core::Manifest& m = project.manifest;
    if (auto r = project.set_timeline(m.trim, {}, {}, std::move(scenes)); !r) return refused(r.error());
    seek(source);
    changed(FieldGroup::Edit);
    return {};
}

Result Clip::camera_edit(std::optional<core::CameraEdit> edit) {
    if (auto r = project.set_camera_clip_edit(engine_camera(camera), std::move(edit)); !r) return refused(r.error());
    refresh_media_rows();
    changed(FieldGroup::Cameras);
    return {};
}

std::expected<bool, AppError> Clip::camera_layout(core::CameraOverlay overlay) {
    if (auto r = project.set_camera_layout(engine_camera(camera), std::move(overlay)); !r) return refused(r.error());
    changed(FieldGroups(FieldGroup::Cameras) | FieldGroup::Style);
    return dirty;
}

Result Clip::sound_effects(core::SoundEffects effects) {
    if (auto r = effects.validate(); !r) return refused(r.error());
    project.manifest.sound_effects = effects;
    changed(FieldGroup::SoundEffects);
    return {};
}

Result Clip::remove_segment() {
    const core::Manifest& m = project.manifest;
    const Tick s = m.source_time(playhead.min(m.edited_duration() - kEditTick));
    std::vector<core::Scene> scenes = m.all_scenes();
    const auto hit = std::find_if(scenes.begin(), scenes.end(),
                                  [&](const core::Scene& c) { return c.range.start <= s && s < c.range.end; });
    if (hit == scenes.end() || scenes.size() == 1) return {};
    scenes.erase(hit);
    const Tick former = playhead;
    if (auto r = set_scenes(std::move(scenes), source_playhead); !r) return r;
    seek_output(former);
    return {};
}

Result Clip::caption_position(core::CaptionPosition position) {
    if (position == project.manifest.caption_position) return {};
    return done(project.set_caption_position(std::move(position)), FieldGroup::Captions);
}

void Clip::camera_visibility(std::span<const std::size_t> cameras, bool visible) {
    core::Manifest& m = project.manifest;
    const std::size_t count = m.cameras().size();
    for (const std::size_t number : cameras) {
        if (number >= count) continue;
        const std::size_t engine = engine_camera(number);
        (engine == 0 ? m.style.overlay : m.camera_clips[engine - 1].overlay).visible = visible;
    }
    changed(FieldGroups(FieldGroup::Cameras) | FieldGroup::Style);
}

Result Clip::rebuild_auto_zoom(core::AutoZoomSettings settings) {
    if (auto r = project.rebuild_auto_zoom(std::move(settings)); !r) return refused(r.error());
    selected_key.reset();
    changed(FieldGroup::Zoom);
    return {};
}

Result Clip::remove_annotation(std::size_t index) {
    selected_annotation.reset();
    const auto& strokes = project.manifest.ink.get();
    if (index >= strokes.size()) return {};
    std::vector<core::InkStroke> kept = strokes;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(index));
    return done(project.set_ink(core::InkStrokes(std::move(kept))), FieldGroup::Ink);
}

Result Clip::toggle_focus_mark(Tick at, bool remove, std::size_t index) {
    std::vector<Tick> marks = project.manifest.presenter.marks.get();
    if (remove) {
        if (index >= marks.size()) return {};
        marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        const auto place = std::lower_bound(marks.begin(), marks.end(), at);
        if (place == marks.end() || *place != at) marks.insert(place, at);
    }
    return done(project.set_presenter_marks(core::Shared<std::vector<Tick>>(std::move(marks))), FieldGroup::Presenter);
}

Result Clip::caption_typography(core::CaptionTypography typography) {
    if (typography == project.manifest.caption_typography) return {};
    return done(project.set_caption_typography(std::move(typography)), FieldGroup::Captions);
}

Result Clip::set_auto_zoom_settings(std::optional<core::AutoZoomSettings> settings) {
    return done(project.set_auto_zoom_settings(std::move(settings)), FieldGroup::Zoom);
}

Result Clip::trim(Tick start, Tick end) {
    if (auto r = project.set_trim(start, end); !r) return refused(r.error());
    reseek();
    changed(FieldGroup::Edit);
    return {};
}

Result Clip::zoom(std::vector<core::ZoomKeyframe> keys, std::optional<std::size_t> selected) {
    if (auto r = project.set_zoom(std::move(keys)); !r) return refused(r.error());
    selected_key = selected;
    changed(FieldGroup::Zoom);
    return {};
}

Result Clip::audio(std::vector<core::AudioTrack> tracks) {
    if (auto r = project.set_audio(std::move(tracks)); !r) return refused(r.error());
    refresh_media_rows();
    changed(FieldGroup::Audio);
    return {};
}

Result Clip::steps(std::vector<core::GuideStep> list) { return done(project.set_steps(std::move(list)), FieldGroup::Steps); }

std::expected<bool, AppError> Clip::style(core::Style value) {
    if (auto r = done(project.set_style(std::move(value)), FieldGroup::Style); !r) return std::unexpected(r.error());
    return dirty;
}

Result Clip::captions(std::vector<core::Caption> list, bool hidden) {
    return done(project.set_captions(std::move(list), hidden), FieldGroup::Captions);
}

Result Clip::graphics(std::vector<core::Graphic> list) { return done(project.set_graphics(std::move(list)), FieldGroup::Graphics); }

Result Clip::add_key() {
    std::vector<core::ZoomKeyframe> keys = project.manifest.zoom;
    const std::size_t i = static_cast<std::size_t>(
        std::partition_point(keys.begin(), keys.end(), [&](const auto& k) { return k.at < source_playhead; }) -
        keys.begin());
    if (i < keys.size() && keys[i].at == source_playhead) {
        selected_key = i;
        return {};
    }
    const core::timeline::Zoom shown = project.frame_state_at(source_playhead).zoom;
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i),
                core::ZoomKeyframe{false, source_playhead, shown.scale,
                                   core::ZoomTarget::point(core::Point{shown.x, shown.y})});
    if (auto r = project.set_zoom(std::move(keys)); !r) return refused(r.error());
    selected_key = i;
    changed(FieldGroup::Zoom);
    return {};
}

// --- Splitting.

std::optional<Tick> Clip::audio_split_position() const {
    const core::AudioTrack& track = project.manifest.audio[*selected_audio];
    if (source_view) {
        if (track.on_sequence) return std::nullopt;
        return source_playhead;
    }
    return track.on_sequence ? playhead : source_playhead;
}

namespace {

bool audio_branch(const Clip& clip) {
    return clip.section == inspector::Section::Audio && clip.selected_audio &&
           *clip.selected_audio < clip.project.manifest.audio.size();
}

}  // namespace

bool Clip::can_split() const {
    const core::Manifest& m = project.manifest;
    if (playhead >= m.edited_duration()) return false;
    if (audio_branch(*this)) {
        const auto p = audio_split_position();
        const core::AudioTrack& t = m.audio[*selected_audio];
        return p && m.audio.size() < kMaxAudioTracks && t.at < *p && *p < t.at + t.length;
    }
    const auto segment = m.segment_at(source_playhead);
    return segment && segment->start < source_playhead;
}

Result Clip::split() {
    if (!can_split()) return {};
    const core::Manifest& m = project.manifest;
    if (audio_branch(*this)) {
        const std::size_t index = *selected_audio;
        const Tick p = *audio_split_position();
        std::vector<core::AudioTrack> tracks = m.audio;
        core::AudioTrack second = tracks[index];
        const Tick into = p - second.at;
        tracks[index].length = into;
        second.at = p;
        second.offset = second.offset + into;
        second.length = second.length - into;
        tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
        if (auto r = project.set_audio(std::move(tracks)); !r) return refused(r.error());
        refresh_media_rows();
        changed(FieldGroup::Audio);
        selected_audio = index + 1;
        return {};
    }
    std::vector<core::Scene> scenes = m.all_scenes();
    const auto hit = std::find_if(scenes.begin(), scenes.end(), [&](const core::Scene& c) {
        return c.range.start <= source_playhead && source_playhead < c.range.end;
    });
    const auto index = static_cast<std::size_t>(hit - scenes.begin());
    if (auto r = core::Scene::split(scenes, index, source_playhead); !r) return refused(r.error());
    return set_scenes(std::move(scenes), source_playhead);
}

// --- History.

void Clip::finish_edit(double) {
    if (commit_at || !pending) return;
    history_.commit(project.manifest, edited_);
    edited_ = {};
    pending = false;
}

Result Clip::restore(const core::Manifest& target) {
    const bool same_annotations = target.ink.shares_with(project.manifest.ink);
    if (auto r = project.restore_edits(target); !r) return refused(r.error());
    if (!same_annotations) selected_annotation.reset();
    if (selected_graphic && *selected_graphic >= target.graphics.size()) selected_graphic.reset();
    refresh_media_rows();
    selected_audio.reset();
    selected_key.reset();
    reseek();
    drawn.reset();
    composition_->peer.reset();
    dirty = project.manifest != saved;
    ++revision;
    pending = false;
    edited_ = {};
    commit_at.reset();
    return {};
}

Result Clip::apply_history(bool redo) {
    std::optional<History::Move> move;
    if (redo) {
        if (history_.redo_blocked(project.manifest)) {
            history_.clear_redo();
            return {};
        }
        move = history_.plan_redo(project.manifest);
    } else {
        move = history_.plan_undo(project.manifest);
    }
    if (!move) return {};
    // The history moves only once the project holds the target; it keeps the state
    // before the restore only when that state was not committed.
    std::optional<core::Manifest> before;
    if (move->kind == History::Move::Kind::UndoPending) before = project.manifest;
    if (auto r = restore(*move->target); !r) return r;
    history_.carry_out(*move, before ? *before : project.manifest);
    return {};
}

Result Clip::recover_edits(const core::Manifest& manifest) {
    if (auto r = project.restore_edits(manifest); !r) return refused(r.error());
    refresh_media_rows();
    reseek();
    changed();
    commit_at.reset();
    finish_edit(0);
    return {};
}

}  // namespace orvo::ui::clip
