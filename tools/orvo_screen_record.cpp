// orvo-screen-record: the screen stream into the recording output, for a fixed time.
//
//   orvo-screen-record --out FILE [--area X,Y,W,H] [--size WxH] [--fps 30|60] [--seconds S]
//                      [--exclude WINDOW]... [--portal monitor|window [--restore-token T] [--region X,Y,W,H]]
//
// Records the area of $DISPLAY's root (default 0,0 and the output size) scaled to the size
// (default 1920x1080) into a new MP4 file, stops after S seconds (default 5) and waits for the
// movie to be finished. Standard output, one "KEY VALUE" a line: first (the host time of the
// first frame handed to the output), stop (the stop's host time), the stream's counters (ticks,
// complete, idle, suspended, pool_dropped, missed, superseded, overtaken, slowest_late_ns, slowest_grab_ns), the output's (written, queue_dropped, queue_refused), and
// the outcome: "finished" or "failed TEXT". Host times are CLOCK_MONOTONIC nanoseconds. Exit
// status 0 when the movie was finished, 1 on a failure, 2 on a bad command line.
//
// With --portal: records a desktop portal cast instead (Wayland): the source chosen in the
// desktop's dialog, or restored from the token; --region crops it. Before the counters it
// prints "cast NODE W H CURSOR_MODE" (metadata, embedded) and "token T" (the restore token, or
// "-"), and "pointer NS X Y" (the frame's host time, the pointer's place in the source's pixels)
// for each frame whose pointer differs from the last one's, or "pointer NS hidden", and
// "cursor W H HOT_X HOT_Y" for each new image of the pointer (its size and hot spot). A start the
// user cancelled prints "cancelled TEXT" and exits with status 3.

#include "cli_text.hpp"
#include "orvo_capture/channel.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_platform/screencast_portal.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace orvo;

[[noreturn]] void usage(const char* why) { plenk::tools::refuse_command_line("orvo-screen-record", why); }

template <class T>
T number(std::string_view text) {
    return plenk::tools::number_or_refuse<T>("orvo-screen-record", text);
}

using plenk::tools::split;

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::optional<platform::x11::Area> area;
    std::uint32_t width = 1920, height = 1080, fps = 30;
    double seconds = 5;
    std::vector<std::uint32_t> excluded;
    std::optional<platform::portal::SourceType> portal;
    std::optional<std::string> restore_token;
    bool size_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (arg == "--out") {
            out = value();
        } else if (arg == "--area") {
            const auto parts = split(value(), ',');
            if (parts.size() != 4) usage("--area takes X,Y,W,H");
            area = platform::x11::Area{number<std::int32_t>(parts[0]), number<std::int32_t>(parts[1]),
                                       number<std::uint32_t>(parts[2]), number<std::uint32_t>(parts[3])};
        } else if (arg == "--size") {
            const auto parts = split(value(), 'x');
            if (parts.size() != 2) usage("--size takes WxH");
            width = number<std::uint32_t>(parts[0]);
            height = number<std::uint32_t>(parts[1]);
            size_given = true;
        } else if (arg == "--portal") {
            const std::string_view kind = value();
            if (kind != "monitor" && kind != "window") usage("--portal is monitor or window");
            portal = kind == "monitor" ? platform::portal::SourceType::monitor : platform::portal::SourceType::window;
        } else if (arg == "--restore-token") {
            restore_token = std::string(value());
        } else if (arg == "--region") {
            const auto parts = split(value(), ',');
            if (parts.size() != 4) usage("--region takes X,Y,W,H");
            area = platform::x11::Area{number<std::int32_t>(parts[0]), number<std::int32_t>(parts[1]),
                                       number<std::uint32_t>(parts[2]), number<std::uint32_t>(parts[3])};
        } else if (arg == "--fps") {
            fps = number<std::uint32_t>(value());
            if (fps != 30 && fps != 60) usage("--fps is 30 or 60");
        } else if (arg == "--seconds") {
            const std::string text(value());
            char* end = nullptr;
            seconds = std::strtod(text.c_str(), &end);
            if (end != text.c_str() + text.size() || !(seconds > 0)) usage("bad --seconds");
        } else if (arg == "--exclude") {
            excluded.push_back(number<std::uint32_t>(value()));
        } else {
            usage("unknown option");
        }
    }
    if (out.empty()) usage("no --out given");
    if (width == 0 || height == 0) usage("empty size");
    if (!portal && restore_token) usage("--restore-token needs --portal");

    std::shared_ptr<const platform::portal::CastSession> cast;
    if (portal) {
        static std::atomic<bool> never{false};
        platform::portal::CastRequest request;
        request.type = *portal;
        request.restore_token = restore_token;
        auto started = platform::portal::start_cast(request, never);
        if (!started) {
            const bool cancelled = started.error().kind == platform::portal::PortalError::Kind::cancelled;
            std::printf("%s %s\n", cancelled ? "cancelled" : "failed", started.error().text.c_str());
            return cancelled ? 3 : 1;
        }
        cast = std::make_shared<const platform::portal::CastSession>(std::move(*started));
        std::printf("cast %u %u %u %s\ntoken %s\n", cast->node(), cast->width(), cast->height(),
                    cast->cursor_mode() == platform::portal::CursorMode::metadata ? "metadata" : "embedded",
                    cast->restore_token().empty() ? "-" : cast->restore_token().c_str());
        std::fflush(stdout);
        if (!size_given) {
            width = area ? area->width : cast->width();
            height = area ? area->height : cast->height();
        }
    }

    auto [sender, receiver] = capture::make_channel<capture::Notice>();
    capture::RecordingSettings settings;
    settings.file = out;
    settings.width = width;
    settings.height = height;
    settings.frame_rate = fps;
    auto output = capture::RecordingOutput::start(settings, sender);
    if (!output) {
        std::printf("failed %s\n", output.error().to_string().c_str());
        return 1;
    }
    std::atomic<std::int64_t> first{-1};
    std::mutex error_mutex;
    std::string stream_error;
    platform::ScreenStreamConfig config;
    if (cast) {
        config.source = platform::ScreenStreamConfig::Portal{cast};
        config.source_rect = area;
    } else {
        config.source = platform::ScreenStreamConfig::Display{area.value_or(platform::x11::Area{0, 0, width, height}), excluded};
    }
    std::mutex pointer_mutex;
    std::optional<platform::FramePointer> last_pointer;
    std::shared_ptr<const platform::PointerImage> last_image;
    std::vector<std::string> pointer_lines;
    config.width = width;
    config.height = height;
    config.frame_rate = fps;
    config.pool_size = capture::frames_held(settings) + platform::kFramesInStream;
    auto stream = platform::ScreenStream::create(
        config,
        [&](const platform::ScreenFrame& frame) {
            if (frame.pointer) {
                const auto& p = *frame.pointer;
                std::lock_guard lock(pointer_mutex);
                if (!last_pointer || last_pointer->visible != p.visible ||
                    (p.visible && (last_pointer->x != p.x || last_pointer->y != p.y))) {
                    pointer_lines.push_back(p.visible ? fmt::format("pointer {} {} {}", frame.host_time_ns, p.x, p.y)
                                                      : fmt::format("pointer {} hidden", frame.host_time_ns));
                    last_pointer = p;
                }
                if (p.image && p.image != last_image) {
                    pointer_lines.push_back(fmt::format("cursor {} {} {} {}", p.image->width, p.image->height,
                                                        p.image->hot_x, p.image->hot_y));
                    last_image = p.image;
                }
            }
            const bool pixels = !frame.pixels.empty();
            if ((*output)->push(frame) && pixels) {
                std::int64_t none = -1;
                first.compare_exchange_strong(none, frame.host_time_ns);
            }
        },
        [&](const std::string& text) {
            std::lock_guard lock(error_mutex);
            stream_error = text;
        });
    if (!stream) {
        std::printf("failed %s\n", stream.error().c_str());
        return 1;
    }
    if (auto started = stream->start(); !started) {
        std::printf("failed %s\n", started.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stream->stop();
    // Taken after the stream's last tick, so no frame is later than the stop.
    const std::int64_t stop = platform::host_time_ns();
    (*output)->stop(stop);
    const auto notice = receiver.receive_for(std::chrono::minutes(5));

    for (const std::string& line : pointer_lines) std::printf("%s\n", line.c_str());
    const auto c = stream->counters();
    const auto n = (*output)->counts();
    std::printf("first %lld\nstop %lld\n", static_cast<long long>(first.load()), static_cast<long long>(stop));
    std::fputs(platform::counter_lines(c).c_str(), stdout);
    std::fputs(capture::counter_lines(n).c_str(), stdout);
    {
        std::lock_guard lock(error_mutex);
        if (!stream_error.empty()) {
            std::printf("failed %s\n", stream_error.c_str());
            return 1;
        }
    }
    if (!notice) {
        std::printf("failed the movie was not finished in time\n");
        return 1;
    }
    if (const auto* f = std::get_if<capture::Notice::Failed>(&notice->value)) {
        std::printf("failed %s\n", f->message.c_str());
        return 1;
    }
    std::printf("finished\n");
    return 0;
}
