#pragma once
// Publishing a review folder over HTTP for as long as a Session lives: the viewer page in
// session mode, the video with byte ranges and, when the review takes feedback, its two
// routes; all under a random base path "/r/" + 32 hexadecimal digits + "/". The browser
// studio files are served the same way, and lan_ip finds this computer's address on the
// local network.

#include "orvo_share/error.hpp"
#include "orvo_share/http_server.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::share {

class Session {
public:
    // The review folder for viewers on the listener's own address.
    static std::expected<Session, Error> start(const std::filesystem::path& review, const http::Address& listener);
    // With a public HTTPS origin, which the link and the Host and Origin checks then use;
    // the listener must then be a loopback address.
    static std::expected<Session, Error> with_origin(const std::filesystem::path& review, const http::Address& listener,
                                                     std::optional<std::string_view> origin);
    // The packaged browser editor in `studio` on 127.0.0.1 and `port` (0: any free port).
    static std::expected<Session, Error> browser_studio_at(const std::filesystem::path& studio, std::uint16_t port);

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept;
    // Stops the session: requests get 404, running downloads end at their next read, and
    // the workers leave within one receive wait.
    ~Session();

    const std::string& link() const { return link_; }
    const http::Address& address() const { return address_; }

private:
    Session() = default;
    std::string link_;
    http::Address address_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

// This computer's address on the local network: the source address of the route to a
// documentation address; "No local network address" when that is loopback or unspecified.
std::expected<http::Address, Error> lan_ip();

// The source of the link tokens' random bytes: getrandom unless a test puts another in
// place (an empty function puts getrandom back).
using EntropySource = std::function<bool(std::span<std::uint8_t>)>;
void set_entropy_source(EntropySource source);

}  // namespace orvo::share
