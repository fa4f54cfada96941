#include "orvo_ui/shell/session_end.hpp"

#include "orvo_platform/signals.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include <atomic>
#include <csignal>

namespace orvo::ui::shell {
namespace {

std::atomic<std::uint64_t> requests{0};

}  // namespace

std::expected<void, std::string> listen_for_session_end() {
    auto installed = platform::handle_stop_signals([] { request_session_end(); }, {SIGTERM, SIGHUP});
    if (!installed) return std::unexpected("Listening for the end of the session: " + installed.error().message());
    return {};
}

void request_session_end() {
    requests.fetch_add(1);
    tk::wake_native_loop();
}

std::uint64_t session_end_requests() { return requests.load(); }

}  // namespace orvo::ui::shell
