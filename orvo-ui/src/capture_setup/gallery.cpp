// The source gallery.

#include "orvo_ui/capture_setup/gallery.hpp"

#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "picker_texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace orvo::ui::capture_setup::gallery {

namespace {

constexpr tk::Color32 kAccent{196, 62, 41, 255};
constexpr float kMinCard = 166;
constexpr double kRepaint = 0.040;

class CatalogPictures final : public SourcePictures {
public:
    explicit CatalogPictures(std::shared_ptr<const capture::SourceCatalog> catalog) : catalog_(std::move(catalog)) {}
    const std::vector<capture::Source>& sources() const override { return catalog_->sources(); }
    std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t index, bool hide) const override {
        return catalog_->thumbnail(index, hide);
    }

private:
    std::shared_ptr<const capture::SourceCatalog> catalog_;
};

ImU32 im(tk::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

std::string size_text(const capture::Source& s) { return fmt::format("{} × {}", s.width, s.height); }

std::string status_text(const capture::Source& source, const Still& still) {
    switch (still.state) {
    case Still::State::pending: return std::string(texts::kLoadingPreview.get());
    case Still::State::ready: return size_text(source);
    case Still::State::unavailable: return std::string(texts::kPreviewUnavailable.get());
    }
    return {};
}

bool is_window(const capture::Source& s) { return std::holds_alternative<capture::CaptureTarget::Window>(s.target.value); }

// The card's identity: "capture_card" and the parts of its target.
std::uint32_t card_id(const capture::CaptureTarget& target) {
    const std::uint32_t scope = tk::id_of("");
    return std::visit(
        [&](const auto& t) -> std::uint32_t {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, capture::CaptureTarget::MainDisplay>)
                return tk::id_chain(scope, "capture_card", {0});
            else if constexpr (std::is_same_v<T, capture::CaptureTarget::Display>)
                return tk::id_chain(scope, "capture_card", {1, t.id});
            else if constexpr (std::is_same_v<T, capture::CaptureTarget::Window>)
                return tk::id_chain(scope, "capture_card", {2, t.number});
            else
                return tk::id_chain(scope, "capture_card", {3, t.display, t.x, t.y, t.width, t.height});
        },
        target.value);
}

void paint_line(const tk::Ui& ui, const std::string& text, const tk::FontId& font, tk::Vec2 at, tk::Color32 color,
                float room) {
    if (text.empty()) return;
    const std::string shown = tk::ellipsized_text(ui, text, font, room);
    ui.painter()->AddText(ui.font(font), font.size, {at.x, at.y}, im(color), shown.c_str());
}

}  // namespace

struct JobResult {
    std::atomic<bool> done{false};
    std::optional<std::expected<capture::StillImage, capture::Error>> picture;  // none: the worker broke
};

bool Job::finished() const { return result->done.load(std::memory_order_acquire); }

std::shared_ptr<const SourcePictures> catalog_pictures(std::shared_ptr<const capture::SourceCatalog> catalog) {
    return std::make_shared<CatalogPictures>(std::move(catalog));
}

Texture::Texture(tk::TextureRegistry* r, platform::Texture t)
    : registry(r), texture(std::move(t)), id(r->register_native(texture.name(), tk::TextureFilter::Linear)) {}

Texture::~Texture() { registry->free(id); }

Grid grid(float width, float spacing, float window_height) {
    Grid g;
    const float fitting = std::floor((spacing + width) / (spacing + kMinCard));
    g.columns = std::size_t(std::clamp(fitting, 1.0f, 3.0f));
    const float n = float(g.columns);
    g.card_width = std::floor((width - (n - 1) * spacing) / n);
    const bool short_window = window_height < 520;
    g.picture_height = std::min(g.card_width / 2, short_window ? 54.0f : 100.0f);
    g.card_height = g.picture_height + 43;
    g.max_height = short_window ? g.card_height : std::min(std::max(0.28f * window_height, g.card_height), 252.0f);
    return g;
}

std::pair<std::string, std::string> caption_lines(const capture::Source& source) {
    static constexpr std::string_view kSeparator = " — ";
    const auto at = source.name.find(kSeparator);
    if (at == std::string::npos) return {source.name, size_text(source)};
    return {source.name.substr(at + kSeparator.size()), source.name.substr(0, at)};
}

Still Gallery::snapshot(tk::Context& ctx, const std::shared_ptr<const SourcePictures>& pictures, std::size_t index,
                        bool hide_controls) {
    for (auto it = stills.begin(); it != stills.end(); ++it)
        if (it->first == index) {
            auto entry = std::move(*it);
            stills.erase(it);
            stills.push_back(std::move(entry));
            return stills.back().second;
        }
    const bool same_running = jobs.size() == 1 && jobs[0].index == index && jobs[0].generation == generation;
    if (!suspended && jobs.size() < kPictureJobs && !same_running) {
        auto result = std::make_shared<JobResult>();
        try {
            std::thread([result, pictures, index, hide_controls] {
                try {
                    result->picture = pictures->thumbnail(index, hide_controls);
                } catch (...) {
                    result->picture.reset();
                }
                result->done.store(true, std::memory_order_release);
            }).detach();
            jobs.push_back({std::move(result), generation, index});
            ctx.request_repaint_after(kRepaint);
        } catch (const std::system_error&) {
            // No thread: the card stays pending and asks again when drawn.
        }
    }
    return Still{};
}

void Gallery::collect(tk::Context& ctx) {
    for (std::size_t i = 0; i < jobs.size();) {
        if (!jobs[i].finished()) {
            ++i;
            continue;
        }
        Job job = std::move(jobs[i]);
        if (i + 1 != jobs.size()) jobs[i] = std::move(jobs.back());
        jobs.pop_back();
        if (job.generation != generation) continue;
        Still still{Still::State::unavailable, nullptr};
        if (job.result->picture && *job.result->picture) {
            const capture::StillImage& image = **job.result->picture;
            auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, image.width, image.height);
            if (texture && texture->write(0, image.rgba)) {
                still.state = Still::State::ready;
                still.texture = std::make_shared<const Texture>(&ctx.textures(), std::move(*texture));
            }
        }
        if (stills.size() >= kCachedStills) stills.pop_front();
        stills.emplace_back(job.index, std::move(still));
    }
    if (!jobs.empty()) ctx.request_repaint_after(kRepaint);
}

void Gallery::invalidate() {
    ++generation;
    stills.clear();
}

void Gallery::set_suspended(bool on) {
    if (on && !suspended) ++generation;
    suspended = on;
}

tk::Response card(tk::Ui& ui, const capture::Source& source, const Still& still, bool selected, float width,
                  float height) {
    const tk::Rect r = ui.allocate({width, height});
    tk::Response resp = tk::interact(ui, card_id(source.target), r, tk::Sense::Click);
    const std::string status = status_text(source, still);
    const std::string hover = is_window(source) ? fmt::format("{}\n{}\n{}", source.name, status, texts::kBringWindowToFront.get())
                                                : fmt::format("{}\n{}", source.name, status);
    resp.label = source.name;
    resp.on_hover_text(hover);
    if (resp.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
    ui.ctx().record_access({resp.id, tk::AccessRole::Button, source.name, selected, std::nullopt, hover, r.min, r.max});
    if (!ImGui::IsRectVisible({r.min.x, r.min.y}, {r.max.x, r.max.y})) return resp;

    const tk::Visuals& vis = ui.visuals();
    const tk::WidgetState state = resp.held ? tk::WidgetState::Active : resp.hovered ? tk::WidgetState::Hovered
                                                                                     : tk::WidgetState::Inactive;
    const tk::WidgetVisuals& v = vis.widgets.of(state);
    ImDrawList* list = ui.painter();
    list->AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, im(v.weak_bg_fill), 8);

    const tk::Rect picture{{r.min.x + 3, r.min.y + 3}, {r.max.x - 3, r.max.y - 40}};
    list->AddRectFilled({picture.min.x, picture.min.y}, {picture.max.x, picture.max.y}, im(vis.extreme_bg_color), 4);
    const tk::Vec2 c = picture.center();
    switch (still.state) {
    case Still::State::pending: design::paint_spinner(list, ui.ctx().time(), c, 17, vis.text_color()); break;
    case Still::State::ready: {
        const float tw = float(still.texture->texture.width()), th = float(still.texture->texture.height());
        const float scale = std::min(picture.width() / tw, picture.height() / th);
        const float w = tw * scale, h = th * scale;
        list->AddImage(tk::TextureRegistry::as_imgui(still.texture->id), {c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2});
        break;
    }
    case Still::State::unavailable: {
        const design::Icon icon{std::uint16_t(is_window(source) ? 0xE426 : 0xE11D)};
        icon.paint(ui, {c.x, c.y - 9}, 18, vis.weak_text());
        const tk::FontId small = ui.style().font(tk::kSmall);
        const tk::Vec2 size = ui.text_size(status, small);
        ui.painter()->AddText(ui.font(small), small.size, {c.x - size.x / 2, c.y + 12 - size.y / 2}, im(vis.weak_text()),
                              status.c_str());
        break;
    }
    }

    const auto [first, second] = caption_lines(source);
    const float room = std::max(width - 42, 1.0f);
    paint_line(ui, first, ui.style().font(tk::kButton), {r.min.x + 8, r.max.y - 37}, vis.text_color(), room);
    paint_line(ui, second, ui.style().font(tk::kSmall), {r.min.x + 8, r.max.y - 19}, vis.weak_text(), room);

    const ImVec2 badge{r.max.x - 16, r.max.y - 21};
    if (selected) {
        list->AddCircleFilled(badge, 9, im(kAccent), 24);
        design::Icon{0xE06C}.paint(ui, {badge.x, badge.y}, 13, tk::Color32{255, 255, 255, 255});
    } else {
        const tk::Stroke ring = vis.widgets.inactive.bg_stroke;
        list->AddCircle(badge, 8, im(ring.color), 24, std::max(ring.width, 1.0f));
    }
    const tk::Stroke outline = selected || resp.has_focus ? vis.selection.stroke : v.bg_stroke;
    if (outline.width > 0)
        tk::stroke_rect(list, r, outline.width / 2, 8, ImDrawFlags_RoundCornersAll, outline);
    return resp;
}

std::optional<std::size_t> Gallery::show(tk::Ui& ui, const std::shared_ptr<const SourcePictures>& pictures,
                                         const std::vector<std::size_t>& visible, bool hide_controls,
                                         std::optional<std::size_t> selected) {
    const float s = ui.style().spacing.item_spacing.x, t = ui.style().spacing.item_spacing.y;
    const Grid outer = grid(ui.available_width(), s, ui.ctx().viewport().inner_size.y);
    const std::size_t rows = (visible.size() + outer.columns - 1) / outer.columns;
    tk::ScrollArea area;
    area.id_salt = "capture_gallery";
    area.max_height = outer.max_height;
    if (scroll_to_selection) {
        scroll_to_selection = false;
        float offset = 0;
        const auto at = selected ? std::find(visible.begin(), visible.end(), *selected) : visible.end();
        if (at != visible.end())
            offset = std::floor(float(at - visible.begin()) / float(outer.columns)) * (outer.card_height + t);
        area.scroll_to_y = offset;
    }
    std::optional<std::size_t> clicked;
    tk::scroll_area(ui, area, [&](tk::Ui& inner) {
        const Grid g = grid(inner.available_width(), s, ui.ctx().viewport().inner_size.y);
        const tk::Rect view = inner.clip_rect();
        for (std::size_t row = 0; row < rows; ++row) {
            const float top = inner.next_position().y;
            if (top > view.max.y || top + g.card_height < view.min.y) {
                // Rows out of view take their place but ask for no picture.
                inner.allocate({inner.available_width(), g.card_height});
                continue;
            }
            inner.horizontal([&](tk::Ui& line) {
                for (std::size_t k = row * g.columns; k < std::min(visible.size(), row * g.columns + g.columns); ++k) {
                    const std::size_t index = visible[k];
                    if (index >= pictures->sources().size()) continue;
                    const Still still = snapshot(ui.ctx(), pictures, index, hide_controls);
                    if (card(line, pictures->sources()[index], still, selected == index, g.card_width, g.card_height).clicked)
                        clicked = index;
                }
            });
        }
    });
    return clicked;
}

}  // namespace orvo::ui::capture_setup::gallery
