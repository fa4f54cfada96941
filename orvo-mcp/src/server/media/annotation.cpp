#include "orvo_mcp/server/media/annotation.hpp"

#include "../values.hpp"

#include <cstddef>
#include <vector>

namespace orvo::mcp::server::media {
namespace {

constexpr std::string_view kUnknownAnnotation = "unknown annotation";
constexpr std::string_view kChoose = "choose remove or disappearance";

}  // namespace

ToolOutcome edit_annotation(const OrvoServer& server, const mcp::media::Annotation& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        std::vector<core::InkStroke> strokes = *p.manifest.ink;  // the points stay shared
        if (request.index >= strokes.size()) return refuse(kUnknownAnnotation);
        const auto index = static_cast<std::size_t>(request.index);
        if (request.remove.value_or(false) == request.disappearance.has_value()) return refuse(kChoose);
        if (request.disappearance) {
            core::InkStroke& stroke = strokes[index];
            stroke.finish_with_mode(stroke.released_at.value_or(stroke.end), p.manifest.duration,
                                    *request.disappearance);
        } else {
            strokes.erase(strokes.begin() + static_cast<std::ptrdiff_t>(index));
        }
        if (auto r = p.set_ink(core::InkStrokes(std::move(strokes))); !r) {
            return std::unexpected(history::rule_error(r.error()));
        }
        return build::object({{"count", build::integer(static_cast<std::int64_t>(p.manifest.ink->size()))}});
    });
}

}  // namespace orvo::mcp::server::media
