#pragma once
// The edit session of the one open project: the live project with its saved
// baseline and undo history, the playhead in output and source time, the movie
// readers and the GPU compositor of the preview, the timeline's selections and
// view state. Every change of the project goes through an edit entry point
// here; each one changes the project through one operation of the timeline
// engine (which checks the value) and then keeps the playhead, the selections
// and the bookkeeping in step. GUI thread only.

#include "orvo_ui/captions/job.hpp"
#include "orvo_ui/captions/transcript.hpp"
#include "orvo_ui/clip/history.hpp"
#include "orvo_ui/clip/preview_texture.hpp"
#include "orvo_ui/elements/placement.hpp"
#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_ui/inspector/section.hpp"
#include "orvo_ui/timeline/media_rows.hpp"
#include "orvo_ui/toolkit/textures.hpp"
#include "orvo_ui/voice/job.hpp"
#include "orvo_ui/waveform/waveform.hpp"

#include "orvo_core/app_error.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/composition.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_encode/webcam.hpp"
#include "orvo_render/compositor.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvo::platform {
class GpuContext;
}

namespace orvo::ui::clip {

using core::AppError;
using encode::video::ByteSource;
using Result = std::expected<void, AppError>;

// The GPU the preview is drawn on: the window's adopted context, current on
// the GUI thread, and the interface's texture registry (none for a session
// without a window, which then has no preview texture).
struct RenderHost {
    std::shared_ptr<platform::GpuContext> gpu;
    tk::TextureRegistry* textures = nullptr;
};

class Clip {
public:
    // Opens the session: the screen movie and its extra parts, the camera
    // movies, the compositor, the first frame. Nothing survives a failure.
    static std::expected<Clip, AppError> open(std::string name, core::timeline::Project project,
                                              std::unique_ptr<ByteSource> screen, RenderHost render,
                                              std::unique_ptr<ByteSource> main_camera = nullptr);

    Clip(Clip&&) noexcept;
    Clip& operator=(Clip&&) noexcept;
    ~Clip();

    // Takes up finished background work, then draws the frame at the playhead
    // unless it is the one drawn last. An element being drawn out on the
    // preview is shown over the frame (and the frame drawn again without it
    // once it is gone).
    Result draw(const core::Graphic* element = nullptr);

    // Playhead moves; targets are clamped into the edit.
    void seek(Tick source);
    void seek_output(Tick output);
    void seek_start();
    // Forward for a direction of 1 or more, backward otherwise.
    void step(int direction);

    // The frame at the playhead as tightly packed RGBA of the canvas size, top row first.
    std::expected<std::vector<std::uint8_t>, AppError> frame_rgba();
    // The frame at the playhead as a PNG file; over an existing file only when replace is true.
    Result write_frame_png(const std::filesystem::path& path, bool replace);

    // Source frames the edit shows.
    std::uint64_t edited_source_frames() const;
    // The screen movie's pixel size.
    std::pair<std::uint32_t, std::uint32_t> source_size() const;

    // --- Edit entry points. A refused value leaves everything as it was.
    Result set_scenes(std::vector<core::Scene> scenes, Tick source);
    Result camera_edit(std::optional<core::CameraEdit> edit);
    // Whether the project now differs from the saved one.
    std::expected<bool, AppError> camera_layout(core::CameraOverlay overlay);
    Result sound_effects(core::SoundEffects effects);
    Result remove_segment();
    Result caption_position(core::CaptionPosition position);
    // Cameras counted in Manifest::cameras order; numbers past the last are skipped.
    void camera_visibility(std::span<const std::size_t> cameras, bool visible);
    Result rebuild_auto_zoom(core::AutoZoomSettings settings);
    Result remove_annotation(std::size_t index);
    Result toggle_focus_mark(Tick at, bool remove, std::size_t index);
    Result caption_typography(core::CaptionTypography typography);
    Result set_auto_zoom_settings(std::optional<core::AutoZoomSettings> settings);
    Result trim(Tick start, Tick end);
    Result zoom(std::vector<core::ZoomKeyframe> keys, std::optional<std::size_t> selected);
    Result audio(std::vector<core::AudioTrack> tracks);
    Result split();
    Result steps(std::vector<core::GuideStep> steps);
    std::expected<bool, AppError> style(core::Style style);
    // Uploads what the style needs (backdrop, pictures) to the preview's
    // compositor before the style is handed to `style`; changes no project state.
    Result prepare_style(const core::Style& style);
    Result add_key();
    Result captions(std::vector<core::Caption> captions, bool hidden);
    Result graphics(std::vector<core::Graphic> graphics);
    // Decodes a GIF file's bytes into the preview's animation cache against the
    // current graphics; its data text and pixel size. Changes no project state.
    std::expected<render::graphics::GraphicsPlan::Imported, AppError> import_gif(std::span<const std::uint8_t> bytes);

    // --- History.
    // The bookkeeping after a change of the live project.
    void changed();
    // Commits the pending change as one snapshot (nothing while commit_at is set).
    void finish_edit(double now);
    // Undo (false) or redo (true).
    Result apply_history(bool redo);
    // Applies a recovered draft and commits it as one snapshot.
    Result recover_edits(const core::Manifest& manifest);
    bool can_undo() const { return history_.can_undo(project.manifest, revision, edited_); }
    bool can_redo() const { return history_.can_redo(project.manifest, revision, edited_); }
    bool can_split() const;

    void refresh_media_rows();

    const History& history() const { return history_; }
    const encode::video::VideoReader& screen() const { return *screen_; }
    const encode::webcam::CameraMovies& cameras() const { return *cameras_; }
    const render::Compositor& compositor() const { return *compositor_; }
    // Frames composed so far (Composition::draw calls that succeeded).
    std::uint64_t draws() const { return draws_; }
    // The identifier widgets draw the preview with; none without a texture registry.
    std::optional<tk::TextureRegistry::Id> texture() const { return texture_.id(); }

    // --- Fields every view and lane reads (see the class comment).
    core::timeline::Project project;
    std::optional<std::size_t> selected_key;
    std::optional<std::size_t> selected_audio;
    std::optional<std::size_t> selected_graphic;
    std::optional<std::size_t> selected_annotation;
    std::optional<Tick> selected_step;
    core::Manifest saved;
    std::optional<double> commit_at;
    std::optional<std::pair<Tick, Tick>> play_range;
    // The range playback keeps repeating, in output time (start inclusive, end exclusive).
    std::optional<std::pair<Tick, Tick>> loop_range;
    std::string name;
    std::optional<Tick> drawn;  // source time of the frame last drawn
    // The time whose frame could not be drawn, reported once: the preview keeps
    // the last good frame and tries again when the time changes.
    std::optional<Tick> failed;
    std::optional<Tick> last_good;  // source time of the frame last drawn whole, at any size
    // The pixel size the preview is shown at, for the next `draw` (which takes it): the frame
    // is composed at that size, at most the canvas's, so that the toolkit draws it 1:1. None:
    // the canvas size.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> shown_pixels;
    std::shared_ptr<const timeline::media_rows::MediaRows> media_rows;
    // Thumbnails of the screen movie and of each camera (Manifest::cameras
    // order), and the outlines of the audio files; the shell starts the
    // strips when it installs the session.
    filmstrip::Strip screen_strip;
    std::vector<filmstrip::Strip> camera_strips;
    waveform::Cache waveform_cache;
    Tick source_playhead;
    Tick playhead;
    std::size_t camera = 0;  // in Manifest::cameras order
    std::uint64_t revision = 0;  // counts the project's changes (every edit, undo and redo)
    std::pair<std::uint32_t, std::uint32_t> canvas{0, 0};
    float zoom_factor = 1.0f;  // the timeline's (the clip's `zoom` field)
    float scroll = 0.0f;
    bool source_view = false;
    bool guide_request = false;
    bool dirty = false;
    bool pending = false;
    inspector::Section section = inspector::Section::Clip;
    std::optional<voice::Job> voice_job;  // at most one voice clean-up at a time
    // The armed element tool; none is the selection tool.
    std::optional<elements::placement::Placement> placement;
    std::optional<captions::Job> caption_job;  // at most one transcription at a time
    captions::Transcript transcript;  // the transcript editor's state

private:
    Clip(core::timeline::Project project, History history);

    // The engine's number of camera `camera` (0 the main track, k the clip k - 1).
    std::size_t engine_camera(std::size_t camera) const;
    // The bookkeeping after a change of the given field groups (an edit entry point's).
    void changed(FieldGroups groups);
    // Bookkeeping after a change of `groups` the entry point made itself.
    Result done(std::expected<void, core::Error> change, FieldGroups groups);
    void reseek() { seek(source_playhead); }
    Result restore(const core::Manifest& target);
    std::optional<Tick> audio_split_position() const;
    Tick draw_time() const;
    // Draws as `draw` does, composed at `size` (each side within 1 and the canvas's; none: the canvas size).
    Result draw_sized(const core::Graphic* element, std::optional<std::pair<std::uint32_t, std::uint32_t>> size);

    History history_;
    // The field groups the edits since the last snapshot changed (of those made through the entry
    // points): compared first with the last snapshot and the saved manifest.
    FieldGroups edited_;
    RenderHost render_;
    // Boxed so that the session moves without moving the readers' internals.
    std::unique_ptr<encode::video::VideoReader> screen_;
    std::unique_ptr<encode::webcam::CameraMovies> cameras_;
    std::unique_ptr<encode::composition::Composition> composition_;
    std::unique_ptr<render::Compositor> compositor_;
    PreviewTexture texture_;
    std::uint64_t draws_ = 0;
    bool element_shown_ = false;  // the frame last drawn shows an element being drawn out
};

// The display name of an audio track: the recorded microphone and system audio
// under their default names in the current language, any other name as it is.
std::string audio_label(const core::AudioTrack& track);

}  // namespace orvo::ui::clip
