#pragma once
// Camera records: the overlay that places a camera picture on the canvas,
// what stands behind the person, the camera movies of the bundle and their
// clips in source time.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/presenter.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::core {

// What is shown behind the person in the camera picture. Written tagged by
// the key "mode": {"mode":"color","rgb":[r,g,b]}, {"mode":"image","data":"..."}.
struct CameraBackground {
    struct Original {
        friend bool operator==(Original, Original) = default;
    };
    struct Transparent {
        friend bool operator==(Transparent, Transparent) = default;
    };
    // Original, Transparent, Color (a solid colour), Image (Base64 text of a still image).
    using Value = std::variant<Original, Transparent, Rgb, SharedText>;

    Value value;

    static CameraBackground original() { return {Original{}}; }
    static CameraBackground transparent() { return {Transparent{}}; }
    static CameraBackground color(Rgb rgb) { return {rgb}; }
    static CameraBackground image(SharedText data) { return {std::move(data)}; }

    bool is_original() const { return std::holds_alternative<Original>(value); }
    bool is_transparent() const { return std::holds_alternative<Transparent>(value); }
    const Rgb* as_color() const { return std::get_if<Rgb>(&value); }
    const SharedText* as_image() const { return std::get_if<SharedText>(&value); }

    friend bool operator==(const CameraBackground&, const CameraBackground&) = default;
};

// Placement and look of one camera picture on the canvas.
struct CameraOverlay {
    CameraBackground background;
    PresenterMode presenter_mode = PresenterMode::off;
    bool visible = true;
    bool circle = true;              // false: a square with corners rounded by 0.16 of its edge
    Point position{1.0, 1.0};        // centre within the safe canvas area, 0 to 1 on each axis
    double size = 0.26;              // edge as a fraction of the shorter canvas edge, 0.10 to 0.60

    // Moves the overlay so that its centre lies at (cx, cy) on a canvas of
    // width x height (one unit for all four), each coordinate clamped to 0..1.
    // A coordinate whose result is not a number (a zero-sized canvas, a NaN
    // centre) keeps its old value.
    void place_center(double width, double height, double cx, double cy);

    // A copy whose size is size * (amount * 0.5 + 1): amount 1 draws 1.5 times larger.
    CameraOverlay expanded(double amount) const;

    // position inside 0..1 and size inside 0.1..0.6 (NaN fails); else messages::webcam_layout.
    std::expected<void, Error> validate_layout() const;
    // An image background holds 1 to 491,520 bytes of text; else messages::webcam_image.
    std::expected<void, Error> validate_background() const;

    friend bool operator==(const CameraOverlay&, const CameraOverlay&) = default;
};

// One camera clip in screen-source time; `offset` is the movie time shown at `start`.
struct CameraEdit {
    Tick start;
    Tick offset;
    Tick length;

    friend bool operator==(const CameraEdit&, const CameraEdit&) = default;
};

// One camera movie of the bundle.
struct CameraTrack {
    std::optional<CameraEdit> recorded;  // the clip as recorded; absent: the automatic clip
    std::string asset;                   // ends in ".mp4"
    Tick duration;                       // length of the movie
    Tick at;                             // source time of the movie's time 0 (negative: started early)
    std::optional<CameraEdit> edit;      // the user's clip; overrides the others

    // The clip in effect for the project duration: edit, else recorded_clip.
    CameraEdit clip(Tick project_duration) const;
    // recorded, else the automatic clip: from max(at, 0) to where the movie
    // ends, or to the project's end when that is no farther than the camera's
    // early start (at most one second) beyond the movie.
    CameraEdit recorded_clip(Tick project_duration) const;
    // The movie time up to which a clip may reach: the movie's length, or the
    // end of the recorded clip when that holds the last frame longer.
    Tick available_media_end(Tick project_duration) const;
    // start >= 0, offset >= 0, length > 0, start < duration, start + length and
    // offset + length without overflow, offset + length <= available_media_end.
    bool valid_edit(const CameraEdit& edit, Tick project_duration) const;
    // The movie time shown at source time t of the clip, or nothing outside
    // it; never reaches the movie's length (the last frame is held).
    std::optional<Tick> media_time(const CameraEdit& clip, Tick t) const;

    // The camera track rule (messages::webcam_track): a ".mp4" name other than
    // the screen movie's, a positive length, a movie that ends after source
    // time 0 and starts before the project's end, a recorded clip inside the
    // project and the movie (plus one second), an acceptable edit.
    std::expected<void, Error> validate(Tick project_duration, std::string_view screen_asset) const;

    friend bool operator==(const CameraTrack&, const CameraTrack&) = default;
};

// A further camera take with its own overlay.
struct CameraClip {
    CameraTrack track;
    CameraOverlay overlay;

    friend bool operator==(const CameraClip&, const CameraClip&) = default;
};

// The recording-sources rule of the cameras: at most 255 clips, and clips
// only together with a main track; else messages::recording_sources.
std::expected<void, Error> validate_camera_sources(const std::optional<CameraTrack>& main,
                                                   std::span<const CameraClip> clips);

// A background read from an already parsed value (the settings file), where
// the tag may also be the variant's index 0 to 3.
json::Decoded decode_buffered(const json::Value& value, CameraBackground& out);

ORVO_JSON_CODEC(CameraBackground);
ORVO_JSON_CODEC(CameraOverlay);
ORVO_JSON_CODEC(CameraEdit);
ORVO_JSON_CODEC(CameraTrack);
ORVO_JSON_CODEC(CameraClip);

}  // namespace orvo::core
