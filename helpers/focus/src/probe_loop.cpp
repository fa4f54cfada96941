#include "probe_loop.hpp"

#include "accessibility.hpp"
#include "desktop.hpp"
#include "orvo_capture/host_clock.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "probe_request.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace orvo::focus_helper {

namespace {

// Every accessibility call of the probe gives up after this long.
constexpr int kProbeTimeoutMs = 120;

struct Probing {
    Probe probe;
    Accessibility& accessibility;
    std::optional<Desktop> desktop;
    bool wayland = false;
    std::string pending;
    GMainLoop* loop = nullptr;

    void answer(std::string_view line) {
        // Focus changes that arrived while waiting count for this request.
        accessibility.take_events();
        const auto request = parse_request(line, capture::host_time_ns());
        if (!request) return;
        // On a Wayland desktop (Xwayland's display, if any, knows only its own clients) the bus
        // names the frontmost application, positions are the toolkits' own, and no window list
        // exists to match a window take.
        if (wayland ? probe.window != 0 : !desktop) return;
        const auto frontmost = wayland ? accessibility.active_application() : desktop->frontmost_pid();
        if (!frontmost || *frontmost == probe.excluded) return;
        if (request->pid > 0 && request->pid != *frontmost) return;
        const auto element = accessibility.focused_element(*frontmost);
        if (!element) return;
        // The window list only when a window is recorded; otherwise the origin alone.
        std::optional<Desktop::Windows> listed;
        std::optional<capture::RootOrigin> origin;
        if (wayland) {
            origin = capture::RootOrigin{};
        } else if (probe.window != 0) {
            listed = desktop->windows();
            if (listed) origin = listed->origin;
        } else {
            origin = desktop->origin();
        }
        if (!origin) return;
        const auto global = [&](const std::optional<Rect>& r) -> std::optional<Rect> {
            if (!r) return std::nullopt;
            return to_global(*r, *origin);
        };
        if (probe.window != 0 &&
            !matches_window(listed->windows, probe.window, *frontmost, global(element->window_frame))) {
            return;
        }
        ElementFacts facts = element->facts;
        facts.range_bounds = global(facts.range_bounds);
        facts.element_frame = global(facts.element_frame);
        std::string out;
        if (wayland && !window_covers(element->window_frame, request->frame)) {
            // Where the window lies is not told: the caret's place within it is no place on
            // the screen. The take puts the key at the pointer.
            if (!takes_typing(facts)) return;
            out = pointer_answer_line(*request);
        } else {
            const auto point = insertion_point(facts, request->frame);
            if (!point) return;
            out = answer_line(*request, *point);
        }
        std::size_t written = 0;
        while (written < out.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, out.data() + written, out.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
    }

    // Reads what standard input has; false at its end.
    bool read_input() {
        char chunk[4096];
        ssize_t n = 0;
        do {
            n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (!pending.empty()) answer(std::exchange(pending, std::string()));
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            answer(std::string_view(pending).substr(start, end - start));
        }
        pending.erase(0, start);
        return true;
    }

    static gboolean readable(gint, GIOCondition, gpointer self_pointer) {
        auto* self = static_cast<Probing*>(self_pointer);
        if (self->read_input()) return G_SOURCE_CONTINUE;
        g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

int run_probe(const Probe& probe) {
    // A reader that went away makes writes fail, not end the program: it still
    // runs to the end of its input.
    std::signal(SIGPIPE, SIG_IGN);
    auto accessibility = Accessibility::connect_or_exit(kProbeTimeoutMs, kExitNotTrusted);
    if (!accessibility) return kExitNotTrusted;
    accessibility->follow_focus();
    Probing probing{probe, *accessibility, Desktop::open(), platform::input::evdev_session(), {}, g_main_loop_new(nullptr, FALSE)};
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Probing::readable, &probing);
    g_main_loop_run(probing.loop);
    g_main_loop_unref(probing.loop);
    return kExitDone;
}

}  // namespace orvo::focus_helper
