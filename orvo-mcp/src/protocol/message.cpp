#include "orvo_mcp/protocol/message.hpp"

#include <algorithm>
#include <vector>

namespace orvo::mcp::protocol {
namespace {

void write_sorted(json::Writer& w, const json::Value& v) {
    switch (v.kind()) {
        case json::Kind::Array:
            w.begin_array();
            for (const json::Value& item : v.items()) write_sorted(w, item);
            w.end_array();
            return;
        case json::Kind::Object: {
            std::vector<const json::Member*> members;
            members.reserve(v.members().size());
            for (const json::Member& m : v.members()) members.push_back(&m);
            std::stable_sort(members.begin(), members.end(),
                             [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
            w.begin_object();
            for (const json::Member* m : members) {
                w.key(m->key);
                write_sorted(w, m->value);
            }
            w.end_object();
            return;
        }
        default:
            w.value(v);
    }
}

void write_id(json::Writer& w, const json::Value* id) {
    w.key("id");
    if (id != nullptr) {
        w.value(*id);
    } else {
        w.null();
    }
}

std::string finished(json::Writer&& w) {
    auto text = std::move(w).finish();
    // Values come from parsed text or from the program; a refusal (a string
    // that is not UTF-8) becomes an internal error rather than a broken line.
    if (!text) return R"({"error":{"code":-32603,"message":"response could not be written as JSON"},"id":null,"jsonrpc":"2.0"})";
    return std::move(*text);
}

bool is_id(const json::Value& v) { return v.is_string() || v.is_number(); }

}  // namespace

std::string sorted_text(const json::Value& value) {
    json::Writer w;
    write_sorted(w, value);
    return finished(std::move(w));
}

std::string result_text(const json::Value* id, const json::Value& result) {
    json::Writer w;
    w.begin_object();
    write_id(w, id);
    w.key("jsonrpc");
    w.string("2.0");
    w.key("result");
    write_sorted(w, result);
    w.end_object();
    return finished(std::move(w));
}

std::string error_text(const json::Value* id, const RpcError& error) {
    json::Writer w;
    w.begin_object();
    w.key("error");
    w.begin_object();
    w.key("code");
    w.i64(error.code);
    w.key("message");
    w.string(error.message);
    w.end_object();
    write_id(w, id);
    w.key("jsonrpc");
    w.string("2.0");
    w.end_object();
    return finished(std::move(w));
}

Incoming classify(const json::Value& message) {
    if (!message.is_object()) return Invalid{{}, {kInvalidRequest, "Invalid request: expected a JSON object"}};
    const json::Value* id = message.find("id");
    const json::Value* method = message.find("method");
    std::optional<json::Value> kept_id;
    if (id != nullptr && is_id(*id)) kept_id = *id;
    const auto invalid = [&](std::string text) { return Invalid{kept_id, {kInvalidRequest, std::move(text)}}; };

    const json::Value* version = message.find("jsonrpc");
    if (version == nullptr || !version->is_string() || version->as_string() != "2.0") {
        return invalid("Invalid request: \"jsonrpc\" must be \"2.0\"");
    }
    if (method == nullptr) {
        if (message.find("result") != nullptr || message.find("error") != nullptr) return Reply{};
        return invalid("Invalid request: missing \"method\"");
    }
    if (!method->is_string()) return invalid("Invalid request: \"method\" must be a string");
    if (id != nullptr && !is_id(*id)) return invalid("Invalid request: \"id\" must be a string or a number");
    const json::Value* params = message.find("params");
    if (params != nullptr && !params->is_object()) {
        if (!params->is_null()) return invalid("Invalid request: \"params\" must be an object");
        params = nullptr;
    }
    return Call{kept_id, method->as_string(), params};
}

}  // namespace orvo::mcp::protocol
