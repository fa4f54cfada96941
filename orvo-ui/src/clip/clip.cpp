#include "orvo_ui/clip/clip.hpp"

#include "messages.hpp"

#include "orvo_ui/frame_image/frame_image.hpp"
#include "orvo_ui/captions/transcription.hpp"
#include "orvo_ui/voice/voice.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvo::ui::clip {

namespace {

constexpr std::uint64_t kMaxPreviewPixels = 16'777'216;
constexpr Tick kOneTick{1};

AppError message_error(std::string message) { return AppError{std::move(message), {}}; }

// Why a frame could not be drawn, in the interface's language where the cause has one.
std::string draw_cause(const encode::DrawError& error) {
    if (const auto* segmentation = std::get_if<encode::segmentation::Error>(&error.value)) return segmentation->localized();
    return error.message();
}

std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

using Frames = std::vector<encode::schedule::Frame>;

// Frames whose time is at most t.
std::size_t frames_up_to(const Frames& frames, Tick t) {
    return static_cast<std::size_t>(
        std::partition_point(frames.begin(), frames.end(), [&](const auto& f) { return f.time <= t; }) -
        frames.begin());
}
// Frames whose time is before t.
std::size_t frames_before(const Frames& frames, Tick t) {
    return static_cast<std::size_t>(
        std::partition_point(frames.begin(), frames.end(), [&](const auto& f) { return f.time < t; }) -
        frames.begin());
}

}  // namespace

PreviewTexture::PreviewTexture(tk::TextureRegistry* registry, platform::Texture view)
    : registry_(registry), view_(std::make_unique<platform::Texture>(std::move(view))) {
    // The composed frame is opaque: its composite pass writes alpha 1 over the whole canvas and
    // the layers blended over it keep it.
    id_ = registry_->register_native(view_->name(), tk::TextureFilter::Linear, true, tk::Updates::Announced);
}

PreviewTexture::PreviewTexture(PreviewTexture&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(std::exchange(other.id_, std::nullopt)),
      view_(std::move(other.view_)) {}

PreviewTexture& PreviewTexture::operator=(PreviewTexture&& other) noexcept {
    if (this != &other) {
        release();
        registry_ = std::exchange(other.registry_, nullptr);
        id_ = std::exchange(other.id_, std::nullopt);
        view_ = std::move(other.view_);
    }
    return *this;
}

PreviewTexture::~PreviewTexture() { release(); }

void PreviewTexture::release() {
    if (registry_ && id_) registry_->free(*id_);
    id_.reset();
    view_.reset();
}

void PreviewTexture::repoint(platform::Texture view) {
    if (!registry_ || !id_) return;
    auto next = std::make_unique<platform::Texture>(std::move(view));
    registry_->update_native(*id_, next->name(), tk::TextureFilter::Linear);
    view_ = std::move(next);
}

void PreviewTexture::changed(std::optional<tk::Texels> written) {
    if (registry_ && id_) registry_->content_changed(*id_, written);
}

Clip::Clip(core::timeline::Project p, History history) : project(std::move(p)), history_(std::move(history)) {}
Clip::Clip(Clip&&) noexcept = default;
Clip& Clip::operator=(Clip&&) noexcept = default;
Clip::~Clip() = default;

std::expected<Clip, AppError> Clip::open(std::string name, core::timeline::Project project,
                                         std::unique_ptr<ByteSource> screen, RenderHost render,
                                         std::unique_ptr<ByteSource> main_camera) {
    const core::Manifest& m = project.manifest;
    const encode::video::SourceOpener assets = encode::video::project_opener(project);

    auto reader = encode::video::VideoReader::screen(project, std::move(screen), assets);
    if (!reader) return std::unexpected(message_error(reader.error().message()));

    // The camera passed in serves the first camera only; the rest open their assets.
    const encode::video::SourceOpener camera_opener =
        [&](std::string_view asset) -> std::expected<std::unique_ptr<ByteSource>, encode::MovieError> {
        if (main_camera) return std::move(main_camera);
        return assets(asset);
    };
    auto cameras = encode::webcam::CameraMovies::make(m, camera_opener);
    if (!cameras) return std::unexpected(message_error(cameras.error().message()));
    main_camera.reset();

    const std::uint32_t width = reader->width(), height = reader->height();
    const core::PixelSize canvas = m.style.canvas_size(width, height);
    if (std::uint64_t(width) * height > kMaxPreviewPixels) {
        return std::unexpected(message_error(std::string(messages::preview_too_large)));
    }
    auto compositor =
        render::Compositor::on_device_sized(render.gpu, width, height, canvas.width, canvas.height,
                                            render.gpu ? render.gpu->adapter() : std::string());
    if (!compositor) return std::unexpected(message_error(compositor.error().message()));

    Clip clip(std::move(project), History(m));
    clip.name = std::move(name);
    clip.render_ = std::move(render);
    clip.screen_ = std::make_unique<encode::video::VideoReader>(std::move(*reader));
    clip.cameras_ = std::make_unique<encode::webcam::CameraMovies>(std::move(*cameras));
    clip.composition_ = std::make_unique<encode::composition::Composition>();
    clip.compositor_ = std::make_unique<render::Compositor>(std::move(*compositor));
    clip.canvas = {canvas.width, canvas.height};
    clip.saved = clip.project.manifest;
    if (!clip.project.manifest.zoom.empty()) clip.selected_key = clip.project.manifest.zoom.size() - 1;
    clip.refresh_media_rows();
    clip.seek_output(Tick{0});
    if (auto drawn = clip.draw(); !drawn) return std::unexpected(drawn.error());
    if (clip.render_.textures) {
        auto view = clip.compositor_->display_view();
        if (!view) return std::unexpected(message_error(view.error().message()));
        clip.texture_ = PreviewTexture(clip.render_.textures, std::move(*view));
    }
    return clip;
}

Tick Clip::draw_time() const {
    const core::Manifest& m = project.manifest;
    const Tick edited = m.edited_duration();
    if (playhead < edited) {
        const core::Trim window = m.edit().window();
        return source_playhead.clamp(window.start, window.end - kOneTick);
    }
    return m.source_time(edited - kOneTick);
}

Result Clip::draw(const core::Graphic* element) {
    return draw_sized(element, std::exchange(shown_pixels, std::nullopt));
}

Result Clip::draw_sized(const core::Graphic* element, std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
    if (auto r = voice::poll(*this); !r) return r;
    if (auto r = captions::poll(*this); !r) return r;
    const core::Manifest& m = project.manifest;
    const core::PixelSize c = m.style.canvas_size(screen_->width(), screen_->height());
    if (std::pair{c.width, c.height} != canvas) {
        auto rebuilt = render::Compositor::on_device_sized(render_.gpu, screen_->width(), screen_->height(), c.width,
                                                           c.height, compositor_->adapter());
        if (!rebuilt) return std::unexpected(message_error(rebuilt.error().message()));
        std::optional<platform::Texture> view;
        if (texture_.id()) {
            auto made = rebuilt->display_view();
            if (!made) return std::unexpected(message_error(made.error().message()));
            view = std::move(*made);
        }
        // The old output stays shown until the new one is in place.
        if (view) texture_.repoint(std::move(*view));
        *compositor_ = std::move(*rebuilt);
        canvas = {c.width, c.height};
        drawn.reset();
        *composition_ = encode::composition::Composition{};
        // The new compositor holds no camera picture: every image goes up again.
        cameras_->forget_uploads();
    }
    const auto [w, h] = size.value_or(canvas);
    const std::pair composed{std::clamp(w, 1u, canvas.first), std::clamp(h, 1u, canvas.second)};
    if (composed != std::pair{compositor_->canvas_width(), compositor_->canvas_height()}) {
        if (auto r = compositor_->resize_canvas(composed.first, composed.second); !r) {
            return std::unexpected(message_error(r.error().message()));
        }
        if (texture_.id()) {
            auto view = compositor_->display_view();
            if (!view) return std::unexpected(message_error(view.error().message()));
            texture_.repoint(std::move(*view));
        }
        drawn.reset();
        composition_->peer.reset();  // the dissolve's captured frame went with the old output
    }
    const Tick t = draw_time();
    if (drawn == t && element == nullptr && !element_shown_) return {};
    // A frame that cannot be read leaves the last good one shown: an output made anew since
    // (at another size) gets that frame drawn into it, over its backdrop.
    const auto show_last_good = [&] {
        if (drawn || !last_good || *last_good == t) return;
        if (composition_->draw(*compositor_, *screen_, *cameras_, project, *last_good, nullptr)) drawn = *last_good;
        texture_.changed();
    };
    if (failed == t && element == nullptr) {
        show_last_good();
        return {};
    }
    const std::uint64_t writes = compositor_->output_writes();
    const auto drew = composition_->draw(*compositor_, *screen_, *cameras_, project, t, element);
    // A frame the output already held (or a failure before any drawing) leaves the shown
    // texture as it is; one drawn in part changed the texels of its box only.
    if (compositor_->output_writes() != writes) {
        const auto box = compositor_->last_write();
        if (drew && compositor_->output_writes() == writes + 1 && box)
            texture_.changed(tk::Texels{int((*box)[0]), int((*box)[1]), int((*box)[0] + (*box)[2]), int((*box)[1] + (*box)[3])});
        else
            texture_.changed();
    }
    if (!drew) {
        failed = t;
        show_last_good();
        return std::unexpected(AppError{fmt::format(fmt::runtime(messages::frame_unreadable.get()), name + "/" + project.manifest.screen),
                                        {draw_cause(drew.error())}});
    }
    failed.reset();
    ++draws_;
    drawn = last_good = t;
    element_shown_ = element != nullptr;
    return {};
}

std::expected<render::graphics::GraphicsPlan::Imported, AppError> Clip::import_gif(std::span<const std::uint8_t> bytes) {
    if (render_.gpu) {
        if (auto current = render_.gpu->make_current(); !current) {
            return std::unexpected(message_error(current.error().message()));
        }
    }
    auto imported = compositor_->import_gif(project.manifest.graphics, bytes);
    if (!imported) return std::unexpected(message_error(imported.error().message()));
    return std::move(*imported);
}

Result Clip::prepare_style(const core::Style& style) {
    if (render_.gpu) {
        if (auto current = render_.gpu->make_current(); !current) {
            return std::unexpected(message_error(current.error().message()));
        }
    }
    if (auto r = compositor_->prepare_style(style); !r) return std::unexpected(message_error(r.error().message()));
    return {};
}

std::expected<std::vector<std::uint8_t>, AppError> Clip::frame_rgba() {
    // At the canvas size, whatever size the preview is shown at.
    if (auto r = draw_sized(nullptr, std::nullopt); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> rgba(std::size_t(canvas.first) * canvas.second * 4, 0);
    if (auto r = compositor_->read_rgba(rgba); !r) return std::unexpected(message_error(r.error().message()));
    return rgba;
}

Result Clip::write_frame_png(const std::filesystem::path& path, bool replace) {
    auto rgba = frame_rgba();
    if (!rgba) return std::unexpected(rgba.error());
    if (auto r = frame_image::write_png_file(path, replace, canvas.first, canvas.second, *rgba); !r) {
        return std::unexpected(message_error(r.error()));
    }
    return {};
}

void Clip::seek_output(Tick output) {
    const core::Manifest& m = project.manifest;
    playhead = output.clamp(Tick{0}, m.edited_duration());
    source_playhead = m.source_time(playhead);
    if (const auto shown = m.camera_at(source_playhead)) camera = *shown;
}

void Clip::seek(Tick source) { seek_output(project.manifest.output_time(source)); }

void Clip::seek_start() { seek_output(source_view ? project.manifest.output_time(Tick{0}) : Tick{0}); }

void Clip::step(int direction) {
    const core::Manifest& m = project.manifest;
    const bool back = direction < 1;
    if (m.render_fps) {
        const std::int64_t fps = m.render_fps->value;
        const std::int64_t n = playhead.to_units_floor(fps);
        std::int64_t target = n + 1;
        if (back) target = Tick::from_units(n, fps) >= playhead ? n - 1 : n;
        seek_output(Tick::from_units(target, fps));
        return;
    }
    const Tick s = back && playhead > Tick{0} && direction < 0 ? m.source_time(playhead - kOneTick)
                                                               : m.source_time(playhead);
    const auto segment = m.segment_at(s);
    if (!segment) {
        seek_output(back ? Tick{0} : m.edited_duration());
        return;
    }
    const Tick a = segment->start, b = segment->end;
    const Tick o = m.output_time(a);
    const Frames& frames = screen_->frames();
    const auto inside = [&](Tick time) { return a <= time && time < b; };
    if (!back) {
        const std::size_t next = frames_up_to(frames, s);
        if (next < frames.size() && inside(frames[next].time)) {
            seek_output(o + (frames[next].time - a));
        } else {
            seek_output(o + (b - a));
        }
        return;
    }
    const std::size_t count = direction == 0 ? frames_before(frames, s) : frames_up_to(frames, s);
    if (count > 0 && inside(frames[count - 1].time)) {
        seek_output(o + (frames[count - 1].time - a));
    } else {
        seek_output(o);
    }
}

std::pair<std::uint32_t, std::uint32_t> Clip::source_size() const { return {screen_->width(), screen_->height()}; }

std::uint64_t Clip::edited_source_frames() const {
    const core::Manifest& m = project.manifest;
    const core::Trim window = m.edit().window();
    const Frames& frames = screen_->frames();
    std::uint64_t total = 0;
    auto spans = m.kept_spans_in(window.start, window.end);
    while (const auto span = spans.next()) {
        if (frames.empty()) {
            ++total;
            continue;
        }
        const std::size_t last = std::max<std::size_t>(frames_up_to(frames, span->range.end - kOneTick), 1);
        const std::size_t at_start = frames_up_to(frames, span->range.start);
        const std::size_t first = at_start == 0 ? 0 : at_start - 1;
        total += last - first;
    }
    return total;
}

void Clip::refresh_media_rows() {
    media_rows = std::make_shared<const timeline::media_rows::MediaRows>(
        timeline::media_rows::MediaRows::build(project.manifest));
}

std::string audio_label(const core::AudioTrack& track) {
    const std::string_view file = last_component(track.asset);
    if (file == "system.wav" && (track.name == "Системний звук" || track.name == "System audio")) {
        return std::string(Text{"Системний звук", "System audio"}.get());
    }
    if (file == "microphone.wav" && (track.name == "Мікрофон" || track.name == "Microphone")) {
        return std::string(Text{"Мікрофон", "Microphone"}.get());
    }
    return track.name;
}

}  // namespace orvo::ui::clip
