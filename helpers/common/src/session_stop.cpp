#include "orvo_helper_common/session_stop.hpp"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace orvo::helper_common {
namespace {

std::atomic<pid_t> owner{0};

// Only async-signal-safe calls: the parent's pid, the disposition and the signal again.
void on_terminate(int) {
    if (::getppid() == owner.load(std::memory_order_relaxed)) return;
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
}

}  // namespace

void outlive_session_stop_while_owned() {
    owner.store(::getppid(), std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace orvo::helper_common
