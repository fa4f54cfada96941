#include "orvo_share/page.hpp"

#include "orvo_core/utf8.hpp"

namespace orvo::share {

namespace json = core::json;

ORVO_JSON_DEFINE(Cue, json::record<Cue>("Cue",
    json::required("start", &Cue::start),
    json::required("end", &Cue::end),
    json::required("text", &Cue::text)).skip_unknown_keys())

ORVO_JSON_DEFINE(Chapter, json::record<Chapter>("Chapter",
    json::required("at", &Chapter::at),
    json::required("title", &Chapter::title)).skip_unknown_keys())

ORVO_JSON_DEFINE(Resource, json::record<Resource>("Resource",
    json::required("label", &Resource::label),
    json::required("url", &Resource::url)))

ORVO_JSON_DEFINE(Page, json::record<Page>("Page",
    json::required("version", &Page::version),
    json::required("lang", &Page::lang),
    json::required("title", &Page::title),
    json::required("duration", &Page::duration),
    json::required("cues", &Page::cues),
    json::required("chapters", &Page::chapters),
    json::required("resources", &Page::resources),
    json::required("feedback", &Page::feedback)).skip_unknown_keys())

std::expected<std::string, core::JsonError> page_json(const Page& page) { return json::to_text(page); }

std::expected<Page, core::JsonError> read_page(std::string_view text) { return json::from_text<Page>(text); }

std::expected<void, Error> Resource::validate() const {
    const bool ok = !core::utf8::trim_white_space(label).empty() && core::utf8::is_valid(label) &&
                    core::utf8::count_scalars(label) <= kMaxLabelScalars && core::utf8::is_printable(label) &&
                    valid_web_url(url);
    if (!ok) return std::unexpected(Error{Fault::InvalidResource});
    return {};
}

}  // namespace orvo::share
