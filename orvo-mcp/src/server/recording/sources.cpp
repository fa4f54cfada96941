// The capture source tools: the displays and windows that can be recorded,
// the microphones and cameras, and a JPEG still of one source.

#include "orvo_mcp/server/recording.hpp"

#include "../values.hpp"
#include "orvo_capture/camera.hpp"
#include "orvo_capture/catalog.hpp"
#include "orvo_capture/error.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_render/base64.hpp"
#include "orvo_render/image.hpp"
#include "texts.hpp"

#include <cstdint>
#include <limits>

namespace orvo::mcp::server::recording {
namespace {

constexpr int kStillQuality = 75;

core::AppError engine_error(const capture::Error& error) { return capture::app_error(error); }

json::Value device(const std::string& id, const std::string& name) {
    return build::object({{"id", build::text(id)}, {"name", build::text(name)}});
}

}  // namespace

std::expected<std::string, core::AppError> still_jpeg(const capture::StillImage& still) {
    std::uint64_t pixels = 0, bytes = 0;
    const bool overflow = __builtin_mul_overflow(std::uint64_t{still.width}, std::uint64_t{still.height}, &pixels) ||
                          __builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes);
    if (overflow || still.rgba.size() < bytes) return refuse(texts::short_thumbnail);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(pixels) * 3);
    render::drop_alpha(std::span(still.rgba).first(static_cast<std::size_t>(bytes)), rgb);
    auto jpeg = render::encode_jpeg(rgb, still.width, still.height, kStillQuality);
    if (!jpeg) return std::unexpected(core::AppError{jpeg.error().message(), {}});
    return render::base64::encode(*jpeg);
}

bool valid_region(const Source::Region& region) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return region.width >= 2 && region.height >= 2 && std::uint64_t{region.x} + region.width <= kMax &&
           std::uint64_t{region.y} + region.height <= kMax;
}

capture::CaptureTarget capture_target(const Source& source) {
    using capture::CaptureTarget;
    struct Visit {
        CaptureTarget operator()(const Source::Main&) const { return {CaptureTarget::MainDisplay{}}; }
        CaptureTarget operator()(const Source::Display& d) const { return {CaptureTarget::Display{d.id}}; }
        CaptureTarget operator()(const Source::Window& w) const { return {CaptureTarget::Window{w.id}}; }
        CaptureTarget operator()(const Source::Region& r) const {
            return {CaptureTarget::Region{r.display, r.x, r.y, r.width, r.height}};
        }
    };
    return std::visit(Visit{}, source.value);
}

ToolOutcome list_capture_sources(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder&) -> ToolOutcome {
        if (!capture::has_screen_access()) return refuse(texts::no_screen_access);
        auto sources = capture::available_sources();
        if (!sources) return std::unexpected(engine_error(sources.error()));
        std::vector<json::Value> listed;
        for (const capture::Source& s : *sources) {
            json::Value source;
            if (const auto* d = std::get_if<capture::CaptureTarget::Display>(&s.target.value)) {
                source = build::object({{"id", build::integer(d->id)}, {"kind", build::text("display")}});
            } else if (const auto* w = std::get_if<capture::CaptureTarget::Window>(&s.target.value)) {
                source = build::object({{"id", build::integer(w->number)}, {"kind", build::text("window")}});
            } else {
                continue;  // the catalog lists displays and windows only
            }
            listed.push_back(build::object({{"height", build::integer(s.height)},
                                            {"name", build::text(s.name)},
                                            {"source", std::move(source)},
                                            {"width", build::integer(s.width)}}));
        }
        return build::object({{"sources", build::list(std::move(listed))}});
    });
}

ToolOutcome list_capture_devices(const OrvoServer& server, const Empty&) {
    return server.capture([](Recorder&) -> ToolOutcome {
        auto inputs = platform::list_audio_inputs();
        if (!inputs) return refuse(inputs.error().detail);
        std::vector<json::Value> microphones;
        for (const platform::AudioInputDevice& d : *inputs) microphones.push_back(device(d.id, d.name));
        auto cameras = capture::camera::cameras();
        if (!cameras) return std::unexpected(engine_error(cameras.error()));
        std::vector<json::Value> listed;
        for (const capture::camera::CameraEntry& c : *cameras) listed.push_back(device(c.id, c.name));
        return build::object({{"cameras", build::list(std::move(listed))},
                              {"microphones", build::list(std::move(microphones))}});
    });
}

ToolOutcome preview_capture_source(const OrvoServer& server, const Still& request) {
    // The recorder's two marks are read without its mutex, so that the still
    // never waits for a recording tool (a stop holds the mutex while it publishes).
    if (server.recorder->broken()) return refuse(kRecorderUnavailable);
    if (!server.capture_flag->load()) return refuse(kCaptureDisabled);
    if (!capture::has_screen_access()) return refuse(texts::no_screen_access);
    if (const auto* region = std::get_if<Source::Region>(&request.source.value)) {
        return refuse(valid_region(*region) ? texts::region_preview : texts::bad_region);
    }
    auto still = capture::preview(capture_target(request.source), false);
    if (!still) return std::unexpected(engine_error(still.error()));
    auto data = still_jpeg(*still);
    if (!data) return std::unexpected(std::move(data.error()));
    return build::list({build::object({{"data", build::text(*data)},
                                       {"mimeType", build::text("image/jpeg")},
                                       {"type", build::text("image")}})});
}

}  // namespace orvo::mcp::server::recording
