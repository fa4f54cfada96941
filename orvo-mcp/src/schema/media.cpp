#include "orvo_mcp/schema/media.hpp"

namespace orvo::mcp {

using namespace media;

ORVO_MCP_DECLARE(Canvas, record<Canvas>("Canvas",
    optional("backdrop", &Canvas::backdrop),
    optional("rgb", &Canvas::rgb),
    optional("image_file", &Canvas::image_file,
             {.description = "Image filename relative to the host's --assets directory. Selects the image backdrop."}),
    optional("corner_radius_px", &Canvas::corner_radius_px),
    optional("aspect", &Canvas::aspect),
    optional("crop", &Canvas::crop),
    optional("screen_percent", &Canvas::screen_percent,
             {.description = "Screen size in percent of the fitted rectangle (30–100)."}),
    optional("show_screen", &Canvas::show_screen),
    optional("show_clicks", &Canvas::show_clicks),
    optional("click_ripples", &Canvas::click_ripples),
    optional("cursor", &Canvas::cursor, {.description = "Replace cursor appearance and motion settings."}),
    optional("show_annotations", &Canvas::show_annotations),
    optional("enable_zoom", &Canvas::enable_zoom)))

ORVO_MCP_DECLARE(CameraBackdrop, key_tagged<CameraBackdrop>("CameraBackdrop", "mode", &CameraBackdrop::value,
    unit<CameraBackdrop::Original>("original"),
    unit<CameraBackdrop::Transparent>("transparent"),
    with_fields(record<CameraBackdrop::Color>("color", required("rgb", &CameraBackdrop::Color::rgb))),
    with_fields(record<CameraBackdrop::Image>("image", required("file", &CameraBackdrop::Image::file)),
                "Local image relative to --assets.")))

ORVO_MCP_DECLARE(Camera, record<Camera>("Camera",
    defaulted("index", &Camera::index,
              {.description = "Zero-based camera take, as listed by inspect_tracks. Defaults to the first."}),
    optional("background", &Camera::background),
    optional("visible", &Camera::visible),
    optional("position", &Camera::position,
             {.description = "Normalized center position within the safe canvas area."}),
    optional("size", &Camera::size, {.description = "Fraction of the shorter canvas edge, from 0.10 to 0.60."}),
    optional("circle", &Camera::circle),
    optional("presenter_mode", &Camera::presenter_mode),
    optional("presenter_marks", &Camera::presenter_marks,
             {.description = "Replace the manual emphasis marks in source ticks."}),
    optional("clip", &Camera::clip),
    optional("reset_clip", &Camera::reset_clip)))

ORVO_MCP_DECLARE(GraphicEdit, one_key<GraphicEdit>("GraphicEdit", &GraphicEdit::value,
    with_fields(record<GraphicEdit::Add>("add", required("graphic", &GraphicEdit::Add::graphic))),
    with_fields(record<GraphicEdit::Replace>("replace",
        required("index", &GraphicEdit::Replace::index),
        required("graphic", &GraphicEdit::Replace::graphic))),
    with_fields(record<GraphicEdit::Remove>("remove", required("index", &GraphicEdit::Remove::index))),
    with_fields(record<GraphicEdit::Move>("move",
        required("index", &GraphicEdit::Move::index),
        required("to", &GraphicEdit::Move::to))),
    with_fields(record<GraphicEdit::ImportGif>("import_gif",
        required("file", &GraphicEdit::ImportGif::file),
        required("range", &GraphicEdit::ImportGif::range),
        required("a", &GraphicEdit::ImportGif::a),
        required("b", &GraphicEdit::ImportGif::b)),
        "Import an animated GIF from --assets; a/b are the bounding box corners.")))

ORVO_MCP_DECLARE(Graphics, record<Graphics>("Graphics", required("edit", &Graphics::edit)))

ORVO_MCP_DECLARE(AssetPage, record<AssetPage>("AssetPage",
    optional("directory", &AssetPage::directory,
             {.description = "Subdirectory relative to --assets. Omit to list its root."}),
    optional("after", &AssetPage::after, {.description = "Continue after this filename, as returned in next_after."})))

ORVO_MCP_DECLARE(Annotation, record<Annotation>("Annotation",
    required("index", &Annotation::index),
    optional("remove", &Annotation::remove,
             {.description = "Delete the stroke. Otherwise supply disappearance to change its tail."}),
    optional("disappearance", &Annotation::disappearance)))

ORVO_MCP_DECLARE(AudioEdit, record<AudioEdit>("AudioEdit",
    required("index", &AudioEdit::index),
    optional("remove", &AudioEdit::remove),
    optional("name", &AudioEdit::name),
    optional("at", &AudioEdit::at),
    optional("offset", &AudioEdit::offset),
    optional("length", &AudioEdit::length),
    optional("gain", &AudioEdit::gain),
    optional("muted", &AudioEdit::muted)))

ORVO_MCP_DECLARE(EffectPatch, record<EffectPatch>("EffectPatch",
    optional("enabled", &EffectPatch::enabled),
    optional("volume", &EffectPatch::volume)))

ORVO_MCP_DECLARE(Effects, record<Effects>("Effects",
    optional("clicks", &Effects::clicks),
    optional("transitions", &Effects::transitions)))

ORVO_MCP_DECLARE(ImportAudio, record<ImportAudio>("ImportAudio",
    required("file", &ImportAudio::file,
             {.description = "WAV (16-bit PCM), relative to --assets. With ffmpeg installed, other audio formats are converted too."}),
    required("at", &ImportAudio::at)))

ORVO_MCP_DECLARE(Voice, record<Voice>("Voice",
    required("index", &Voice::index),
    defaulted("podcast", &Voice::podcast,
              {.description = "Also compress dynamics and limit peaks for spoken narration."})))

ORVO_MCP_DECLARE(Captions, record<Captions>("Captions",
    optional("cues", &Captions::cues),
    optional("style", &Captions::style),
    optional("visible", &Captions::visible)))

ORVO_MCP_DECLARE(Steps, record<Steps>("Steps", required("steps", &Steps::steps)))

}  // namespace orvo::mcp
