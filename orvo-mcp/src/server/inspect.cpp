#include "orvo_mcp/server/inspect.hpp"

#include "values.hpp"

#include <vector>

namespace orvo::mcp::server::inspect {
namespace {

using Outcome = std::expected<json::Value, core::AppError>;

// The rows of a list, each built with its position.
template <class T, class Row>
Outcome rows(const std::vector<T>& items, Row row) {
    json::Value::Array out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto r = row(items[i], i);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return json::Value::array(std::move(out));
}

// The member of an object under key, to change in place; none otherwise.
json::Value* member(json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (json::Member& m : object.members()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// The style without its embedded pictures: the wallpaper, and the image
// behind the person of the main camera.
Outcome style_without_pictures(const core::Style& style) {
    core::Style plain = style;
    plain.wallpaper.reset();
    auto v = value_of(plain);
    if (!v) return v;
    if (json::Value* overlay = member(*v, "overlay")) {
        if (json::Value* background = member(*overlay, "background")) build::erase(*background, "data");
    }
    return v;
}

}  // namespace

Outcome drawing_row(const core::InkStroke& stroke, std::size_t index) {
    auto tool = value_of(stroke.tool);
    if (!tool) return tool;
    auto color = value_of(stroke.color);
    if (!color) return color;
    const json::Value start = stroke.points->empty() ? json::Value() : build::integer(stroke.points->front().at.value);
    return build::object({{"color", std::move(*color)},
                          {"end", build::integer(stroke.end.value)},
                          {"index", build::integer(static_cast<std::int64_t>(index))},
                          {"released_at", build::integer(stroke.released_at.value_or(stroke.end).value)},
                          {"start", start},
                          {"tool", std::move(*tool)}});
}

Outcome graphic_row(const core::Graphic& graphic, std::size_t index) {
    core::Graphic plain = graphic;
    const bool gif = graphic.kind.as_gif() != nullptr;
    if (gif) plain.kind = core::GraphicKind{core::GraphicKind::Gif{}};
    auto v = value_of(plain);
    if (!v) return v;
    if (gif) {
        json::Value kind = build::object({{"gif", build::object({{"embedded", build::flag(true)}})}});
        build::set(*v, "kind", std::move(kind));
    }
    build::set(*v, "index", build::integer(static_cast<std::int64_t>(index)));
    return v;
}

Outcome track_overview(const core::Manifest& m) {
    auto annotations = rows(*m.ink, drawing_row);
    if (!annotations) return annotations;
    auto graphics = rows(m.graphics, graphic_row);
    if (!graphics) return graphics;
    json::Value::Array cameras;
    for (const core::CameraRef& ref : m.cameras()) {
        auto track = value_of(*ref.track);
        if (!track) return track;
        cameras.push_back(build::object({{"index", build::integer(static_cast<std::int64_t>(cameras.size()))},
                                         {"track", std::move(*track)}}));
    }
    json::Value camera;
    if (m.camera) {
        auto track = value_of(*m.camera);
        if (!track) return track;
        camera = std::move(*track);
    }
    auto style = style_without_pictures(m.style);
    if (!style) return style;
    auto audio = value_of(m.audio);
    if (!audio) return audio;
    auto caption_style = value_of(m.caption_style);
    if (!caption_style) return caption_style;
    auto captions = value_of(m.captions);
    if (!captions) return captions;
    auto marks = value_of(*m.presenter.marks);
    if (!marks) return marks;
    auto sound_effects = value_of(m.sound_effects);
    if (!sound_effects) return sound_effects;
    auto steps = value_of(m.steps);
    if (!steps) return steps;
    auto zoom = value_of(m.zoom);
    if (!zoom) return zoom;
    return build::object({
        {"annotations", std::move(*annotations)},
        {"audio", std::move(*audio)},
        {"camera", std::move(camera)},
        {"cameras", json::Value::array(std::move(cameras))},
        {"caption_style", std::move(*caption_style)},
        {"captions", std::move(*captions)},
        {"captions_visible", build::flag(!m.hide_captions)},
        {"edited_duration", build::integer(m.edited_duration().value)},
        {"graphics", std::move(*graphics)},
        {"has_wallpaper", build::flag(m.style.wallpaper.has_value())},
        {"presenter_marks", std::move(*marks)},
        {"sound_effects", std::move(*sound_effects)},
        {"source_duration", build::integer(m.duration.value)},
        {"steps", std::move(*steps)},
        {"style", std::move(*style)},
        {"ticks_per_second", build::integer(Tick::TICKS_PER_SECOND)},
        {"zoom", std::move(*zoom)},
    });
}

ToolOutcome inspect_tracks(const OrvoServer& server, const Empty&) {
    return OrvoServer::read(server.project,
                            [](const core::timeline::Project& p) -> ToolOutcome { return track_overview(p.manifest); });
}

}  // namespace orvo::mcp::server::inspect
