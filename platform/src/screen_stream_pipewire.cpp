// The screen stream of a desktop portal cast: a PipeWire video stream on the portal's
// remote, in shared memory (memfd or plain mapped memory; a compositor that offers only
// DMA-BUF buffers is refused), with the compositor's damage regions and the pointer as
// cursor metadata. PipeWire's thread copies each picture that differs from the one before
// into a short queue (the compositor re-sends the same picture when only the pointer
// moved); the stream's own thread ticks at the frame rate as the X11 stream does and hands
// over the next queued picture as a complete frame, or one with the pointer drawn anew when
// only that changed, else an idle frame: a still screen brings no buffers, but the ticks
// go on. The queue holds two pictures, so a burst of the compositor's loses none; past that
// the oldest waiting one gives way and its changes go with the next.

#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/cursor_position.hpp"
#include "orvo_platform/image_scale.hpp"
#include "screen_stream_parts.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace orvo::platform {
namespace {

using stream_parts::add_dirty;
using stream_parts::draw_cursor;
using stream_parts::to_output;

// mutter sends no cursor metadata at all to a consumer that offers less room for its image.
constexpr std::uint32_t kCursorSide = 384;
constexpr std::size_t kCursorMetaSize =
    sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t{kCursorSide} * kCursorSide * 4;
constexpr std::uint32_t kDamageRegions = 16;
// How many of the compositor's pictures wait for the ticks, each to be the frame of a tick of
// its own, before the oldest gives way to the next. The compositor's pictures come at its own
// pace, not the ticks': at the same rate as the ticks, a few come close together now and then
// (mutter's come at uneven intervals: three a little slow, then one quick) while a tick is
// late, and with room for only two the oldest is lost although the ticks keep up on the whole.
constexpr std::size_t kWaitingPictures = 4;
// A buffer time this far from the host clock is on a clock of its own.
constexpr std::int64_t kSameClockNs = 10'000'000'000;

void init_pipewire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Premultiplied ARGB words from a cursor bitmap of one of the four byte orders.
std::optional<PointerImage> cursor_image(const spa_meta_cursor* mc) {
    if (mc->bitmap_offset < sizeof(spa_meta_cursor)) return std::nullopt;
    const auto* bm = SPA_PTROFF(mc, mc->bitmap_offset, const spa_meta_bitmap);
    if (bm->size.width == 0 || bm->size.height == 0 || bm->size.width > kCursorSide || bm->size.height > kCursorSide)
        return std::nullopt;
    if (bm->offset < sizeof(spa_meta_bitmap)) return std::nullopt;
    const auto* px = SPA_PTROFF(bm, bm->offset, const std::uint8_t);
    const std::uint32_t stride = bm->stride > 0 ? static_cast<std::uint32_t>(bm->stride) : bm->size.width * 4;
    int r = 0, g = 1, b = 2, a = 3;
    switch (bm->format) {
    case SPA_VIDEO_FORMAT_RGBA: break;
    case SPA_VIDEO_FORMAT_BGRA: r = 2, b = 0; break;
    case SPA_VIDEO_FORMAT_ARGB: a = 0, r = 1, g = 2, b = 3; break;
    case SPA_VIDEO_FORMAT_ABGR: a = 0, b = 1, g = 2, r = 3; break;
    default: return std::nullopt;
    }
    PointerImage image;
    image.hot_x = mc->hotspot.x;
    image.hot_y = mc->hotspot.y;
    image.width = bm->size.width;
    image.height = bm->size.height;
    image.argb.resize(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = px + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            image.argb[std::size_t{y} * image.width + x] = std::uint32_t{p[a]} << 24 | std::uint32_t{p[r]} << 16 |
                                                           std::uint32_t{p[g]} << 8 | p[b];
        }
    }
    return image;
}

struct PipeWireState final : ScreenStream::State {
    ~PipeWireState() override;
    bool tick(std::int64_t deadline_ns) override;
    // Hands over the oldest waiting picture (or, where none waits, an idle or pointer-only
    // frame); `backlog` hands over only a picture the compositor painted before this tick's
    // deadline, one that waited behind another.
    bool hand_over(std::int64_t deadline_ns, bool backlog);
    void set_shows_cursor(bool shows) override { shows_cursor = shows; }
    // The picture counters change together under `mutex`, so they are read together too.
    ScreenStreamCounters counters() const override {
        std::lock_guard lock(mutex);
        return State::counters();
    }

    std::expected<void, std::string> connect();
    void fail(const std::string& text) {
        if (!failed.exchange(true) && errors) errors(text);
    }
    // On PipeWire's thread.
    void on_process();
    void on_param_changed(std::uint32_t id, const spa_pod* param);
    void on_state_changed(pw_stream_state state, const char* error);

    ScreenStreamConfig config;
    ScreenFrameHandler frames;
    ScreenStreamErrorHandler errors;
    std::shared_ptr<const portal::CastSession> cast;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook stream_listener{};

    // Between PipeWire's thread and the ticks, under `mutex`.
    mutable std::mutex mutex;
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    std::uint32_t source_width = 0, source_height = 0;
    // The part of the buffers that holds the picture, where the compositor says so: mutter
    // casts a window into buffers of the monitor's size, the window in their top left corner.
    std::optional<PixelRect> crop;
    // A source picture, BGRX with rows packed, and what changed in it (source pixels).
    struct Picture {
        std::vector<std::uint8_t> pixels;
        std::int64_t time = 0;
        std::vector<PixelRect> damage;
        bool whole = true;
    };
    std::deque<Picture> waiting;
    std::vector<std::vector<std::uint8_t>> spare;
    Picture shown;  // the last one handed over; written by the ticks only
    bool have_shown = false;
    bool format_changed = true;
    // Keeps a copied picture: false when it is the same as the one before it.
    bool keep_picture(spa_buffer* sb, std::int64_t at);
    std::int64_t clock_offset = 0;
    bool clock_known = false;
    FramePointer pointer;
    bool pointer_new = false;

    // The frames' blocks; a frame holds its block through `ScreenFrame::slot`.
    struct Pool {
        std::vector<std::vector<std::uint8_t>> blocks;
        std::unique_ptr<std::atomic<bool>[]> busy;
    };
    std::shared_ptr<Pool> pool;

    std::atomic<bool> shows_cursor{false};
    std::atomic<bool> failed{false};

    // The ticks' own.
    std::optional<PixelScaler> scaler;
    std::uint32_t scaler_from_width = 0, scaler_from_height = 0;
    std::vector<std::uint8_t> cropped;
    std::optional<PixelRect> drawn_cursor;
    std::int64_t last_time = 0;
};

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = [](void* data) { static_cast<PipeWireState*>(data)->on_process(); };
    e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<PipeWireState*>(data)->on_param_changed(id, param);
    };
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<PipeWireState*>(data)->on_state_changed(state, error);
    };
    return e;
}();

std::expected<void, std::string> PipeWireState::connect() {
    init_pipewire();
    // Where an earlier stream last saw the pointer says nothing about this one.
    input::session_cursor().clear();
    loop = pw_thread_loop_new("orvo-pipewire", nullptr);
    if (!loop) return std::unexpected(std::string("PipeWire: cannot make its thread loop"));
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) return std::unexpected(std::string("PipeWire: cannot make its context"));
    if (pw_thread_loop_start(loop) < 0) return std::unexpected(std::string("PipeWire: cannot start its thread"));
    pw_thread_loop_lock(loop);
    const int fd = ::fcntl(cast->remote_fd(), F_DUPFD_CLOEXEC, 3);
    core = fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;
    if (!core) {
        pw_thread_loop_unlock(loop);
        return std::unexpected(fmt::format("PipeWire: cannot connect to the portal's remote ({})", std::strerror(errno)));
    }
    stream = pw_stream_new(core, "orvoplenk-screen",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream) {
        pw_thread_loop_unlock(loop);
        return std::unexpected(std::string("PipeWire: cannot make the stream"));
    }
    pw_stream_add_listener(stream, &stream_listener, &kStreamEvents, this);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size_default = SPA_RECTANGLE(cast->width() ? cast->width() : 1920, cast->height() ? cast->height() : 1080);
    spa_rectangle size_min = SPA_RECTANGLE(1, 1), size_max = SPA_RECTANGLE(16384, 16384);
    spa_fraction rate_default = SPA_FRACTION(config.frame_rate, 1), rate_min = SPA_FRACTION(0, 1),
                 rate_max = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_default, &size_min, &size_max),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate_default, &rate_min, &rate_max)));
    const int connected =
        pw_stream_connect(stream, PW_DIRECTION_INPUT, cast->node(),
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(loop);
    if (connected < 0)
        return std::unexpected(fmt::format("PipeWire: cannot connect the stream to node {} ({})", cast->node(),
                                           std::strerror(-connected)));
    return {};
}

void PipeWireState::on_param_changed(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    {
        std::lock_guard lock(mutex);
        format = info.format;
        source_width = info.size.width;
        source_height = info.size.height;
        for (Picture& p : waiting) spare.push_back(std::move(p.pixels));
        waiting.clear();
        format_changed = true;
    }
    // Shared memory only, and room for the damage and the pointer.
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[5];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kDamageRegions, sizeof(spa_meta_region) * 1,
                                 sizeof(spa_meta_region) * kDamageRegions)));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(static_cast<int>(kCursorMetaSize), static_cast<int>(sizeof(spa_meta_cursor)),
                                 static_cast<int>(kCursorMetaSize))));
    params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(stream, params, 5);
}

void PipeWireState::on_state_changed(pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR)
        fail(fmt::format("PipeWire stream of node {}: {}", cast->node(), error ? error : "error"));
}

void PipeWireState::on_process() {
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
        spa_buffer* sb = b->buffer;
        // The pointer comes on buffers of its own as well as with pictures.
        if (auto* mc = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(sb, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
            std::optional<PointerImage> image;
            if (spa_meta_cursor_is_valid(mc)) image = cursor_image(mc);
            std::lock_guard lock(mutex);
            const bool visible = spa_meta_cursor_is_valid(mc);
            const bool moved = visible != pointer.visible || (visible && (mc->position.x != pointer.x || mc->position.y != pointer.y));
            if (moved || image) pointer_new = true;
            pointer.visible = visible;
            if (visible) {
                pointer.x = mc->position.x;
                pointer.y = mc->position.y;
            }
            if (image) pointer.image = std::make_shared<const PointerImage>(std::move(*image));
            // The session's pointer as the input devices' events see it, in the cast's pixels.
            if (moved) {
                if (visible) input::session_cursor().set({double(pointer.x), double(pointer.y)});
                else input::session_cursor().hide();
            }
        }
        const bool has_picture = sb->n_datas > 0 && sb->datas[0].data != nullptr && sb->datas[0].chunk->size > 0 &&
                                 (sb->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
        if (sb->n_datas > 0 && sb->datas[0].type == SPA_DATA_DmaBuf) {
            pw_stream_queue_buffer(stream, b);
            fail("the compositor gives its screen only as DMA-BUF buffers, which this recorder cannot read");
            continue;
        }
        if (!has_picture) {
            pw_stream_queue_buffer(stream, b);
            continue;
        }
        const std::int64_t now = host_time_ns();
        std::int64_t at = now;
        if (auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
            h && h->pts > 0) {
            at = h->pts;
        }
        {
            std::lock_guard lock(mutex);
            ++pictures;
            // The compositor's times are CLOCK_MONOTONIC as ours are; a clock of its own is
            // put on ours by the first buffer's arrival.
            if (!clock_known) {
                clock_offset = std::llabs(at - now) < kSameClockNs ? 0 : now - at;
                clock_known = true;
            }
            crop.reset();
            if (auto* c = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(sb, SPA_META_VideoCrop, sizeof(spa_meta_region)));
                c && spa_meta_region_is_valid(c))
                crop = PixelRect{c->region.position.x, c->region.position.y, c->region.size.width, c->region.size.height};
            const std::int64_t painted = std::min(at + clock_offset, now);
            if (now - painted > slowest_late_ns.load()) slowest_late_ns.store(now - painted);
            keep_picture(sb, painted);
        }
        pw_stream_queue_buffer(stream, b);
    }
}

bool PipeWireState::keep_picture(spa_buffer* sb, std::int64_t at) {
    const std::size_t row = std::size_t{source_width} * 4, size = row * source_height;
    const std::vector<std::uint8_t>* previous =
        !waiting.empty() ? &waiting.back().pixels : (have_shown && !format_changed ? &shown.pixels : nullptr);
    if (previous && previous->size() != size) previous = nullptr;
    Picture p;
    if (!spare.empty()) {
        p.pixels = std::move(spare.back());
        spare.pop_back();
    }
    p.pixels.resize(size);
    p.time = at;
    const auto* from = static_cast<const std::uint8_t*>(sb->datas[0].data) + sb->datas[0].chunk->offset;
    const std::size_t stride =
        sb->datas[0].chunk->stride > 0 ? static_cast<std::size_t>(sb->datas[0].chunk->stride) : row;
    const std::size_t rows = std::min<std::size_t>(source_height, sb->datas[0].chunk->size / std::max(stride, row));
    const bool swap = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
    std::int64_t first_changed = -1, last_changed = -1;
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* to = p.pixels.data() + y * row;
        std::memcpy(to, from + y * stride, row);
        if (swap)
            for (std::size_t x = 0; x < row; x += 4) std::swap(to[x], to[x + 2]);
        if (previous && std::memcmp(to, previous->data() + y * row, row) != 0) {
            if (first_changed < 0) first_changed = static_cast<std::int64_t>(y);
            last_changed = static_cast<std::int64_t>(y);
        }
    }
    if (previous && first_changed < 0) {
        spare.push_back(std::move(p.pixels));
        ++repeated;
        return false;
    }
    // The compositor's damage where it gives it; else the rows that changed.
    p.whole = previous == nullptr;
    if (!p.whole) {
        if (auto* meta = spa_buffer_find_meta(sb, SPA_META_VideoDamage)) {
            spa_meta_region* r = nullptr;
            spa_meta_for_each(r, meta) {
                if (!spa_meta_region_is_valid(r)) break;
                add_dirty(p.damage, PixelRect{r->region.position.x, r->region.position.y, r->region.size.width,
                                              r->region.size.height});
            }
        }
        if (p.damage.empty())
            p.damage.push_back({0, static_cast<std::int32_t>(first_changed), source_width,
                                static_cast<std::uint32_t>(last_changed - first_changed + 1)});
    }
    format_changed = false;
    // Before the first tick only the latest picture counts: the stream starts with what is on the screen.
    if (ticks.load() == 0) {
        for (Picture& w : waiting) spare.push_back(std::move(w.pixels));
        waiting.clear();
        p.whole = true;
        pictures.store(1);
        repeated.store(0);
    }
    waiting.push_back(std::move(p));
    while (waiting.size() > kWaitingPictures) {
        Picture& next = waiting[1];
        next.whole = next.whole || waiting.front().whole;
        for (const PixelRect& d : waiting.front().damage) add_dirty(next.damage, d);
        spare.push_back(std::move(waiting.front().pixels));
        waiting.pop_front();
        ++superseded;
    }
    unshown.store(waiting.size());
    return true;
}

PipeWireState::~PipeWireState() {
    stop_ticks();
    if (loop) pw_thread_loop_stop(loop);
    if (stream) pw_stream_destroy(stream);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
}

// A compositor held up hands over several pictures at once. Each keeps its own time, so a tick
// hands over one more that waited behind the first: the wait drains while new pictures keep
// coming one a frame, and none is replaced by a newer one unless more pile up than are kept.
bool PipeWireState::tick(std::int64_t deadline_ns) { return hand_over(deadline_ns, false) && hand_over(deadline_ns, true); }

bool PipeWireState::hand_over(std::int64_t deadline_ns, bool backlog) {
    if (failed) return false;
    const std::uint32_t width = config.width, height = config.height;
    const bool shows = shows_cursor.load();
    std::unique_lock lock(mutex);
    if (backlog && (waiting.empty() || waiting.front().time >= deadline_ns)) return true;
    // The part of the source shown.
    std::int64_t sx = 0, sy = 0, sw = source_width, sh = source_height;
    std::optional<platform::x11::Area> part = config.source_rect;
    if (!part && crop) part = platform::x11::Area{crop->x, crop->y, crop->width, crop->height};
    if (part) {
        const auto& r = *part;
        sx = std::clamp<std::int64_t>(r.x, 0, source_width);
        sy = std::clamp<std::int64_t>(r.y, 0, source_height);
        sw = std::clamp<std::int64_t>(std::int64_t{r.x} + r.width, sx, source_width) - sx;
        sh = std::clamp<std::int64_t>(std::int64_t{r.y} + r.height, sy, source_height) - sy;
    }
    ScreenFrame frame;
    frame.source_width = static_cast<std::uint32_t>(sw);
    frame.source_height = static_cast<std::uint32_t>(sh);
    FramePointer seen = pointer;
    const bool pointer_on_screen = pointer.visible;
    seen.x -= static_cast<std::int32_t>(sx);
    seen.y -= static_cast<std::int32_t>(sy);
    seen.visible = seen.visible && seen.x >= 0 && seen.y >= 0 && seen.x < sw && seen.y < sh;
    frame.pointer = seen;
    const bool cursor_change = shows && pointer_new && have_shown;
    if (sw == 0 || sh == 0 || (waiting.empty() && !cursor_change)) {
        frame.status = have_shown && sw > 0 && sh > 0 ? FrameStatus::idle : FrameStatus::blank;
        frame.host_time_ns = std::max(stream_parts::tick_time(deadline_ns, host_time_ns(), frame_rate), last_time + 1);
        last_time = frame.host_time_ns;
        if (!shows) pointer_new = false;
        lock.unlock();
        if (frame.status == FrameStatus::idle) ++idle;
        frames(frame);
        return true;
    }
    const auto slot = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < pool->blocks.size(); ++i) {
            bool expected = false;
            if (pool->busy[i].compare_exchange_strong(expected, true)) return i;
        }
        return std::nullopt;
    }();
    if (!slot) {
        if (!backlog) ++dropped;  // the picture waits for the next tick
        return true;
    }
    std::vector<PixelRect> dirty;
    bool whole = !scaler_from_width || scaler_from_width != sw || scaler_from_height != sh;
    // A new picture bears the compositor's time for it; a pointer change alone, the tick's.
    std::int64_t at = stream_parts::tick_time(deadline_ns, host_time_ns(), frame_rate);
    if (!waiting.empty()) {
        if (have_shown) spare.push_back(std::move(shown.pixels));
        shown = std::move(waiting.front());
        waiting.pop_front();
        unshown.store(waiting.size());
        have_shown = true;
        at = shown.time;
        whole = whole || shown.whole;
        if (!whole)
            for (const PixelRect& d : shown.damage)
                if (auto r = to_output(std::int64_t{d.x} - sx, std::int64_t{d.y} - sy, d.width, d.height,
                                       static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), width, height))
                    add_dirty(dirty, *r);
    }
    if (whole) dirty.assign(1, PixelRect{0, 0, width, height});
    pointer_new = false;
    at = std::max(at, last_time + 1);
    lock.unlock();

    // The shown part of the picture (only the ticks write it), with the pointer drawn in when it is shown.
    const std::size_t row = std::size_t(sw) * 4;
    cropped.resize(row * std::size_t(sh));
    for (std::int64_t y = 0; y < sh; ++y)
        std::memcpy(cropped.data() + std::size_t(y) * row,
                    shown.pixels.data() + (std::size_t(sy + y) * source_width + std::size_t(sx)) * 4, row);

    std::optional<PixelRect> cursor_box;
    if (shows && seen.image && pointer_on_screen) {
        const PointerImage& image = *seen.image;
        const std::int32_t cx = seen.x - image.hot_x, cy = seen.y - image.hot_y;
        draw_cursor(image, cx, cy, cropped.data(), static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), row);
        cursor_box = to_output(cx, cy, image.width, image.height, static_cast<std::uint32_t>(sw),
                               static_cast<std::uint32_t>(sh), width, height);
    }
    if (!whole) {
        if (drawn_cursor) add_dirty(dirty, *drawn_cursor);
        if (cursor_box) add_dirty(dirty, *cursor_box);
    }
    drawn_cursor = cursor_box;

    std::vector<std::uint8_t>& block = pool->blocks[*slot];
    if (sw != width || sh != height) {
        if (scaler_from_width != sw || scaler_from_height != sh) scaler.emplace(sw, sh, width, height);
        scaler->scale(cropped.data(), row, block.data(), std::size_t{width} * 4);
    } else {
        std::memcpy(block.data(), cropped.data(), cropped.size());
    }
    scaler_from_width = static_cast<std::uint32_t>(sw);
    scaler_from_height = static_cast<std::uint32_t>(sh);

    frame.status = FrameStatus::complete;
    frame.host_time_ns = at;
    last_time = at;
    frame.pixels = {block.data(), block.size()};
    frame.width = width;
    frame.height = height;
    frame.stride = std::size_t{width} * 4;
    frame.dirty = std::move(dirty);
    frame.slot = std::shared_ptr<const void>(block.data(), [p = pool, i = *slot](const void*) { p->busy[i].store(false); });
    ++complete;
    frames(frame);
    return true;
}

}  // namespace

std::expected<std::unique_ptr<ScreenStream::State>, std::string> pipewire_stream(ScreenStreamConfig config,
                                                                                 ScreenFrameHandler frames,
                                                                                 ScreenStreamErrorHandler errors) {
    auto state = std::make_unique<PipeWireState>();
    state->cast = std::get<ScreenStreamConfig::Portal>(config.source).cast;
    if (!state->cast) return std::unexpected(std::string("the screen stream has no portal cast"));
    state->pool = std::make_shared<PipeWireState::Pool>();
    state->pool->busy = std::make_unique<std::atomic<bool>[]>(config.pool_size);
    for (std::size_t i = 0; i < config.pool_size; ++i)
        state->pool->blocks.emplace_back(std::size_t{config.width} * config.height * 4);
    state->shows_cursor = config.shows_cursor;
    state->frame_rate = config.frame_rate;
    state->config = std::move(config);
    state->frames = std::move(frames);
    state->errors = std::move(errors);
    if (auto connected = state->connect(); !connected) return std::unexpected(connected.error());
    return state;
}

}  // namespace orvo::platform
