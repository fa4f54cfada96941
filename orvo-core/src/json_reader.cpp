// The strict reader: one recursive-descent pass over the text that builds the
// value tree, validates UTF-8 inside strings and stops at the first fault.
// The same parser serves the piece-by-piece Reader, which keeps the open
// arrays and objects on a stack of its own and parses single values with
// the tree code.

#include "json_scan.hpp"
#include "json_texts.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace orvo::core::json {

class Reader::Impl {
public:
    Impl(std::string_view text, ParseOptions options)
        : text_(text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

    std::expected<Value, JsonError> run() {
        Value v;
        if (!value(v)) return std::unexpected(error());
        skip_ws();
        if (p_ != end_) {
            fail(p_, texts::trailing_characters);
            return std::unexpected(error());
        }
        return v;
    }

    std::string_view text() const { return text_; }
    bool failed() const { return failed_; }
    std::size_t end_offset() const { return last_end_; }

    JsonError error() const {
        Position pos = position_of(text_, error_offset_);
        return JsonError{error_message_, pos.line, pos.column};
    }

    // ---- piece by piece

    std::optional<Kind> peek() {
        if (failed_) return std::nullopt;
        skip_ws();
        if (p_ == end_) return std::nullopt;
        switch (*p_) {
            case '{': return Kind::Object;
            case '[': return Kind::Array;
            case '"': return Kind::String;
            case 't':
            case 'f': return Kind::Bool;
            case 'n': return Kind::Null;
            default:
                if (*p_ == '-' || digit(*p_)) return Kind::Number;
                return std::nullopt;
        }
    }

    bool read_value(Value& out) {
        if (failed_) return false;
        value_started();
        return value(out);
    }

    bool begin(char bracket) {
        if (failed_) return false;
        skip_ws();
        if (p_ == end_ || *p_ != bracket) return fail(p_, texts::expected_value);  // not what peek() announced
        if (!enter(p_)) return false;
        value_started();
        frames_.push_back(Frame{bracket == '{', State::Start});
        ++p_;
        return true;
    }

    Step next_member(std::string& key, std::size_t& key_offset) {
        const Step step = advance('}', texts::eof_object, texts::expected_object_comma);
        if (step != Step::Item) return step;
        if (p_ == end_) return fault(p_, texts::eof_object);
        if (*p_ != '"') return fault(p_, texts::key_must_be_string);
        key_offset = offset(p_);
        key.clear();
        if (!string(key)) return Step::Fault;
        skip_ws();
        if (p_ == end_) return fault(p_, texts::eof_object);
        if (*p_ != ':') return fault(p_, texts::expected_colon);
        ++p_;
        frames_.back().state = State::Awaiting;
        return Step::Item;
    }

    Step next_item() {
        const Step step = advance(']', texts::eof_list, texts::expected_list_comma);
        if (step == Step::Item) frames_.back().state = State::Awaiting;
        return step;
    }

    bool finish() {
        if (failed_) return false;
        if (!root_started_) {
            Value v;
            if (!read_value(v)) return false;
        }
        std::string key;
        std::size_t key_offset = 0;
        while (!frames_.empty()) {
            const Step step = frames_.back().object ? next_member(key, key_offset) : next_item();
            if (step == Step::Fault) return false;
            if (step == Step::Item && !skip_pending()) return false;
        }
        skip_ws();
        if (p_ != end_) return fail(p_, texts::trailing_characters);
        return true;
    }

private:
    // Where the innermost open array or object stands.
    enum class State : std::uint8_t {
        Start,       // just entered
        Awaiting,    // a value comes next
        AfterValue,  // a `,` or the closing bracket comes next
    };
    struct Frame {
        bool object;
        State state;
    };

    void value_started() {
        if (frames_.empty()) {
            root_started_ = true;
        } else {
            frames_.back().state = State::AfterValue;
        }
    }

    bool skip_pending() {
        Value dropped;
        return read_value(dropped);
    }

    // The checks before the next member or item: the value the caller left unread is skipped.
    bool before_next() {
        if (failed_ || frames_.empty()) return false;
        if (frames_.back().state == State::Awaiting) return skip_pending();
        return true;
    }

    // Up to the next member or item of the innermost array or object (Item),
    // or past its closing bracket (End).
    Step advance(char close, std::string_view eof_text, std::string_view comma_text) {
        if (!before_next()) return Step::Fault;
        skip_ws();
        if (frames_.back().state == State::Start) {
            if (p_ != end_ && *p_ == close) return end_frame();
            return Step::Item;
        }
        if (p_ == end_) return fault(p_, eof_text);
        if (*p_ == close) return end_frame();
        if (*p_ != ',') return fault(p_, comma_text);
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == close) return fault(p_, texts::trailing_comma);
        return Step::Item;
    }

    Step end_frame() {
        --depth_;
        last_end_ = offset(p_);
        ++p_;
        frames_.pop_back();
        return Step::End;
    }

    Step fault(const char* at, std::string_view message) {
        fail(at, message);
        return Step::Fault;
    }

    bool fail(const char* at, std::string_view message) {
        error_offset_ = static_cast<std::size_t>(at - begin_);
        error_message_.assign(message);
        failed_ = true;
        return false;
    }

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

    void skip_ws() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool value(Value& out) {
        skip_ws();
        if (p_ == end_) return fail(p_, texts::eof_value);
        switch (*p_) {
            case '{':
                return object(out);
            case '[':
                return array(out);
            case '"': {
                const char* start = p_;
                std::string s;
                if (!string(s)) return false;
                out = Value::string(std::move(s));
                out.set_offsets(offset(start), 0);
                return true;
            }
            case 't':
                return literal(out, "true", Value::boolean(true));
            case 'f':
                return literal(out, "false", Value::boolean(false));
            case 'n':
                return literal(out, "null", Value());
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
                return fail(p_, texts::expected_value);
        }
    }

    bool literal(Value& out, std::string_view word, Value v) {
        const char* start = p_;
        for (char c : word) {
            if (p_ == end_) return fail(p_, texts::eof_value);
            if (*p_ != c) return fail(p_, texts::expected_ident);
            ++p_;
        }
        out = std::move(v);
        out.set_offsets(offset(start), 0);
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (p_ == end_) return fail(p_, texts::eof_value);
        if (!digit(*p_)) return fail(p_, texts::invalid_number);
        while (p_ != end_ && digit(*p_)) ++p_;
        return true;
    }

    bool number(Value& out) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return fail(p_, texts::eof_value);
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && digit(*p_)) return fail(p_, texts::invalid_number);
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        out = Value::number(std::string(start, p_));
        out.set_offsets(offset(start), 0);
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits after `\u`.
    bool hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) return fail(p_, texts::eof_string);
            int h = hex(*p_);
            if (h < 0) return fail(p_, texts::invalid_escape);
            out = out * 16 + static_cast<unsigned>(h);
            ++p_;
        }
        return true;
    }

    static void append_utf8(std::string& s, char32_t c) {
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (c >> 6)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (c >> 12)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (c >> 18)));
            s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    bool escape(std::string& s) {
        const char* at = p_;  // the backslash
        ++p_;
        if (p_ == end_) return fail(p_, texts::eof_string);
        char c = *p_++;
        switch (c) {
            case '"': s.push_back('"'); return true;
            case '\\': s.push_back('\\'); return true;
            case '/': s.push_back('/'); return true;
            case 'b': s.push_back('\b'); return true;
            case 'f': s.push_back('\f'); return true;
            case 'n': s.push_back('\n'); return true;
            case 'r': s.push_back('\r'); return true;
            case 't': s.push_back('\t'); return true;
            case 'u': break;
            default: return fail(p_ - 1, texts::invalid_escape);
        }
        unsigned first = 0;
        if (!hex4(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) return fail(at, texts::lone_surrogate);
        if (first < 0xD800 || first > 0xDBFF) {
            append_utf8(s, first);
            return true;
        }
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail(at, texts::lone_surrogate);
        p_ += 2;
        unsigned second = 0;
        if (!hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail(at, texts::lone_surrogate);
        append_utf8(s, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    // At the opening quote; leaves p_ after the closing quote.
    bool string(std::string& s) {
        ++p_;
        for (;;) {
            std::size_t run = plain_run(p_, end_);
            s.append(p_, run);
            p_ += run;
            if (p_ == end_) return fail(p_, texts::eof_string);
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!escape(s)) return false;
            } else if (c < 0x20) {
                return fail(p_, texts::control_character);
            } else {
                std::size_t n = utf8::sequence_length(text_, offset(p_));
                if (n == 0) return fail(p_, texts::invalid_utf8);
                s.append(p_, n);
                p_ += n;
            }
        }
    }

    bool enter(const char* at) {
        if (++depth_ > kMaxDepth) return fail(at, texts::recursion_limit);
        return true;
    }

    bool array(Value& out) {
        const char* start = p_;
        if (!enter(p_)) return false;
        ++p_;
        Value::Array items;
        skip_ws();
        if (p_ != end_ && *p_ == ']') {
            return close(out, Value::array(std::move(items)), start);
        }
        for (;;) {
            items.emplace_back();
            if (!value(items.back())) return false;
            skip_ws();
            if (p_ == end_) return fail(p_, texts::eof_list);
            if (*p_ == ']') return close(out, Value::array(std::move(items)), start);
            if (*p_ != ',') return fail(p_, texts::expected_list_comma);
            ++p_;
            skip_ws();
            if (p_ != end_ && *p_ == ']') return fail(p_, texts::trailing_comma);
        }
    }

    bool object(Value& out) {
        const char* start = p_;
        if (!enter(p_)) return false;
        ++p_;
        Value::Object members;
        skip_ws();
        if (p_ != end_ && *p_ == '}') return close(out, Value::object(std::move(members)), start);
        for (;;) {
            if (p_ == end_) return fail(p_, texts::eof_object);
            if (*p_ != '"') return fail(p_, texts::key_must_be_string);
            Member& m = members.emplace_back();
            m.key_offset = offset(p_);
            if (!string(m.key)) return false;
            skip_ws();
            if (p_ == end_) return fail(p_, texts::eof_object);
            if (*p_ != ':') return fail(p_, texts::expected_colon);
            ++p_;
            if (!value(m.value)) return false;
            skip_ws();
            if (p_ == end_) return fail(p_, texts::eof_object);
            if (*p_ == '}') {
                if (options_.reject_duplicate_keys && !unique_keys(members)) return false;
                return close(out, Value::object(std::move(members)), start);
            }
            if (*p_ != ',') return fail(p_, texts::expected_object_comma);
            ++p_;
            skip_ws();
            if (p_ != end_ && *p_ == '}') return fail(p_, texts::trailing_comma);
        }
    }

    bool close(Value& out, Value v, const char* start) {
        --depth_;
        out = std::move(v);
        out.set_offsets(offset(start), offset(p_));
        ++p_;
        return true;
    }

    bool unique_keys(const Value::Object& members) {
        const Member* repeated = nullptr;
        if (members.size() <= 16) {
            for (std::size_t i = 1; i < members.size() && !repeated; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (members[j].key == members[i].key) {
                        repeated = &members[i];
                        break;
                    }
                }
            }
        } else {
            std::unordered_set<std::string_view> seen;
            for (const Member& m : members) {
                if (!seen.insert(m.key).second) {
                    repeated = &m;
                    break;
                }
            }
        }
        if (!repeated) return true;
        DecodeError e = duplicate_field(repeated->key_offset, repeated->key);
        error_offset_ = e.offset;
        error_message_ = std::move(e.message);
        failed_ = true;
        return false;
    }

    std::string_view text_;
    const char* begin_;
    const char* p_;
    const char* end_;
    ParseOptions options_;
    std::size_t depth_ = 0;
    std::size_t error_offset_ = 0;
    std::string error_message_;
    bool failed_ = false;
    std::vector<Frame> frames_;
    bool root_started_ = false;
    std::size_t last_end_ = 0;
};

Reader::Reader(std::string_view text) : impl_(std::make_unique<Impl>(text, ParseOptions{})) {}
Reader::~Reader() = default;
std::string_view Reader::text() const { return impl_->text(); }
std::optional<Kind> Reader::peek() { return impl_->peek(); }
bool Reader::value(Value& out) { return impl_->read_value(out); }
bool Reader::skip_value() {
    Value dropped;
    return impl_->read_value(dropped);
}
bool Reader::begin_object() { return impl_->begin('{'); }
bool Reader::begin_array() { return impl_->begin('['); }
Reader::Step Reader::next_member(std::string& key, std::size_t& key_offset) {
    return impl_->next_member(key, key_offset);
}
Reader::Step Reader::next_item() { return impl_->next_item(); }
std::size_t Reader::end_offset() const { return impl_->end_offset(); }
bool Reader::finish() { return impl_->finish(); }
bool Reader::failed() const { return impl_->failed(); }
JsonError Reader::error() const { return impl_->error(); }

Value Value::boolean(bool b) {
    Value v;
    v.data_ = b;
    return v;
}

Value Value::number(std::string raw) {
    Value v;
    v.data_ = NumberText{std::move(raw)};
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.data_ = std::move(s);
    return v;
}

Value Value::array() { return array(Array{}); }

Value Value::object() { return object(Object{}); }

Value Value::array(Array items) {
    Value v;
    v.data_ = std::move(items);
    return v;
}

Value Value::object(Object members) {
    Value v;
    v.data_ = std::move(members);
    return v;
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const auto& ms = members();
    for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

Position position_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    Position pos;
    std::size_t line_start = 0;
    for (std::size_t i = before.find('\n'); i != std::string_view::npos; i = before.find('\n', i + 1)) {
        ++pos.line;
        line_start = i + 1;
    }
    pos.column = 1 + utf8::count_scalars(before.substr(line_start));
    return pos;
}

std::expected<Value, JsonError> parse(std::string_view text, ParseOptions options) {
    return Reader::Impl(text, options).run();
}

}  // namespace orvo::core::json
