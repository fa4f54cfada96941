#pragma once
// The record toolkit on top of the JSON module. A record declares its keys
// once, in a table that both its reader and its writer use:
//
//   ORVO_JSON_DEFINE(Trim, json::record<Trim>("Trim",
//       json::required("start", &Trim::start),
//       json::required("end", &Trim::end)))
//
// Reading an object accepts the keys in any order, rejects unknown and
// repeated keys (unless the table says otherwise), takes the record's own
// default (its value in R{}) for a missing key that is not required and
// reports the first missing required key in declaration order. Reading also
// accepts an array of the values in declaration order, where trailing values
// that are not required may be left off. Writing puts the keys in
// declaration order and leaves out an omittable key that holds its default.
//
// Enumerations without data are `json::enumeration<E>(name, names...)`
// (written "name", also read from {"name": null}); enumerations with data are
// std::variant values tagged externally: `json::tagged<V>(name, names...)`,
// where an alternative of an empty type is a unit variant written "name".
// `json::key_tagged<V>(name, tag_key, names, data_keys)` tags a variant by a
// key of its own object instead: {"mode": "name", "data_key": data}.
//
// Error positions: a wrong value is reported where the value starts, an
// unknown or repeated key where the key starts, a missing key or a wrong
// array length at the closing bracket of the object or array.
//
// A text can also be read piece by piece (from_text_streamed): records in
// their object form, sequences, optional and shared values and strings are
// decoded straight from a json::Reader, so only the value being decoded is
// held as a tree; everything else is read as a small tree of its own. The
// result and every error are those of from_text.

#include "orvo_core/json.hpp"
#include "orvo_core/shared.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvo::core::json {

// A reader's error before it is placed in the text: the description and the byte offset.
struct DecodeError {
    std::string message;
    std::size_t offset = 0;
};
using Decoded = std::expected<void, DecodeError>;

// The reader's descriptions (json_texts.cpp holds their wording).
DecodeError invalid_type(const Value& v, std::string_view expected);
DecodeError invalid_value(const Value& v, std::string_view expected);
DecodeError invalid_length(std::size_t offset, std::size_t length, std::string_view expected);
DecodeError missing_field(std::size_t offset, std::string_view key);
DecodeError duplicate_field(std::size_t offset, std::string_view key);
DecodeError unknown_field(std::size_t offset, std::string_view key, std::span<const std::string_view> expected);
DecodeError unknown_variant(std::size_t offset, std::string_view name, std::span<const std::string_view> expected);
DecodeError number_out_of_range(const Value& v);
// The "expected" part of a record's wrong array length.
std::string array_length_expectation(std::string_view type, std::size_t min, std::size_t max);
// The writer's refusal of an enumeration value outside its names.
void fail_unknown_enum_value(Writer& w, std::string_view type);

JsonError locate(std::string_view text, const DecodeError& e);  // with line and column
JsonError unlocated(const DecodeError& e);                        // without a position

// The readers of plain values. Integers must be written without fraction or
// exponent; floats accept any JSON number that their type can hold.
Decoded decode_bool(const Value& v, bool& out);
Decoded decode_unsigned(const Value& v, std::uint64_t max, std::string_view type, std::uint64_t& out);
Decoded decode_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type, std::int64_t& out);
Decoded decode_f64(const Value& v, double& out);
Decoded decode_f32(const Value& v, float& out);
Decoded decode_string(const Value& v, std::string& out);
// A unit variant: a name string or {"name": null}; gives the index in names.
std::expected<std::size_t, DecodeError> decode_unit_variant(const Value& v, std::string_view expected,
                                                            std::span<const std::string_view> names);
// An externally tagged variant {"name": data}; gives the index in names and
// the data. The variants whose bit is set in unit_mask have no data: they are
// read from "name" or {"name": null} and give no data (null).
std::expected<std::pair<std::size_t, const Value*>, DecodeError> decode_tagged_variant(
    const Value& v, std::string_view expected, std::span<const std::string_view> names,
    std::uint64_t unit_mask = 0);

// How the tag of a key-tagged variant may be written: by name only, or (in
// values read from an already parsed tree, such as the settings file) also by
// the variant's index.
enum class TagForm : std::uint8_t { Name, NameOrIndex };

struct KeyTaggedForm {
    std::string_view expected;   // "enum Name"
    std::string_view tag_key;    // the key that holds the tag
    std::span<const std::string_view> names;
    std::span<const std::string_view> data_keys;  // empty for a variant without data
    TagForm tag_form = TagForm::Name;
};
// A key-tagged variant: an object holding the tag key anywhere among its keys
// (the other members wait until the tag is known), or an array of the tag
// followed by the data. A variant without data ignores every other key of the
// object; a variant with data allows, and requires, only its data key. Gives
// the index in names and the data (null for a variant without data).
std::expected<std::pair<std::size_t, const Value*>, DecodeError> decode_key_tagged_variant(
    const Value& v, const KeyTaggedForm& form);

// The "expected" part of a fixed-length array's errors.
std::string fixed_array_expectation(std::size_t length);

// Codec<T>: decode(const Value&, T&) and encode(Writer&, const T&). Records and
// enumerations provide json_decode and json_encode (ORVO_JSON_CODEC), found by
// argument-dependent lookup; plain values and containers are below.
template <class T>
struct Codec {
    static Decoded decode(const Value& v, T& out) { return json_decode(v, out); }
    static Decoded read(Reader& r, T& out) { return json_read(r, out); }
    static void encode(Writer& w, const T& x) { json_encode(w, x); }
};

// ---- reading piece by piece
// A codec may read its value from a Reader (read(Reader&, T&)); one that does
// not gets the value as a tree. A fault of the text itself stays in the
// reader, and the decode result then only says that reading stopped.

inline std::unexpected<DecodeError> stopped() { return std::unexpected(DecodeError{}); }

// Reads the next value whole and decodes it from the tree with table.decode.
template <class Table, class T>
Decoded read_whole_by(const Table& table, Reader& r, T& out) {
    Value v;
    if (!r.value(v)) return stopped();
    return table.decode(v, out);
}

template <class T>
Decoded read_whole(Reader& r, T& out) {
    return read_whole_by(Codec<T>{}, r, out);
}

template <class T>
Decoded read_value(Reader& r, T& out) {
    if constexpr (requires { Codec<T>::read(r, out); }) {
        return Codec<T>::read(r, out);
    } else {
        return read_whole(r, out);
    }
}

// The piece-by-piece reader of a table: its own when it has one.
template <class Table, class T>
Decoded read_with(const Table& table, Reader& r, T& out) {
    if constexpr (requires { table.read(r, out); }) {
        return table.read(r, out);
    } else {
        return read_whole_by(table, r, out);
    }
}

template <>
struct Codec<bool> {
    static Decoded decode(const Value& v, bool& out) { return decode_bool(v, out); }
    static void encode(Writer& w, bool x) { w.boolean(x); }
};

template <class T>
inline constexpr std::string_view integer_name = std::unsigned_integral<T>
    ? std::array<std::string_view, 4>{"u8", "u16", "u32", "u64"}[std::bit_width(sizeof(T)) - 1]
    : std::array<std::string_view, 4>{"i8", "i16", "i32", "i64"}[std::bit_width(sizeof(T)) - 1];

template <class T>
    requires(std::unsigned_integral<T> && !std::same_as<T, bool>)
struct Codec<T> {
    static Decoded decode(const Value& v, T& out) {
        std::uint64_t x = 0;
        auto r = decode_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>, x);
        if (r) out = static_cast<T>(x);
        return r;
    }
    static void encode(Writer& w, T x) { w.u64(x); }
};

template <class T>
    requires std::signed_integral<T>
struct Codec<T> {
    static Decoded decode(const Value& v, T& out) {
        std::int64_t x = 0;
        auto r = decode_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>, x);
        if (r) out = static_cast<T>(x);
        return r;
    }
    static void encode(Writer& w, T x) { w.i64(x); }
};

template <>
struct Codec<double> {
    static Decoded decode(const Value& v, double& out) { return decode_f64(v, out); }
    static void encode(Writer& w, double x) { w.f64(x); }
};

template <>
struct Codec<float> {
    static Decoded decode(const Value& v, float& out) { return decode_f32(v, out); }
    static void encode(Writer& w, float x) { w.f32(x); }
};

template <>
struct Codec<std::string> {
    static Decoded decode(const Value& v, std::string& out) { return decode_string(v, out); }
    // The text moves out of its short-lived tree instead of being copied.
    static Decoded read(Reader& r, std::string& out) {
        Value v;
        if (!r.value(v)) return stopped();
        if (!v.is_string()) return decode_string(v, out);
        out = std::move(v.as_string());
        return {};
    }
    static void encode(Writer& w, const std::string& x) { w.string(x); }
};

// A tick is a signed 64-bit JSON integer.
template <>
struct Codec<Tick> {
    static Decoded decode(const Value& v, Tick& out) { return Codec<std::int64_t>::decode(v, out.value); }
    static void encode(Writer& w, Tick x) { w.i64(x.value); }
};

// An unsigned 8-bit value that may not be 0 (a frame rate of 1 to 255).
struct NonZeroU8 {
    std::uint8_t value = 1;
    friend bool operator==(NonZeroU8, NonZeroU8) = default;
};

template <>
struct Codec<NonZeroU8> {
    static Decoded decode(const Value& v, NonZeroU8& out) {
        std::uint64_t x = 0;
        if (auto r = decode_unsigned(v, 255, "a nonzero u8", x); !r) return r;
        if (x == 0) return std::unexpected(invalid_value(v, "a nonzero u8"));
        out.value = static_cast<std::uint8_t>(x);
        return {};
    }
    static void encode(Writer& w, NonZeroU8 x) { w.u64(x.value); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Decoded decode(const Value& v, std::vector<T>& out) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        out.clear();
        out.reserve(v.items().size());
        for (const Value& item : v.items()) {
            T x{};
            if (auto r = Codec<T>::decode(item, x); !r) return r;
            out.push_back(std::move(x));
        }
        return {};
    }
    static Decoded read(Reader& r, std::vector<T>& out) {
        if (r.peek() != Kind::Array) return read_whole(r, out);
        if (!r.begin_array()) return stopped();
        out.clear();
        for (;;) {
            const Reader::Step step = r.next_item();
            if (step == Reader::Step::Fault) return stopped();
            if (step == Reader::Step::End) return {};
            T x{};
            if (auto d = read_value(r, x); !d) return d;
            out.push_back(std::move(x));
        }
    }
    static void encode(Writer& w, const std::vector<T>& xs) {
        w.begin_array();
        for (const T& x : xs) Codec<T>::encode(w, x);
        w.end_array();
    }
};

// A fixed number of values: an array of exactly N.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static Decoded decode(const Value& v, std::array<T, N>& out) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, fixed_array_expectation(N)));
        const auto& items = v.items();
        if (items.size() != N) {
            return std::unexpected(invalid_length(v.end_offset(), items.size(), fixed_array_expectation(N)));
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto r = Codec<T>::decode(items[i], out[i]); !r) return r;
        }
        return {};
    }
    static void encode(Writer& w, const std::array<T, N>& xs) {
        w.begin_array();
        for (const T& x : xs) Codec<T>::encode(w, x);
        w.end_array();
    }
};

// null reads as absent; absent is written as null where a writer writes it at all.
template <class T>
struct Codec<std::optional<T>> {
    static Decoded decode(const Value& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        T x{};
        if (auto r = Codec<T>::decode(v, x); !r) return r;
        out = std::move(x);
        return {};
    }
    static Decoded read(Reader& r, std::optional<T>& out) {
        if (r.peek() == Kind::Null) return read_whole(r, out);
        T x{};
        if (auto d = read_value(r, x); !d) return d;
        out = std::move(x);
        return {};
    }
    static void encode(Writer& w, const std::optional<T>& x) {
        if (x) {
            Codec<T>::encode(w, *x);
        } else {
            w.null();
        }
    }
};

template <class T>
struct Codec<Shared<T>> {
    static Decoded decode(const Value& v, Shared<T>& out) {
        T x{};
        if (auto r = Codec<T>::decode(v, x); !r) return r;
        out = Shared<T>(std::move(x));
        return {};
    }
    static Decoded read(Reader& r, Shared<T>& out) {
        T x{};
        if (auto d = read_value(r, x); !d) return d;
        out = Shared<T>(std::move(x));
        return {};
    }
    static void encode(Writer& w, const Shared<T>& x) { Codec<T>::encode(w, x.get()); }
};

// A map from text to values: an object whose repeated key keeps its last
// value; written in ascending byte order of the keys.
template <class T>
struct Codec<std::map<std::string, T>> {
    static Decoded decode(const Value& v, std::map<std::string, T>& out) {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        out.clear();
        for (const Member& m : v.members()) {
            T x{};
            if (auto r = Codec<T>::decode(m.value, x); !r) return r;
            out.insert_or_assign(m.key, std::move(x));
        }
        return {};
    }
    static void encode(Writer& w, const std::map<std::string, T>& xs) {
        w.begin_object();
        for (const auto& [k, x] : xs) {
            w.key(k);
            Codec<T>::encode(w, x);
        }
        w.end_object();
    }
};

// ---- records

enum class Presence : std::uint8_t {
    Required,   // a missing key rejects the text; always written
    Defaulted,  // a missing key takes the default; always written
    Omittable,  // a missing key takes the default; left out when it holds the default
};

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    Presence presence;
};

template <class R, class T>
constexpr Field<R, T> required(std::string_view key, T R::*member) {
    return {key, member, Presence::Required};
}
template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view key, T R::*member) {
    return {key, member, Presence::Defaulted};
}
template <class R, class T>
constexpr Field<R, T> omittable(std::string_view key, T R::*member) {
    return {key, member, Presence::Omittable};
}

template <class R, class... T>
class Record {
public:
    static constexpr std::size_t kFields = sizeof...(T);
    static_assert(kFields >= 1 && kFields <= 64, "a record has 1 to 64 keys");

    Record(std::string_view name, Field<R, T>... fields)
        : fields_(fields...), keys_{fields.key...}, presence_{fields.presence...}, expected_("struct ") {
        expected_.append(name);
        for (std::size_t i = 0; i < kFields; ++i) {
            if (presence_[i] == Presence::Required) min_items_ = i + 1;
        }
        length_expected_ = array_length_expectation(name, min_items_, kFields);
    }

    // Per-record exceptions to the strict reading.
    Record skip_unknown_keys() const {
        Record r = *this;
        r.skip_unknown_ = true;
        return r;
    }
    Record last_duplicate_wins() const {
        Record r = *this;
        r.last_duplicate_wins_ = true;
        return r;
    }

    Decoded decode(const Value& v, R& out) const {
        if (v.is_object()) return decode_object(v, out);
        if (v.is_array()) return decode_array(v, out);
        return std::unexpected(invalid_type(v, expected_));
    }

    // The object form member by member; the array form and wrong kinds as a tree.
    Decoded read(Reader& r, R& out) const {
        if (r.peek() != Kind::Object) return read_whole_by(*this, r, out);
        if (!r.begin_object()) return stopped();
        out = defaults_;
        std::uint64_t seen = 0;
        std::string key;
        std::size_t key_offset = 0;
        for (;;) {
            const Reader::Step step = r.next_member(key, key_offset);
            if (step == Reader::Step::Fault) return stopped();
            if (step == Reader::Step::End) break;
            auto index = take_key(key, key_offset, seen);
            if (!index) return std::unexpected(std::move(index.error()));
            if (*index == kFields) continue;  // an unknown key that is skipped
            if (auto d = read_field(*index, r, out); !d) return d;
        }
        return check_required(seen, r.end_offset());
    }

    void encode(Writer& w, const R& r) const {
        w.begin_object();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (encode_field<I>(w, r), ...);
        }(std::index_sequence_for<T...>{});
        w.end_object();
    }

    const R& defaults() const { return defaults_; }

private:
    template <std::size_t I>
    void encode_field(Writer& w, const R& r) const {
        const auto& f = std::get<I>(fields_);
        const auto& x = r.*f.member;
        if (f.presence == Presence::Omittable && x == defaults_.*f.member) return;
        w.key(f.key);
        Codec<std::tuple_element_t<I, std::tuple<T...>>>::encode(w, x);
    }

    template <std::size_t I>
    Decoded decode_one(const Value& v, R& out) const {
        return Codec<std::tuple_element_t<I, std::tuple<T...>>>::decode(v, out.*std::get<I>(fields_).member);
    }

    Decoded decode_field(std::size_t index, const Value& v, R& out) const {
        Decoded result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index ? (result = decode_one<I>(v, out), true) : false) || ...);
        }(std::index_sequence_for<T...>{});
        return result;
    }

    template <std::size_t I>
    Decoded read_one(Reader& r, R& out) const {
        return read_value(r, out.*std::get<I>(fields_).member);
    }

    Decoded read_field(std::size_t index, Reader& r, R& out) const {
        Decoded result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index ? (result = read_one<I>(r, out), true) : false) || ...);
        }(std::index_sequence_for<T...>{});
        return result;
    }

    // The field of a member's key, noted in seen: kFields for an unknown key
    // that the record skips, an error for one it refuses and for a repeat.
    std::expected<std::size_t, DecodeError> take_key(std::string_view key, std::size_t key_offset,
                                                     std::uint64_t& seen) const {
        std::size_t i = index_of(key);
        if (i == kFields) {
            if (skip_unknown_) return kFields;
            return std::unexpected(unknown_field(key_offset, key, keys_));
        }
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((seen & bit) != 0 && !last_duplicate_wins_) return std::unexpected(duplicate_field(key_offset, key));
        seen |= bit;
        return i;
    }

    // The first required key not seen, reported at the closing brace.
    Decoded check_required(std::uint64_t seen, std::size_t end_offset) const {
        for (std::size_t i = 0; i < kFields; ++i) {
            if (presence_[i] == Presence::Required && (seen & (std::uint64_t{1} << i)) == 0) {
                return std::unexpected(missing_field(end_offset, keys_[i]));
            }
        }
        return {};
    }

    std::size_t index_of(std::string_view key) const {
        for (std::size_t i = 0; i < kFields; ++i) {
            if (keys_[i] == key) return i;
        }
        return kFields;
    }

    Decoded decode_object(const Value& v, R& out) const {
        out = defaults_;
        std::uint64_t seen = 0;
        for (const Member& m : v.members()) {
            auto index = take_key(m.key, m.key_offset, seen);
            if (!index) return std::unexpected(std::move(index.error()));
            if (*index == kFields) continue;
            if (auto r = decode_field(*index, m.value, out); !r) return r;
        }
        return check_required(seen, v.end_offset());
    }

    Decoded decode_array(const Value& v, R& out) const {
        const auto& items = v.items();
        if (items.size() < min_items_ || items.size() > kFields) {
            return std::unexpected(invalid_length(v.end_offset(), items.size(), length_expected_));
        }
        out = defaults_;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto r = decode_field(i, items[i], out); !r) return r;
        }
        return {};
    }

    std::tuple<Field<R, T>...> fields_;
    std::array<std::string_view, kFields> keys_;
    std::array<Presence, kFields> presence_;
    std::string expected_;
    std::string length_expected_;
    std::size_t min_items_ = 0;
    bool skip_unknown_ = false;
    bool last_duplicate_wins_ = false;
    R defaults_{};
};

template <class R, class... T>
Record<R, T...> record(std::string_view name, Field<R, T>... fields) {
    return Record<R, T...>(name, fields...);
}

// ---- enumerations

// An enumeration without data whose values are 0, 1, ... in the order of names.
template <class E, std::size_t N>
class Enumeration {
public:
    Enumeration(std::string_view name, std::array<std::string_view, N> names)
        : names_(names), type_(name), expected_("enum ") {
        expected_.append(name);
    }

    Decoded decode(const Value& v, E& out) const {
        auto i = decode_unit_variant(v, expected_, names_);
        if (!i) return std::unexpected(std::move(i.error()));
        out = static_cast<E>(*i);
        return {};
    }

    void encode(Writer& w, E e) const {
        auto i = static_cast<std::size_t>(e);
        if (i >= N) {
            fail_unknown_enum_value(w, type_);
            w.null();
            return;
        }
        w.string(names_[i]);
    }

    std::string_view name_of(E e) const {
        auto i = static_cast<std::size_t>(e);
        return i < N ? names_[i] : std::string_view{};
    }

private:
    std::array<std::string_view, N> names_;
    std::string_view type_;
    std::string expected_;
};

template <class E, class... S>
Enumeration<E, sizeof...(S)> enumeration(std::string_view name, S... names) {
    return Enumeration<E, sizeof...(S)>(name, {std::string_view(names)...});
}

// An enumeration with data held as a std::variant, written {"name": data};
// an alternative of an empty type has no data and is written "name".
template <class V>
class Tagged;

template <class... A>
class Tagged<std::variant<A...>> {
public:
    using V = std::variant<A...>;

    Tagged(std::string_view name, std::array<std::string_view, sizeof...(A)> names)
        : names_(names), expected_("enum ") {
        expected_.append(name);
    }

    Decoded decode(const Value& v, V& out) const {
        auto tag = decode_tagged_variant(v, expected_, names_, kUnitMask);
        if (!tag) return std::unexpected(std::move(tag.error()));
        return decode_variant_data(tag->first, tag->second, out);
    }

    void encode(Writer& w, const V& v) const {
        std::visit(
            [&](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_empty_v<X>) {
                    w.string(names_[v.index()]);
                } else {
                    w.begin_object();
                    w.key(names_[v.index()]);
                    Codec<X>::encode(w, x);
                    w.end_object();
                }
            },
            v);
    }

    // Fills out with alternative `index` read from data (null for an alternative without data).
    static Decoded decode_variant_data(std::size_t index, const Value* data, V& out) {
        Decoded result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index ? (result = decode_alternative<I>(data, out), true) : false) || ...);
        }(std::index_sequence_for<A...>{});
        return result;
    }

private:
    static constexpr std::uint64_t kUnitMask = [] {
        static_assert(sizeof...(A) <= 64, "at most 64 variants");
        std::uint64_t mask = 0;
        std::size_t i = 0;
        ((mask |= std::uint64_t{std::is_empty_v<A>} << i++), ...);
        return mask;
    }();

    template <std::size_t I>
    static Decoded decode_alternative(const Value* data, V& out) {
        using X = std::variant_alternative_t<I, V>;
        if constexpr (std::is_empty_v<X>) {
            out.template emplace<I>();
            return {};
        } else {
            if (data == nullptr) return std::unexpected(DecodeError{"variant without its data", 0});
            X x{};
            auto r = Codec<X>::decode(*data, x);
            if (r) out.template emplace<I>(std::move(x));
            return r;
        }
    }

    std::array<std::string_view, sizeof...(A)> names_;
    std::string expected_;
};

template <class V, class... S>
Tagged<V> tagged(std::string_view name, S... names) {
    return Tagged<V>(name, {std::string_view(names)...});
}

// A variant tagged by one key of its own object: {"tag_key": "name",
// "data_key": data}; an alternative of an empty type has no data key.
template <class V>
class KeyTagged;

template <class... A>
class KeyTagged<std::variant<A...>> {
public:
    using V = std::variant<A...>;
    static constexpr std::size_t N = sizeof...(A);

    KeyTagged(std::string_view name, std::string_view tag_key, std::array<std::string_view, N> names,
              std::array<std::string_view, N> data_keys)
        : tag_key_(tag_key), names_(names), data_keys_(data_keys), expected_("enum ") {
        expected_.append(name);
    }

    Decoded decode(const Value& v, V& out, TagForm tag_form = TagForm::Name) const {
        auto tag = decode_key_tagged_variant(v, KeyTaggedForm{expected_, tag_key_, names_, data_keys_, tag_form});
        if (!tag) return std::unexpected(std::move(tag.error()));
        return Tagged<V>::decode_variant_data(tag->first, tag->second, out);
    }

    void encode(Writer& w, const V& v) const {
        w.begin_object();
        w.key(tag_key_);
        w.string(names_[v.index()]);
        std::visit(
            [&](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (!std::is_empty_v<X>) {
                    w.key(data_keys_[v.index()]);
                    Codec<X>::encode(w, x);
                }
            },
            v);
        w.end_object();
    }

private:
    std::string_view tag_key_;
    std::array<std::string_view, N> names_;
    std::array<std::string_view, N> data_keys_;
    std::string expected_;
};

template <class V>
KeyTagged<V> key_tagged(std::string_view name, std::string_view tag_key,
                        std::array<std::string_view, std::variant_size_v<V>> names,
                        std::array<std::string_view, std::variant_size_v<V>> data_keys) {
    return KeyTagged<V>(name, tag_key, names, data_keys);
}

// ---- whole texts

template <class T>
std::expected<T, JsonError> from_value(const Value& v, std::string_view source_text = {}) {
    T out{};
    if (auto r = Codec<T>::decode(v, out); !r) {
        return std::unexpected(source_text.empty() ? unlocated(r.error()) : locate(source_text, r.error()));
    }
    return out;
}

template <class T>
std::expected<T, JsonError> from_text(std::string_view text) {
    auto v = parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    T out{};
    if (auto r = Codec<T>::decode(*v, out); !r) return std::unexpected(locate(text, r.error()));
    return out;
}

// As from_text, read piece by piece: the same result and the same error,
// without the value tree of the whole text. A fault of the text wins over
// a fault of the record, as when the whole text is read first.
template <class T>
std::expected<T, JsonError> from_text_streamed(std::string_view text) {
    Reader reader(text);
    T out{};
    Decoded r = read_value(reader, out);
    if (!reader.finish()) return std::unexpected(reader.error());
    if (!r) return std::unexpected(locate(text, r.error()));
    return out;
}

template <class T>
std::expected<std::string, JsonError> to_text(const T& x, Layout layout = Layout::Compact) {
    Writer w(layout);
    Codec<T>::encode(w, x);
    return std::move(w).finish();
}

// The value tree of x, for callers that assemble a larger JSON value.
template <class T>
std::expected<Value, JsonError> to_value(const T& x) {
    auto text = to_text(x);
    if (!text) return std::unexpected(std::move(text.error()));
    auto v = parse(*text);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::move(*v);
}

}  // namespace orvo::core::json

// Declares the reader and writer of a record or enumeration (in its namespace);
// the piece-by-piece reader may go unused by a type declared in one file.
#define ORVO_JSON_CODEC(Type)                                                                 \
    ::orvo::core::json::Decoded json_decode(const ::orvo::core::json::Value& value, Type& out); \
    [[maybe_unused]] ::orvo::core::json::Decoded json_read(::orvo::core::json::Reader& reader, Type& out); \
    void json_encode(::orvo::core::json::Writer& writer, const Type& in)

// The piece-by-piece reader of a type whose json_decode is written by hand:
// it reads the value whole, then decodes it.
#define ORVO_JSON_READ_WHOLE(Type)                                                        \
    ::orvo::core::json::Decoded json_read(::orvo::core::json::Reader& reader, Type& out) { \
        return ::orvo::core::json::read_whole(reader, out);                               \
    }

// Defines them from one table (a json::record, json::enumeration or json::tagged).
#define ORVO_JSON_DEFINE(Type, ...)                                                             \
    namespace {                                                                                 \
    const auto& json_table_of(const Type*) {                                                    \
        static const auto table = __VA_ARGS__;                                                  \
        return table;                                                                           \
    }                                                                                           \
    }                                                                                           \
    ::orvo::core::json::Decoded json_decode(const ::orvo::core::json::Value& value, Type& out) { \
        return json_table_of(static_cast<const Type*>(nullptr)).decode(value, out);             \
    }                                                                                           \
    ::orvo::core::json::Decoded json_read(::orvo::core::json::Reader& reader, Type& out) {       \
        return ::orvo::core::json::read_with(json_table_of(static_cast<const Type*>(nullptr)), reader, out); \
    }                                                                                           \
    void json_encode(::orvo::core::json::Writer& writer, const Type& in) {                      \
        json_table_of(static_cast<const Type*>(nullptr)).encode(writer, in);                    \
    }
