// The wording of the record readers' errors and the readers of plain values.

#include "json_texts.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

namespace orvo::core::json {
namespace {

bool is_integer_text(std::string_view t) { return t.find_first_of(".eE") == std::string_view::npos; }

// A string shown inside a message: cut after 60 scalars, then escaped.
std::string quoted_excerpt(std::string_view s) {
    const std::size_t end = utf8::excerpt_end(s);
    std::string out = fmt::format("{:?}", s.substr(0, end));
    if (end < s.size()) out.append("...");
    return out;
}

// How serde-style messages name what was found.
std::string unexpected(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Number:
            return fmt::format("{} `{}`", is_integer_text(v.number_text()) ? "integer" : "floating point",
                               utf8::excerpt(v.number_text()));
        case Kind::String: return "string " + quoted_excerpt(v.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return {};
}

std::string one_of(std::span<const std::string_view> names, std::string_view none) {
    switch (names.size()) {
        case 0: return std::string(none);
        case 1: return fmt::format("expected `{}`", names[0]);
        case 2: return fmt::format("expected `{}` or `{}`", names[0], names[1]);
        default: {
            std::string s = "expected one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) s.append(", ");
                fmt::format_to(std::back_inserter(s), "`{}`", names[i]);
            }
            return s;
        }
    }
}

// Whether a JSON number whose digits are not all zero is at least 10 in
// magnitude order, which tells overflow from underflow.
bool magnitude_is_large(std::string_view t) {
    std::size_t i = (t[0] == '-') ? 1 : 0;
    long long int_digits = 0;
    long long position = 0;
    long long first_nonzero = -1;
    bool in_fraction = false;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (!in_fraction) ++int_digits;
        if (first_nonzero < 0 && t[i] != '0') first_nonzero = position;
        ++position;
    }
    long long exponent = 0;
    if (i < t.size()) {
        ++i;
        bool negative = false;
        if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
        for (; i < t.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    if (first_nonzero < 0) return false;
    return int_digits - first_nonzero - 1 + exponent > 0;
}

template <class F>
Decoded decode_float(const Value& v, std::string_view type, F& out) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, type));
    std::string_view t = v.number_text();
    F x{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is refused.
        if (magnitude_is_large(t)) return std::unexpected(number_out_of_range(v));
        x = t[0] == '-' ? -F(0) : F(0);
    } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        return std::unexpected(invalid_type(v, type));
    }
    out = x;
    return {};
}

std::size_t index_of_name(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return names.size();
}

}  // namespace

DecodeError invalid_type(const Value& v, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", unexpected(v), expected), v.offset()};
}

DecodeError invalid_value(const Value& v, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", unexpected(v), expected), v.offset()};
}

DecodeError invalid_length(std::size_t offset, std::size_t length, std::string_view expected) {
    return {fmt::format("invalid length {}, expected {}", length, expected), offset};
}

DecodeError missing_field(std::size_t offset, std::string_view key) {
    return {fmt::format("missing field `{}`", key), offset};
}

DecodeError duplicate_field(std::size_t offset, std::string_view key) {
    return {fmt::format("duplicate field `{}`", key), offset};
}

DecodeError unknown_field(std::size_t offset, std::string_view key, std::span<const std::string_view> expected) {
    return {fmt::format("unknown field `{}`, {}", utf8::excerpt(key), one_of(expected, "there are no fields")), offset};
}

DecodeError unknown_variant(std::size_t offset, std::string_view name, std::span<const std::string_view> expected) {
    return {fmt::format("unknown variant `{}`, {}", utf8::excerpt(name), one_of(expected, "there are no variants")), offset};
}

DecodeError number_out_of_range(const Value& v) { return {std::string(texts::number_out_of_range), v.offset()}; }

std::string array_length_expectation(std::string_view type, std::size_t min, std::size_t max) {
    if (min == max) return fmt::format("struct {} with {} element{}", type, max, max == 1 ? "" : "s");
    return fmt::format("struct {} with {} to {} elements", type, min, max);
}

void fail_unknown_enum_value(Writer& w, std::string_view type) {
    w.fail(fmt::format("{} holds a value without a name", type));
}

JsonError locate(std::string_view text, const DecodeError& e) {
    Position pos = position_of(text, e.offset);
    return JsonError{e.message, pos.line, pos.column};
}

JsonError unlocated(const DecodeError& e) { return JsonError{e.message, 0, 0}; }

Decoded decode_bool(const Value& v, bool& out) {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
    out = v.as_bool();
    return {};
}

Decoded decode_unsigned(const Value& v, std::uint64_t max, std::string_view type, std::uint64_t& out) {
    if (!v.is_number() || !is_integer_text(v.number_text())) return std::unexpected(invalid_type(v, type));
    std::string_view t = v.number_text();
    if (t[0] == '-') {
        if (t == "-0") {
            out = 0;
            return {};
        }
        return std::unexpected(invalid_value(v, type));
    }
    std::uint64_t acc = 0;
    for (char c : t) {
        auto d = static_cast<std::uint64_t>(c - '0');
        if (d > max || acc > (max - d) / 10) return std::unexpected(invalid_value(v, type));
        acc = acc * 10 + d;
    }
    out = acc;
    return {};
}

Decoded decode_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type, std::int64_t& out) {
    if (!v.is_number() || !is_integer_text(v.number_text())) return std::unexpected(invalid_type(v, type));
    auto x = parse_json_int64(v.number_text());
    if (!x || *x < min || *x > max) return std::unexpected(invalid_value(v, type));
    out = *x;
    return {};
}

Decoded decode_f64(const Value& v, double& out) { return decode_float(v, "f64", out); }

Decoded decode_f32(const Value& v, float& out) { return decode_float(v, "f32", out); }

Decoded decode_string(const Value& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = v.as_string();
    return {};
}

std::expected<std::size_t, DecodeError> decode_unit_variant(const Value& v, std::string_view expected,
                                                            std::span<const std::string_view> names) {
    auto index = [&](std::string_view name) { return index_of_name(names, name); };
    if (v.is_string()) {
        std::size_t i = index(v.as_string());
        if (i == names.size()) return std::unexpected(unknown_variant(v.offset(), v.as_string(), names));
        return i;
    }
    if (v.is_object()) {
        const auto& ms = v.members();
        if (ms.size() != 1) return std::unexpected(invalid_length(v.end_offset(), ms.size(), "map with a single key"));
        std::size_t i = index(ms[0].key);
        if (i == names.size()) return std::unexpected(unknown_variant(ms[0].key_offset, ms[0].key, names));
        if (!ms[0].value.is_null()) return std::unexpected(invalid_type(ms[0].value, "unit"));
        return i;
    }
    return std::unexpected(invalid_type(v, expected));
}

std::expected<std::pair<std::size_t, const Value*>, DecodeError> decode_tagged_variant(
    const Value& v, std::string_view expected, std::span<const std::string_view> names, std::uint64_t unit_mask) {
    auto index = [&](std::string_view name) { return index_of_name(names, name); };
    auto is_unit = [&](std::size_t i) { return ((unit_mask >> i) & 1U) != 0; };
    if (v.is_string()) {
        std::size_t i = index(v.as_string());
        if (i == names.size()) return std::unexpected(unknown_variant(v.offset(), v.as_string(), names));
        if (is_unit(i)) return std::pair{i, static_cast<const Value*>(nullptr)};
        return std::unexpected(DecodeError{"invalid type: unit variant, expected newtype variant", v.offset()});
    }
    if (v.is_object()) {
        const auto& ms = v.members();
        if (ms.size() != 1) return std::unexpected(invalid_length(v.end_offset(), ms.size(), "map with a single key"));
        std::size_t i = index(ms[0].key);
        if (i == names.size()) return std::unexpected(unknown_variant(ms[0].key_offset, ms[0].key, names));
        if (!is_unit(i)) return std::pair{i, &ms[0].value};
        if (!ms[0].value.is_null()) return std::unexpected(invalid_type(ms[0].value, "unit"));
        return std::pair{i, static_cast<const Value*>(nullptr)};
    }
    return std::unexpected(invalid_type(v, expected));
}

namespace {

std::expected<std::size_t, DecodeError> decode_variant_tag(const Value& tag, const KeyTaggedForm& form) {
    if (tag.is_string()) {
        std::size_t i = index_of_name(form.names, tag.as_string());
        if (i == form.names.size()) return std::unexpected(unknown_variant(tag.offset(), tag.as_string(), form.names));
        return i;
    }
    if (tag.is_number() && form.tag_form == TagForm::NameOrIndex) {
        std::uint64_t i = 0;
        const std::string expected = fmt::format("variant index 0 <= i < {}", form.names.size());
        if (!decode_unsigned(tag, form.names.size() - 1, expected, i)) {
            return std::unexpected(invalid_value(tag, expected));
        }
        return static_cast<std::size_t>(i);
    }
    return std::unexpected(invalid_type(tag, "variant identifier"));
}

}  // namespace

std::expected<std::pair<std::size_t, const Value*>, DecodeError> decode_key_tagged_variant(
    const Value& v, const KeyTaggedForm& form) {
    using Result = std::pair<std::size_t, const Value*>;
    if (v.is_object()) {
        const Member* tag = nullptr;
        for (const Member& m : v.members()) {
            if (m.key != form.tag_key) continue;
            if (tag != nullptr) return std::unexpected(duplicate_field(m.key_offset, form.tag_key));
            tag = &m;
        }
        if (tag == nullptr) return std::unexpected(missing_field(v.end_offset(), form.tag_key));
        auto i = decode_variant_tag(tag->value, form);
        if (!i) return std::unexpected(std::move(i.error()));
        const std::string_view data_key = form.data_keys[*i];
        if (data_key.empty()) return Result{*i, nullptr};
        const std::array<std::string_view, 2> allowed{form.tag_key, data_key};
        const Value* data = nullptr;
        for (const Member& m : v.members()) {
            if (&m == tag) continue;
            if (m.key != data_key) return std::unexpected(unknown_field(m.key_offset, m.key, allowed));
            if (data != nullptr) return std::unexpected(duplicate_field(m.key_offset, data_key));
            data = &m.value;
        }
        if (data == nullptr) return std::unexpected(missing_field(v.end_offset(), data_key));
        return Result{*i, data};
    }
    if (v.is_array()) {
        const auto& items = v.items();
        if (items.empty()) return std::unexpected(invalid_length(v.end_offset(), 0, "a tag and the variant's data"));
        auto i = decode_variant_tag(items[0], form);
        if (!i) return std::unexpected(std::move(i.error()));
        const bool unit = form.data_keys[*i].empty();
        if (items.size() != (unit ? 1U : 2U)) {
            return std::unexpected(invalid_length(v.end_offset(), items.size(),
                                                  unit ? "a tag without data" : "a tag and one value of data"));
        }
        return Result{*i, unit ? nullptr : &items[1]};
    }
    return std::unexpected(invalid_type(v, form.expected));
}

std::string fixed_array_expectation(std::size_t length) { return fmt::format("an array of length {}", length); }

}  // namespace orvo::core::json
