#include "orvo_platform/screen_stream.hpp"

#include "frame_delivery.hpp"
#include "orvo_platform/image_scale.hpp"
#include "screen_stream_parts.hpp"
#include "x11_reply.hpp"
#include "orvo_platform/thread_name.hpp"

#include <fmt/format.h>

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace orvo::platform {

namespace {

using x11::Area;
using stream_parts::draw_cursor;
using stream_parts::to_output;

// The stream's blocks of shared memory, each one frame; a frame holds its
// block through a `ScreenFrame::slot` and gives it back when dropped. The
// pool keeps the capture connection alive while any frame holds a block.
struct Pool {
    std::shared_ptr<const x11::Capturer> capturer;
    std::vector<x11::SharedImage> images;
    std::unique_ptr<std::atomic<bool>[]> busy;

    // A free block, taken; none when every block is held.
    std::optional<std::size_t> take() {
        for (std::size_t i = 0; i < images.size(); ++i) {
            bool expected = false;
            if (busy[i].compare_exchange_strong(expected, true)) return i;
        }
        return std::nullopt;
    }
};

// The hold of one block: the deleter returns it to its pool.
std::shared_ptr<const void> hold(const std::shared_ptr<Pool>& pool, std::size_t index) {
    return {pool->images[index].data(), [pool, index](const void*) { pool->busy[index].store(false); }};
}

constexpr std::uint8_t kBoundingShape = 0;      // the SHAPE extension's ShapeBounding kind
constexpr std::size_t kStagingBlocks = 2;

// The X11 stream.
struct X11State final : ScreenStream::State {
    ~X11State() override;
    bool tick(std::int64_t deadline_ns) override;
    void set_shows_cursor(bool shows) override { shows_cursor = shows; }
    void ticks_starting() override { delivery.start(); }
    void ticks_ended() override { delivery.stop(); }

    ScreenStreamConfig config;
    ScreenFrameHandler frames;
    // Every frame goes to `frames` through it.
    FrameDelivery delivery{frames};
    ScreenStreamErrorHandler errors;
    std::shared_ptr<const x11::Capturer> capturer;
    std::shared_ptr<Pool> pool;
    std::uint32_t damage = 0;
    std::uint32_t region = 0;
    // The excluded windows' own damage, and the part of the screen where it is not in the picture.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> excluded_damage;  // (window, damage)
    std::uint32_t hidden = 0, scratch = 0;
    std::uint8_t xfixes_event = 0;

    std::atomic<bool> shows_cursor{false};

    // Thread-side state.
    bool need_whole = true;  // the next complete frame is changed everywhere
    std::vector<PixelRect> pending;
    // Blocks for the source picture when it must be scaled or cut out: one for the tick's grab
    // while the frame delivery still scales the one before.
    std::shared_ptr<Pool> staging;
    std::size_t staging_size = 0;
    std::shared_ptr<PixelScaler> scaler;  // used by the frame delivery alone
    // Of the last ticks that gave a frame, how many in a row (up to 2) gave a complete one.
    int complete_in_a_row = 0;
    std::uint32_t scaler_from_width = 0, scaler_from_height = 0;
    std::optional<PointerImage> cursor;
    bool cursor_changed = true;
    std::optional<PixelRect> drawn_cursor;  // the output box of the pointer in the last complete frame
    std::optional<x11::Pointer> last_pointer;

    xcb_connection_t* c() const { return capturer->connection().raw(); }
    void fail(const std::string& text) {
        if (errors) errors(text);
    }
    // Takes the excluded windows' own damage and leaves in `hidden` the part of it the screen
    // shows (not under a window of the picture stacked above); false when that is empty.
    bool hide_excluded_damage();
    void add_pending(const PixelRect& r) { stream_parts::add_dirty(pending, r); }

    // The blocks a complete frame's picture goes into: its pool block, and a staging block
    // when the picture is not the frame as it is (`into` is then the staging block).
    struct Blocks {
        std::shared_ptr<const void> held, staged;
        const x11::SharedImage* target = nullptr;
        const x11::SharedImage* into = nullptr;
    };
    // None when every block of the pool or the staging is held (counted as dropped when `counted`),
    // or when new staging blocks could not be made (`failed`: the error handler has been told).
    std::optional<Blocks> take_blocks(bool direct, std::size_t wanted_staging, bool counted, bool& failed);
};

}  // namespace

std::expected<ScreenStream, std::string> ScreenStream::create(ScreenStreamConfig config, ScreenFrameHandler frames,
                                                              ScreenStreamErrorHandler errors,
                                                              const std::string* display) {
    if (config.width == 0 || config.height == 0) return std::unexpected(std::string("empty screen stream size"));
    if (config.frame_rate == 0) return std::unexpected(std::string("zero screen stream frame rate"));
    if (config.pool_size == 0) return std::unexpected(std::string("empty screen frame pool"));
    if (std::holds_alternative<ScreenStreamConfig::Portal>(config.source)) {
        AudioOutputs audio = config.audio;
        auto made = pipewire_stream(std::move(config), std::move(frames), std::move(errors));
        if (!made) return std::unexpected(made.error());
        (*made)->audio_outputs = std::move(audio);
        return ScreenStream(std::move(*made));
    }
    // The screen as it shows needs no window redirected; a window, or a screen with windows left
    // out, is read from the windows' own pictures.
    const auto* shown = std::get_if<ScreenStreamConfig::Display>(&config.source);
    const auto reads = shown != nullptr && shown->excluded.empty() ? x11::Capturer::Reads::screen
                                                                   : x11::Capturer::Reads::windows;
    auto opened = x11::Capturer::open(display, reads);
    if (!opened) return std::unexpected(opened.error().text);
    auto state = std::make_unique<X11State>();
    state->capturer = std::make_shared<const x11::Capturer>(std::move(*opened));
    const x11::Connection& conn = state->capturer->connection();
    xcb_connection_t* c = conn.raw();

    auto damage_version = x11::reply<xcb_damage_query_version_reply_t>(
        "Damage QueryVersion", c, xcb_damage_query_version_reply, xcb_damage_query_version(c, 1, 1));
    if (!damage_version) return std::unexpected("the X server lacks the Damage extension: " + damage_version.error().text);
    auto fixes_version = x11::reply<xcb_xfixes_query_version_reply_t>(
        "XFixes QueryVersion", c, xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 4, 0));
    if (!fixes_version) return std::unexpected("the X server lacks the XFixes extension: " + fixes_version.error().text);
    const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixes == nullptr || !fixes->present) return std::unexpected(std::string("the X server lacks the XFixes extension"));
    state->xfixes_event = fixes->first_event;

    const auto* window = std::get_if<ScreenStreamConfig::Window>(&config.source);
    const std::uint32_t drawable = window != nullptr ? window->id : conn.root();
    state->damage = xcb_generate_id(c);
    if (auto r = x11::check("Damage Create", c,
                            xcb_damage_create_checked(c, state->damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
        !r) {
        return std::unexpected(r.error().text);
    }
    state->region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, state->region, 0, nullptr);
    if (const auto* display = std::get_if<ScreenStreamConfig::Display>(&config.source)) {
        for (const std::uint32_t excluded : display->excluded) {
            const std::uint32_t id = xcb_generate_id(c);
            // A window that is already gone has nothing to leave out.
            if (x11::check("Damage Create", c, xcb_damage_create_checked(c, id, excluded, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)))
                state->excluded_damage.emplace_back(excluded, id);
        }
        if (!state->excluded_damage.empty()) {
            state->hidden = xcb_generate_id(c);
            xcb_xfixes_create_region(c, state->hidden, 0, nullptr);
            state->scratch = xcb_generate_id(c);
            xcb_xfixes_create_region(c, state->scratch, 0, nullptr);
        }
    }
    xcb_xfixes_select_cursor_input(c, conn.root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);

    auto pool = std::make_shared<Pool>();
    pool->capturer = state->capturer;
    pool->busy = std::make_unique<std::atomic<bool>[]>(config.pool_size);
    const std::size_t frame_size = std::size_t{config.width} * config.height * 4;
    for (std::size_t i = 0; i < config.pool_size; ++i) {
        auto image = x11::SharedImage::create(conn, frame_size);
        if (!image) return std::unexpected(image.error().text);
        pool->images.push_back(std::move(*image));
    }
    state->pool = std::move(pool);
    state->shows_cursor = config.shows_cursor;
    state->audio_outputs = config.audio;
    state->frame_rate = config.frame_rate;
    state->config = std::move(config);
    state->frames = std::move(frames);
    state->errors = std::move(errors);
    return ScreenStream(std::move(state));
}

ScreenStream::ScreenStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenStream::ScreenStream(ScreenStream&&) noexcept = default;
ScreenStream& ScreenStream::operator=(ScreenStream&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}
ScreenStream::~ScreenStream() { stop(); }

X11State::~X11State() {
    stop_ticks();
    xcb_connection_t* cc = c();
    xcb_damage_destroy(cc, damage);
    for (const auto& [window, d] : excluded_damage) xcb_damage_destroy(cc, d);
    if (hidden != 0) {
        xcb_xfixes_destroy_region(cc, hidden);
        xcb_xfixes_destroy_region(cc, scratch);
    }
    xcb_xfixes_destroy_region(cc, region);
    xcb_flush(cc);
}

std::expected<void, std::string> ScreenStream::start() {
    if (!state_ || state_->ticking()) return std::unexpected(std::string("the screen stream is already running"));
    if (!state_->audio_outputs.outputs.empty()) {
        auto audio = AudioCapture::start(state_->audio_outputs);
        if (!audio) {
            state_->sound_failure = audio.error();
            return std::unexpected(std::move(audio.error().detail));
        }
        state_->audio.emplace(std::move(*audio));
    }
    state_->start_ticks();
    return {};
}

void ScreenStream::stop() {
    if (!state_) return;
    state_->stop_ticks();
    if (state_->audio) {
        state_->sound_lost = state_->sound_lost || state_->audio->server_lost();
        state_->audio->stop();
        state_->audio.reset();
    }
}

void ScreenStream::drain_sound(std::int64_t host_ns) {
    // A server's capture latency is tens of milliseconds; a source that stalls costs no more than this.
    constexpr std::chrono::milliseconds kSoundDrainLimit{300};
    if (state_ && state_->audio) state_->audio->drain(host_ns, kSoundDrainLimit);
}

const std::optional<SoundServerError>& ScreenStream::sound_failure() const {
    static const std::optional<SoundServerError> none;
    return state_ ? state_->sound_failure : none;
}

bool ScreenStream::sound_server_lost() const {
    return state_ && (state_->sound_lost || (state_->audio && state_->audio->server_lost()));
}

void ScreenStream::set_shows_cursor(bool shows) {
    if (state_) state_->set_shows_cursor(shows);
}

ScreenStreamCounters ScreenStream::counters() const {
    if (!state_) return {};
    return state_->counters();
}

std::string counter_lines(const ScreenStreamCounters& c) {
    return fmt::format("ticks {}\ncomplete {}\nidle {}\nsuspended {}\npool_dropped {}\nmissed {}\nsuperseded {}\n"
                       "overtaken {}\npictures {}\nrepeated {}\nunshown {}\nslowest_late_ns {}\nslowest_grab_ns {}\n",
                       c.ticks, c.complete, c.idle, c.suspended, c.dropped, c.missed, c.superseded, c.overtaken,
                       c.pictures, c.repeated, c.unshown, c.slowest_late_ns, c.slowest_grab_ns);
}

void ScreenStream::State::start_ticks() {
    stopping = false;
    ticks_starting();
    thread = std::thread([this] { run(); });
}

void ScreenStream::State::stop_ticks() {
    if (!thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
    ticks_ended();
}

void ScreenStream::State::run() {
    set_current_thread_name("orvo-screen");
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
    grid = TickGrid{host_time_ns(), frame_rate};
    last_point.reset();
    std::int64_t index = 0;
    for (;;) {
        const std::int64_t deadline = grid.at(index);
        {
            std::unique_lock lock(mutex);
            const auto at = Clock::time_point(std::chrono::nanoseconds(deadline));
            wake.wait_until(lock, at, [&] { return stopping; });
            if (stopping) return;
        }
        ++ticks;
        tick_point = index;
        if (!tick(deadline)) return;
        // The next deadline still ahead; those passed meanwhile are skipped.
        const std::int64_t next = grid.next_tick(index, host_time_ns());
        missed += static_cast<std::uint64_t>(next - index - 1);
        index = next;
    }
}

std::optional<std::int64_t> ScreenStream::State::frame_time() {
    const auto point = frame_point(grid, tick_point, host_time_ns(), last_point);
    if (!point) return std::nullopt;
    last_point = point;
    return grid.at(*point);
}

bool X11State::hide_excluded_damage() {
    xcb_connection_t* cc = c();
    const x11::Connection& conn = capturer->connection();
    xcb_xfixes_set_region(cc, hidden, 0, nullptr);
    auto tree = x11::reply<xcb_query_tree_reply_t>("QueryTree", cc, xcb_query_tree_reply, xcb_query_tree(cc, conn.root()));
    if (!tree) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree->get());
    const int count = xcb_query_tree_children_length(tree->get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    attributes.reserve(count);
    geometries.reserve(count);
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(cc, kids[i]));
        geometries.push_back(xcb_get_geometry(cc, kids[i]));
    }
    bool any = false;
    for (int i = 0; i < count; ++i) {  // bottom first
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
            xcb_get_window_attributes_reply(cc, attributes[i], nullptr), &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(xcb_get_geometry_reply(cc, geometries[i], nullptr),
                                                                          &std::free);
        const auto own = std::find_if(excluded_damage.begin(), excluded_damage.end(),
                                      [&](const auto& e) { return e.first == kids[i]; });
        const bool seen = a && g && a->map_state == XCB_MAP_STATE_VIEWABLE;
        // A translucent window lets what lies under it through: its place stays in the picture.
        if (own != excluded_damage.end() && (!seen || g->depth != conn.root_depth())) {
            xcb_damage_subtract(cc, own->second, XCB_NONE, XCB_NONE);  // dropped, so it is not used later
            continue;
        }
        if (!seen) continue;
        const std::int16_t x = static_cast<std::int16_t>(g->x + g->border_width);
        const std::int16_t y = static_cast<std::int16_t>(g->y + g->border_width);
        if (own != excluded_damage.end()) {
            xcb_damage_subtract(cc, own->second, XCB_NONE, scratch);
            xcb_xfixes_translate_region(cc, scratch, x, y);
            xcb_xfixes_union_region(cc, hidden, scratch, hidden);
            any = true;
        } else if (any && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            // A window of the picture above covers it: what changes there is its own.
            const std::uint32_t shape = xcb_generate_id(cc);
            xcb_xfixes_create_region_from_window(cc, shape, kids[i], kBoundingShape);
            xcb_xfixes_translate_region(cc, shape, x, y);
            xcb_xfixes_subtract_region(cc, hidden, shape, hidden);
            xcb_xfixes_destroy_region(cc, shape);
        }
    }
    return any;
}

std::optional<X11State::Blocks> X11State::take_blocks(bool direct, std::size_t wanted_staging, bool counted,
                                                      bool& failed) {
    failed = false;
    const auto slot = pool->take();
    if (!slot) {
        if (counted) ++dropped;  // the changes wait for the next frame
        return std::nullopt;
    }
    Blocks blocks;
    blocks.held = hold(pool, *slot);
    blocks.target = blocks.into = &pool->images[*slot];
    if (direct) return blocks;
    if (!staging || staging_size < wanted_staging) {
        // Blocks of the old size still at work are given back to the old pool.
        auto made = std::make_shared<Pool>();
        made->capturer = capturer;
        made->busy = std::make_unique<std::atomic<bool>[]>(kStagingBlocks);
        for (std::size_t i = 0; i < kStagingBlocks; ++i) {
            auto image = x11::SharedImage::create(capturer->connection(), wanted_staging);
            if (!image) {
                fail(image.error().text);
                failed = true;
                return std::nullopt;
            }
            made->images.push_back(std::move(*image));
        }
        staging = std::move(made);
        staging_size = wanted_staging;
    }
    const auto block = staging->take();
    if (!block) {
        if (counted) ++dropped;
        return std::nullopt;
    }
    blocks.staged = hold(staging, *block);
    blocks.into = &staging->images[*block];
    return blocks;
}

// Every frame of a tick bears its grid point (see `frame_time`), not the tick's deadline.
bool X11State::tick(std::int64_t deadline_ns) {
    const x11::Connection& conn = capturer->connection();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c())) {
        if ((e->response_type & 0x7F) == xfixes_event + XCB_XFIXES_CURSOR_NOTIFY) cursor_changed = true;
        std::free(e);
    }
    if (conn.broken()) {
        fail("the display connection broke");
        return false;
    }

    // What is captured now: its size and its top left on the screen.
    const auto* window = std::get_if<ScreenStreamConfig::Window>(&config.source);
    std::optional<ScreenRect> screen_rect;
    Area source;  // in the damage's drawable: the root, or the window
    std::int32_t screen_x = 0, screen_y = 0;
    if (window != nullptr) {
        auto place = capturer->window_place(window->id);
        if (!place && !conn.broken()) {
            // The window was destroyed (closed): nothing more will come, the stream ends.
            ScreenFrame frame;
            frame.status = FrameStatus::stopped;
            // Even a tick a late one overtook says so, just after the last frame.
            frame.host_time_ns = frame_time().value_or(grid.at(last_point.value_or(0)) + 1);
            delivery.push(std::move(frame));
            return false;
        }
        if (!place || !place->viewable) {
            // Unmapped: nothing to show until it maps again.
            need_whole = true;
            const auto at = frame_time();
            if (!at) {
                ++overtaken;
                return true;
            }
            ScreenFrame frame;
            frame.status = FrameStatus::suspended;
            frame.host_time_ns = *at;
            ++suspended;
            delivery.push(std::move(frame));
            return true;
        }
        source = {0, 0, place->area.width, place->area.height};
        screen_x = place->area.x;
        screen_y = place->area.y;
        screen_rect = ScreenRect{place->area.x, place->area.y, place->area.width, place->area.height};
    } else {
        source = std::get<ScreenStreamConfig::Display>(config.source).area;
        screen_x = source.x;
        screen_y = source.y;
    }
    if (config.source_rect) {
        const Area& r = *config.source_rect;
        // Clipped to what it is a part of.
        const std::int64_t x0 = std::clamp<std::int64_t>(r.x, 0, source.width);
        const std::int64_t y0 = std::clamp<std::int64_t>(r.y, 0, source.height);
        const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{r.x} + r.width, x0, source.width);
        const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{r.y} + r.height, y0, source.height);
        source = {source.x + static_cast<std::int32_t>(x0), source.y + static_cast<std::int32_t>(y0),
                  static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
        screen_x += static_cast<std::int32_t>(x0);
        screen_y += static_cast<std::int32_t>(y0);
    }
    if (source.width == 0 || source.height == 0) {
        need_whole = true;
        const auto at = frame_time();
        if (!at) {
            ++overtaken;
            return true;
        }
        ScreenFrame frame;
        frame.status = FrameStatus::blank;
        frame.host_time_ns = *at;
        delivery.push(std::move(frame));
        return true;
    }
    const std::uint32_t width = config.width, height = config.height;
    const bool scaled = source.width != width || source.height != height;
    if (scaled && (scaler_from_width != source.width || scaler_from_height != source.height)) {
        scaler = std::make_shared<PixelScaler>(source.width, source.height, width, height);
        scaler_from_width = source.width;
        scaler_from_height = source.height;
        need_whole = true;
    }

    // The damage since the last tick, moved out of the server's record. What an excluded window
    // draws where it is seen changes nothing in the composed picture.
    // With excluded windows the two are taken under a server grab: a draw between them would
    // be in the screen's damage of one tick and in the excluded window's of another.
    const bool excluding = !excluded_damage.empty();
    if (excluding) xcb_grab_server(c());
    xcb_damage_subtract(c(), damage, XCB_NONE, region);
    const bool hide = excluding && hide_excluded_damage();
    if (excluding) {
        xcb_ungrab_server(c());
        xcb_flush(c());
    }
    if (hide) xcb_xfixes_subtract_region(c(), region, hidden, region);
    const auto fetch = xcb_xfixes_fetch_region(c(), region);

    // The source picture goes straight into the pool block when it is the frame as it is,
    // otherwise into a staging block, to be scaled or cut out.
    const bool direct = !scaled && (window == nullptr || !config.source_rect);
    const std::size_t wanted_staging = window != nullptr ? std::size_t{screen_rect->width} * screen_rect->height * 4
                                                         : std::size_t{source.width} * source.height * 4;
    // While the screen changes at every tick, the picture is asked for behind the damage, so that
    // both answers come in one wait on the server; it is dropped when the damage turns out empty.
    // A screen that changes at every other tick (a 30 frames-a-second scene at 60 ticks) would
    // waste every other grab, so two complete frames in a row are needed.
    std::optional<std::int64_t> asked_ns;
    std::optional<std::int64_t> taken;
    std::optional<Blocks> blocks;
    std::optional<x11::Capturer::AskedGrab> asked;
    if (complete_in_a_row >= 2 && window == nullptr && !excluding) {
        asked_ns = host_time_ns();
        taken = frame_time();
        if (taken) {
            bool failed = false;
            // Without a free block the tick goes on as without a change seen: it is counted below.
            blocks = take_blocks(direct, wanted_staging, false, failed);
            if (failed) return false;
            if (blocks) {
                auto grab = capturer->ask_root(source, *blocks->into);
                if (!grab) {
                    fail(grab.error().text);
                    return false;
                }
                asked = *grab;
            }
        }
    }
    // A dropped grab's block may be taken again at once: the server writes it before it answers
    // any grab asked for after it.
    const auto drop_asked = [&] {
        if (asked) capturer->drop_grab(*asked);
        asked.reset();
    };
    auto parts = x11::reply<xcb_xfixes_fetch_region_reply_t>("XFixes FetchRegion", c(), xcb_xfixes_fetch_region_reply, fetch);
    if (!parts) {
        drop_asked();
        fail(parts.error().text);
        return false;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(parts->get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(parts->get());
    for (int i = 0; i < count; ++i) {
        if (auto r = to_output(std::int64_t{rects[i].x} - source.x, std::int64_t{rects[i].y} - source.y, rects[i].width,
                               rects[i].height, source.width, source.height, width, height)) {
            add_pending(*r);
        }
    }

    // The pointer: a move, a new image, or showing or hiding it changes its boxes.
    const bool shows = shows_cursor.load();
    std::optional<PixelRect> cursor_box;
    std::int32_t cursor_x = 0, cursor_y = 0;
    if (shows) {
        auto pointer = x11::query_pointer(conn);
        if (cursor_changed || !cursor) {
            auto image = x11::reply<xcb_xfixes_get_cursor_image_reply_t>(
                "XFixes GetCursorImage", c(), xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(c()));
            if (image) {
                const auto* r = image->get();
                const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(r);
                cursor = PointerImage{r->xhot, r->yhot, r->width, r->height,
                                     std::vector<std::uint32_t>(argb, argb + std::size_t{r->width} * r->height)};
            }
        }
        if (pointer && cursor) {
            cursor_x = pointer->x - cursor->hot_x - screen_x;
            cursor_y = pointer->y - cursor->hot_y - screen_y;
            cursor_box = to_output(cursor_x, cursor_y, cursor->width, cursor->height, source.width, source.height,
                                   width, height);
            const bool moved = !last_pointer || last_pointer->x != pointer->x || last_pointer->y != pointer->y;
            if (moved || cursor_changed || !drawn_cursor) {
                if (drawn_cursor) add_pending(*drawn_cursor);
                if (cursor_box) add_pending(*cursor_box);
            }
            last_pointer = *pointer;
        }
        cursor_changed = false;
    } else if (drawn_cursor) {
        add_pending(*drawn_cursor);
    }

    if (need_whole) {
        pending.assign(1, PixelRect{0, 0, width, height});
    }
    // The server takes the picture right after it is asked for: it bears the time of then.
    if (!asked_ns) {
        asked_ns = host_time_ns();
        taken = frame_time();
    }
    if (!taken) {
        ++overtaken;  // the changes wait for the next frame
        return true;
    }
    if (pending.empty()) {
        drop_asked();
        complete_in_a_row = 0;
        ScreenFrame frame;
        frame.status = FrameStatus::idle;
        frame.host_time_ns = *taken;
        frame.screen_rect = screen_rect;
        ++idle;
        delivery.push(std::move(frame));
        return true;
    }
    if (!blocks) {
        bool failed = false;
        blocks = take_blocks(direct, wanted_staging, true, failed);
        if (failed) return false;
        if (!blocks) return true;  // dropped: the changes wait for the next frame
    }
    const x11::SharedImage& target = *blocks->target;
    const x11::SharedImage& into = *blocks->into;
    std::expected<x11::BgrxPicture, x11::X11Error> picture;
    if (asked) {
        picture = capturer->take_grab(*asked);
    } else if (window != nullptr) {
        picture = capturer->grab_window(window->id, into);
    } else {
        const auto& display = std::get<ScreenStreamConfig::Display>(config.source);
        picture = display.excluded.empty() ? capturer->grab_root(source, into)
                                           : capturer->compose(source, display.excluded, into);
    }
    if (!picture) {
        if (window != nullptr) return true;  // it went away meanwhile; the next tick says so
        fail(picture.error().text);
        return false;
    }
    // The thread alone writes them.
    const std::int64_t grabbed_ns = host_time_ns();
    slowest_late_ns.store(std::max(slowest_late_ns.load(), grabbed_ns - deadline_ns));
    slowest_grab_ns.store(std::max(slowest_grab_ns.load(), grabbed_ns - *asked_ns));
    std::uint8_t* pixels = into.data();
    const std::size_t stride = picture->stride;
    if (window != nullptr && config.source_rect) {
        pixels += std::size_t(source.y) * stride + std::size_t(source.x) * 4;  // the part within the window
    }
    if (shows && cursor && cursor_box) {
        draw_cursor(*cursor, cursor_x, cursor_y, pixels, source.width, source.height, stride);
    }
    // The scaling or the cut is the frame delivery's, while the next tick grabs.
    std::function<void()> finish;
    if (scaled) {
        finish = [scaler = scaler, staged = blocks->staged, pixels, stride, to = target.data(), width] {
            scaler->scale(pixels, stride, to, std::size_t{width} * 4);
        };
    } else if (!direct) {
        finish = [staged = blocks->staged, pixels, stride, to = target.data(), width, height] {
            for (std::uint32_t y = 0; y < height; ++y) {
                std::memcpy(to + std::size_t{y} * width * 4, pixels + y * stride, std::size_t{width} * 4);
            }
        };
    }
    ScreenFrame frame;
    frame.status = FrameStatus::complete;
    frame.host_time_ns = *taken;
    frame.pixels = {target.data(), std::size_t{width} * height * 4};
    frame.width = width;
    frame.height = height;
    frame.stride = std::size_t{width} * 4;
    frame.dirty = std::move(pending);
    frame.screen_rect = screen_rect;
    frame.slot = std::move(blocks->held);
    pending.clear();
    need_whole = false;
    drawn_cursor = shows ? cursor_box : std::nullopt;
    complete_in_a_row = std::min(complete_in_a_row + 1, 2);
    ++complete;
    delivery.push(std::move(frame), std::move(finish));
    return true;
}

}  // namespace orvo::platform
