#include "orvo_core/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::core::json {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, AcceptsValidTextsAndKeepsThemExactly) {
    // Each text reads, and the compact writer gives back the second column.
    const std::pair<std::string, std::string> cases[] = {
        {"0", "0"},
        {"-0", "-0"},
        {" \t\r\n1 \n", "1"},
        {"1.0", "1.0"},
        {"1e3", "1e3"},
        {"-12.5E-07", "-12.5E-07"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"true", "true"},
        {"null", "null"},
        {R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00")", "\"a\\\"\\\\/\\b\\f\\n\\r\\tAé€😀\""},
        {"\"\u00e9\u4e2d\U0001F600\"", "\"é中😀\""},
        {"\"\\u0001\\u001f\\u007f\"", "\"\\u0001\\u001f\x7f\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {R"({ "a" : [ 1 , {"b":null} ] , "a":2 })", R"({"a":[1,{"b":null}],"a":2})"},
    };
    for (const auto& [text, written] : cases) {
        auto v = parse(text);
        ASSERT_TRUE(v) << text << ": " << v.error().to_string();
        auto w = write(*v);
        ASSERT_TRUE(w);
        EXPECT_EQ(*w, written) << text;
    }
}

TEST(JsonReader, RejectsWithExactErrorAndPosition) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"   ", "EOF while parsing a value at line 1 column 4"},
        {"[1,2", "EOF while parsing a list at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1]x", "trailing characters at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"trUe", "expected ident at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 4"},
        {".5", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 2"},
        {"\"\\udc00\"", "lone surrogate in hex escape at line 1 column 2"},
        {"\"\\ud800\\u0041\"", "lone surrogate in hex escape at line 1 column 2"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"line\nbreak\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 6"},
        // Invalid UTF-8: a lone continuation byte, an overlong form, a surrogate,
        // a code point above U+10FFFF, a cut sequence, in a value and in a key.
        {"\"\x80\"", "invalid UTF-8 at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 2"},
        {"\"\xE2\x82\"", "invalid UTF-8 at line 1 column 2"},
        {"{\"k\xFF\":1}", "invalid UTF-8 at line 1 column 4"},
        {"\"\u00e9\u00e9\" x", "trailing characters at line 1 column 6"},  // columns count characters
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},             // no byte-order mark
        {nested(129), "recursion limit exceeded at line 1 column 129"},
        {"{\"a\":" + nested(128) + "}", "recursion limit exceeded at line 1 column 133"},
    };
    for (const auto& [text, error] : cases) {
        auto v = parse(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().to_string(), error) << text;
    }
}

TEST(JsonReader, DepthLimitIsInclusive) {
    EXPECT_TRUE(parse(nested(128)));
    EXPECT_TRUE(parse("{\"a\":" + nested(127) + "}"));
    EXPECT_TRUE(parse(nested(127, "{}")));
    EXPECT_FALSE(parse(nested(128, "{}")));
}

TEST(JsonReader, KeepsRawNumberTextPositionsAndRepeatedKeys) {
    const std::string text = "{\n  \"a\": 1.0,\n  \"a\": 1e3, \"b\": [-0]\n}";
    auto v = parse(text);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->is_object());
    const auto& ms = v->members();
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].value.number_text(), "1.0");
    EXPECT_EQ(ms[1].value.number_text(), "1e3");
    EXPECT_EQ(v->find("a")->number_text(), "1e3");  // the last one
    EXPECT_EQ(v->find("c"), nullptr);
    EXPECT_EQ(v->find("b")->items()[0].number_text(), "-0");
    // Offsets point at the value, the key and the closing brace.
    EXPECT_EQ(text.substr(ms[1].key_offset, 3), "\"a\"");
    EXPECT_EQ(text.substr(ms[1].value.offset(), 3), "1e3");
    EXPECT_EQ(text[v->end_offset()], '}');
    Position p = position_of(text, ms[2].value.offset());
    EXPECT_EQ(p.line, 3u);
    EXPECT_EQ(p.column, 18u);
}

TEST(JsonReader, DuplicateKeysRejectedOnRequest) {
    auto small = parse(R"({"a":1,"b":{"x":1,"x":2}})", ParseOptions{.reject_duplicate_keys = true});
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().to_string(), "duplicate field `x` at line 1 column 19");

    std::string big = "{";
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k7\":0}";
    auto r = parse(big, ParseOptions{.reject_duplicate_keys = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "duplicate field `k7`");
    EXPECT_TRUE(parse(big));  // kept by default
}

TEST(JsonReader, LongStringsWithEscapesAnywhere) {
    // The eight-byte fast path must notice a special byte in every lane.
    for (std::size_t at = 0; at < 24; ++at) {
        for (std::string special : {"\\n", "\\\"", "\xC3\xA9", "\x01"}) {
            std::string body(24, 'A');
            body.replace(at, 1, special);
            auto v = parse("\"" + body + "\"");
            if (special == "\x01") {
                ASSERT_FALSE(v);
                EXPECT_EQ(v.error().column, at + 2);
                continue;
            }
            ASSERT_TRUE(v) << at;
            std::string expected(24, 'A');
            expected.replace(at, 1, special == "\\n" ? "\n" : special == "\\\"" ? "\"" : special);
            EXPECT_EQ(v->as_string(), expected);
        }
    }
}

TEST(JsonReader, ParseWriteParseIsAFixedPoint) {
    const std::string text = R"( {"s": "\u00e9\n\u0000", "n": [0, -1.5e+300, 2E-2], "o": {"": {}, "e": []},
        "t": true, "f": false, "z": null} )";
    auto v1 = parse(text);
    ASSERT_TRUE(v1);
    for (Layout layout : {Layout::Compact, Layout::Pretty}) {
        auto w1 = write(*v1, layout);
        ASSERT_TRUE(w1);
        auto v2 = parse(*w1);
        ASSERT_TRUE(v2);
        EXPECT_EQ(*v1, *v2);
        EXPECT_EQ(write(*v2, layout).value(), *w1);
    }
}

}  // namespace
}  // namespace orvo::core::json
