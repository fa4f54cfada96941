// The illustrated guide page: the head with its content security policy, icon and inline
// style sheet, the title, the table of contents and one section per step with its still.

#include "orvo_encode/guide.hpp"

#include "guide_files.hpp"
#include "orvo_core/timeline/guide_steps.hpp"
#include "orvo_encode/temp_output.hpp"
#include "orvo_render/base64.hpp"

#include <fmt/format.h>

namespace orvo::encode::guide {
namespace {

constexpr std::string_view kPublishContext = "publishing illustrated guide";
constexpr std::string_view kPolicy = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";

// One rule per selector.
constexpr std::string_view kStyleSheet =
    ":root{color-scheme:light;font:100%/1.55 Inter,system-ui,sans-serif;color:#182825;background:#f6f8f7}"
    "main{max-width:900px;margin:0 auto;padding:2rem clamp(1rem,4vw,3rem)}"
    "h1{font-size:clamp(2rem,5vw,3rem);font-weight:650;line-height:1.12;letter-spacing:-.025em;"
    "overflow-wrap:anywhere;text-wrap:balance}"
    "nav ol{line-height:1.65;padding-inline-start:1.5rem}"
    "section{padding:1.2rem 0 2rem;border-top:1px solid #c5d1cc;break-inside:avoid}"
    "header{display:flex;justify-content:space-between;align-items:baseline;gap:1rem}"
    "h2{margin:0;font-size:1.35rem;font-weight:600;line-height:1.3;overflow-wrap:anywhere}"
    "a{color:#236551;font-variant-numeric:tabular-nums}"
    "header a{font-family:\"IBM Plex Mono\",ui-monospace,monospace;font-size:.9rem;white-space:nowrap}"
    "p{max-width:68ch;font-size:1.0625rem;white-space:pre-wrap;overflow-wrap:anywhere;line-height:1.65}"
    "img{display:block;max-width:100%;height:auto;margin-top:1rem;border-radius:.5rem}"
    "@media print{:root{background:#fff}main{padding:0}}";

template <class E>
std::unexpected<Error> fail_page(E e) {
    return std::unexpected(Error{std::move(e)});
}

// round(100 x done / count), halves up.
std::uint8_t percent(std::size_t done, std::size_t count) {
    return static_cast<std::uint8_t>(std::min<std::size_t>(255, (200 * done + count) / (2 * count)));
}

std::string head(std::string_view title, bool english) {
    const std::string t = escape(title);
    return fmt::format(
        "<!doctype html><html lang=\"{}\"><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">"
        "<link rel=\"icon\" type=\"image/svg+xml\" href=\"{}\"><title>{}</title><style>{}</style>"
        "<main><h1>{}</h1>\n",
        english ? "en" : "uk", kPolicy, brand_icon_uri(), t, kStyleSheet, t);
}

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string_view style_sheet() { return kStyleSheet; }

std::expected<std::size_t, Error> render_guide(const core::timeline::Project& project, core::UniqueFd screen,
                                               const std::filesystem::path& output, std::string_view title,
                                               bool english, const Progress& progress) {
    if (!has_extension(output, "html")) return fail_page(Fault::GuideExtension);
    if (auto ok = check_replaceable(output); !ok) return std::unexpected(ok.error());
    const core::Manifest& manifest = project.manifest;
    const std::vector<core::GuideEntry> order = manifest.guide_order();
    if (order.empty()) return fail_page(Fault::NoGuideSteps);
    if (auto ok = progress(0); !ok) return std::unexpected(ok.error());

    auto preview = Preview::make(project, std::move(screen), kLongestEdge);
    if (!preview) return std::unexpected(preview.error());
    auto temp = TempOutput::create(output);
    if (!temp) return std::unexpected(temp.error());
    BufferedWriter out(temp->fd(), kWriteBuffer);

    std::vector<std::string> titles;
    titles.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        titles.push_back(escape(manifest.steps[order[i].index].display_title(i + 1, step_word(english))));
    }

    if (auto ok = out.write(head(title, english)); !ok) return std::unexpected(ok.error());
    if (order.size() > 1) {
        std::string toc = "<nav><ol>\n";
        for (std::size_t i = 0; i < order.size(); ++i) {
            toc += fmt::format("<li><a href=\"#step-{}\">{}</a></li>\n", i + 1, titles[i]);
        }
        toc += "</ol></nav>\n";
        if (auto ok = out.write(toc); !ok) return std::unexpected(ok.error());
    }

    for (std::size_t i = 0; i < order.size(); ++i) {
        if (auto ok = progress(percent(i, order.size())); !ok) return std::unexpected(ok.error());
        const core::GuideStep& step = manifest.steps[order[i].index];
        auto still = preview->jpeg(project, step.at);
        if (!still) return std::unexpected(still.error());
        const std::size_t n = i + 1;
        std::string section = fmt::format(
            "<section id=\"step-{0}\"><header><h2>{0}. {1}</h2><a href=\"#step-{0}\">{2}</a></header>\n", n,
            titles[i], core::timeline::guide_timecode(order[i].output));
        if (!step.note.empty()) section += fmt::format("<p>{}</p>\n", escape(step.note));
        section += fmt::format("<img width=\"{}\" height=\"{}\" alt=\"{}\" src=\"data:image/jpeg;base64,",
                               preview->width(), preview->height(), titles[i]);
        if (auto ok = out.write(section); !ok) return std::unexpected(ok.error());
        if (auto ok = out.write(render::base64::encode(*still)); !ok) return std::unexpected(ok.error());
        if (auto ok = out.write("\"></section>\n"); !ok) return std::unexpected(ok.error());
    }

    if (auto ok = out.write("</main></html>\n"); !ok) return std::unexpected(ok.error());
    if (auto ok = out.flush(); !ok) return std::unexpected(ok.error());
    if (auto ok = temp->sync_data(); !ok) return std::unexpected(ok.error());
    if (auto ok = progress(100); !ok) return std::unexpected(ok.error());
    if (auto ok = temp->publish(); !ok) return std::unexpected(Error(ok.error()).with_context(kPublishContext));
    return order.size();
}

}  // namespace orvo::encode::guide
