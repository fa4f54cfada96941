#pragma once
// The MCP service over a pair of descriptors: the handshake, then requests
// served as they arrive. One thread reads; answers are written whole, one per
// line, as they are ready, possibly out of order.

#include "orvo_core/app_error.hpp"
#include "orvo_mcp/protocol/framing.hpp"
#include "orvo_mcp/protocol/message.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::mcp::protocol {

// The protocol versions spoken, all with the same messages.
inline constexpr std::array<std::string_view, 5> kProtocolVersions{"2024-11-05", "2025-03-26", "2025-06-18",
                                                                   "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kDefaultProtocolVersion = "2026-07-28";
// The one listed version under which a client may send batches.
inline constexpr std::string_view kBatchProtocolVersion = "2025-03-26";

// The version answered to a client that asks for `requested`.
std::string_view negotiated_version(std::string_view requested);

// The answer to one request: its result or a JSON-RPC error.
using Answer = std::expected<json::Value, RpcError>;
// Called exactly once per request, from any thread.
using Respond = std::function<void(Answer)>;

// What the server behind the service offers.
class Methods {
public:
    virtual ~Methods() = default;
    // The result of "initialize" without "protocolVersion".
    virtual json::Value initialize_result() const = 0;
    // The result of "tools/list".
    virtual const json::Value& tools_list() const = 0;
    // Answers a "tools/call" (params an object, or none) now or later.
    // `cancelled` turns true when the client cancels the request; work that
    // watches it may stop early (its answer is dropped either way).
    virtual void call_tool(const json::Value* params, Respond respond,
                           std::shared_ptr<const std::atomic<bool>> cancelled) = 0;
};

// How a service ended that did not fail.
enum class End { input_closed, transport_failed, cancelled };

class Service {
public:
    // Reads in_fd and writes out_fd; both stay the caller's.
    Service(Methods& methods, int in_fd, int out_fd, std::size_t max_line = kMaxLine);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Serves on the calling thread. The handshake comes first: input closed
    // before it, or a first message that is no valid "initialize" request,
    // fails the service. At the end of the input, answers still being worked
    // on are written before it returns; after cancel(), they are dropped.
    std::expected<End, core::AppError> run();
    // From any thread: stop taking requests.
    void cancel();

private:
    struct Shared;
    std::expected<End, core::AppError> serve();
    void serve_line(const std::string& text);
    // Takes the text of an answer, or none when a cancelled request's answer is dropped.
    using Sink = std::function<void(std::optional<std::string>)>;
    void serve_call(const Call& call, const Sink& send);

    Methods& methods_;
    LineReader reader_;
    std::shared_ptr<Shared> shared_;
    bool batches_ = false;
};

}  // namespace orvo::mcp::protocol
