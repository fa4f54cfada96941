#include "orvo_mcp/schema/output.hpp"

namespace orvo::mcp {

using namespace output;

ORVO_MCP_DECLARE(MovieFormat, enumeration<MovieFormat>("MovieFormat", {{"mp4"}, {"gif"}}))
ORVO_MCP_DECLARE(GuideFormat, enumeration<GuideFormat>("GuideFormat", {{"html"}, {"vtt"}}))
ORVO_MCP_DECLARE(Language, enumeration<Language>("Language", {{"uk"}, {"en"}}))

ORVO_MCP_DECLARE(Export, record<Export>("Export",
    optional("format", &Export::format,
             {.description = "Defaults to the extension of --out. Other formats use the same basename."}),
    optional("long_edge", &Export::long_edge, {.description = "Even pixel count (2..4096)."}),
    optional("fps", &Export::fps),
    optional("qp", &Export::qp,
             {.description = "MP4 quantizer (10–40). Lower values use more disk space.", .minimum = 10, .maximum = 40})))

ORVO_MCP_DECLARE(Guide, record<Guide>("Guide",
    required("format", &Guide::format),
    optional("language", &Guide::language)))

ORVO_MCP_DECLARE(Suggest, record<Suggest>("Suggest", optional("language", &Suggest::language)))

ORVO_MCP_DECLARE(ReviewResource, record<ReviewResource>("ReviewResource",
    required("label", &ReviewResource::label),
    required("url", &ReviewResource::url)))

ORVO_MCP_DECLARE(Review, record<Review>("Review",
    optional("language", &Review::language),
    optional("long_edge", &Review::long_edge),
    defaulted("feedback", &Review::feedback),
    implicit("resources", &Review::resources)))

ORVO_MCP_DECLARE(Frame, record<Frame>("Frame",
    required("at", &Frame::at, {.description = "Position on the edited output timeline (integer ticks, exclusive end)."}),
    optional("long_edge", &Frame::long_edge,
             {.description = "Maximum preview edge in pixels (even, 2..1920, defaults to 960)."})))

}  // namespace orvo::mcp
