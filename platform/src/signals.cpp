#include "orvo_platform/signals.hpp"

#include <cerrno>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace orvo::platform {

std::expected<void, std::error_code> handle_stop_signals(std::function<void()> action, std::initializer_list<int> signals) {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : signals) sigaddset(&stop, signal);
    if (const int e = pthread_sigmask(SIG_BLOCK, &stop, nullptr); e != 0)
        return std::unexpected(std::error_code(e, std::generic_category()));
    try {
        std::thread([stop, action = std::move(action)] {
            for (;;) {
                siginfo_t info{};
                if (::sigwaitinfo(&stop, &info) > 0) action();
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return {};
}

std::expected<void, std::error_code> ignore_broken_pipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

}  // namespace orvo::platform
