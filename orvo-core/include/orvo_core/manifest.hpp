#pragma once
// The project record, stored in the bundle as project.json: the recorded media
// of the bundle, the length of the source timeline and every edit on top of it.

#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/camera.hpp"
#include "orvo_core/captions.hpp"
#include "orvo_core/edit_model.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/guide.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/media.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/segments.hpp"
#include "orvo_core/sound_effects.hpp"
#include "orvo_core/style.hpp"
#include "orvo_core/subtitles.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::core {

inline constexpr std::uint32_t kSchemaVersion = 1;

// One camera of the manifest with the overlay it is drawn with.
struct CameraRef {
    const CameraTrack* track = nullptr;
    const CameraOverlay* overlay = nullptr;
};

struct Manifest {
    std::vector<ScreenPart> screen_parts;
    std::vector<CameraClip> camera_clips;
    std::vector<Caption> captions;
    bool hide_captions = false;
    CaptionStyle caption_style = CaptionStyle::classic;
    CaptionPosition caption_position;
    CaptionTypography caption_typography;
    SoundEffects sound_effects;
    PresenterCues presenter;
    std::vector<GuideStep> steps;
    InkStrokes ink;
    std::vector<Graphic> graphics;
    std::vector<AudioTrack> audio;
    std::optional<CameraTrack> camera;
    std::vector<Scene> scenes;
    std::uint32_t schema_version = kSchemaVersion;
    Tick duration;
    std::optional<Trim> trim;
    std::vector<Tick> splits;
    std::vector<Trim> removed;
    std::optional<json::NonZeroU8> render_fps;
    std::string screen;
    std::string telemetry;
    Style style;
    std::optional<AutoZoomSettings> auto_zoom;
    std::vector<ZoomKeyframe> zoom;

    // The only way from the text of project.json to a manifest: the size cap,
    // the JSON form, then every rule in its fixed order; the first failure is
    // the result. Ink strokes without a release come back completed.
    static std::expected<Manifest, Error> parse(std::string_view text);

    // The JSON text; the pretty form is that of project.json.
    std::expected<std::string, JsonError> to_json(json::Layout layout) const;

    // Cameras in their numbering: the main track (with the style's overlay)
    // when present, then each clip with its own overlay.
    std::vector<CameraRef> cameras() const;
    // The number of the camera shown at source time t: the last one whose clip
    // in effect holds t.
    std::optional<std::size_t> camera_at(Tick t) const;

    std::expected<void, Error> validate_audio(std::span<const AudioTrack> tracks) const;
    std::expected<void, Error> validate_steps(std::span<const GuideStep> list) const;

    // The edit model over this manifest's edit fields.
    EditView edit() const { return EditView{duration, trim, splits, removed, scenes}; }
    EditView::KeptSpans scenes_in(Tick low, Tick high) const { return edit().scenes_in(low, high); }
    EditView::KeptSpans kept_spans_in(Tick low, Tick high) const { return edit().scenes_in(low, high); }
    std::vector<Scene> all_scenes() const { return edit().all_scenes(); }
    std::optional<Trim> segment_at(Tick t) const { return edit().segment_at(t); }
    Tick output_time(Tick source) const { return edit().output_time(source); }
    Tick source_time(Tick output) const { return edit().source_time(output); }
    Tick edited_duration() const { return edit().edited_duration(); }
    SceneBlend scene_blend(Tick source) const { return edit().scene_blend(source); }
    std::expected<void, Error> validate_edit() const { return edit().validate_edit(); }

    std::vector<GuideEntry> guide_order() const { return core::guide_order(edit(), steps); }
    std::expected<std::string, Error> guide_chapters(std::string_view word) const {
        return core::guide_chapters(edit(), steps, word);
    }

    std::optional<std::size_t> caption_at(Tick t) const { return core::caption_at(captions, t); }
    std::string subtitles_srt() const { return core::subtitles_srt(edit(), captions); }
    void visit_caption_spans(const CaptionSpanVisitor& visit) const {
        core::visit_caption_spans(edit(), captions, visit);
    }
    void visit_edited_captions(const EditedCaptionVisitor& visit) const {
        core::visit_edited_captions(edit(), captions, visit);
    }
    void visit_edited_cues(const EditedCueVisitor& visit) const { core::visit_edited_cues(edit(), captions, visit); }

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The text of project.json for a save: the pretty form, refused as a Manifest
// error when the JSON writer fails and as Invalid when longer than 32 MiB.
std::expected<std::string, Error> project_json_text(const Manifest& manifest);

ORVO_JSON_CODEC(Manifest);

}  // namespace orvo::core
