#include "serve.hpp"

#include "orvo_share/review_server.hpp"
#include "orvo_platform/thread_name.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <thread>

namespace orvo::share {
namespace {

constexpr auto kReceiveWait = std::chrono::milliseconds(150);
constexpr int kWorkers = 4;

std::mutex entropy_mutex;
EntropySource entropy;

bool system_entropy(std::span<std::uint8_t> bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> draw_token() {
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard lock(entropy_mutex);
        if (!(entropy ? entropy(bytes) : system_entropy(bytes))) return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (auto b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

}  // namespace

void set_entropy_source(EntropySource source) {
    std::lock_guard lock(entropy_mutex);
    entropy = std::move(source);
}

std::expected<Listening, Error> listen(const http::Address& address) {
    auto server = http::Server::bind(address);
    if (!server) return std::unexpected(Error{Error::Io{server.error()}}.with_context("Cannot listen on " + address.host_port()));
    const auto token = draw_token();
    if (!token) return std::unexpected(Error{Fault::NoLink});
    Listening l;
    l.base = "/r/" + *token + "/";
    l.link = "http://" + (*server)->local_address().host_port() + l.base;
    l.server = std::move(*server);
    return l;
}

std::expected<std::shared_ptr<std::atomic<bool>>, Error> start_workers(std::shared_ptr<http::Server> server,
                                                                       std::shared_ptr<Handler> handler) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < kWorkers; ++i) {
        try {
            std::thread([server, handler, stop] {
                orvo::platform::set_current_thread_name("orvo-review");
                const StopFlag seen = stop;
                while (!stop->load()) {
                    auto request = server->receive(kReceiveWait);
                    if (!request) return;
                    if (*request) handler->dispatch(**request, seen);
                }
            }).detach();
        } catch (const std::system_error& e) {
            stop->store(true);
            return std::unexpected(Error{Error::Io{e.code()}});
        }
    }
    return stop;
}

std::optional<std::string_view> route_of(const http::Request& request, std::string_view host, std::string_view base) {
    if (request.header("Host") != std::optional<std::string_view>(host)) return std::nullopt;
    std::string_view path = request.target();
    path = path.substr(0, path.find('?'));
    if (!path.starts_with(base)) return std::nullopt;
    return path.substr(base.size());
}

void send(http::Request& request, int status, std::string_view content_type, std::string body) {
    http::Response response;
    response.status = status;
    response.headers = {{"Content-Type", std::string(content_type)},
                        {"Referrer-Policy", "no-referrer"},
                        {"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body = std::move(body);
    [[maybe_unused]] auto written = request.respond(std::move(response));
}

}  // namespace orvo::share
