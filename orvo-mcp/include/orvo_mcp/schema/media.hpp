#pragma once
// Parameter records of the canvas, camera, graphics, annotation, asset,
// audio, sound-effect, caption and guide-step tools.

#include "orvo_mcp/schema/model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::mcp::media {

// Every key optional: what is not given stays as it is.
struct Canvas {
    std::optional<core::Backdrop> backdrop;
    std::optional<core::Rgb> rgb;
    std::optional<std::string> image_file;  // relative to the assets folder
    std::optional<std::uint16_t> corner_radius_px;
    std::optional<core::AspectRatio> aspect;
    std::optional<core::Crop> crop;
    std::optional<std::uint8_t> screen_percent;
    std::optional<bool> show_screen;
    std::optional<bool> show_clicks;
    std::optional<bool> click_ripples;
    std::optional<core::CursorStyle> cursor;
    std::optional<bool> show_annotations;
    std::optional<bool> enable_zoom;
    friend bool operator==(const Canvas&, const Canvas&) = default;
};

// The webcam background, tagged by "mode".
struct CameraBackdrop {
    struct Original {
        friend bool operator==(Original, Original) = default;
    };
    struct Transparent {
        friend bool operator==(Transparent, Transparent) = default;
    };
    struct Color {
        core::Rgb rgb{};
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Image {
        std::string file;  // relative to the assets folder
        friend bool operator==(const Image&, const Image&) = default;
    };
    std::variant<Original, Transparent, Color, Image> value;
    friend bool operator==(const CameraBackdrop&, const CameraBackdrop&) = default;
};

struct Camera {
    std::uint64_t index = 0;  // camera take, as inspect_tracks lists them
    std::optional<CameraBackdrop> background;
    std::optional<bool> visible;
    std::optional<core::Point> position;
    std::optional<double> size;
    std::optional<bool> circle;
    std::optional<core::PresenterMode> presenter_mode;
    std::optional<std::vector<Tick>> presenter_marks;
    std::optional<core::CameraEdit> clip;
    std::optional<bool> reset_clip;
    friend bool operator==(const Camera&, const Camera&) = default;
};

// One change to the graphics list; indices are positions in it.
struct GraphicEdit {
    struct Add {
        core::Graphic graphic;
        friend bool operator==(const Add&, const Add&) = default;
    };
    struct Replace {
        std::uint64_t index = 0;
        core::Graphic graphic;
        friend bool operator==(const Replace&, const Replace&) = default;
    };
    struct Remove {
        std::uint64_t index = 0;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct Move {
        std::uint64_t index = 0;
        std::uint64_t to = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct ImportGif {
        std::string file;  // relative to the assets folder
        core::Trim range;
        core::Point a;
        core::Point b;
        friend bool operator==(const ImportGif&, const ImportGif&) = default;
    };
    std::variant<Add, Replace, Remove, Move, ImportGif> value;
    friend bool operator==(const GraphicEdit&, const GraphicEdit&) = default;
};

struct Graphics {
    GraphicEdit edit;
    friend bool operator==(const Graphics&, const Graphics&) = default;
};

struct AssetPage {
    std::optional<std::string> directory;  // relative to the assets folder
    std::optional<std::string> after;      // the name to continue after
    friend bool operator==(const AssetPage&, const AssetPage&) = default;
};

struct Annotation {
    std::uint64_t index = 0;  // live-ink stroke
    std::optional<bool> remove;
    std::optional<core::InkDisappearance> disappearance;
    friend bool operator==(const Annotation&, const Annotation&) = default;
};

struct AudioEdit {
    std::uint64_t index = 0;  // audio track
    std::optional<bool> remove;
    std::optional<std::string> name;
    std::optional<Tick> at;
    std::optional<Tick> offset;
    std::optional<Tick> length;
    std::optional<float> gain;
    std::optional<bool> muted;
    friend bool operator==(const AudioEdit&, const AudioEdit&) = default;
};

struct EffectPatch {
    std::optional<bool> enabled;
    std::optional<std::uint8_t> volume;
    friend bool operator==(const EffectPatch&, const EffectPatch&) = default;
};

struct Effects {
    std::optional<EffectPatch> clicks;
    std::optional<EffectPatch> transitions;
    friend bool operator==(const Effects&, const Effects&) = default;
};

struct ImportAudio {
    std::string file;  // relative to the assets folder
    Tick at;
    friend bool operator==(const ImportAudio&, const ImportAudio&) = default;
};

struct Voice {
    std::uint64_t index = 0;  // audio track
    bool podcast = false;
    friend bool operator==(const Voice&, const Voice&) = default;
};

struct Captions {
    std::optional<std::vector<core::Caption>> cues;
    std::optional<core::CaptionStyle> style;
    std::optional<bool> visible;
    friend bool operator==(const Captions&, const Captions&) = default;
};

struct Steps {
    std::vector<core::GuideStep> steps;
    friend bool operator==(const Steps&, const Steps&) = default;
};

}  // namespace orvo::mcp::media

namespace orvo::mcp {
ORVO_MCP_DECLARED(media::Canvas);
ORVO_MCP_DECLARED(media::CameraBackdrop);
ORVO_MCP_DECLARED(media::Camera);
ORVO_MCP_DECLARED(media::GraphicEdit);
ORVO_MCP_DECLARED(media::Graphics);
ORVO_MCP_DECLARED(media::AssetPage);
ORVO_MCP_DECLARED(media::Annotation);
ORVO_MCP_DECLARED(media::AudioEdit);
ORVO_MCP_DECLARED(media::EffectPatch);
ORVO_MCP_DECLARED(media::Effects);
ORVO_MCP_DECLARED(media::ImportAudio);
ORVO_MCP_DECLARED(media::Voice);
ORVO_MCP_DECLARED(media::Captions);
ORVO_MCP_DECLARED(media::Steps);
}  // namespace orvo::mcp
