#pragma once
// JSON-RPC 2.0 messages: error codes, the classification of an incoming
// message and the compact text of a response. Every object written has its
// keys in ascending byte order.

#include "orvo_core/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::mcp::protocol {

namespace json = core::json;

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

struct RpcError {
    int code = 0;
    std::string message;

    friend bool operator==(const RpcError&, const RpcError&) = default;
};

// A request (with an id) or a notification (without one).
struct Call {
    std::optional<json::Value> id;  // a string or a number
    std::string method;
    const json::Value* params = nullptr;  // an object, or none
};

// A response of the peer: the server sends no requests, so these are ignored.
struct Reply {};

// A message that is no valid call: answered with the error and the id when
// one could be read (null otherwise).
struct Invalid {
    std::optional<json::Value> id;
    RpcError error;
};

using Incoming = std::variant<Call, Reply, Invalid>;

// Classifies one message (a member of a batch or a whole line).
Incoming classify(const json::Value& message);

// The compact text of a response: the result or the error, with the id (null when none).
std::string result_text(const json::Value* id, const json::Value& result);
std::string error_text(const json::Value* id, const RpcError& error);

// Compact text of a value with every object's members in ascending byte order
// of their keys (a stable sort).
std::string sorted_text(const json::Value& value);

}  // namespace orvo::mcp::protocol
