#include "orvo_core/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>

namespace orvo::core::json {
namespace {

std::string f64_text(double v) {
    Writer w;
    w.f64(v);
    return std::move(w).finish().value();
}

std::string f32_text(float v) {
    Writer w;
    w.f32(v);
    return std::move(w).finish().value();
}

TEST(JsonWriter, FloatsAreShortestWithFractionOrExponent) {
    const std::pair<double, std::string> f64s[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.5, "1.5"},
        {1e15, "1e15"},
        {123456789012345678.0, "123456789012345680.0"},
        {1e20, "1e20"},
        {1e21, "1e21"},
        {1e-7, "1e-7"},
        {2.5e-300, "2.5e-300"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
    };
    for (const auto& [v, text] : f64s) EXPECT_EQ(f64_text(v), text);

    const std::pair<float, std::string> f32s[] = {
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {16777216.0f, "16777216.0"},
        {1e10f, "1e10"},
        {3.4028235e38f, "3.4028235e38"},
    };
    for (const auto& [v, text] : f32s) EXPECT_EQ(f32_text(v), text);
}

TEST(JsonWriter, RandomFloatsReadBackExactly) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        std::string t = f64_text(d);
        ASSERT_TRUE(t.find_first_of(".e") != std::string::npos) << t;
        auto v = parse(t);
        ASSERT_TRUE(v) << t;
        double back = 0;
        std::from_chars(t.data(), t.data() + t.size(), back);
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << t;
    }
}

// A float that is not finite is refused: written as null it could never be read back.
TEST(JsonWriter, RefusesNonFiniteFloats) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        Writer w;
        w.begin_array();
        w.f64(1.0);
        w.f64(bad);
        w.f64(2.0);
        w.end_array();
        auto r = std::move(w).finish();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (JsonError{"float value is not finite", 0, 0}));
    }
    Writer w;
    w.f32(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(std::move(w).finish().error().message, "float value is not finite");
}

TEST(JsonWriter, RefusesStringsThatAreNotUtf8) {
    for (std::string bad : {"\xFF", "a\xC3", "\xED\xA0\x80"}) {
        Writer w;
        w.string(bad);
        EXPECT_EQ(std::move(w).finish().error().message, "string is not valid UTF-8");
        Writer k;
        k.begin_object();
        k.key(bad);
        k.null();
        k.end_object();
        EXPECT_FALSE(std::move(k).finish());
    }
}

TEST(JsonWriter, RefusesNestingThatTheReaderRefuses) {
    Value v = Value::array();
    for (std::size_t i = 1; i < kMaxDepth; ++i) v = Value::array({std::move(v)});
    auto ok = write(v);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(parse(*ok));
    v = Value::array({std::move(v)});
    auto r = write(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

TEST(JsonWriter, EscapesStrings) {
    Writer w;
    w.string(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0é😀", 21));
    EXPECT_EQ(std::move(w).finish().value(), "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000é😀\"");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    auto v = parse(R"({"a":[1,{"b":[],"c":{}}],"d":{"e":"x"},"f":[]})").value();
    EXPECT_EQ(write(v).value(), R"({"a":[1,{"b":[],"c":{}}],"d":{"e":"x"},"f":[]})");
    EXPECT_EQ(write(v, Layout::Pretty).value(),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": [],\n"
              "      \"c\": {}\n"
              "    }\n"
              "  ],\n"
              "  \"d\": {\n"
              "    \"e\": \"x\"\n"
              "  },\n"
              "  \"f\": []\n"
              "}");
    EXPECT_EQ(write(Value::object(), Layout::Pretty).value(), "{}");
    EXPECT_EQ(write(Value::string("s"), Layout::Pretty).value(), "\"s\"");
}

TEST(JsonWriter, RefusesUnbalancedClosing) {
    Writer w;
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(std::move(w).finish().error().message, "closing bracket without an open array or object");
}

TEST(JsonWriter, IntegersAtTheLimits) {
    Writer w;
    w.begin_array();
    w.i64(INT64_MIN);
    w.i64(INT64_MAX);
    w.u64(UINT64_MAX);
    w.end_array();
    EXPECT_EQ(std::move(w).finish().value(), "[-9223372036854775808,9223372036854775807,18446744073709551615]");
}

}  // namespace
}  // namespace orvo::core::json
