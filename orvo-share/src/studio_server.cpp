// The packaged browser editor served on the loopback address, and the local network
// address.

#include "orvo_core/dir_handle.hpp"
#include "orvo_share/review_server.hpp"
#include "serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace orvo::share {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kStudioFiles{{
    {"index.html", "text/html; charset=utf-8"},
    {"record.html", "text/html; charset=utf-8"},
    {"editor.js", "text/javascript"},
    {"audio.mjs", "text/javascript"},
    {"record.mjs", "text/javascript"},
    {"dialogs.mjs", "text/javascript"},
    {"browser-take.mjs", "text/javascript"},
    {"waveform-worker.mjs", "text/javascript"},
    {"pkg/orvo_ui.js", "text/javascript"},
    {"dialogs.css", "text/css; charset=utf-8"},
    {"session.json", "application/json"},
    {"orvoplenk.svg", "image/svg+xml"},
    {"OrvoPlenk.png", "image/png"},
    {"pkg/orvo_ui_bg.wasm", "application/wasm"},
}};

// A generated glue script: "pkg/snippets/" and segments of letters, digits, "-", "." and
// "_" (none empty, none "." or ".."), ending in ".js".
bool glue_script(std::string_view path) {
    constexpr std::string_view kPrefix = "pkg/snippets/";
    if (!path.starts_with(kPrefix) || !path.ends_with(".js")) return false;
    std::string_view rest = path.substr(kPrefix.size());
    for (;;) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        const bool plain = std::all_of(segment.begin(), segment.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        });
        if (!plain) return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

std::optional<std::string_view> studio_type(std::string_view path) {
    if (path.empty()) path = "index.html";
    for (const auto& [name, type] : kStudioFiles) {
        if (path == name) return type;
    }
    if (glue_script(path)) return "text/javascript";
    return std::nullopt;
}

struct Studio : Handler {
    std::string expected_host;
    std::string base;
    core::DirHandle folder;
    explicit Studio(core::DirHandle f) : folder(std::move(f)) {}

    void dispatch(http::Request& request, const StopFlag& stop) override {
        if (request.method() != "GET" && request.method() != "HEAD") return send(request, 404);
        const auto route = route_of(request, expected_host, base);
        if (!route) return send(request, 404);
        const auto type = studio_type(*route);
        if (!type) return send(request, 404);
        auto file = folder.open_beneath(route->empty() ? "index.html" : *route, O_RDONLY | O_NONBLOCK);
        if (!file) return send(request, 404);
        struct stat st{};
        if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return send(request, 404);
        http::Response response;
        response.headers = {{"Content-Type", std::string(*type)}, {"Referrer-Policy", "no-referrer"}};
        response.length = static_cast<std::uint64_t>(st.st_size);
        response.file = http::FileBody{std::move(*file), stop};
        [[maybe_unused]] auto written = request.respond(std::move(response));
    }
};

}  // namespace

std::expected<Session, Error> Session::browser_studio_at(const std::filesystem::path& studio, std::uint16_t port) {
    auto folder = core::DirHandle::open(studio.c_str());
    if (!folder) return std::unexpected(Error{Error::Io{folder.error()}});
    const auto module = folder->stat_beneath("pkg/orvo_ui_bg.wasm");
    if (!module) return std::unexpected(Error{Error::Io{module.error()}});
    if (!S_ISREG(module->st_mode)) return std::unexpected(Error{Fault::MissingWebEditor});
    auto listening = listen(*http::Address::parse("127.0.0.1", port));
    if (!listening) return std::unexpected(listening.error());
    auto handler = std::make_shared<Studio>(std::move(*folder));
    handler->base = listening->base;
    handler->expected_host = listening->server->local_address().host_port();
    Session session;
    session.address_ = listening->server->local_address();
    session.link_ = listening->link;
    auto stop = start_workers(std::move(listening->server), std::move(handler));
    if (!stop) return std::unexpected(stop.error());
    session.stop_ = std::move(*stop);
    return session;
}

std::expected<http::Address, Error> lan_ip() {
    const auto io = [] { return std::unexpected(Error{Error::Io{{errno, std::system_category()}}}); };
    const core::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return io();
    const auto any = *http::Address::parse("0.0.0.0", 0);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any.storage), any.length) != 0) return io();
    // TEST-NET-1; connecting a datagram socket only chooses the route, nothing is sent.
    const auto documentation = *http::Address::parse("192.0.2.1", 9);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&documentation.storage), documentation.length) != 0) return io();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return io();
    auto address = http::Address::from(reinterpret_cast<const sockaddr*>(&local), length);
    if (address.unspecified() || address.loopback()) return std::unexpected(Error{Fault::NoLocalAddress});
    return address;
}

}  // namespace orvo::share
