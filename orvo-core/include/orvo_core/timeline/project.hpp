#pragma once
// A loaded project: the validated manifest, the bundle folder it came from,
// the digest of the project.json it was read from, and everything derived from
// the manifest and the recording's telemetry. Copies share the derived lists.

#include "orvo_core/bundle.hpp"
#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/cursor_sample.hpp"
#include "orvo_core/timeline/frame_state.hpp"
#include "orvo_core/timeline/guide_steps.hpp"
#include "orvo_core/timeline/scene_index.hpp"
#include "orvo_core/timeline/sound_plan.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_core/timeline/time_index.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::core::timeline {

// One key of the zoom plan: a manifest zoom keyframe resolved to its window.
struct PlannedZoom {
    Tick at;
    Zoom zoom;

    friend bool operator==(const PlannedZoom&, const PlannedZoom&) = default;
};

// The times of zoom keys and clicks, for the searches over their lists.
inline constexpr auto planned_zoom_time = [](const PlannedZoom& k) { return k.at; };
inline constexpr auto click_time = [](const Click& c) { return c.at; };
inline constexpr auto range_start = [](const Trim& r) { return r.start; };

// A recorded click as clicks_in yields it.
struct ClickAt {
    Point position;
    Tick at;
    std::optional<MouseButton> button;

    friend bool operator==(const ClickAt&, const ClickAt&) = default;
};

// The recorded pointer as a synthetic telemetry input.
struct RecordedCursor {
    Point position;
    EventKind kind = EventKind::move;

    friend bool operator==(const RecordedCursor&, const RecordedCursor&) = default;
};

struct ProjectWithScreen;

struct Project {
    Manifest manifest;
    std::vector<PlannedZoom> zoom_plan;  // same order and count as manifest.zoom
    Shared<TimeIndex> zoom_index;        // over `zoom_plan`
    Shared<SoundPlan> sounds;
    Shared<std::vector<Click>> clicks;                         // times strictly increasing
    Shared<TimeIndex> click_index;                             // over `clicks`
    Shared<std::vector<std::optional<MouseButton>>> buttons;  // one per click
    Shared<std::vector<Event>> events;                         // in file order
    Shared<std::vector<CursorSample>> samples;                 // times strictly increasing
    Shared<TimeIndex> sample_index;                            // over `samples`
    Shared<SceneIndex> scene_index;                            // of the manifest's edit fields
    Shared<std::vector<Trim>> presenter_quiet;
    Shared<std::vector<Trim>> presenter_auto;
    Shared<std::vector<Trim>> presenter_manual;
    Shared<TimeIndex> presenter_auto_index;    // over `presenter_auto`, by start
    Shared<TimeIndex> presenter_manual_index;  // over `presenter_manual`, by start
    std::shared_ptr<const DirHandle> dir;  // only for a project loaded from a bundle
    std::optional<Sha256Digest> revision;  // of project.json as loaded or last saved
    bool has_zoom_input = false;           // typing, scroll or click before the end

    // Loads the bundle at `path`, in the fixed order of its steps (the first
    // failure ends the load), and gives the screen movie still open.
    static std::expected<ProjectWithScreen, Error> load_with_screen(const char* path);
    // The same, with the screen movie closed again.
    static std::expected<Project, Error> load(const char* path);
    // A project from the texts of project.json and the telemetry, without a
    // bundle folder or revision.
    static std::expected<Project, Error> from_json(std::string_view manifest_text, std::string_view telemetry);
    static std::expected<Project, Error> from_manifest(Manifest manifest, std::string_view telemetry);

    // Speech of a microphone WAV becomes the manifest's presenter speech and
    // the automatic ranges are computed again; nothing changes on failure.
    std::expected<void, Error> analyze_microphone(BufferedReader& wav);

    // A ".wav" or ".mp4" media file of the bundle, opened read-only.
    std::expected<UniqueFd, Error> open_asset(std::string_view name) const;
    // The manifest's telemetry file, opened read-only.
    std::expected<UniqueFd, Error> open_telemetry() const;

    // Whether the edited result carries any sound: an audible audio track, or
    // an enabled, audible cue track with cues.
    bool has_audio() const;

    static std::expected<std::vector<PlannedZoom>, Error> resolve_zoom(std::span<const ZoomKeyframe> keys,
                                                                       Tick duration, std::span<const Click> clicks);
    // One range per presenter mark, until the pointer next moves and at most
    // 4.76 s; a mark inside the previous range moves that range's end instead.
    static std::vector<Trim> manual_ranges(std::span<const Tick> marks, std::span<const CursorSample> samples);

    // An independent project sharing the immutable lists.
    Project clone() const { return *this; }

    // The text of project.json for a save.
    std::expected<std::string, Error> manifest_json() const { return project_json_text(manifest); }

    // Edits. Each checks its value completely, then stores it and rebuilds what
    // depends on it; a refused value leaves the project as it was.
    std::expected<void, Error> set_captions(std::vector<Caption> captions, bool hide_captions);
    std::expected<void, Error> set_graphics(std::vector<Graphic> graphics);
    std::expected<void, Error> set_timeline(std::optional<Trim> trim, std::vector<Tick> splits,
                                            std::vector<Trim> removed, std::vector<Scene> scenes);
    // A trim that keeps the whole recording is stored as no trim.
    std::expected<void, Error> set_trim(Tick start, Tick end);
    std::expected<void, Error> set_zoom(std::vector<ZoomKeyframe> keys);
    // Plans the zoom from the telemetry, stores it, then the settings.
    std::expected<void, Error> rebuild_auto_zoom(AutoZoomSettings settings);
    // Stores the settings without planning.
    std::expected<void, Error> set_auto_zoom_settings(std::optional<AutoZoomSettings> settings);
    std::expected<void, Error> set_audio(std::vector<AudioTrack> tracks);
    std::expected<void, Error> set_presenter_marks(Shared<std::vector<Tick>> marks);
    // Camera 0 is the main track, camera k >= 1 the clip k - 1.
    std::expected<void, Error> set_camera_edit(std::optional<CameraEdit> edit) {
        return set_camera_clip_edit(0, std::move(edit));
    }
    std::expected<void, Error> set_camera_clip_edit(std::size_t camera, std::optional<CameraEdit> edit);
    // The overlay is checked like the one of a loaded manifest; a camera number
    // past the last clip changes nothing.
    std::expected<void, Error> set_camera_layout(std::size_t camera, CameraOverlay overlay);
    std::expected<void, Error> set_caption_position(CaptionPosition position);
    std::expected<void, Error> set_caption_typography(CaptionTypography typography);
    std::expected<void, Error> set_ink(InkStrokes strokes);
    std::expected<void, Error> set_steps(std::vector<GuideStep> steps);
    // The style is checked like the one of a loaded manifest.
    std::expected<void, Error> set_style(Style style);
    // Brings back the edits of a manifest snapshot (undo, redo, recovered
    // edits). Either every part of it is taken or, on the first refused part,
    // nothing at all.
    std::expected<void, Error> restore_edits(const Manifest& snapshot);
    void rebuild_sounds();
    // The indexes over the presenter ranges, after either list changed.
    void index_presenter_ranges();

    // The zoom keyframes the planner makes of this project's telemetry.
    std::expected<std::vector<ZoomKeyframe>, Error> plan_auto_zoom(const AutoZoomSettings& settings) const;

    // Saves project.json into the bundle under its lock, refusing with
    // ManifestConflict when the file is no longer the revision this project
    // holds; on success revision is the digest of the written text.
    std::expected<void, Error> save_manifest(const char* bundle_path);
    // Writes the manifest to a new "project-local-XXXXXX.json" in the folder
    // and gives its path; leaves no file behind on failure.
    std::expected<std::string, Error> save_local_edits(const char* folder) const;

    // At most 128 suggested guide steps: clicks, drawings, or a frame near the
    // start of a scene without either; by scene in playing order, by time within one.
    std::vector<SuggestedStep> suggested_steps() const;

    // What to draw at source time t (clamped to the recording). Allocates nothing.
    FrameState frame_state_at(Tick t) const;
    // The zoom window of the plan at t, inside the style's crop.
    Zoom zoom_at(Tick t) const;
    // The last cursor sample at or before t as an input, if it is visible.
    std::optional<RecordedCursor> recorded_cursor_at(Tick t) const;

    // The clicks with from <= time < to, in time order, yielded lazily.
    class ClickRange {
    public:
        class iterator {
        public:
            using value_type = ClickAt;
            using difference_type = std::ptrdiff_t;
            ClickAt operator*() const;
            iterator& operator++() {
                ++index_;
                return *this;
            }
            friend bool operator==(const iterator&, const iterator&) = default;

        private:
            friend class ClickRange;
            iterator(const Project* project, std::size_t index) : project_(project), index_(index) {}
            const Project* project_ = nullptr;
            std::size_t index_ = 0;
        };
        iterator begin() const { return iterator(project_, first_); }
        iterator end() const { return iterator(project_, last_); }
        std::size_t size() const { return last_ - first_; }

    private:
        friend struct Project;
        ClickRange(const Project* project, std::size_t first, std::size_t last)
            : project_(project), first_(first), last_(last) {}
        const Project* project_;
        std::size_t first_, last_;
    };
    ClickRange clicks_in(Tick from, Tick to) const;

    friend bool operator==(const Project&, const Project&) = default;
};

struct ProjectWithScreen {
    Project project;
    UniqueFd screen;  // the screen movie, read-only
};

}  // namespace orvo::core::timeline
