#include "orvo_share/viewer.hpp"

#include "orvo_core/embedded_file.hpp"
#include "orvo_encode/guide.hpp"
#include "orvo_render/base64.hpp"

ORVO_EMBED_FILE(orvo_viewer_html, ORVO_VIEWER_HTML_FILE);
ORVO_EMBED_FILE(orvo_viewer_css, ORVO_VIEWER_CSS_FILE);
ORVO_EMBED_FILE(orvo_viewer_js, ORVO_VIEWER_JS_FILE);
extern "C" const std::uint8_t orvo_viewer_html_begin[], orvo_viewer_html_end[];
extern "C" const std::uint8_t orvo_viewer_css_begin[], orvo_viewer_css_end[];
extern "C" const std::uint8_t orvo_viewer_js_begin[], orvo_viewer_js_end[];

namespace orvo::share {
namespace {

std::string_view embedded(const std::uint8_t* begin, const std::uint8_t* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view by) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + by.size())) {
        text.replace(at, placeholder.size(), by);
    }
}

}  // namespace

std::string_view page_skeleton() { return embedded(orvo_viewer_html_begin, orvo_viewer_html_end); }
std::string_view page_style() { return embedded(orvo_viewer_css_begin, orvo_viewer_css_end); }
std::string_view page_script() { return embedded(orvo_viewer_js_begin, orvo_viewer_js_end); }

std::string html(std::span<const std::uint8_t> data) {
    std::string page(page_skeleton());
    replace_all(page, "ORVOPLENK_MARK_URI", encode::guide::brand_icon_uri());
    replace_all(page, "/*VIEWER_CSS*/", page_style());
    replace_all(page, "/*VIEWER_JS*/", page_script());
    replace_all(page, "REVIEW_DATA_B64", render::base64::encode(data));
    return page;
}

std::string html(std::string_view data) {
    return html(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace orvo::share
