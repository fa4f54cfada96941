#pragma once
// The strict JSON module: a reader that validates UTF-8, keeps the raw text of
// every number and the byte offset of every value, a value tree for reading
// that needs the whole content first, and the compact and pretty writers.

#include "orvo_core/json_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo::core::json {

// Deeper nesting is refused by the reader and by the writer.
inline constexpr std::size_t kMaxDepth = 128;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

// One JSON value. Objects keep their members in text order, repeated keys
// included: what a repeated key means is up to the record that reads it.
class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    // Defined after Member, which must be complete first.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value boolean(bool b);
    // raw must follow the JSON number grammar; the writer writes it unchanged.
    static Value number(std::string raw);
    static Value string(std::string s);
    static Value array();  // empty
    static Value array(Array items);
    static Value object();  // empty
    static Value object(Object members);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors of the held kind; calling one for another kind is a programming error.
    bool as_bool() const { return std::get<bool>(data_); }
    std::string_view number_text() const { return std::get<NumberText>(data_).text; }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& items() const { return std::get<Array>(data_); }
    Array& items() { return std::get<Array>(data_); }
    const Object& members() const { return std::get<Object>(data_); }
    Object& members() { return std::get<Object>(data_); }

    // The last member named key of an object, or null when there is none or this is no object.
    const Value* find(std::string_view key) const;

    // Byte offsets in the text this value was read from: where it starts and,
    // for arrays and objects, where its closing bracket is (0 for built values).
    std::size_t offset() const { return offset_; }
    std::size_t end_offset() const { return end_; }
    void set_offsets(std::size_t offset, std::size_t end) {
        offset_ = offset;
        end_ = end;
    }

    // Structural equality: numbers by their text, offsets ignored.
    friend bool operator==(const Value& a, const Value& b);

private:
    struct NumberText {
        std::string text;
        friend bool operator==(const NumberText&, const NumberText&) = default;
    };
    std::variant<std::monostate, bool, NumberText, std::string, Array, Object> data_;
    std::size_t offset_ = 0;
    std::size_t end_ = 0;
};

struct Member {
    std::string key;
    std::size_t key_offset = 0;
    Value value;

    friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

struct ParseOptions {
    // Refuse an object that repeats a key ("duplicate field `k`" at the second one).
    bool reject_duplicate_keys = false;
};

// Reads one JSON value that may be surrounded only by white space. The error
// carries the 1-based line and column (in characters) where reading stopped.
std::expected<Value, JsonError> parse(std::string_view text, ParseOptions options = {});

// Reads one JSON text piece by piece under the rules of parse(), for callers
// that decode a large text without holding its whole value tree: the same
// faults are found at the same places, in the same order. The first fault
// sticks: every later call returns false (or Step::Fault).
class Reader {
public:
    explicit Reader(std::string_view text);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    std::string_view text() const;

    // The kind the next value starts as (after white space); none at the end
    // of the text or at a byte that starts no value (value() says which fault).
    std::optional<Kind> peek();
    // Reads the next value whole.
    bool value(Value& out);
    // Reads the next value and drops it.
    bool skip_value();
    // Enters the object or array that peek() announced (anything else is
    // refused as "expected value").
    bool begin_object();
    bool begin_array();

    enum class Step : std::uint8_t { Item, End, Fault };
    // In the innermost open object: reads the next key and its colon (Item:
    // the member's value comes next) or the closing brace (End). A member
    // value left unread is skipped first.
    Step next_member(std::string& key, std::size_t& key_offset);
    // In the innermost open array: Item when a value comes next, End after
    // the closing bracket. An item left unread is skipped first.
    Step next_item();
    // The offset of the closing bracket that the last End read.
    std::size_t end_offset() const;

    // Reads what a caller left of the text: the rest of every open array and
    // object (the value itself when none was read), then only white space.
    // False when the text has a fault anywhere.
    bool finish();

    bool failed() const;
    // The fault, with its line and column.
    JsonError error() const;

private:
    class Impl;  // the parser, shared with parse()
    friend std::expected<Value, JsonError> parse(std::string_view text, ParseOptions options);
    std::unique_ptr<Impl> impl_;
};

// The 1-based line and column (counted in characters) of a byte offset of text.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};
Position position_of(std::string_view text, std::size_t offset);

enum class Layout : std::uint8_t {
    Compact,  // no white space at all
    Pretty,   // two-space indentation, one member or element per line, no final line feed
};

// Writes JSON text. The first refused value (a float that is not finite, a
// string that is not UTF-8, nesting deeper than kMaxDepth) is kept, the
// writing goes on, and finish() returns that error instead of the text.
class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool b);
    void i64(std::int64_t v);
    void u64(std::uint64_t v);
    // Shortest text that reads back to the same value, always with a fraction or an exponent.
    void f64(double v);
    void f32(float v);
    void string(std::string_view s);
    void raw_number(std::string_view text);
    void value(const Value& v);

    void fail(std::string message);
    bool failed() const { return !error_.message.empty(); }

    std::expected<std::string, JsonError> finish() &&;

private:
    void before_value();
    void newline_indent();
    void open(char bracket);
    void close(char bracket);
    void append_float(char* first, char* last);
    template <class F>
    void floating(F v);
    void quoted(std::string_view s);

    std::string out_;
    Layout layout_;
    bool after_key_ = false;
    std::vector<bool> has_items_;  // one entry per open array or object
    JsonError error_;
};

// The text of a value in the given layout.
std::expected<std::string, JsonError> write(const Value& v, Layout layout = Layout::Compact);

}  // namespace orvo::core::json
