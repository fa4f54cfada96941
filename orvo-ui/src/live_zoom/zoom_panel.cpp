#include "orvo_ui/live_zoom/zoom_panel.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_ui/frame_image/frame_image.hpp"
#include "orvo_ui/live_zoom/selection_store.hpp"
#include "orvo_ui/mini_panel/mini_panel.hpp"

#include <algorithm>
#include <utility>

namespace orvo::ui::live_zoom {

namespace wl = platform::window_layer;

namespace {

inline constexpr Text kPickingTitle{"Обведіть область мишею · Esc скасовує", "Drag around an area · Esc cancels"};
inline constexpr Text kZoomedTitle{"Наблизити область", "Zoom to region"};
constexpr std::chrono::milliseconds kPreviewEvery{65};

}  // namespace

std::optional<ZoomPanel> ZoomPanel::make(wl::Layer& layer, const EngineMaker& engine, Clock clock) {
    if (!layer.on_main_thread()) return std::nullopt;
    ZoomWindow* window = ZoomWindow::find();
    if (window == nullptr) return std::nullopt;
    window->window().show();
    std::optional<std::uint32_t> mini;
    if (auto m = layer.own_window(mini_panel::kMiniTitle)) mini = m->id;
    ZoomPanel p;
    p.layer_ = &layer;
    p.window_ = window;
    p.engine_ = engine(window->window().id(), mini);
    p.clock_ = std::move(clock);
    if (!p.engine_) return std::nullopt;
    p.park();
    return p;
}

ZoomPanel::ZoomPanel(ZoomPanel&& o) noexcept
    : layer_(o.layer_),
      window_(std::exchange(o.window_, nullptr)),
      engine_(std::move(o.engine_)),
      clock_(std::move(o.clock_)),
      shown_(o.shown_),
      state_(o.state_),
      pick_bounds_(o.pick_bounds_),
      last_preview_(o.last_preview_) {}

ZoomPanel::~ZoomPanel() {
    if (window_ != nullptr && engine_) park();
}

std::optional<std::array<double, 4>> ZoomPanel::selection() {
    const auto v = volatile_value(kSelectionDomain, kSelectionKey);
    if (!v) return std::nullopt;
    const auto* list = std::get_if<std::vector<DefaultsValue>>(&v->value);
    if (list == nullptr || list->size() != 4) return std::nullopt;
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* d = std::get_if<double>(&(*list)[i].value);
        if (d == nullptr) return std::nullopt;
        out[i] = *d;
    }
    return out;
}

void ZoomPanel::park() {
    engine_->set_picking(false);
    state_ = State::idle;
    shown_.reset();
    last_preview_.reset();
    window_->park();
    remove_volatile_domain(kSelectionDomain);
}

void ZoomPanel::toggle() {
    switch (state_) {
        case State::idle: {
            const auto primary = layer_->main_screen();
            const auto bounds = engine_->bounds();
            if (!primary || !bounds) return;
            engine_->set_picking(true);
            window_->set_title(std::string(kPickingTitle.get()));
            // Top-left display points to screen points through the primary display's height.
            const wl::Rect frame{bounds->x, primary->frame.height - bounds->y - bounds->height, bounds->width,
                                 bounds->height};
            window_->start_picking(frame, std::string(kPickingTitle.get()));
            layer_->flush();
            state_ = State::picking;
            pick_bounds_ = *bounds;
            return;
        }
        case State::picking: park(); return;
        case State::zoomed:
            engine_->release();
            state_ = State::releasing;
            return;
        case State::releasing: return;
    }
}

void ZoomPanel::update(bool active) {
    if (state_ == State::idle) return;
    window_->pump();
    if (!active) {
        park();
        return;
    }
    if (state_ == State::picking) {
        const auto bounds = engine_->bounds();
        if (!bounds || *bounds != pick_bounds_) {
            park();
            return;
        }
        if (window_->visible()) return;
        const auto chosen = selection();
        if (!chosen || !engine_->select((*chosen)[0], (*chosen)[1], (*chosen)[2], (*chosen)[3])) {
            park();
            return;
        }
        window_->set_title(std::string(kZoomedTitle.get()));
        engine_->set_picking(false);
        state_ = State::zoomed;
    }
    refresh_preview();
}

void ZoomPanel::refresh_preview() {
    const auto now = clock_();
    if (last_preview_ && now - *last_preview_ < kPreviewEvery) return;
    last_preview_ = now;
    const auto thumb = engine_->thumbnail(shown_);
    if (!thumb) {
        engine_->release();
        park();
        return;
    }
    if (thumb->image) {
        std::vector<std::uint8_t> png;
        if (!frame_image::encode_png(png, thumb->image->width, thumb->image->height, thumb->image->rgba)) return;
        if (!window_->set_image(png)) return;
        shown_ = thumb->key;
    }
    if (!window_->has_image()) return;
    // Beside the mini panel, on its screen.
    const auto mini = layer_->own_window(mini_panel::kMiniTitle);
    const auto screen = mini ? layer_->screen_of(mini->frame) : layer_->main_screen();
    if (!screen) return;
    const wl::Rect& visible = screen->visible;
    const wl::Rect a = mini ? mini->frame : wl::Rect{visible.x, visible.y, 0, 0};
    const wl::Rect& current = window_->window().frame();
    // The preview's size follows the image: half of it inside a 3-point frame.
    const auto [iw, ih] = window_->image_size();
    const double w = iw / 2.0 + 6, h = ih / 2.0 + 6;
    double y = a.max_y() + 5;
    if (y + h > visible.max_y()) y = a.y - h - 5;
    double x = std::min(a.x, visible.max_x() - w);
    x = std::max(x, visible.x);
    y = std::max(y, visible.y);
    const wl::Rect frame{x, y, w, h};
    if (frame != current) window_->show_preview(frame);
    if (!window_->visible()) window_->show_preview(frame);
}

}  // namespace orvo::ui::live_zoom
