#include "orvo_ui/mini_panel/self_view.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_render/image.hpp"
#include "orvo_ui/capture_setup/gallery.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/spinner.hpp"
#include "orvo_platform/thread_name.hpp"

#include <imgui.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvo::ui::mini_panel::self_view {

namespace {

inline constexpr Text kWebcamPreview{"Прев’ю вебкамери біля мініпанелі", "Webcam preview beside mini panel"};
inline constexpr Text kWaiting{"Очікуємо відео з вебкамери…", "Waiting for webcam video…"};
inline constexpr Text kBackgroundFailed{"Не вдалося підготувати фон. Повторити",
                                        "Couldn’t prepare the webcam background. Retry"};
inline constexpr Text kCameraUnavailable{
    "Камера недоступна. Перевірте доступ до камери в налаштуваннях і натисніть, щоб повторити.",
    "Camera unavailable. Check camera access in Settings and click to retry."};
constexpr std::uint16_t kRetryIcon = 0xE064;
constexpr double kRepaintAfter = 0.09;
constexpr std::uint32_t kThumbnailSide = 128;

ImVec2 im(tk::Vec2 v) { return {v.x, v.y}; }

// Uploads a picture into `slot`: into its texture when the size matches, else a new one.
bool upload(tk::Context& ctx, std::shared_ptr<capture_setup::gallery::Texture>& slot, std::uint32_t w, std::uint32_t h,
            const std::vector<std::uint8_t>& rgba) {
    if (slot && slot->texture.width() == w && slot->texture.height() == h) return bool(slot->texture.write(0, rgba));
    auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, w, h);
    if (!texture || !texture->write(0, rgba)) return false;
    slot = std::make_shared<capture_setup::gallery::Texture>(&ctx.textures(), std::move(*texture));
    return true;
}

}  // namespace

struct FrameBox {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<capture::self_view::PreviewFrame> frame;
    bool closed = false;       // the view let go of the worker
    bool worker_gone = false;  // the worker's thread has ended
};

namespace {

void matte_worker(std::shared_ptr<FrameBox> box, Sender<MatteResult> results, encode::webcam::MaskFunction mask) {
    orvo::platform::set_current_thread_name(kMatteThread);
    for (;;) {
        capture::self_view::PreviewFrame frame;
        {
            std::unique_lock lock(box->mutex);
            box->wake.wait(lock, [&] { return box->frame || box->closed; });
            if (box->closed) break;
            frame = std::move(*box->frame);
            box->frame.reset();
        }
        auto matted = mask ? encode::webcam::apply_preview_alpha(mask, frame.width, frame.height, frame.pixels)
                           : encode::webcam::apply_preview_alpha(frame.width, frame.height, frame.pixels);
        const bool sent = matted ? results.send(selfie(frame)) : results.send(std::unexpected(matted.error().message()));
        if (!sent) break;
    }
    std::lock_guard lock(box->mutex);
    box->worker_gone = true;
}

}  // namespace

Matting::Matting(std::shared_ptr<FrameBox> f, Receiver<MatteResult> r) : frames(std::move(f)), results(std::move(r)) {}

Matting& Matting::operator=(Matting&& other) noexcept {
    if (this != &other) {
        this->~Matting();
        new (this) Matting(std::move(other));
    }
    return *this;
}

Matting::~Matting() {
    if (!frames) return;
    {
        std::lock_guard lock(frames->mutex);
        frames->closed = true;
    }
    frames->wake.notify_all();
}

bool Matting::offer(capture::self_view::PreviewFrame frame) {
    {
        std::lock_guard lock(frames->mutex);
        if (frames->worker_gone) return false;
        if (frames->frame) return true;  // busy: this frame is dropped
        frames->frame = std::move(frame);
    }
    frames->wake.notify_one();
    return true;
}

capture::self_view::PreviewFeed SelfView::select(std::optional<SelfView>& slot, const std::optional<std::string>& camera) {
    if (!slot || slot->camera != camera) {
        slot.reset();
        slot.emplace();
        slot->camera = camera;
    }
    return slot->feed;
}

std::expected<void, std::string> SelfView::prepare(tk::Context& ctx, const core::CameraBackground& wanted) {
    if (applied.is_original() != wanted.is_original()) {
        camera_texture.reset();
        last_picture.reset();
        matting.reset();
    }
    background_texture.reset();
    applied = wanted;
    if (const core::SharedText* image = wanted.as_image()) {
        auto thumbnail = render::layer::webcam_background_thumbnail(**image);
        if (!thumbnail) return std::unexpected(thumbnail.error().message());
        if (!upload(ctx, background_texture, kThumbnailSide, kThumbnailSide, thumbnail->pixels)) {
            return std::unexpected(std::string("the background picture could not be uploaded"));
        }
    } else if (wanted.is_original()) {
        return {};
    }
    if (!matting) {
        auto box = std::make_shared<FrameBox>();
        auto [sender, receiver] = channel<MatteResult>();
        try {
            std::thread(matte_worker, box, std::move(sender), mask).detach();
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        matting.emplace(std::move(box), std::move(receiver));
    }
    return {};
}

void SelfView::show(tk::Ui& ui, const tk::Rect& r, const core::CameraBackground& wanted, HoverHint& hint) {
    tk::Context& ctx = ui.ctx();
    const double now = ctx.input().time;
    const bool alive = feed.poll(camera);
    if (wanted != applied) failed = !prepare(ctx, wanted).has_value();
    if (alive && !failed) {
        auto frame = feed.take();
        std::optional<tk::Image> picture;
        if (!matting) {
            if (frame) picture = selfie(*frame);
        } else {
            if (frame && !matting->offer(std::move(*frame))) failed = true;
            std::optional<MatteResult> last, next;
            while (matting->results.try_receive(next) == Poll::Value) last = std::move(next);
            if (last) {
                if (*last) {
                    picture = std::move(**last);
                } else {
                    failed = true;
                }
            }
        }
        if (picture && !failed && upload(ctx, camera_texture, picture->width, picture->height, picture->rgba)) {
            last_picture = now;
            failed = false;
        }
    }

    const float radius = std::floor(std::clamp(r.height() / 2, 0.0f, 255.0f));
    const bool fresh = alive && !failed && last_picture && now - *last_picture < kFreshFor && camera_texture;
    ImDrawList* list = ui.painter();
    const tk::Visuals& v = ui.visuals();
    if (fresh) {
        if (const core::Rgb* c = applied.as_color()) {
            list->AddRectFilled(im(r.min), im(r.max), IM_COL32((*c)[0], (*c)[1], (*c)[2], 255), radius);
        } else if (applied.as_image() && background_texture) {
            list->AddImageRounded(tk::TextureRegistry::as_imgui(background_texture->id), im(r.min), im(r.max), {0, 0},
                                  {1, 1}, IM_COL32_WHITE, radius);
        }
        // The picture's colours are premultiplied.
        tk::begin_premultiplied(list);
        list->AddImageRounded(tk::TextureRegistry::as_imgui(camera_texture->id), im(r.min), im(r.max), {0, 0}, {1, 1},
                              IM_COL32_WHITE, radius);
        tk::end_premultiplied(list);
        hint.attach(tk::interact(ui, ImGui::GetID("self-view"), r, tk::Sense::Hover), std::string(kWebcamPreview.get()));
    } else {
        list->AddRectFilled(im(r.min), im(r.max), v.window_fill.packed(), radius);
        if (alive && !failed) {
            design::paint_spinner(list, now, r.center(), 18, v.text_color());
            hint.attach(tk::interact(ui, ImGui::GetID("self-view"), r, tk::Sense::Hover), std::string(kWaiting.get()));
        } else {
            design::Icon{kRetryIcon}.paint(ui, r.center(), 19, v.weak_text());
            const std::string label(failed ? kBackgroundFailed.get() : kCameraUnavailable.get());
            tk::Response resp = tk::interact(ui, ImGui::GetID("retry-camera"), r, tk::Sense::Click);
            ctx.record_access({resp.id, tk::AccessRole::Button, label, false, std::nullopt, label, r.min, r.max, true});
            if (resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
            hint.attach(resp, label);
            if (resp.clicked) {
                feed.retry();
                matting.reset();
                failed = !prepare(ctx, wanted).has_value();
                ctx.request_repaint();
            }
        }
    }
    if (!(applied.is_transparent() && fresh)) {
        // Along the inside of the square.
        const float in = v.window_stroke.width / 2;
        list->AddRect({r.min.x + in, r.min.y + in}, {r.max.x - in, r.max.y - in}, v.window_stroke.color.packed(),
                      std::max(0.0f, radius - in), 0, v.window_stroke.width);
    }
    if (alive) ctx.request_repaint_after(kRepaintAfter);
}

}  // namespace orvo::ui::mini_panel::self_view
