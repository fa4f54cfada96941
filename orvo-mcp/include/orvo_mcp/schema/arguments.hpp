#pragma once
// A tool call's arguments: their normal form, their decoding into a parameter
// record, and the published input schema of a parameter record.

#include "orvo_mcp/schema/declare.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvo::mcp {

// The identifier of the JSON Schema draft 2020-12 meta-schema.
inline constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";

// The prefix of every decoding failure sent back to the client.
inline constexpr std::string_view kInvalidParamsPrefix = "failed to deserialize parameters: ";

// The value with every object's members sorted by key bytes and a repeated
// key reduced to its last value, at every depth.
json::Value normalised(const json::Value& v);

// Why a call's arguments do not make a parameter record.
struct DecodeFailure {
    std::string message;  // the decoder's message, without a position

    // The text of the invalid-params reply: the prefix and the message.
    std::string reply_text() const { return std::string(kInvalidParamsPrefix).append(message); }

    friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// Decodes a call's "arguments" (absent: the empty object) into the record.
template <Named T>
std::expected<T, DecodeFailure> decode_arguments(const json::Value* arguments) {
    const json::Value v = arguments != nullptr ? normalised(*arguments) : json::Value::object();
    T out{};
    if (auto r = Declared<T>::get().decode(v, out, Place::Root); !r) {
        return std::unexpected(DecodeFailure{std::move(r.error().message)});
    }
    return out;
}

// The published document of a type's schema: the root without "title" and
// "description", with "$schema" and, when named types are used, "$defs"; every
// object's keys in ascending byte order.
json::Value input_schema_document(const std::function<json::Value(Generator&)>& root);

// A parameter record's input schema, built on first use and shared after.
template <Named T>
const json::Value& input_schema() {
    static const json::Value document =
        input_schema_document([](Generator& g) { return Declared<T>::get().schema(g); });
    return document;
}

// Compact JSON text of a document.
std::string compact_text(const json::Value& document);

// One parameter record of the tool table: its name and its input schema.
struct ParameterRecord {
    std::string_view name;
    const json::Value& (*input_schema)();
};

// Every parameter record of the tools, Empty first.
std::span<const ParameterRecord> parameter_records();

}  // namespace orvo::mcp
