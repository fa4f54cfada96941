#include "orvo_capture/capture_backend.hpp"

#include "orvo_capture/recording_grants.hpp"
#include "texts.hpp"

#include <chrono>
#include <condition_variable>

#include "orvo_platform/app_storage.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace orvo::capture::backend {
namespace {

using platform::portal::SourceType;

constexpr std::string_view kTokenFile = "screen-share.json";

std::string_view token_key(SourceType type) { return type == SourceType::window ? "window" : "monitor"; }

std::string size_key(SourceType type) { return std::string(token_key(type)) + " size"; }

std::optional<std::uint32_t> side(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v == 0) return std::nullopt;
    return v;
}

}  // namespace

std::expected<Backend, Error> current() {
    const char* forced = std::getenv("ORVO_CAPTURE_BACKEND");
    if (forced != nullptr && *forced != '\0') {
        const std::string_view name = forced;
        if (name == "x11") return Backend::x11;
        if (name != "portal")
            return std::unexpected(Error(Error::System{fmt::format("ORVO_CAPTURE_BACKEND is x11 or portal, not {}", name)}));
        auto offer = platform::portal::query_offer();
        if (!offer) return std::unexpected(Error(Error::System{offer.error().text}));
        return Backend::portal;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland == nullptr || *wayland == '\0') return Backend::x11;
    return platform::portal::query_offer() ? Backend::portal : Backend::x11;
}

bool on_portal() {
    const auto b = current();
    return b && *b == Backend::portal;
}

Error no_screen_error() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool on_wayland = wayland != nullptr && *wayland != '\0';
    if (on_wayland) {
        const auto offer = platform::portal::query_offer();
        // No portal, or one without a screen-cast back-end behind it.
        if ((!offer && offer.error().kind == platform::portal::PortalError::Kind::unavailable) ||
            (offer && offer->source_types == 0))
            return Error(texts::no_screen_sharing);
    }
    // The X11 display that was tried, by the name DISPLAY gives it.
    const char* display = std::getenv("DISPLAY");
    std::string why;
    if (display == nullptr || *display == '\0') why = texts::display_unset.get();
    else
        why = fmt::format(fmt::runtime(permissions::x11_display_opens() ? texts::display_not_readable.get()
                                                                        : texts::display_not_opened.get()),
                          display);
    return Error(Error::System{fmt::format(fmt::runtime(texts::no_display.get()), why)});
}

std::expected<SourceType, Error> source_type(const CaptureTarget& target) {
    if (const auto* w = std::get_if<CaptureTarget::Window>(&target.value)) {
        if (w->number != 0) return std::unexpected(Error(texts::x11_window_on_wayland));
        return SourceType::window;
    }
    return SourceType::monitor;
}

std::optional<std::filesystem::path> restore_token_file() {
    auto folder = platform::storage_folder("OrvoPlenk");
    if (!folder) return std::nullopt;
    return *folder / kTokenFile;
}

std::optional<std::string> restore_token(SourceType type) {
    const auto file = restore_token_file();
    if (!file) return std::nullopt;
    auto store = platform::read_string_store(*file);
    if (!store) return std::nullopt;
    const auto found = store->find(std::string(token_key(type)));
    if (found == store->end() || found->second.empty()) return std::nullopt;
    return found->second;
}

void keep_restore_token(SourceType type, const std::string& token, std::uint32_t width, std::uint32_t height) {
    const auto file = restore_token_file();
    if (!file || token.empty()) return;
    auto store = platform::read_string_store(*file);
    std::map<std::string, std::string> values = store ? std::move(*store) : std::map<std::string, std::string>{};
    values[std::string(token_key(type))] = token;
    if (width > 0 && height > 0) values[size_key(type)] = fmt::format("{}x{}", width, height);
    else values.erase(size_key(type));
    // A token that cannot be kept costs the user the dialog next time, nothing more.
    (void)platform::write_string_store(*file, values);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> kept_size(SourceType type) {
    const auto file = restore_token_file();
    if (!file || !restore_token(type)) return std::nullopt;
    auto store = platform::read_string_store(*file);
    if (!store) return std::nullopt;
    const auto found = store->find(size_key(type));
    if (found == store->end()) return std::nullopt;
    const std::string_view text = found->second;
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = side(text.substr(0, x)), h = side(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

bool has_restore_token() { return restore_token(SourceType::monitor) || restore_token(SourceType::window); }

std::expected<std::shared_ptr<const platform::portal::CastSession>, Error> start_cast(const CaptureTarget& target,
                                                                                      const std::atomic<bool>& cancel) {
    auto type = source_type(target);
    if (!type) return std::unexpected(std::move(type.error()));
    platform::portal::CastRequest request;
    request.type = *type;
    request.restore_token = restore_token(*type);
    auto started = platform::portal::start_cast(request, cancel);
    if (!started && request.restore_token && started.error().kind == platform::portal::PortalError::Kind::failed) {
        // A token the portal no longer takes (revoked, or from another desktop): ask again.
        // When that fails too, the first failure stays with it: it may be the one that tells.
        const std::string first = started.error().text;
        request.restore_token.reset();
        started = platform::portal::start_cast(request, cancel);
        if (!started && started.error().kind == platform::portal::PortalError::Kind::failed)
            started.error().text = fmt::format("{}; before, with the kept screen choice: {}", started.error().text, first);
    }
    if (!started) {
        if (started.error().kind == platform::portal::PortalError::Kind::cancelled) return std::unexpected(Error(texts::setup_canceled));
        if (started.error().kind == platform::portal::PortalError::Kind::unavailable)
            return std::unexpected(Error(texts::no_screen_sharing));
        return std::unexpected(Error(Error::System{started.error().text}));
    }
    if (!started->restore_token().empty())
        keep_restore_token(*type, started->restore_token(), started->width(), started->height());
    return std::make_shared<const platform::portal::CastSession>(std::move(*started));
}

std::expected<void, Error> first_frame(platform::ScreenStreamConfig config,
                                       const std::function<void(const platform::ScreenFrame&)>& take) {
    // mutter gives a first frame at once, even on a still screen.
    constexpr auto kFirstFrame = std::chrono::seconds(10);
    std::mutex mutex;
    std::condition_variable arrived;
    bool taken = false;
    std::optional<std::string> failure;
    auto stream = platform::ScreenStream::create(
        std::move(config),
        [&](const platform::ScreenFrame& frame) {
            if (frame.pixels.empty()) return;
            std::lock_guard lock(mutex);
            if (taken) return;
            take(frame);
            taken = true;
            arrived.notify_all();
        },
        [&](const std::string& error) {
            std::lock_guard lock(mutex);
            failure = error;
            arrived.notify_all();
        });
    if (!stream) return std::unexpected(Error(Error::System{std::move(stream.error())}));
    if (auto started = stream->start(); !started) return std::unexpected(Error(Error::System{std::move(started.error())}));
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, kFirstFrame, [&] { return taken || failure; });
    }
    stream->stop();
    std::lock_guard lock(mutex);
    if (taken) return {};
    if (failure) return std::unexpected(Error(Error::System{std::move(*failure)}));
    return std::unexpected(Error(texts::no_first_frame));
}

std::expected<ResolvedTarget, Error> resolve_on_cast(const CaptureTarget& target,
                                                     const std::shared_ptr<const platform::portal::CastSession>& cast) {
    if (cast->width() == 0 || cast->height() == 0) return std::unexpected(Error(Fault::EmptyCaptureTarget));
    ResolvedTarget r;
    r.frame = {0, 0, static_cast<double>(cast->width()), static_cast<double>(cast->height())};
    r.filter.point_pixel_scale = 1.0f;
    if (cast->source_type() == SourceType::window) {
        r.filter.kind = ContentFilter::Kind::window;
        r.source = {CapturedSource::Kind::window, 0};
        platform::ScreenStreamConfig config;
        config.source = platform::ScreenStreamConfig::Portal{cast};
        config.width = cast->width();
        config.height = cast->height();
        std::pair<std::uint32_t, std::uint32_t> size{cast->width(), cast->height()};
        if (auto seen = first_frame(std::move(config),
                                    [&](const platform::ScreenFrame& f) { size = {f.source_width, f.source_height}; });
            !seen)
            return std::unexpected(std::move(seen.error()));
        if (size.first == 0 || size.second == 0) return std::unexpected(Error(Fault::EmptyCaptureTarget));
        r.frame.width = size.first;
        r.frame.height = size.second;
        // The kept choice has the window's size, not the buffers'.
        if (!cast->restore_token().empty())
            keep_restore_token(SourceType::window, cast->restore_token(), size.first, size.second);
        return r;
    }
    r.filter.kind = ContentFilter::Kind::display_excluding_windows;
    r.source = {CapturedSource::Kind::display, 0};
    if (const auto* region = std::get_if<CaptureTarget::Region>(&target.value)) {
        if (region->width < 2 || region->height < 2 || std::uint64_t{region->x} + region->width > cast->width() ||
            std::uint64_t{region->y} + region->height > cast->height())
            return std::unexpected(Error(Fault::RegionOutsideDisplay));
        r.region = Rect{static_cast<double>(region->x), static_cast<double>(region->y),
                        static_cast<double>(region->width), static_cast<double>(region->height)};
        r.frame = *r.region;
    }
    return r;
}

std::optional<session::MonitorPlace> monitor_place(const platform::portal::CastSession& cast) {
    if (cast.source_type() != SourceType::monitor || !cast.position() || cast.width() == 0 || cast.height() == 0)
        return std::nullopt;
    return session::MonitorPlace{cast.position()->x, cast.position()->y, cast.width(), cast.height()};
}

void PointerSamples::offer(const platform::ScreenFrame& frame) {
    if (!frame.pointer) return;
    const platform::FramePointer& p = *frame.pointer;
    std::lock_guard lock(mutex_);
    if (!samples_.empty()) {
        const PointerSample& last = samples_.back();
        if (last.visible == p.visible && (!p.visible || (last.x == p.x && last.y == p.y))) return;
    }
    samples_.push_back({frame.host_time_ns, p.visible, static_cast<double>(p.x), static_cast<double>(p.y)});
}

std::vector<PointerSample> PointerSamples::take() {
    std::lock_guard lock(mutex_);
    return std::move(samples_);
}

pointer::PointerOutcome telemetry_from_stream(std::vector<PointerSample> samples, bool pointer_in_picture,
                                              pointer::Geometry& geometry, const pointer::TapSetup& setup,
                                              const Devices& options) {
    if (pointer_in_picture) return {{}, texts::pointer_in_picture};
    pointer::Rect rect;
    {
        std::lock_guard lock(geometry.capture_rect.mutex);
        rect = geometry.capture_rect.value;
    }
    pointer::PointerTelemetry telemetry(geometry, setup, options);
    bool first = true;
    for (const PointerSample& s : samples) {
        platform::input::InputEvent event;
        event.kind = platform::input::InputKind::move;
        // Hidden or outside: a place outside the capture, which records a leave.
        event.pointer.x = s.visible ? rect.x + s.x : rect.x - 1;
        event.pointer.y = s.visible ? rect.y + s.y : rect.y - 1;
        if (first) telemetry.initial_sample(event.pointer);
        else telemetry.handle(event, s.host_time_ns, [] { return std::optional<std::int32_t>(); });
        first = false;
    }
    pointer::PointerOutcome outcome = std::move(telemetry).finish();
    if (!outcome.notice) outcome.notice = texts::pointer_without_input;
    return outcome;
}

}  // namespace orvo::capture::backend
