// The compact and pretty writers.

#include "json_scan.hpp"
#include "json_texts.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace orvo::core::json {

void Writer::fail(std::string message) {
    if (!failed()) error_ = JsonError{std::move(message), 0, 0};
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
    if (layout_ == Layout::Pretty) newline_indent();
}

void Writer::open(char bracket) {
    before_value();
    if (has_items_.size() == kMaxDepth) fail(std::string(texts::recursion_limit));
    out_.push_back(bracket);
    has_items_.push_back(false);
}

void Writer::close(char bracket) {
    if (has_items_.empty()) {
        fail(std::string(texts::unbalanced));
        return;
    }
    bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items && layout_ == Layout::Pretty) newline_indent();
    out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }

void Writer::end_object() { close('}'); }

void Writer::begin_array() { open('['); }

void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
    before_value();
    quoted(name);
    out_.push_back(':');
    if (layout_ == Layout::Pretty) out_.push_back(' ');
    after_key_ = true;
}

void Writer::null() {
    before_value();
    out_.append("null");
}

void Writer::boolean(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::u64(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

// std::to_chars gives the shortest round-trip digits, with an exponent like
// "e+20" or "e-07"; the exponent loses its plus sign and leading zeros, and a
// plain integer gains ".0".
void Writer::append_float(char* first, char* last) {
    char* e = static_cast<char*>(std::memchr(first, 'e', static_cast<std::size_t>(last - first)));
    if (e == nullptr) {
        out_.append(first, last);
        if (std::memchr(first, '.', static_cast<std::size_t>(last - first)) == nullptr) out_.append(".0");
        return;
    }
    out_.append(first, e + 1);
    char* p = e + 1;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        out_.push_back('-');
        ++p;
    }
    while (p + 1 < last && *p == '0') ++p;
    out_.append(p, last);
}

template <class F>
void Writer::floating(F v) {
    before_value();
    if (!std::isfinite(v)) {
        fail(std::string(texts::not_finite));
        out_.append("null");
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    append_float(buf, r.ptr);
}

void Writer::f64(double v) { floating(v); }

void Writer::f32(float v) { floating(v); }

void Writer::raw_number(std::string_view text) {
    before_value();
    out_.append(text);
}

void Writer::string(std::string_view s) {
    before_value();
    quoted(s);
}

void Writer::quoted(std::string_view s) {
    out_.push_back('"');
    static constexpr char hex[] = "0123456789abcdef";
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        std::size_t run = plain_run(p, end);
        out_.append(p, run);
        p += run;
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            std::size_t n = utf8::sequence_length(s, static_cast<std::size_t>(p - s.data()));
            if (n == 0) {
                fail(std::string(texts::string_not_utf8));
                n = 1;
            } else {
                out_.append(p, n);
            }
            p += n;
            continue;
        }
        switch (c) {
            case '"': out_.append("\\\""); break;
            case '\\': out_.append("\\\\"); break;
            case '\b': out_.append("\\b"); break;
            case '\f': out_.append("\\f"); break;
            case '\n': out_.append("\\n"); break;
            case '\r': out_.append("\\r"); break;
            case '\t': out_.append("\\t"); break;
            default: {
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out_.append(u, 6);
            }
        }
        ++p;
    }
    out_.push_back('"');
}

void Writer::value(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: null(); break;
        case Kind::Bool: boolean(v.as_bool()); break;
        case Kind::Number: raw_number(v.number_text()); break;
        case Kind::String: string(v.as_string()); break;
        case Kind::Array:
            begin_array();
            if (!failed()) {
                for (const Value& item : v.items()) value(item);
            }
            end_array();
            break;
        case Kind::Object:
            begin_object();
            if (!failed()) {
                for (const Member& m : v.members()) {
                    key(m.key);
                    value(m.value);
                }
            }
            end_object();
            break;
    }
}

std::expected<std::string, JsonError> Writer::finish() && {
    if (failed()) return std::unexpected(std::move(error_));
    return std::move(out_);
}

std::expected<std::string, JsonError> write(const Value& v, Layout layout) {
    Writer w(layout);
    w.value(v);
    return std::move(w).finish();
}

}  // namespace orvo::core::json
