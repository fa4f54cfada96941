#include "orvo_mcp/schema/model.hpp"

namespace orvo::mcp {

// ---- plain choices

namespace {

const auto& aspect_ratio() {
    static const auto e = enumeration<core::AspectRatio>(
        "AspectRatio", {{"original"}, {"landscape"}, {"portrait"}, {"square"}, {"classic"}}).core_reader();
    return e;
}

const auto& backdrop() {
    static const auto e = enumeration<core::Backdrop>(
        "Backdrop", {{"solid", "Older manifests may specify only background_rgb."}, {"aurora"}, {"dusk"}, {"ocean"},
                     {"amber"}, {"forest"}, {"mist"}, {"ink"}, {"image"}}).core_reader();
    return e;
}

const auto& capture_quality() {
    static const auto e = enumeration<core::CaptureQuality>("CaptureQuality", {{"standard"}, {"retina"}, {"retina60"}})
        .description("Recording profiles bound the native pixel size without upscaling small sources.")
        .core_reader();
    return e;
}

const auto& presenter_mode() {
    static const auto e =
        enumeration<core::PresenterMode>("PresenterMode", {{"off"}, {"auto"}, {"shortcut"}}).core_reader();
    return e;
}

const auto& transition() {
    static const auto e = enumeration<core::Transition>(
        "Transition", {{"cut"}, {"cross_dissolve"}, {"fade_black"}, {"fade_white"}}).core_reader();
    return e;
}

const auto& transition_sound() {
    static const auto e = enumeration<core::TransitionSound>(
        "TransitionSound", {{"auto"}, {"silent"}, {"whoosh"}, {"chime"}}).core_reader();
    return e;
}

const auto& ink_disappearance() {
    static const auto e =
        enumeration<core::InkDisappearance>("InkDisappearance", {{"fade"}, {"instant"}}).core_reader();
    return e;
}

const auto& caption_style() {
    static const auto e = enumeration<core::CaptionStyle>(
        "CaptionStyle", {{"classic"}, {"hype"}, {"word_focus"}, {"neo_minimal"}}).core_reader();
    return e;
}

const auto& text_font() {
    static const auto e =
        enumeration<core::TextFont>("TextFont", {{"inter"}, {"source_serif4"}, {"ibm_plex_mono"}}).core_reader();
    return e;
}

// Written into click listings only; never published.
const auto& mouse_button() {
    static const auto e = enumeration<core::MouseButton>("MouseButton", {{"left"}, {"right"}, {"other"}});
    return e;
}

}  // namespace

ORVO_MCP_DECLARE(core::AspectRatio, aspect_ratio())
ORVO_MCP_DECLARE(core::Backdrop, backdrop())
ORVO_MCP_DECLARE(core::CaptureQuality, capture_quality())
ORVO_MCP_DECLARE(core::PresenterMode, presenter_mode())
ORVO_MCP_DECLARE(core::Transition, transition())
ORVO_MCP_DECLARE(core::TransitionSound, transition_sound())
ORVO_MCP_DECLARE(core::InkDisappearance, ink_disappearance())
ORVO_MCP_DECLARE(core::CaptionStyle, caption_style())
ORVO_MCP_DECLARE(core::TextFont, text_font())

std::span<const std::string_view> words_of(core::AspectRatio) { return aspect_ratio().names(); }
std::span<const std::string_view> words_of(core::Backdrop) { return backdrop().names(); }
std::span<const std::string_view> words_of(core::CaptureQuality) { return capture_quality().names(); }
std::span<const std::string_view> words_of(core::PresenterMode) { return presenter_mode().names(); }
std::span<const std::string_view> words_of(core::Transition) { return transition().names(); }
std::span<const std::string_view> words_of(core::TransitionSound) { return transition_sound().names(); }
std::span<const std::string_view> words_of(core::InkDisappearance) { return ink_disappearance().names(); }
std::span<const std::string_view> words_of(core::CaptionStyle) { return caption_style().names(); }
std::span<const std::string_view> words_of(core::TextFont) { return text_font().names(); }
std::span<const std::string_view> words_of(core::MouseButton) { return mouse_button().names(); }

// ---- records of the zoom, canvas, camera and timing settings

ORVO_MCP_DECLARE(core::Point, record<core::Point>("Point",
    required("x", &core::Point::x, {.minimum = 0, .maximum = 1}),
    required("y", &core::Point::y, {.minimum = 0, .maximum = 1}))
    .description("Coordinates in the unzoomed source frame, measured from the top left.")
    .core_reader())

ORVO_MCP_DECLARE(core::CursorStyle, record<core::CursorStyle>("CursorStyle",
    defaulted("hidden", &core::CursorStyle::hidden),
    defaulted("raw_motion", &core::CursorStyle::raw_motion),
    defaulted("hide_idle", &core::CursorStyle::hide_idle),
    defaulted("touch", &core::CursorStyle::touch),
    defaulted("size_percent", &core::CursorStyle::size_percent, {.minimum = 50, .maximum = 300}))
    .core_reader())

ORVO_MCP_DECLARE(core::Crop, record<core::Crop>("Crop",
    defaulted("left", &core::Crop::left),
    defaulted("right", &core::Crop::right),
    defaulted("top", &core::Crop::top),
    defaulted("bottom", &core::Crop::bottom))
    .description("Percentage trimmed from each edge of the source, before any camera move.")
    .core_reader())

ORVO_MCP_DECLARE(core::CameraEdit, record<core::CameraEdit>("CameraEdit",
    required("start", &core::CameraEdit::start),
    required("offset", &core::CameraEdit::offset),
    required("length", &core::CameraEdit::length))
    .description("Independent camera clip in screen-source time. Offset points into its original movie.")
    .core_reader())

// Inside a project.json reader, a zoom target, a graphic kind or a text font
// of the wrong form would be refused with that reader's wording, not with the
// one every one-key choice of the arguments gives. So the zoom target, the
// graphic kind and the records that hold one of the three (keyframe, text
// block, graphic) are read from their declarations; the text font's own
// reader checks the form before its project.json reader runs. The graphic
// kind also takes blur and GIF data only as objects.
ORVO_MCP_DECLARE(core::ZoomTarget, one_key<core::ZoomTarget>("ZoomTarget", &core::ZoomTarget::value,
    with_value<core::Point>("point"),
    with_value<Tick>("click", {.minimum = 0}, "Use the recorded position of the click at this tick.")))

ORVO_MCP_DECLARE(core::ZoomKeyframe, record<core::ZoomKeyframe>("ZoomKeyframe",
    implicit("instant", &core::ZoomKeyframe::instant, {.description = "Jump to this key at its exact source time."}),
    required("at", &core::ZoomKeyframe::at, {.minimum = 0}),
    required("scale", &core::ZoomKeyframe::scale, {.minimum = 1}),
    required("target", &core::ZoomKeyframe::target)))

ORVO_MCP_DECLARE(core::Trim, record<core::Trim>("Trim",
    required("start", &core::Trim::start, {.minimum = 0}),
    required("end", &core::Trim::end, {.minimum = 0}))
    .description("Half-open kept interval in source time. Camera keys and telemetry stay in source time.")
    .core_reader())

ORVO_MCP_DECLARE(core::AutoZoomSettings, record<core::AutoZoomSettings>("AutoZoomSettings",
    defaulted("max_scale_percent", &core::AutoZoomSettings::max_scale_percent, {.minimum = 100, .maximum = 400}),
    defaulted("mouse_hold_ms", &core::AutoZoomSettings::mouse_hold_ms, {.maximum = 30000}),
    defaulted("typing_hold_ms", &core::AutoZoomSettings::typing_hold_ms, {.maximum = 30000}))
    .description("Defaults used to generate a zoom track. Fixed-point units round-trip through\n"
                 "JSON and the settings editor without floating-point comparisons.")
    .core_reader())

// ---- captions, guide steps and graphics

ORVO_MCP_DECLARE(core::Caption, record<core::Caption>("Caption",
    implicit("word_starts", &core::Caption::word_starts,
             {.description = "Word onsets relative to the start of this cue, in whitespace-delimited text order."}),
    required("range", &core::Caption::range),
    required("text", &core::Caption::text))
    .core_reader())

ORVO_MCP_DECLARE(core::GuideStep, record<core::GuideStep>("GuideStep",
    required("at", &core::GuideStep::at),
    required("title", &core::GuideStep::title),
    implicit("note", &core::GuideStep::note))
    .core_reader())

ORVO_MCP_DECLARE(core::TextBlock, record<core::TextBlock>("TextBlock",
    required("content", &core::TextBlock::content),
    required("font", &core::TextBlock::font),
    required("size", &core::TextBlock::size, {.description = core::graphic_docs::key_text_size})))

ORVO_MCP_DECLARE(core::GraphicKind, one_key<core::GraphicKind>("GraphicKind", &core::GraphicKind::value,
    unit<core::GraphicKind::Line>("line"),
    unit<core::GraphicKind::Arrow>("arrow"),
    unit<core::GraphicKind::Rectangle>("rectangle"),
    unit<core::GraphicKind::Ellipse>("ellipse"),
    unit<core::GraphicKind::RoundedSquare>("rounded_square"),
    unit<core::GraphicKind::Circle>("circle"),
    unit<core::GraphicKind::Redact>("redact", core::graphic_docs::redact),
    with_fields(record<core::GraphicKind::Blur>("blur", required("strength", &core::GraphicKind::Blur::strength)),
                core::graphic_docs::blur),
    unit<core::GraphicKind::Spotlight>("spotlight", core::graphic_docs::spotlight),
    with_value<core::TextBlock>("text"),
    with_fields(record<core::GraphicKind::Gif>("gif", required("data", &core::GraphicKind::Gif::data)))))

ORVO_MCP_DECLARE(core::Graphic, record<core::Graphic>("Graphic",
    required("kind", &core::Graphic::kind),
    required("range", &core::Graphic::range),
    required("a", &core::Graphic::a, {.description = core::graphic_docs::key_a}),
    required("b", &core::Graphic::b),
    required("color", &core::Graphic::color),
    required("stroke", &core::Graphic::stroke, {.description = core::graphic_docs::key_stroke}),
    required("filled", &core::Graphic::filled),
    required("opacity", &core::Graphic::opacity, {.description = core::graphic_docs::key_opacity}),
    required("visible", &core::Graphic::visible)))

// ---- result values

json::Value write_value(core::MouseButton button) { return mouse_button().write(button); }
json::Value write_value(core::Transition value) { return transition().write(value); }
json::Value write_value(core::TransitionSound sound) { return transition_sound().write(sound); }
json::Value write_value(core::TextFont font) { return text_font().write(font); }

json::Value write_value(const core::TextBlock& text) {
    return build::object({{"content", build::text(text.content)},
                          {"font", write_value(text.font)},
                          {"size", build::integer(text.size)}});
}

}  // namespace orvo::mcp
