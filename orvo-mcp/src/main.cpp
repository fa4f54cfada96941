// orvo-mcp: check the command line and the project, then serve the MCP tools
// over standard input and output until the client closes the input; in
// capture mode SIGINT, SIGTERM and SIGHUP end the service too, and a running
// recording is finished before the program exits. Without capture they end
// the program at once, as by default, once a running export was cancelled
// and its hidden file removed.

#include "orvo_encode/temp_output.hpp"
#include "orvo_mcp/protocol/service.hpp"
#include "orvo_mcp/server/command_line.hpp"
#include "orvo_mcp/server/runtime.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_mcp/server/startup.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_platform/thread_name.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using orvo::core::AppError;

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void finish(int status) { std::_Exit(status); }

[[noreturn]] void fail(const AppError& error) {
    write_all(STDERR_FILENO, error.report());
    finish(1);
}

// A stop signal without capture: the programs a tool runs (ffmpeg) end, which
// a signal sent to the server alone would not do; then the hidden files and
// scratch folders go, with nothing left writing in them; then the signal's
// default action ends the program (the handler was reset on entry, and the
// raised signal is delivered once the handler returns).
void stop_now(int signal) {
    orvo::platform::end_children();
    orvo::encode::abandon_unpublished_outputs();
    ::raise(signal);
}

std::error_code last_error() { return {errno, std::system_category()}; }

// The protocol keeps its own close-on-exec copies of standard input and
// output; from then on descriptor 0 reads /dev/null and 1 writes to standard
// error, so neither the engine nor a child program reaches the protocol.
struct ProtocolStreams {
    int in = -1, out = -1;
};

std::expected<ProtocolStreams, std::error_code> take_protocol_streams() {
    ProtocolStreams s;
    s.in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (s.in < 0) return std::unexpected(last_error());
    s.out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (s.out < 0) return std::unexpected(last_error());
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return std::unexpected(last_error());
    if (::dup2(null, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return std::unexpected(last_error());
    ::close(null);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that closed its end is a transport failure, not a kill.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    auto args = orvo::mcp::parse_args(words);
    if (!args) {
        write_all(args.error().to_stdout ? STDOUT_FILENO : STDERR_FILENO, args.error().text);
        return args.error().status;
    }

    auto streams = take_protocol_streams();
    if (!streams) fail(orvo::core::app_error(streams.error()));

    auto pool = orvo::mcp::BlockingPool::start("orvo-mcp-worker");
    if (!pool) {
        write_all(STDERR_FILENO, std::string("Failed building the Runtime: ") + pool.error().what() + "\n");
        std::abort();
    }

    auto config = orvo::mcp::check_start(*args);
    if (!config) fail(config.error());

    auto server = orvo::mcp::OrvoServer::make(config->project, config->out, config->assets, config->capture, **pool);
    if (!server) {
        // A parameter record whose schema is broken: a fault of the program.
        write_all(STDERR_FILENO, server.error() + "\n");
        std::abort();
    }

    orvo::mcp::ServerMethods methods(*server, **pool);
    orvo::mcp::protocol::Service service(methods, streams->in, streams->out);

    if (config->capture) {
        // One thread takes SIGTERM, SIGINT and SIGHUP for the rest of the run: the
        // first ends the service, later ones change nothing.
        try {
            std::thread([&service, stop_signals] {
                orvo::platform::set_current_thread_name("orvo-mcp-signal");
                bool first = true;
                for (;;) {
                    int signal = 0;
                    if (sigwait(&stop_signals, &signal) != 0) continue;
                    if (first) {
                        orvo::encode::abandon_unpublished_outputs();
                        service.cancel();
                    }
                    first = false;
                }
            }).detach();
        } catch (const std::system_error& e) {
            fail(AppError{"installing the SIGTERM, SIGINT and SIGHUP listeners", {e.code().message()}});
        }
    } else {
        // SIGINT, SIGTERM and SIGHUP end the program by their default action, after the
        // hidden files of running exports are gone. Only this thread takes them.
        struct sigaction stop {};
        stop.sa_handler = stop_now;
        stop.sa_flags = SA_RESETHAND;
        sigemptyset(&stop.sa_mask);
        ::sigaction(SIGTERM, &stop, nullptr);
        ::sigaction(SIGINT, &stop, nullptr);
        ::sigaction(SIGHUP, &stop, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    }

    auto ended = service.run();
    if (!config->capture) {
        if (!ended) fail(ended.error());
        finish(0);
    }

    std::promise<std::expected<void, AppError>> stopped;
    auto shutdown = stopped.get_future();
    (*pool)->submit([&server, &stopped] {
        try {
            stopped.set_value(server->shutdown_recording());
        } catch (...) {
            stopped.set_exception(std::current_exception());
        }
    });
    std::expected<void, AppError> outcome;
    try {
        outcome = shutdown.get();
    } catch (const std::exception& e) {
        fail(AppError{std::string(orvo::mcp::kWorkerFailed), {e.what()}});
    }
    if (!outcome) fail(outcome.error());
    if (!ended) fail(ended.error());
    finish(0);
}
