// orvo-screen-record: the screen stream into the recording output, for a fixed time.
//
//   orvo-screen-record (--out FILE | --raw) [--area X,Y,W,H] [--size WxH] [--fps 30|60] [--seconds S]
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
// With --raw: no movie. Each tick's picture goes to standard output as it is, W x H pixels of
// 4 bytes (B, G, R, X), rows top first and nothing between frames, and a tick with no new
// picture writes the last one again, so the output holds one frame per tick from the first
// picture on, as a grabber at a fixed rate gives (`ffmpeg -f rawvideo -pix_fmt bgr0 -s WxH
// -framerate FPS -i -` reads it). The report goes to standard error; "written" counts the
// frames written, "queue_dropped" the ticks that found the writer's queue full (their frame is
// missing from the output).
//
// With --portal: records a desktop portal cast instead (Wayland): the source chosen in the
// desktop's dialog, or restored from the token; --region crops it. Before the counters it
// prints "cast NODE W H CURSOR_MODE" (metadata, embedded) and "token T" (the restore token, or
// "-"), and "pointer NS X Y" (the frame's host time, the pointer's place in the source's pixels)
// for each frame whose pointer differs from the last one's, or "pointer NS hidden", and
// "cursor W H HOT_X HOT_Y" for each new image of the pointer (its size and hot spot). A start the
// user cancelled prints "cancelled TEXT" and exits with status 3. Without --size the output is
// the cast's size (or the region's).

#include "cli_text.hpp"
#include "orvo_capture/channel.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_capture/recording_output.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/screen_stream.hpp"
#include "orvo_platform/screencast_portal.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace orvo;

[[noreturn]] void usage(const char* why) { plenk::tools::refuse_command_line("orvo-screen-record", why); }

template <class T>
T number(std::string_view text) {
    return plenk::tools::number_or_refuse<T>("orvo-screen-record", text);
}

using plenk::tools::split;

// The stream's frames as raw pictures on a descriptor, one per tick of the rate from the first
// picture on: a picture goes to the tick its time names or, when that tick was written already
// (a compositor's picture handed over late bears its own earlier time), to the first tick not
// written yet; a tick left without one (an idle tick, or one whose picture was lost) gets the
// last picture written again. The writing runs
// on a thread of its own, so a slow reader fills the queue instead of holding up the stream's
// ticks; a picture that finds the queue full is dropped and counted.
class RawFrameWriter {
public:
    RawFrameWriter(int fd, std::uint32_t fps) : fd_(fd), fps_(fps), thread_([this] { run(); }) {}
    RawFrameWriter(const RawFrameWriter&) = delete;
    RawFrameWriter& operator=(const RawFrameWriter&) = delete;
    ~RawFrameWriter() { (void)finish(); }

    // On the stream's thread.
    void push(const platform::ScreenFrame& frame) {
        if (frame.status == platform::FrameStatus::stopped) return;
        const bool picture = !frame.pixels.empty();
        std::lock_guard lock(mutex_);
        if (error_) return;
        if (!first_ns_) {
            if (!picture) return;
            first_ns_ = frame.host_time_ns;
        }
        const auto tick = static_cast<std::int64_t>(std::llround(double(frame.host_time_ns - *first_ns_) * fps_ / 1e9));
        if (!picture) {
            // The last picture again up to this tick.
            if (!queue_.empty() && !queue_.back().slot) queue_.back().tick = std::max(queue_.back().tick, tick);
            else queue_.push_back({tick, {}, 0, 0, 0, nullptr});
        } else if (held_ >= platform::kQueuedFrames) {
            ++dropped_;
            return;
        } else {
            queue_.push_back({tick, frame.pixels, frame.stride, frame.width * std::size_t{4}, frame.height, frame.slot});
            ++held_;
        }
        wake_.notify_one();
    }

    // Writes what is queued and ends the thread: the system's reason when a write failed.
    std::optional<std::string> finish() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        return error_;
    }

    capture::RecordingCounts counts() const {
        std::lock_guard lock(mutex_);
        capture::RecordingCounts c;
        c.written = written_;
        c.dropped = dropped_;
        return c;
    }

private:
    struct Entry {
        std::int64_t tick = 0;
        std::span<const std::uint8_t> pixels;  // none: the last picture again up to `tick`
        std::size_t stride = 0, row_bytes = 0;
        std::uint32_t rows = 0;
        std::shared_ptr<const void> slot;
    };

    // The system's reason when the descriptor took not all of it.
    std::optional<std::string> write_all(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return std::nullopt;
    }

    std::optional<std::string> write_picture(const Entry& e) {
        if (e.stride == e.row_bytes) return write_all(e.pixels.data(), e.row_bytes * e.rows);
        for (std::uint32_t y = 0; y < e.rows; ++y)
            if (auto failed = write_all(e.pixels.data() + y * e.stride, e.row_bytes)) return failed;
        return std::nullopt;
    }

    void run() {
        Entry last;
        std::int64_t next = 0;  // the first tick not written yet
        for (;;) {
            Entry e;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
                if (queue_.empty()) return;
                e = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<std::string> failed;
            const std::int64_t repeat_to = e.slot ? e.tick : e.tick + 1;
            for (; !failed && last.slot && next < repeat_to; ++next) failed = write_picture(last);
            if (!failed && e.slot) {
                failed = write_picture(e);
                ++next;
            }
            std::lock_guard lock(mutex_);
            written_ = static_cast<std::uint64_t>(next);
            if (e.slot) {
                --held_;
                last = std::move(e);
            }
            if (failed) {
                error_ = std::move(failed);
                queue_.clear();
                held_ = 0;
                return;
            }
        }
    }

    const int fd_;
    const std::uint32_t fps_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::size_t held_ = 0;  // queued entries holding a picture
    std::optional<std::int64_t> first_ns_;
    std::uint64_t written_ = 0, dropped_ = 0;
    bool ending_ = false;
    std::optional<std::string> error_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::optional<platform::x11::Area> area;
    std::uint32_t width = 1920, height = 1080, fps = 30;
    double seconds = 5;
    std::vector<std::uint32_t> excluded;
    std::optional<platform::portal::SourceType> portal;
    std::optional<std::string> restore_token;
    bool size_given = false, raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (arg == "--out") {
            out = value();
        } else if (arg == "--raw") {
            raw = true;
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
    if (out.empty() == !raw) usage(raw ? "--raw writes no --out" : "no --out given");
    if (width == 0 || height == 0) usage("empty size");
    if (!portal && restore_token) usage("--restore-token needs --portal");
    // Raw pictures take standard output; the report goes beside them.
    std::FILE* const report = raw ? stderr : stdout;

    std::shared_ptr<const platform::portal::CastSession> cast;
    if (portal) {
        static std::atomic<bool> never{false};
        platform::portal::CastRequest request;
        request.type = *portal;
        request.restore_token = restore_token;
        auto started = platform::portal::start_cast(request, never);
        if (!started) {
            const bool cancelled = started.error().kind == platform::portal::PortalError::Kind::cancelled;
            std::fprintf(report, "%s %s\n", cancelled ? "cancelled" : "failed", started.error().text.c_str());
            return cancelled ? 3 : 1;
        }
        cast = std::make_shared<const platform::portal::CastSession>(std::move(*started));
        std::fprintf(report, "cast %u %u %u %s\ntoken %s\n", cast->node(), cast->width(), cast->height(),
                    cast->cursor_mode() == platform::portal::CursorMode::metadata ? "metadata" : "embedded",
                    cast->restore_token().empty() ? "-" : cast->restore_token().c_str());
        std::fflush(report);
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
    std::unique_ptr<capture::RecordingOutput> output;
    std::optional<RawFrameWriter> writer;
    if (raw) {
        // A reader that went away is a failed write, not the end of this process.
        std::signal(SIGPIPE, SIG_IGN);
        // Fewer, larger writes into a pipe (the system may keep it smaller).
        (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
        writer.emplace(STDOUT_FILENO, fps);
    } else {
        auto started = capture::RecordingOutput::start(settings, sender);
        if (!started) {
            std::printf("failed %s\n", started.error().to_string().c_str());
            return 1;
        }
        output = std::move(*started);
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
    // The raw writer holds as many: its queue and the last picture written.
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
            if (writer) writer->push(frame);
            if ((writer || output->push(frame)) && pixels) {
                std::int64_t none = -1;
                first.compare_exchange_strong(none, frame.host_time_ns);
            }
        },
        [&](const std::string& text) {
            std::lock_guard lock(error_mutex);
            stream_error = text;
        });
    if (!stream) {
        std::fprintf(report, "failed %s\n", stream.error().c_str());
        return 1;
    }
    if (auto started = stream->start(); !started) {
        std::fprintf(report, "failed %s\n", started.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stream->stop();
    // Taken after the stream's last tick, so no frame is later than the stop.
    const std::int64_t stop = platform::host_time_ns();
    std::optional<std::string> write_error;
    std::optional<capture::Notice> notice;
    if (writer) {
        write_error = writer->finish();
    } else {
        output->stop(stop);
        notice = receiver.receive_for(std::chrono::minutes(5));
    }

    for (const std::string& line : pointer_lines) std::fprintf(report, "%s\n", line.c_str());
    const auto c = stream->counters();
    const auto n = writer ? writer->counts() : output->counts();
    std::fprintf(report, "first %lld\nstop %lld\n", static_cast<long long>(first.load()), static_cast<long long>(stop));
    std::fputs(platform::counter_lines(c).c_str(), report);
    std::fputs(capture::counter_lines(n).c_str(), report);
    {
        std::lock_guard lock(error_mutex);
        if (!stream_error.empty()) {
            std::fprintf(report, "failed %s\n", stream_error.c_str());
            return 1;
        }
    }
    if (writer) {
        if (write_error) {
            std::fprintf(report, "failed writing the frames: %s\n", write_error->c_str());
            return 1;
        }
        std::fprintf(report, "finished\n");
        return 0;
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
