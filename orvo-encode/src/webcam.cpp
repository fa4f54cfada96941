#include "orvo_encode/webcam.hpp"

#include "orvo_core/timeline/project.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::encode::webcam {
namespace {

std::unexpected<DrawError> fault(DrawFault f) { return std::unexpected(DrawError{f}); }

template <class E>
std::unexpected<DrawError> passed(E e) {
    return std::unexpected(DrawError{std::move(e)});
}

}  // namespace

MaskFunction program_model() {
    return [](std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
        return segmentation::person_mask(width, height, rgba);
    };
}

std::expected<Webcam, DrawError> Webcam::from_source(core::CameraTrack track,
                                                     std::unique_ptr<encode::video::ByteSource> source) {
    auto reader = encode::video::VideoReader::from_source(std::move(source), track.duration);
    if (!reader) return passed(std::move(reader.error()).about(track.asset));
    reader->set_asset(track.asset);
    if (reader->width() > MAX_CAMERA_SIDE || reader->height() > MAX_CAMERA_SIDE) {
        return fault(DrawFault::WebcamResolution);
    }
    return Webcam{std::move(*reader), std::move(track), std::nullopt, std::nullopt, {}, 0};
}

std::expected<CameraMovies, DrawError> CameraMovies::make(const core::Manifest& manifest,
                                                          const encode::video::SourceOpener& opener,
                                                          MaskFunction mask) {
    CameraMovies movies;
    movies.mask_ = std::move(mask);
    for (const core::CameraRef& camera : manifest.cameras()) {
        auto source = opener(camera.track->asset);
        if (!source) return passed(std::move(source.error()).about(camera.track->asset));
        auto webcam = Webcam::from_source(*camera.track, std::move(*source));
        if (!webcam) return std::unexpected(std::move(webcam.error()));
        movies.webcams_.push_back(std::move(*webcam));
    }
    return movies;
}

std::expected<void, DrawError> CameraMovies::update(render::Compositor& compositor,
                                                    const core::timeline::Project& project, Tick t) {
    CompositorTarget target(compositor);
    return update(target, project, t);
}

std::expected<void, DrawError> CameraMovies::update(CameraLayerTarget& compositor,
                                                    const core::timeline::Project& project, Tick t) {
    const core::Manifest& manifest = project.manifest;
    const std::optional<std::size_t> number = manifest.camera_at(t);
    if (!number) {
        compositor.set_camera_visible(false);
        active_.reset();
        return {};
    }
    // A set made from another manifest must never be read past its end.
    if (*number >= webcams_.size()) return fault(DrawFault::UnknownCamera);
    const bool main_track = manifest.camera.has_value() && *number == 0;
    const std::size_t clip_index = *number - (manifest.camera.has_value() ? 1 : 0);
    if (!main_track && clip_index >= manifest.camera_clips.size()) return fault(DrawFault::UnknownCamera);
    const core::CameraTrack& record = main_track ? *manifest.camera : manifest.camera_clips[clip_index].track;
    const core::CameraOverlay& overlay = main_track ? manifest.style.overlay : manifest.camera_clips[clip_index].overlay;

    Webcam& cam = webcams_[*number];
    // The camera layer holds one camera at a time: a camera coming back is uploaded again.
    if (active_ != number) {
        cam.shown.reset();
        cam.masked.reset();
    }
    const core::CameraEdit clip = record.clip(manifest.duration);
    const std::optional<Tick> movie_time = record.media_time(clip, t);
    const bool shown = overlay.visible && movie_time.has_value();
    compositor.set_camera_visible(shown);
    if (!shown) {
        active_ = number;
        return {};
    }

    const std::size_t frame = cam.reader.frame_at(*movie_time);
    if (cam.shown != frame) {
        cam.rgba.resize(std::size_t{cam.reader.width()} * cam.reader.height() * 4);
        if (auto r = cam.reader.read(frame, cam.rgba); !r) return passed(std::move(r.error()));
        ++cam.decodes;
        if (auto r = compositor.upload_camera(cam.reader.width(), cam.reader.height(), cam.rgba); !r) {
            return passed(std::move(r.error()));
        }
        cam.shown = frame;
    }
    if (!overlay.background.is_original() && cam.masked != frame) {
        auto mask = mask_(cam.reader.width(), cam.reader.height(), cam.rgba);
        if (!mask) return passed(std::move(mask.error()));
        ++masks_;
        if (auto r = compositor.upload_camera_mask(segmentation::MASK_SIZE, *mask); !r) {
            return passed(std::move(r.error()));
        }
        cam.masked = frame;
    }
    active_ = number;
    return {};
}

void mask_to_alpha(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                   std::span<std::uint8_t> rgba) {
    constexpr std::uint32_t N = segmentation::MASK_SIZE;
    struct Tap {
        std::uint32_t i0, i1;
        float f;
    };
    const auto axis = [](std::uint32_t i, std::uint32_t size) {
        const float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(N) / static_cast<float>(size) -
                                       0.5f,
                                   0.0f, static_cast<float>(N - 1));
        const auto s0 = static_cast<std::uint32_t>(std::floor(s));
        return Tap{s0, std::min(s0 + 1, N - 1), s - static_cast<float>(s0)};
    };
    std::vector<Tap> columns(width);
    for (std::uint32_t x = 0; x < width; ++x) columns[x] = axis(x, width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Tap row = axis(y, height);
        const std::uint8_t* top = &mask[std::size_t{row.i0} * N];
        const std::uint8_t* bottom = &mask[std::size_t{row.i1} * N];
        for (std::uint32_t x = 0; x < width; ++x) {
            const Tap& c = columns[x];
            const float upper = top[c.i0] * (1.0f - c.f) + top[c.i1] * c.f;
            const float lower = bottom[c.i0] * (1.0f - c.f) + bottom[c.i1] * c.f;
            const float m = (upper * (1.0f - row.f) + lower * row.f) / 255.0f;
            const float a = std::clamp((m - 0.15f) / 0.7f, 0.0f, 1.0f);
            const float alpha = std::clamp(std::round(255.0f * a * a * (3.0f - 2.0f * a)), 0.0f, 255.0f);
            rgba[(std::size_t{y} * width + x) * 4 + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
}

std::expected<void, DrawError> apply_preview_alpha(const MaskFunction& mask, std::uint32_t width,
                                                   std::uint32_t height, std::span<std::uint8_t> rgba) {
    if (std::max(width, height) > MAX_PREVIEW_SIDE) return fault(DrawFault::OversizedPreview);
    auto m = mask(width, height, rgba);
    if (!m) return passed(std::move(m.error()));
    if (m->size() != std::size_t{segmentation::MASK_SIZE} * segmentation::MASK_SIZE) {
        return passed(segmentation::Error{segmentation::Error::Kind::Dimensions, {}});
    }
    mask_to_alpha(*m, width, height, rgba);
    return {};
}

std::expected<void, DrawError> apply_preview_alpha(std::uint32_t width, std::uint32_t height,
                                                   std::span<std::uint8_t> rgba) {
    return apply_preview_alpha(program_model(), width, height, rgba);
}

void CameraMovies::forget_uploads() {
    active_.reset();
    for (Webcam& cam : webcams_) {
        cam.shown.reset();
        cam.masked.reset();
    }
}

}  // namespace orvo::encode::webcam
