#include "orvo_mcp/schema/arguments.hpp"

#include <algorithm>

namespace orvo::mcp {

json::Value normalised(const json::Value& v) {
    if (v.is_array()) {
        json::Value::Array items;
        items.reserve(v.items().size());
        for (const json::Value& item : v.items()) items.push_back(normalised(item));
        json::Value out = json::Value::array(std::move(items));
        out.set_offsets(v.offset(), v.end_offset());
        return out;
    }
    if (!v.is_object()) return v;
    json::Value::Object members;
    members.reserve(v.members().size());
    for (const json::Member& m : v.members()) {
        members.push_back(json::Member{m.key, m.key_offset, normalised(m.value)});
    }
    // Stable, so that of a repeated key the member written last stays last.
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
    json::Value::Object unique;
    unique.reserve(members.size());
    for (json::Member& m : members) {
        if (!unique.empty() && unique.back().key == m.key) {
            unique.back() = std::move(m);
        } else {
            unique.push_back(std::move(m));
        }
    }
    json::Value out = json::Value::object(std::move(unique));
    out.set_offsets(v.offset(), v.end_offset());
    return out;
}

json::Value input_schema_document(const std::function<json::Value(Generator&)>& root) {
    Generator g;
    json::Value document = root(g);
    build::erase(document, "title");
    build::erase(document, "description");
    build::set(document, "$schema", build::text(kMetaSchema));
    if (g.has_definitions()) build::set(document, "$defs", g.definitions());
    return normalised(document);
}

std::string compact_text(const json::Value& document) {
    auto text = json::write(document, json::Layout::Compact);
    return text ? std::move(*text) : std::string();
}

}  // namespace orvo::mcp
