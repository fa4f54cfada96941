#pragma once
// What the tool bodies share for their answers: records in their JSON form,
// one-key answers, and refusals with a fixed message.

#include "orvo_core/app_error.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_mcp/schema/declare.hpp"
#include "orvo_mcp/server/tools.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace orvo::mcp::server {

namespace json = core::json;

using Refusal = std::unexpected<core::AppError>;
inline Refusal refuse(std::string_view message) { return Refusal(core::AppError{std::string(message), {}}); }
// The operating system's error number in its own words.
inline Refusal refuse_system(int error) {
    return Refusal(core::app_error(std::error_code(error, std::generic_category())));
}

// A record in its JSON form; a writer failure is the manifest error.
template <class T>
std::expected<json::Value, core::AppError> value_of(const T& x) {
    auto v = json::to_value(x);
    if (!v) return std::unexpected(core::app_error(core::Error::manifest(std::move(v.error()))));
    return std::move(*v);
}

// {key: the value's JSON form}.
template <class T>
ToolOutcome answer(std::string_view key, const T& x) {
    auto v = value_of(x);
    if (!v) return std::unexpected(std::move(v.error()));
    return build::object({{key, std::move(*v)}});
}

}  // namespace orvo::mcp::server
