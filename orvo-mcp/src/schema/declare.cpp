#include "orvo_mcp/schema/declare.hpp"

#include <fmt/format.h>

namespace orvo::mcp {

namespace build {

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }

json::Value integer(std::int64_t n) { return json::Value::number(std::to_string(n)); }

json::Value flag(bool b) { return json::Value::boolean(b); }

json::Value list(std::vector<json::Value> items) { return json::Value::array(std::move(items)); }

json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    json::Value o = json::Value::object();
    for (const auto& [key, value] : members) set(o, key, value);
    return o;
}

void set(json::Value& object, std::string_view key, json::Value value) {
    for (json::Member& m : object.members()) {
        if (m.key == key) {
            m.value = std::move(value);
            return;
        }
    }
    object.members().push_back(json::Member{std::string(key), 0, std::move(value)});
}

void erase(json::Value& object, std::string_view key) {
    std::erase_if(object.members(), [&](const json::Member& m) { return m.key == key; });
}

const json::Value* get(const json::Value& object, std::string_view key) {
    return object.is_object() ? object.find(key) : nullptr;
}

}  // namespace build

json::Value Generator::reference(const void* type, std::string_view name,
                                 const std::function<json::Value(Generator&)>& make) {
    auto ref = [](std::string_view filed) { return build::object({{"$ref", build::text("#/$defs/" + std::string(filed))}}); };
    for (const Definition& d : definitions_) {
        if (d.type == type) return ref(d.name);
    }
    auto taken = [&](std::string_view candidate) {
        for (const Definition& d : definitions_) {
            if (d.name == candidate) return true;
        }
        return false;
    };
    std::string filed(name);
    for (int n = 2; taken(filed); ++n) filed = fmt::format("{}{}", name, n);
    // Filed before it is built, so that the types it refers to come after it
    // and a type that refers back to itself finds its own name.
    const std::size_t index = definitions_.size();
    definitions_.push_back(Definition{type, filed, json::Value{}});
    json::Value schema = make(*this);
    definitions_[index].schema = std::move(schema);
    return ref(filed);
}

json::Value Generator::definitions() const {
    json::Value defs = json::Value::object();
    for (const Definition& d : definitions_) build::set(defs, d.name, d.schema);
    return defs;
}

namespace detail {

json::Value integer_schema(std::string_view format, std::optional<std::int64_t> minimum,
                           std::optional<std::int64_t> maximum) {
    json::Value s = build::object({{"type", build::text("integer")}, {"format", build::text(format)}});
    apply_bounds(s, minimum, maximum);
    return s;
}

json::Value number_schema(std::string_view format) {
    return build::object({{"type", build::text("number")}, {"format", build::text(format)}});
}

json::Value admit_null(json::Value schema) {
    const json::Value* type = build::get(schema, "type");
    const bool combined = build::get(schema, "$ref") || build::get(schema, "allOf") || build::get(schema, "anyOf") ||
                          build::get(schema, "oneOf") || build::get(schema, "if");
    if (type != nullptr && !combined) {
        std::vector<json::Value> types;
        if (type->is_array()) {
            types = type->items();
        } else {
            types.push_back(*type);
        }
        types.push_back(build::text("null"));
        build::set(schema, "type", build::list(std::move(types)));
        return schema;
    }
    return build::object({{"anyOf", build::list({std::move(schema), build::object({{"type", build::text("null")}})})}});
}

void apply_bounds(json::Value& schema, std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
    const json::Value* type = build::get(schema, "type");
    if (type == nullptr || !type->is_string()) return;
    if (type->as_string() != "integer" && type->as_string() != "number") return;
    if (minimum) build::set(schema, "minimum", build::integer(*minimum));
    if (maximum) build::set(schema, "maximum", build::integer(*maximum));
}

std::string variant_title(std::string_view choice, std::string_view alternative) {
    std::string title(choice);
    title.append("::");
    bool upper = true;
    for (char c : alternative) {
        if (c == '_') {
            upper = true;
            continue;
        }
        title.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
    }
    return title;
}

json::Decoded check_one_key_form(const json::Value& v) {
    if (!v.is_string() && !v.is_object()) return std::unexpected(json::invalid_type(v, kStringOrMap));
    if (v.is_object() && v.members().size() != 1) return std::unexpected(json::invalid_value(v, "map with a single key"));
    return {};
}

json::DecodeError needs_data(const json::Value& v, Payload payload) {
    return {fmt::format("invalid type: unit variant, expected {}",
                        payload == Payload::Fields ? "struct variant" : "newtype variant"),
            v.offset()};
}

}  // namespace detail

json::Value record_schema(const RecordShape& shape, std::vector<json::Value> property_schemas) {
    json::Value s = build::object({{"type", build::text("object")}});
    if (!shape.keys.empty()) {
        json::Value properties = json::Value::object();
        std::vector<json::Value> required;
        for (std::size_t i = 0; i < shape.keys.size(); ++i) {
            build::set(properties, shape.keys[i], std::move(property_schemas[i]));
            if (shape.presence[i] == Presence::Required) required.push_back(build::text(shape.keys[i]));
        }
        build::set(s, "properties", std::move(properties));
        if (!required.empty()) build::set(s, "required", build::list(std::move(required)));
    }
    build::set(s, "additionalProperties", build::flag(false));
    if (!shape.description.empty()) build::set(s, "description", build::text(shape.description));
    return s;
}

json::Value word_member(std::span<const std::string_view> words) {
    std::vector<json::Value> names;
    for (std::string_view w : words) names.push_back(build::text(w));
    return build::object({{"type", build::text("string")}, {"enum", build::list(std::move(names))}});
}

json::Value const_member(std::string_view word, std::string_view description) {
    return build::object(
        {{"type", build::text("string")}, {"const", build::text(word)}, {"description", build::text(description)}});
}

json::Value plain_choice_schema(std::span<const Word> words, std::string_view description) {
    std::vector<std::string_view> bare;
    for (const Word& w : words) {
        if (w.description.empty()) bare.push_back(w.name);
    }
    json::Value s;
    if (bare.size() == words.size()) {
        s = word_member(bare);
    } else {
        std::vector<json::Value> members;
        if (!bare.empty()) members.push_back(word_member(bare));
        for (const Word& w : words) {
            if (!w.description.empty()) members.push_back(const_member(w.name, w.description));
        }
        s = build::object({{"oneOf", build::list(std::move(members))}});
    }
    if (!description.empty()) build::set(s, "description", build::text(description));
    return s;
}

}  // namespace orvo::mcp
