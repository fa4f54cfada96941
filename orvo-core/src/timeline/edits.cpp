// The edit operations of a loaded project, its snapshot restore and its saves.

#include "orvo_core/timeline/project.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/rule_messages.hpp"
#include "orvo_core/timeline/messages.hpp"
#include "orvo_core/timeline/presenter_ranges.hpp"

#include <filesystem>

namespace orvo::core::timeline {
namespace {

using Check = std::expected<void, Error>;

Check refuse(std::string_view message) { return std::unexpected(Error::invalid(message)); }

// The overlay rules of a loaded manifest: placement, then the background image.
Check check_overlay(const CameraOverlay& overlay) {
    if (auto r = overlay.validate_layout(); !r) return r;
    return overlay.validate_background();
}

// The style rules of a loaded manifest, in its order: layout, the main
// camera's overlay, the wallpaper.
Check check_style(const Style& style) {
    if (auto r = style.validate_layout(); !r) return r;
    if (auto r = check_overlay(style.overlay); !r) return r;
    return style.validate_wallpaper();
}

// The camera clip rules of a loaded manifest: the sources, each clip's track,
// then every clip's placement before any clip's background.
Check check_camera_clips(const Manifest& m, std::span<const CameraClip> clips) {
    if (auto r = validate_camera_sources(m.camera, clips); !r) return r;
    for (const CameraClip& clip : clips) {
        if (auto r = clip.track.validate(m.duration, m.screen); !r) return r;
    }
    for (const CameraClip& clip : clips) {
        if (auto r = clip.overlay.validate_layout(); !r) return r;
    }
    for (const CameraClip& clip : clips) {
        if (auto r = clip.overlay.validate_background(); !r) return r;
    }
    return {};
}

CameraTrack* camera_track(Manifest& m, std::size_t camera) {
    if (camera == 0) return m.camera ? &*m.camera : nullptr;
    return camera - 1 < m.camera_clips.size() ? &m.camera_clips[camera - 1].track : nullptr;
}

}  // namespace

Check Project::set_captions(std::vector<Caption> captions, bool hide) {
    if (auto r = validate_captions(captions, manifest.duration); !r) return r;
    manifest.captions = std::move(captions);
    manifest.hide_captions = hide;
    return {};
}

Check Project::set_graphics(std::vector<Graphic> graphics) {
    if (auto r = Graphic::validate_all(graphics, manifest.duration); !r) return r;
    manifest.graphics = std::move(graphics);
    return {};
}

Check Project::set_timeline(std::optional<Trim> trim, std::vector<Tick> splits, std::vector<Trim> removed,
                            std::vector<Scene> scenes) {
    // The edit rules read only the edit fields, so the new ones are checked in place of a manifest copy.
    const EditView edited{manifest.duration, trim, splits, removed, scenes};
    if (auto r = edited.validate_edit(); !r) return r;
    manifest.trim = trim;
    manifest.splits = std::move(splits);
    manifest.removed = std::move(removed);
    manifest.scenes = std::move(scenes);
    scene_index = Shared(SceneIndex::build(manifest.edit()));
    rebuild_sounds();
    return {};
}

Check Project::set_trim(Tick start, Tick end) {
    if (start < Tick::zero() || !(start < end) || manifest.duration < end) return refuse(core::messages::trim);
    if (!manifest.scenes_in(start, end).next()) return refuse(messages::trim_empty);
    if (start == Tick::zero() && end == manifest.duration) {
        manifest.trim.reset();
    } else {
        manifest.trim = Trim{start, end};
    }
    scene_index = Shared(SceneIndex::build(manifest.edit()));
    rebuild_sounds();
    return {};
}

Check Project::set_zoom(std::vector<ZoomKeyframe> keys) {
    auto plan = resolve_zoom(keys, manifest.duration, *clicks);
    if (!plan) return std::unexpected(plan.error());
    zoom_plan = std::move(*plan);
    zoom_index = Shared(TimeIndex::build(std::span<const PlannedZoom>(zoom_plan), planned_zoom_time));
    manifest.zoom = std::move(keys);
    return {};
}

Check Project::rebuild_auto_zoom(AutoZoomSettings settings) {
    auto keys = plan_auto_zoom(settings);
    if (!keys) return std::unexpected(keys.error());
    if (auto r = set_zoom(std::move(*keys)); !r) return r;
    manifest.auto_zoom = settings;
    return {};
}

Check Project::set_auto_zoom_settings(std::optional<AutoZoomSettings> settings) {
    if (settings) {
        if (auto r = settings->validate(); !r) return r;
    }
    manifest.auto_zoom = settings;
    return {};
}

Check Project::set_audio(std::vector<AudioTrack> tracks) {
    if (auto r = manifest.validate_audio(tracks); !r) return r;
    manifest.audio = std::move(tracks);
    presenter_auto = Shared(automatic(manifest, *presenter_quiet));
    index_presenter_ranges();
    return {};
}

Check Project::set_presenter_marks(Shared<std::vector<Tick>> marks) {
    PresenterCues cues = manifest.presenter;
    cues.marks = std::move(marks);
    if (auto r = cues.validate(manifest.duration); !r) return r;
    presenter_manual = Shared(manual_ranges(*cues.marks, *samples));
    index_presenter_ranges();
    manifest.presenter = std::move(cues);
    return {};
}

Check Project::set_camera_clip_edit(std::size_t camera, std::optional<CameraEdit> edit) {
    CameraTrack* track = camera_track(manifest, camera);
    if (!track) {
        if (edit) return refuse(messages::missing_camera);
        return {};
    }
    if (edit && !track->valid_edit(*edit, manifest.duration)) return refuse(messages::camera_clip);
    track->edit = edit;
    return {};
}

Check Project::set_camera_layout(std::size_t camera, CameraOverlay overlay) {
    CameraOverlay* target = nullptr;
    if (camera == 0) {
        target = &manifest.style.overlay;
    } else if (camera - 1 < manifest.camera_clips.size()) {
        target = &manifest.camera_clips[camera - 1].overlay;
    }
    if (!target) return {};
    if (auto r = check_overlay(overlay); !r) return r;
    *target = std::move(overlay);
    return {};
}

Check Project::set_caption_position(CaptionPosition position) {
    if (auto r = position.validate(); !r) return r;
    manifest.caption_position = position;
    return {};
}

Check Project::set_caption_typography(CaptionTypography typography) {
    if (auto r = typography.validate(); !r) return r;
    manifest.caption_typography = typography;
    return {};
}

Check Project::set_ink(InkStrokes strokes) {
    if (auto r = InkStroke::prepare(strokes, manifest.duration); !r) return r;
    manifest.ink = std::move(strokes);
    return {};
}

Check Project::set_steps(std::vector<GuideStep> steps) {
    if (auto r = manifest.validate_steps(steps); !r) return r;
    manifest.steps = std::move(steps);
    return {};
}

Check Project::set_style(Style style) {
    if (auto r = check_style(style); !r) return r;
    manifest.style = std::move(style);
    return {};
}

void Project::rebuild_sounds() { sounds = Shared(SoundPlan::build(manifest, *clicks, *buttons)); }

Check Project::restore_edits(const Manifest& s) {
    // Every step runs on a copy, which replaces this project only when all succeed.
    Project next = clone();
    Manifest& m = next.manifest;
    if (s.auto_zoom) {
        if (auto r = s.auto_zoom->validate(); !r) return r;
    }
    m.auto_zoom = s.auto_zoom;
    if (auto r = next.set_zoom(s.zoom); !r) return r;
    if (auto r = next.set_audio(s.audio); !r) return r;
    if (auto r = s.sound_effects.validate(); !r) return r;
    m.sound_effects = s.sound_effects;
    if (auto r = next.set_steps(s.steps); !r) return r;
    m.caption_style = s.caption_style;
    if (auto r = next.set_caption_position(s.caption_position); !r) return r;
    if (auto r = next.set_caption_typography(s.caption_typography); !r) return r;
    if (auto r = next.set_captions(s.captions, s.hide_captions); !r) return r;
    if (!(s.presenter.marks == m.presenter.marks)) {
        if (auto r = next.set_presenter_marks(s.presenter.marks); !r) return r;
    }
    if (!s.ink.shares_with(m.ink)) {
        if (auto r = next.set_ink(s.ink); !r) return r;
    }
    if (auto r = next.set_graphics(s.graphics); !r) return r;
    if (auto r = check_camera_clips(m, s.camera_clips); !r) return r;
    m.camera_clips = s.camera_clips;
    if (auto r = next.set_camera_edit(s.camera ? s.camera->edit : std::nullopt); !r) return r;
    if (auto r = next.set_timeline(s.trim, s.splits, s.removed, s.scenes); !r) return r;
    if (auto r = next.set_style(s.style); !r) return r;
    *this = std::move(next);
    return {};
}

Check Project::save_manifest(const char* bundle_path) {
    auto writer = ManifestWriter::lock(bundle_path);
    if (!writer) return std::unexpected(writer.error());
    const std::optional<Sha256Digest> expected = revision;
    return writer->save_checked([this] { return manifest_json(); }, revision, expected);
    // The writer goes out of scope here, closing the lock file and the folder.
}

std::expected<std::string, Error> Project::save_local_edits(const char* folder) const {
    auto text = manifest_json();
    if (!text) return std::unexpected(text.error());
    auto dir = DirHandle::open(folder);
    if (!dir) return std::unexpected(io_error(messages::local_copy, dir.error()));
    auto name = write_new_file(dir->fd(), "project-local-", ".json", *text, 0600);
    if (!name) return std::unexpected(io_error(messages::local_copy, name.error()));
    return (std::filesystem::path(folder) / *name).string();
}

}  // namespace orvo::core::timeline
