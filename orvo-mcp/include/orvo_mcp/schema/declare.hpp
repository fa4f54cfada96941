#pragma once
// Argument types declared once. A declaration lists a type's keys in
// declaration order with their kind, presence (required, optional, defaulted),
// bounds and description; the published JSON Schema and the decoder of the
// type both come from it:
//
//   record<RemoveKey>("RemoveKey",
//       required("at", &RemoveKey::at, {.description = "..."}))
//
// A named type is made known to the generator by specialising Declared<T>
// with a get() that returns its Declaration. Named types are filed once under
// the document's "$defs" and referred to by "$ref" wherever they are used.
//
// Most records of the project model keep their project.json readers: their
// declarations say core_reader(), and only their schemas come from here.
// Those whose argument form is read more strictly than project.json reads
// them are decoded from their declaration like every other type.

#include "orvo_core/json.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvo::mcp {

namespace json = core::json;

// Where a value is decoded: as a tool's whole arguments object, as a value
// inside the arguments, or as the fields of one alternative of a choice.
// Records accept their positional (array) form only when nested.
enum class Place : std::uint8_t { Root, Nested, Alternative };

class Generator;

template <class T>
struct Declaration {
    std::string_view name;
    std::function<json::Value(Generator&)> schema;
    std::function<json::Decoded(const json::Value&, T&, Place)> decode;
};

// Specialised for every named type: static const Declaration<T>& get().
template <class T>
struct Declared;

template <class T>
concept Named = requires {
    { Declared<T>::get() } -> std::same_as<const Declaration<T>&>;
};

// ---- building schema values

namespace build {
json::Value text(std::string_view s);
json::Value integer(std::int64_t n);
json::Value flag(bool b);
json::Value list(std::vector<json::Value> items);
json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members);
// Sets key to value, replacing an earlier member of that key.
void set(json::Value& object, std::string_view key, json::Value value);
void erase(json::Value& object, std::string_view key);
const json::Value* get(const json::Value& object, std::string_view key);
}  // namespace build

// Collects the definitions of one document. A type is filed under its name;
// a different type of a name already filed gets the name followed by the
// first free number from 2 upwards.
class Generator {
public:
    // {"$ref": "#/$defs/<name>"}, filing the type's definition when first asked for.
    template <Named T>
    json::Value reference() {
        const Declaration<T>& d = Declared<T>::get();
        return reference(&d, d.name, [&d](Generator& g) { return d.schema(g); });
    }
    json::Value reference(const void* type, std::string_view name,
                          const std::function<json::Value(Generator&)>& make);

    bool has_definitions() const { return !definitions_.empty(); }
    // The "$defs" object.
    json::Value definitions() const;

private:
    struct Definition {
        const void* type = nullptr;
        std::string name;
        json::Value schema;
    };
    std::vector<Definition> definitions_;
};

// ---- field kinds: the schema written for a value of type T and its reader

template <class T>
struct Kind;

namespace detail {
json::Value integer_schema(std::string_view format, std::optional<std::int64_t> minimum,
                           std::optional<std::int64_t> maximum);
json::Value number_schema(std::string_view format);
// The schema of an optional value: null added to "type", or anyOf with null.
json::Value admit_null(json::Value schema);
// Sets "minimum" and "maximum" on an integer or number schema.
void apply_bounds(json::Value& schema, std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum);

template <class T>
json::Decoded core_decode(const json::Value& v, T& out) {
    return json::Codec<T>::decode(v, out);
}

// A record or enumeration of the project model with its project.json reader.
template <class T>
concept HasCoreReader = requires(const json::Value& v, T& out) {
    { json_decode(v, out) } -> std::same_as<json::Decoded>;
};
}  // namespace detail

template <>
struct Kind<bool> {
    static json::Value schema(Generator&) { return build::object({{"type", build::text("boolean")}}); }
    static json::Decoded decode(const json::Value& v, bool& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<std::string> {
    static json::Value schema(Generator&) { return build::object({{"type", build::text("string")}}); }
    static json::Decoded decode(const json::Value& v, std::string& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<core::SharedText> {
    static json::Value schema(Generator&) { return build::object({{"type", build::text("string")}}); }
    static json::Decoded decode(const json::Value& v, core::SharedText& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<std::int64_t> {
    static json::Value schema(Generator&) { return detail::integer_schema("int64", {}, {}); }
    static json::Decoded decode(const json::Value& v, std::int64_t& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<Tick> {
    static json::Value schema(Generator& g) { return Kind<std::int64_t>::schema(g); }
    static json::Decoded decode(const json::Value& v, Tick& out) { return detail::core_decode(v, out); }
};

// Indices and counts.
template <>
struct Kind<std::uint64_t> {
    static json::Value schema(Generator&) { return detail::integer_schema("uint", 0, {}); }
    static json::Decoded decode(const json::Value& v, std::uint64_t& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<std::uint32_t> {
    static json::Value schema(Generator&) { return detail::integer_schema("uint32", 0, {}); }
    static json::Decoded decode(const json::Value& v, std::uint32_t& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<std::uint16_t> {
    static json::Value schema(Generator&) { return detail::integer_schema("uint16", 0, 65535); }
    static json::Decoded decode(const json::Value& v, std::uint16_t& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<std::uint8_t> {
    static json::Value schema(Generator&) { return detail::integer_schema("uint8", 0, 255); }
    static json::Decoded decode(const json::Value& v, std::uint8_t& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<json::NonZeroU8> {
    static json::Value schema(Generator&) { return detail::integer_schema("uint8", 1, 255); }
    static json::Decoded decode(const json::Value& v, json::NonZeroU8& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<double> {
    static json::Value schema(Generator&) { return detail::number_schema("double"); }
    static json::Decoded decode(const json::Value& v, double& out) { return detail::core_decode(v, out); }
};

template <>
struct Kind<float> {
    static json::Value schema(Generator&) { return detail::number_schema("float"); }
    static json::Decoded decode(const json::Value& v, float& out) { return detail::core_decode(v, out); }
};

template <class T>
struct Kind<std::vector<T>> {
    static json::Value schema(Generator& g) {
        return build::object({{"type", build::text("array")}, {"items", Kind<T>::schema(g)}});
    }
    static json::Decoded decode(const json::Value& v, std::vector<T>& out) {
        if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
        out.clear();
        out.reserve(v.items().size());
        for (const json::Value& item : v.items()) {
            T x{};
            if (auto r = Kind<T>::decode(item, x); !r) return r;
            out.push_back(std::move(x));
        }
        return {};
    }
};

// Three 8-bit channels: red, green, blue.
template <>
struct Kind<std::array<std::uint8_t, 3>> {
    static json::Value schema(Generator& g) {
        return build::object({{"type", build::text("array")},
                              {"items", Kind<std::uint8_t>::schema(g)},
                              {"minItems", build::integer(3)},
                              {"maxItems", build::integer(3)}});
    }
    static json::Decoded decode(const json::Value& v, std::array<std::uint8_t, 3>& out) {
        return detail::core_decode(v, out);
    }
};

template <class T>
struct Kind<std::optional<T>> {
    static json::Value schema(Generator& g) { return detail::admit_null(Kind<T>::schema(g)); }
    static json::Decoded decode(const json::Value& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        T x{};
        if (auto r = Kind<T>::decode(v, x); !r) return r;
        out = std::move(x);
        return {};
    }
};

template <Named T>
struct Kind<T> {
    static json::Value schema(Generator& g) { return g.template reference<T>(); }
    static json::Decoded decode(const json::Value& v, T& out) { return Declared<T>::get().decode(v, out, Place::Nested); }
};

// ---- records

enum class Presence : std::uint8_t {
    Required,   // listed in "required"; a missing key is refused
    Optional,   // a std::optional: absent and null give no value; admits null in the schema
    Defaulted,  // absent takes the record's own default, published as "default"
    Implicit,   // absent takes the record's own default, which is not published
};

struct FieldOptions {
    std::string_view description{};
    std::optional<std::int64_t> minimum{};
    std::optional<std::int64_t> maximum{};
};

template <class R>
struct FieldDecl {
    std::string_view key;
    Presence presence = Presence::Required;
    FieldOptions options;
    std::function<json::Value(Generator&)> schema;   // the kind's schema, bounds applied
    std::function<json::Value()> default_value;       // for Defaulted
    std::function<json::Decoded(const json::Value&, R&)> decode;
};

namespace detail {
template <class T>
struct OptionalInner {
    using type = T;
};
template <class T>
struct OptionalInner<std::optional<T>> {
    using type = T;
};

template <Presence P, class R, class T>
FieldDecl<R> field(std::string_view key, T R::*member, FieldOptions options) {
    using Inner = typename OptionalInner<T>::type;
    FieldDecl<R> f;
    f.key = key;
    f.presence = P;
    f.options = options;
    f.schema = [options](Generator& g) {
        json::Value s = Kind<Inner>::schema(g);
        apply_bounds(s, options.minimum, options.maximum);
        if constexpr (!std::same_as<Inner, T>) s = admit_null(std::move(s));
        return s;
    };
    if constexpr (P == Presence::Defaulted) {
        // The default as the project.json writer writes it.
        f.default_value = [member] {
            auto v = json::to_value(R{}.*member);
            return v ? std::move(*v) : json::Value{};
        };
    }
    f.decode = [member](const json::Value& v, R& out) { return Kind<T>::decode(v, out.*member); };
    return f;
}
}  // namespace detail

template <class R, class T>
FieldDecl<R> required(std::string_view key, T R::*member, FieldOptions options = {}) {
    return detail::field<Presence::Required>(key, member, options);
}
template <class R, class T>
FieldDecl<R> optional(std::string_view key, std::optional<T> R::*member, FieldOptions options = {}) {
    return detail::field<Presence::Optional>(key, member, options);
}
template <class R, class T>
FieldDecl<R> defaulted(std::string_view key, T R::*member, FieldOptions options = {}) {
    return detail::field<Presence::Defaulted>(key, member, options);
}
template <class R, class T>
FieldDecl<R> implicit(std::string_view key, T R::*member, FieldOptions options = {}) {
    return detail::field<Presence::Implicit>(key, member, options);
}

// The key list and the schema of a record's fields, shared by every record form.
struct RecordShape {
    std::string_view name;
    std::string_view description;
    std::vector<std::string_view> keys;
    std::vector<Presence> presence;
    std::size_t min_items = 0;  // the positional form's shortest length
};
json::Value record_schema(const RecordShape& shape, std::vector<json::Value> property_schemas);

template <class R>
class Record {
public:
    template <class... F>
    explicit Record(std::string_view name, F... fields) : fields_{std::move(fields)...} {
        shape_.name = name;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            shape_.keys.push_back(fields_[i].key);
            shape_.presence.push_back(fields_[i].presence);
            if (fields_[i].presence == Presence::Required || fields_[i].presence == Presence::Optional) {
                shape_.min_items = i + 1;
            }
        }
    }

    Record& description(std::string_view text) {
        shape_.description = text;
        return *this;
    }
    // Decoding goes through the type's project.json reader; a root value must be an object.
    Record& core_reader() {
        core_reader_ = true;
        return *this;
    }

    std::string_view name() const { return shape_.name; }
    std::size_t field_count() const { return fields_.size(); }
    std::span<const std::string_view> keys() const { return shape_.keys; }

    json::Value schema(Generator& g) const {
        std::vector<json::Value> properties;
        for (const FieldDecl<R>& f : fields_) {
            json::Value s = f.schema(g);
            if (!f.options.description.empty()) build::set(s, "description", build::text(f.options.description));
            if (f.default_value) build::set(s, "default", f.default_value());
            properties.push_back(std::move(s));
        }
        return record_schema(shape_, std::move(properties));
    }

    json::Decoded decode(const json::Value& v, R& out, Place place) const {
        if (core_reader_) {
            if constexpr (detail::HasCoreReader<R>) {
                if (place != Place::Nested && !v.is_object()) return std::unexpected(wrong_type(v));
                return json_decode(v, out);
            }
        }
        if (v.is_object()) return decode_members(v.members(), v.end_offset(), out);
        if (v.is_array() && (place == Place::Nested || (place == Place::Root && fields_.empty()))) {
            const auto& items = v.items();
            if (items.size() < shape_.min_items || items.size() > fields_.size()) {
                return std::unexpected(json::invalid_length(
                    v.end_offset(), items.size(),
                    json::array_length_expectation(shape_.name, shape_.min_items, fields_.size())));
            }
            return decode_items(items, out);
        }
        return std::unexpected(wrong_type(v));
    }

    // The object form from its members (already sorted by key).
    json::Decoded decode_members(std::span<const json::Member> members, std::size_t end_offset, R& out) const {
        out = R{};
        std::vector<bool> seen(fields_.size(), false);
        for (const json::Member& m : members) {
            const std::size_t i = index_of(m.key);
            if (i == fields_.size()) return std::unexpected(json::unknown_field(m.key_offset, m.key, shape_.keys));
            if (auto r = fields_[i].decode(m.value, out); !r) return r;
            seen[i] = true;
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!seen[i] && fields_[i].presence == Presence::Required) {
                return std::unexpected(json::missing_field(end_offset, fields_[i].key));
            }
        }
        return {};
    }

    // The positional form: the first items.size() fields in declaration order.
    json::Decoded decode_items(std::span<const json::Value> items, R& out) const {
        out = R{};
        for (std::size_t i = 0; i < items.size() && i < fields_.size(); ++i) {
            if (auto r = fields_[i].decode(items[i], out); !r) return r;
        }
        return {};
    }

    Declaration<R> declaration() const {
        auto self = std::make_shared<const Record>(*this);
        return {shape_.name, [self](Generator& g) { return self->schema(g); },
                [self](const json::Value& v, R& out, Place p) { return self->decode(v, out, p); }};
    }

private:
    json::DecodeError wrong_type(const json::Value& v) const {
        return json::invalid_type(v, std::string("struct ").append(shape_.name));
    }
    std::size_t index_of(std::string_view key) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key == key) return i;
        }
        return fields_.size();
    }

    std::vector<FieldDecl<R>> fields_;
    RecordShape shape_;
    bool core_reader_ = false;
};

template <class R, class... F>
Record<R> record(std::string_view name, F... fields) {
    return Record<R>(name, std::move(fields)...);
}

// ---- choices

// One word of a plain choice, or one alternative of a choice with data, with
// its own documentation text.
struct Word {
    Word(std::string_view word, std::string_view text = {}) : name(word), description(text) {}

    std::string_view name;
    std::string_view description;
};

json::Value plain_choice_schema(std::span<const Word> words, std::string_view description);
// The first member of a choice's "oneOf": the undocumented bare words.
json::Value word_member(std::span<const std::string_view> words);
json::Value const_member(std::string_view word, std::string_view description);

// What a one-key or key-tagged choice's wrong JSON kind is refused with.
inline constexpr std::string_view kStringOrMap = "string or map";

namespace detail {
// A one-key choice is a string or an object of exactly one key: any other
// JSON kind is refused as not a "string or map", an object of no key or of
// several keys as not a "map with a single key".
json::Decoded check_one_key_form(const json::Value& v);
}  // namespace detail

// A choice without data, written as its word.
template <class E>
class Enumeration {
public:
    Enumeration(std::string_view name, std::initializer_list<Word> words) : name_(name), words_(words) {
        for (const Word& w : words_) names_.push_back(w.name);
    }
    Enumeration& description(std::string_view text) {
        description_ = text;
        return *this;
    }
    // Decoding goes through the type's project.json reader, after the JSON
    // kind and an object's single key are checked here.
    Enumeration& core_reader() {
        core_reader_ = true;
        return *this;
    }

    std::span<const std::string_view> names() const { return names_; }
    json::Value write(E e) const { return build::text(names_.at(static_cast<std::size_t>(e))); }

    json::Value schema(Generator&) const { return plain_choice_schema(words_, description_); }

    json::Decoded decode(const json::Value& v, E& out) const {
        if (auto r = detail::check_one_key_form(v); !r) return r;
        if (core_reader_) {
            if constexpr (detail::HasCoreReader<E>) return json_decode(v, out);
        }
        auto i = json::decode_unit_variant(v, kStringOrMap, names_);
        if (!i) return std::unexpected(std::move(i.error()));
        out = static_cast<E>(*i);
        return {};
    }

    Declaration<E> declaration() const {
        auto self = std::make_shared<const Enumeration>(*this);
        return {name_, [self](Generator& g) { return self->schema(g); },
                [self](const json::Value& v, E& out, Place) { return self->decode(v, out); }};
    }

private:
    std::string_view name_;
    std::string_view description_;
    std::vector<Word> words_;
    std::vector<std::string_view> names_;
    bool core_reader_ = false;
};

template <class E>
Enumeration<E> enumeration(std::string_view name, std::initializer_list<Word> words) {
    return Enumeration<E>(name, words);
}

// One alternative of a choice held in a std::variant: without data (an empty
// type), with fields (a record written in place), or with one value of data.
enum class Payload : std::uint8_t { None, Fields, Value };

template <class A>
struct Alternative {
    Word word;
    Payload payload = Payload::None;
    std::optional<Record<A>> fields;  // for Payload::Fields
    FieldOptions value_options;       // bounds of a Payload::Value
};

template <class A>
Alternative<A> unit(std::string_view name, std::string_view description = {}) {
    static_assert(std::is_empty_v<A>);
    return {{name, description}, Payload::None, std::nullopt, {}};
}
template <class A>
Alternative<A> with_fields(Record<A> fields, std::string_view description = {}) {
    const std::string_view name = fields.name();
    return {{name, description}, Payload::Fields, std::move(fields), {}};
}
template <class A>
Alternative<A> with_value(std::string_view name, FieldOptions options = {}, std::string_view description = {}) {
    return {{name, description}, Payload::Value, std::nullopt, options};
}

namespace detail {
template <class A>
json::Value payload_schema(const Alternative<A>& alt, Generator& g) {
    if (alt.payload == Payload::Fields) return alt.fields->schema(g);
    if constexpr (requires(Generator& gen) { Kind<A>::schema(gen); }) {
        json::Value s = Kind<A>::schema(g);
        apply_bounds(s, alt.value_options.minimum, alt.value_options.maximum);
        return s;
    }
    return {};
}

// "Source::Region" for the alternative "region" of Source.
std::string variant_title(std::string_view choice, std::string_view alternative);
json::DecodeError needs_data(const json::Value& v, Payload payload);
}  // namespace detail

// A choice written as a one-key object {"name": data}, or as the bare name
// for an alternative without data.
template <class C, class... A>
class OneKey {
public:
    using V = std::variant<A...>;

    OneKey(std::string_view name, V C::*value, Alternative<A>... alternatives)
        : name_(name), value_(value), alternatives_(std::move(alternatives)...) {
        std::apply([&](const auto&... alt) { (names_.push_back(alt.word.name), ...); }, alternatives_);
        std::size_t i = 0;
        std::apply([&](const auto&... alt) { ((unit_mask_ |= std::uint64_t{alt.payload == Payload::None} << i++), ...); },
                   alternatives_);
    }
    json::Value schema(Generator& g) const {
        std::vector<std::string_view> bare;
        std::apply([&](const auto&... alt) {
            ((alt.payload == Payload::None && alt.word.description.empty() ? bare.push_back(alt.word.name) : void()), ...);
        }, alternatives_);
        std::vector<json::Value> members;
        if (!bare.empty()) members.push_back(word_member(bare));
        std::apply([&](const auto&... alt) { (add_member(alt, g, members), ...); }, alternatives_);
        return build::object({{"oneOf", build::list(std::move(members))}});
    }

    json::Decoded decode(const json::Value& v, C& out) const {
        if (auto r = detail::check_one_key_form(v); !r) return r;
        if (v.is_string()) {
            const std::size_t i = index_of(v.as_string());
            if (i == names_.size()) return std::unexpected(json::unknown_variant(v.offset(), v.as_string(), names_));
            if (((unit_mask_ >> i) & 1U) == 0) return std::unexpected(detail::needs_data(v, payload_of(i)));
        }
        auto tag = json::decode_tagged_variant(v, kStringOrMap, names_, unit_mask_);
        if (!tag) return std::unexpected(std::move(tag.error()));
        return decode_alternative(tag->first, tag->second, out.*value_);
    }

    Declaration<C> declaration() const {
        auto self = std::make_shared<const OneKey>(*this);
        return {name_, [self](Generator& g) { return self->schema(g); },
                [self](const json::Value& v, C& out, Place) { return self->decode(v, out); }};
    }

private:
    template <class X>
    static void add_member(const Alternative<X>& alt, Generator& g, std::vector<json::Value>& members) {
        if (alt.payload == Payload::None) {
            if (!alt.word.description.empty()) members.push_back(const_member(alt.word.name, alt.word.description));
            return;
        }
        json::Value m = build::object({{"type", build::text("object")},
                                       {"properties", build::object({{alt.word.name, detail::payload_schema(alt, g)}})},
                                       {"required", build::list({build::text(alt.word.name)})},
                                       {"additionalProperties", build::flag(false)}});
        if (!alt.word.description.empty()) build::set(m, "description", build::text(alt.word.description));
        members.push_back(std::move(m));
    }

    std::size_t index_of(std::string_view name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) return i;
        }
        return names_.size();
    }

    Payload payload_of(std::size_t index) const {
        Payload p = Payload::None;
        std::size_t i = 0;
        std::apply([&](const auto&... alt) { ((i++ == index ? (void)(p = alt.payload) : void()), ...); }, alternatives_);
        return p;
    }

    json::Decoded decode_alternative(std::size_t index, const json::Value* data, V& out) const {
        json::Decoded result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index ? (result = decode_one<I>(data, out), true) : false) || ...);
        }(std::index_sequence_for<A...>{});
        return result;
    }

    template <std::size_t I>
    json::Decoded decode_one(const json::Value* data, V& out) const {
        using X = std::variant_alternative_t<I, V>;
        const Alternative<X>& alt = std::get<I>(alternatives_);
        X x{};
        if (alt.payload == Payload::Fields) {
            if (!data->is_object()) {
                return std::unexpected(json::invalid_type(*data, "struct variant " + detail::variant_title(name_, alt.word.name)));
            }
            if (auto r = alt.fields->decode(*data, x, Place::Alternative); !r) return r;
        } else if (alt.payload == Payload::Value) {
            if constexpr (requires { Kind<X>::decode(*data, x); }) {
                if (auto r = Kind<X>::decode(*data, x); !r) return r;
            }
        }
        out.template emplace<I>(std::move(x));
        return {};
    }

    std::string_view name_;
    V C::*value_;
    std::tuple<Alternative<A>...> alternatives_;
    std::vector<std::string_view> names_;
    std::uint64_t unit_mask_ = 0;
};

template <class C, class... A>
OneKey<C, A...> one_key(std::string_view name, std::variant<A...> C::*value, Alternative<A>... alternatives) {
    return OneKey<C, A...>(name, value, std::move(alternatives)...);
}

// A choice tagged by a key of its own object: {"kind": "name", fields...},
// or an array of the name followed by the alternative's field values.
template <class C, class... A>
class KeyTagged {
public:
    using V = std::variant<A...>;

    KeyTagged(std::string_view name, std::string_view tag_key, V C::*value, Alternative<A>... alternatives)
        : name_(name), tag_key_(tag_key), value_(value), alternatives_(std::move(alternatives)...) {
        std::apply([&](const auto&... alt) { (names_.push_back(alt.word.name), ...); }, alternatives_);
    }
    // In the array form, items after the name of an alternative without
    // fields are ignored instead of refused.
    KeyTagged& unit_ignores_extra_items() {
        unit_ignores_extra_items_ = true;
        return *this;
    }

    json::Value schema(Generator& g) const {
        std::vector<json::Value> members;
        std::apply([&](const auto&... alt) { (members.push_back(member(alt, g)), ...); }, alternatives_);
        return build::object({{"oneOf", build::list(std::move(members))}});
    }

    json::Decoded decode(const json::Value& v, C& out) const {
        if (v.is_object()) {
            const json::Value* tag = nullptr;
            std::vector<json::Member> rest;
            for (const json::Member& m : v.members()) {
                if (m.key == tag_key_) {
                    tag = &m.value;
                } else {
                    rest.push_back(m);
                }
            }
            if (tag == nullptr) return std::unexpected(json::missing_field(v.end_offset(), tag_key_));
            auto i = alternative_index(*tag);
            if (!i) return std::unexpected(std::move(i.error()));
            return decode_alternative(*i, Rest{&rest, nullptr, v.end_offset()}, out.*value_);
        }
        if (v.is_array()) {
            const auto& items = v.items();
            if (items.empty()) {
                return std::unexpected(json::invalid_length(v.end_offset(), 0, "a tag and the variant's fields"));
            }
            auto i = alternative_index(items[0]);
            if (!i) return std::unexpected(std::move(i.error()));
            const std::span<const json::Value> rest(items.data() + 1, items.size() - 1);
            return decode_alternative(*i, Rest{nullptr, &rest, v.end_offset()}, out.*value_);
        }
        return std::unexpected(json::invalid_type(v, "internally tagged enum " + std::string(name_)));
    }

    Declaration<C> declaration() const {
        auto self = std::make_shared<const KeyTagged>(*this);
        return {name_, [self](Generator& g) { return self->schema(g); },
                [self](const json::Value& v, C& out, Place) { return self->decode(v, out); }};
    }

private:
    // What follows the tag: the other members of the object, or the other items of the array.
    struct Rest {
        const std::vector<json::Member>* members;
        const std::span<const json::Value>* items;
        std::size_t end_offset;
    };

    template <class X>
    json::Value member(const Alternative<X>& alt, Generator& g) const {
        json::Value m = alt.payload == Payload::Fields
                            ? alt.fields->schema(g)
                            : build::object({{"type", build::text("object")}, {"additionalProperties", build::flag(false)}});
        json::Value properties = build::get(m, "properties") ? *build::get(m, "properties") : build::object({});
        build::set(properties, tag_key_,
                   build::object({{"type", build::text("string")}, {"const", build::text(alt.word.name)}}));
        build::set(m, "properties", std::move(properties));
        std::vector<json::Value> required{build::text(tag_key_)};
        if (const json::Value* r = build::get(m, "required")) {
            for (const json::Value& k : r->items()) required.push_back(k);
        }
        build::set(m, "required", build::list(std::move(required)));
        if (!alt.word.description.empty()) build::set(m, "description", build::text(alt.word.description));
        return m;
    }

    std::expected<std::size_t, json::DecodeError> alternative_index(const json::Value& tag) const {
        if (!tag.is_string()) return std::unexpected(json::invalid_type(tag, "variant identifier"));
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == tag.as_string()) return i;
        }
        return std::unexpected(json::unknown_variant(tag.offset(), tag.as_string(), names_));
    }

    json::Decoded decode_alternative(std::size_t index, const Rest& rest, V& out) const {
        json::Decoded result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index ? (result = decode_one<I>(rest, out), true) : false) || ...);
        }(std::index_sequence_for<A...>{});
        return result;
    }

    template <std::size_t I>
    json::Decoded decode_one(const Rest& rest, V& out) const {
        using X = std::variant_alternative_t<I, V>;
        const Alternative<X>& alt = std::get<I>(alternatives_);
        X x{};
        if (alt.payload == Payload::Fields) {
            const Record<X>& fields = *alt.fields;
            if (rest.members != nullptr) {
                if (auto r = fields.decode_members(*rest.members, rest.end_offset, x); !r) return r;
            } else {
                if (rest.items->size() != fields.field_count()) {
                    return std::unexpected(json::invalid_length(
                        rest.end_offset, rest.items->size(),
                        "struct variant " + detail::variant_title(name_, alt.word.name) + " with " +
                            std::to_string(fields.field_count()) +
                            (fields.field_count() == 1 ? " element" : " elements")));
                }
                if (auto r = fields.decode_items(*rest.items, x); !r) return r;
            }
        } else if (rest.items != nullptr && !rest.items->empty() && !unit_ignores_extra_items_) {
            return std::unexpected(json::invalid_length(
                rest.end_offset, rest.items->size(),
                "unit variant " + detail::variant_title(name_, alt.word.name) + " with 0 elements"));
        }
        out.template emplace<I>(std::move(x));
        return {};
    }

    std::string_view name_;
    std::string_view tag_key_;
    V C::*value_;
    std::tuple<Alternative<A>...> alternatives_;
    std::vector<std::string_view> names_;
    bool unit_ignores_extra_items_ = false;
};

template <class C, class... A>
KeyTagged<C, A...> key_tagged(std::string_view name, std::string_view tag_key, std::variant<A...> C::*value,
                              Alternative<A>... alternatives) {
    return KeyTagged<C, A...>(name, tag_key, value, std::move(alternatives)...);
}

// Declares the Declared<T> specialisation of a named type (its get() is
// defined with the declaration in a source file).
#define ORVO_MCP_DECLARED(Type)                         \
    template <>                                         \
    struct Declared<Type> {                             \
        static const Declaration<Type>& get();          \
    }

// Defines that get() from one declaration expression.
#define ORVO_MCP_DECLARE(Type, ...)                                    \
    const Declaration<Type>& Declared<Type>::get() {                   \
        static const Declaration<Type> declaration = (__VA_ARGS__).declaration(); \
        return declaration;                                            \
    }

}  // namespace orvo::mcp
