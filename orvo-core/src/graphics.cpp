#include "orvo_core/graphics.hpp"

#include "orvo_core/rule_messages.hpp"
#include "rule_checks.hpp"
#include "orvo_core/utf8.hpp"

namespace orvo::core {

ORVO_JSON_DEFINE(TextFont, json::enumeration<TextFont>("TextFont", "inter", "source_serif4", "ibm_plex_mono"))

ORVO_JSON_DEFINE(TextBlock, json::record<TextBlock>("TextBlock",
    json::required("content", &TextBlock::content),
    json::required("font", &TextBlock::font),
    json::required("size", &TextBlock::size)))

ORVO_JSON_DEFINE(GraphicKind::Blur, json::record<GraphicKind::Blur>("Blur",
    json::required("strength", &GraphicKind::Blur::strength)))

ORVO_JSON_DEFINE(GraphicKind::Gif, json::record<GraphicKind::Gif>("Gif",
    json::required("data", &GraphicKind::Gif::data)))

ORVO_JSON_DEFINE(Graphic, json::record<Graphic>("Graphic",
    json::required("kind", &Graphic::kind),
    json::required("range", &Graphic::range),
    json::required("a", &Graphic::a),
    json::required("b", &Graphic::b),
    json::required("color", &Graphic::color),
    json::required("stroke", &Graphic::stroke),
    json::required("filled", &Graphic::filled),
    json::required("opacity", &Graphic::opacity),
    json::required("visible", &Graphic::visible)))

namespace {

const auto& kind_table() {
    static const auto table = json::tagged<GraphicKind::Value>("GraphicKind", "line", "arrow", "rectangle", "ellipse",
                                                               "rounded_square", "circle", "redact", "blur",
                                                               "spotlight", "text", "gif");
    return table;
}

constexpr std::size_t kMaxGraphics = 64;
constexpr std::size_t kMaxTextChars = 2048;
constexpr std::size_t kMaxGifBytes = 11'184'812;     // Base64 of 8 MiB
constexpr std::size_t kMaxAllGifBytes = 25'165'824;  // 24 MiB

bool geometry_is_valid(const Graphic& g) {
    if (!in_unit_range(g.a.x) || !in_unit_range(g.a.y) || !in_unit_range(g.b.x) || !in_unit_range(g.b.y)) {
        return false;
    }
    if (!(g.stroke >= 0.0005f && g.stroke <= 0.1f)) return false;
    const auto type = g.kind.type();
    if (type == GraphicKind::Type::line || type == GraphicKind::Type::arrow) return !(g.a == g.b);
    return g.a.x < g.b.x && g.a.y < g.b.y;
}

bool text_is_valid(const TextBlock& t) {
    return t.size >= 8 && t.size <= 256 && utf8::count_scalars(t.content) <= kMaxTextChars &&
           utf8::is_printable(t.content, "\t\n\r");
}

}  // namespace

json::Decoded json_decode(const json::Value& value, GraphicKind& out) { return kind_table().decode(value, out.value); }

void json_encode(json::Writer& writer, const GraphicKind& in) { kind_table().encode(writer, in.value); }

ORVO_JSON_READ_WHOLE(GraphicKind)

std::expected<void, Error> Graphic::validate_all(std::span<const Graphic> graphics, Tick duration) {
    auto refused = [](std::string_view message) { return std::unexpected(Error::invalid(message)); };
    if (graphics.size() > kMaxGraphics) return refused(messages::too_many_graphics);
    std::size_t gif_total = 0;
    for (const Graphic& g : graphics) {
        if (auto r = g.range.validate(duration); !r) return r;
        if (const auto* blur = g.kind.as_blur(); blur != nullptr && (blur->strength < 1 || blur->strength > 100)) {
            return refused(messages::blur_strength);
        }
        if (!geometry_is_valid(g)) return refused(messages::graphic_geometry);
        if (const auto* text = g.kind.as_text(); text != nullptr && !text_is_valid(*text)) {
            return refused(messages::text_block);
        }
        if (const auto* gif = g.kind.as_gif(); gif != nullptr) {
            const std::size_t bytes = gif->data->size();
            if (bytes < 1 || bytes > kMaxGifBytes) return refused(messages::gif_size);
            gif_total += bytes;
        }
    }
    if (gif_total > kMaxAllGifBytes) return refused(messages::gif_total);
    return {};
}

}  // namespace orvo::core
