// orvo-flash-beep: a window that turns white for a moment while the default sound sink
// plays a beep, at the same moments, for checking that recorded picture and sound keep in
// step.
//
//   orvo-flash-beep --window X,Y,W,H [--every MS] [--length MS] [--tone HZ]
//
// The window (not managed by the window manager) is black. Sound runs without a break to
// the default sink of PULSE_SERVER (48000 Hz stereo, silence between beeps); each beep's
// first sample is placed where the server says it will be heard at a chosen moment, and
// the window is filled white at that moment, black again LENGTH ms later.
//
// Standard output: "ready" once the window is drawn and the sound runs, then
// "flash DUE DRAWN" for each flash: CLOCK_MONOTONIC nanoseconds of the beep's first sample
// being heard and of the X server having drawn the white (after a round trip). Runs until
// it is ended by a signal.

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include "cli_text.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChunk = kRate / 200;  // 5 ms a write

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(std::int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

template <class T>
T number(std::string_view text) {
    return plenk::tools::number_or_refuse<T>("orvo-flash-beep", text);
}

struct Options {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t every_ms = 700, length_ms = 100;
    double tone_hz = 2000;
};

Options parse(int argc, char** argv) {
    Options o;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i + 1 >= argc) plenk::tools::refuse_command_line("orvo-flash-beep", "an option needs a value");
        const std::string_view v = argv[++i];
        if (a == "--window") {
            const auto parts = plenk::tools::split(v, ',');
            if (parts.size() != 4) plenk::tools::refuse_command_line("orvo-flash-beep", "--window takes X,Y,W,H");
            o.x = number<std::int32_t>(parts[0]);
            o.y = number<std::int32_t>(parts[1]);
            o.width = number<std::uint32_t>(parts[2]);
            o.height = number<std::uint32_t>(parts[3]);
            window = o.width > 0 && o.height > 0;
        } else if (a == "--every") {
            o.every_ms = number<std::uint32_t>(v);
        } else if (a == "--length") {
            o.length_ms = number<std::uint32_t>(v);
        } else if (a == "--tone") {
            o.tone_hz = number<double>(v);
        } else {
            plenk::tools::refuse_command_line("orvo-flash-beep", "unknown option");
        }
    }
    if (!window) plenk::tools::refuse_command_line("orvo-flash-beep", "--window X,Y,W,H is needed");
    if (o.length_ms == 0 || o.length_ms >= o.every_ms)
        plenk::tools::refuse_command_line("orvo-flash-beep", "--length must be above 0 and below --every");
    return o;
}

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint32_t white = 0, black = 0;
    std::uint16_t width = 0, height = 0;

    // Fills the window and waits until the server has done it.
    void fill(bool on) const {
        const std::uint32_t fg = on ? white : black;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fg);
        const xcb_rectangle_t r{0, 0, width, height};
        xcb_poly_fill_rectangle(c, window, gc, 1, &r);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

// The flashes due, filled by the sound thread, drawn by the main thread.
struct Due {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::int64_t> moments;
};

[[noreturn]] void fail(const char* what, int error) {
    std::fprintf(stderr, "orvo-flash-beep: %s: %s\n", what, pa_strerror(error));
    std::exit(1);
}

// Writes sound for ever: silence, and a beep of LENGTH ms every EVERY ms. When the chunk
// holding a beep's first sample has been written, the moment that sample will be heard is
// the time now plus the server's playback latency (which counts to the last sample
// written) less the samples written after it.
void play(const Options& o, Due& due, std::mutex& started, bool& running, std::condition_variable& ran) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kChunk * 4 * 4;  // 20 ms
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = kChunk * 4;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "orvo-flash-beep", PA_STREAM_PLAYBACK, nullptr, "flash and beep", &spec,
                                 nullptr, &attr, &error);
    if (s == nullptr) fail("opening the sound server", error);
    const std::uint64_t every = std::uint64_t{o.every_ms} * kRate / 1000;
    const std::uint64_t length = std::uint64_t{o.length_ms} * kRate / 1000;
    const std::uint64_t first = kRate;  // a second of silence before the first beep
    std::vector<std::int16_t> chunk(kChunk * 2);
    for (std::uint64_t written = 0;; written += kChunk) {
        std::int64_t beep_in_chunk = -1;
        for (std::uint32_t k = 0; k < kChunk; ++k) {
            const std::uint64_t n = written + k;
            std::int16_t v = 0;
            if (n >= first && (n - first) % every < length) {
                const std::uint64_t in_beep = (n - first) % every;
                if (in_beep == 0) beep_in_chunk = k;
                v = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * o.tone_hz * in_beep / kRate)));
            }
            chunk[2 * k] = chunk[2 * k + 1] = v;
        }
        if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(std::int16_t), &error) < 0) fail("playing", error);
        if (written == 0) {
            std::lock_guard held(started);
            running = true;
            ran.notify_all();
        }
        if (beep_in_chunk < 0) continue;
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        if (latency == static_cast<pa_usec_t>(-1)) fail("reading the latency", error);
        const std::int64_t after = static_cast<std::int64_t>(kChunk) - beep_in_chunk;
        const std::int64_t heard = monotonic_ns() + static_cast<std::int64_t>(latency) * 1000 -
                                   after * 1'000'000'000 / static_cast<std::int64_t>(kRate);
        std::lock_guard held(due.lock);
        due.moments.push_back(heard);
        due.changed.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    Screen screen;
    screen.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(screen.c)) {
        std::fprintf(stderr, "orvo-flash-beep: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(screen.c)).data;
    screen.white = root->white_pixel;
    screen.black = root->black_pixel;
    screen.width = static_cast<std::uint16_t>(o.width);
    screen.height = static_cast<std::uint16_t>(o.height);
    screen.window = xcb_generate_id(screen.c);
    const std::uint32_t values[] = {root->black_pixel, 1};
    xcb_create_window(screen.c, XCB_COPY_FROM_PARENT, screen.window, root->root, static_cast<std::int16_t>(o.x),
                      static_cast<std::int16_t>(o.y), screen.width, screen.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      root->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(screen.c, screen.window);
    screen.gc = xcb_generate_id(screen.c);
    xcb_create_gc(screen.c, screen.gc, screen.window, 0, nullptr);
    screen.fill(false);

    Due due;
    std::mutex started;
    std::condition_variable ran;
    bool running = false;
    std::thread sound([&] { play(o, due, started, running, ran); });
    sound.detach();
    {
        std::unique_lock held(started);
        ran.wait(held, [&] { return running; });
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        std::int64_t moment = 0;
        {
            std::unique_lock held(due.lock);
            due.changed.wait(held, [&] { return !due.moments.empty(); });
            moment = due.moments.front();
            due.moments.pop_front();
        }
        sleep_until(moment);
        screen.fill(true);
        const std::int64_t drawn = monotonic_ns();
        std::printf("flash %lld %lld\n", static_cast<long long>(moment), static_cast<long long>(drawn));
        std::fflush(stdout);
        sleep_until(moment + std::int64_t{o.length_ms} * 1'000'000);
        screen.fill(false);
    }
}
