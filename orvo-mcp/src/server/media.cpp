#include "orvo_mcp/server/media.hpp"

#include "values.hpp"

#include <algorithm>

namespace orvo::mcp::server::media {

ToolOutcome set_captions(const OrvoServer& server, const mcp::media::Captions& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        std::vector<core::Caption> cues = request.cues.value_or(p.manifest.captions);
        const bool hidden = request.visible ? !*request.visible : p.manifest.hide_captions;
        if (auto r = p.set_captions(std::move(cues), hidden); !r) return std::unexpected(history::rule_error(r.error()));
        // The style changes only with valid captions.
        if (request.style) p.manifest.caption_style = *request.style;
        auto style = value_of(p.manifest.caption_style);
        if (!style) return std::unexpected(std::move(style.error()));
        return build::object({{"count", build::integer(static_cast<std::int64_t>(p.manifest.captions.size()))},
                              {"style", std::move(*style)},
                              {"visible", build::flag(!p.manifest.hide_captions)}});
    });
}

ToolOutcome set_guide_steps(const OrvoServer& server, const mcp::media::Steps& request) {
    return server.edit([&request](core::timeline::Project& p) -> ToolOutcome {
        std::vector<core::GuideStep> steps = request.steps;
        std::stable_sort(steps.begin(), steps.end(),
                         [](const core::GuideStep& a, const core::GuideStep& b) { return a.at < b.at; });
        if (auto r = p.set_steps(std::move(steps)); !r) return std::unexpected(history::rule_error(r.error()));
        return answer("steps", p.manifest.steps);
    });
}

}  // namespace orvo::mcp::server::media
