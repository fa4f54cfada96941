#include "pulse_default_monitor.hpp"

#include <pulse/pulseaudio.h>

namespace orvo::platform::pulse {

std::optional<std::string> default_sink_monitor(Connection& c) {
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<std::string> sink, monitor;
    } q{c.loop(), {}, {}};
    finish(c.loop(), pa_context_get_server_info(
                         c.context(),
                         [](pa_context*, const pa_server_info* info, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (info && info->default_sink_name && *info->default_sink_name) q->sink = info->default_sink_name;
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    if (!q.sink) return std::nullopt;
    finish(c.loop(), pa_context_get_sink_info_by_name(
                         c.context(), q.sink->c_str(),
                         [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                             auto* q = static_cast<Query*>(user);
                             if (eol == 0 && info) {
                                 if (info->monitor_source_name && *info->monitor_source_name)
                                     q->monitor = info->monitor_source_name;
                                 return;
                             }
                             pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &q));
    return q.monitor;
}

}  // namespace orvo::platform::pulse
