#include "orvo_capture/source_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orvo::capture::Region;
using orvo::capture::SourceKey;
using orvo::capture::WindowKey;
namespace json = orvo::core::json;

template <class T>
struct Case {
    const char* text;
    std::optional<T> expected;  // none: the read fails
};

// Reads each text and compares it with the expected value, or expects a failure.
template <class T, std::size_t N>
void expect_reads(const Case<T> (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = json::from_text<T>(c.text);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << got.error().to_string();
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(SourceKeyJson, ReadsEachKindAndRefusesTheRest) {
    const Case<SourceKey> cases[] = {
        {R"({"display_uuid":"6F1C2D3E-0000-5000-8000-000000000001"})",
         SourceKey::display_uuid("6F1C2D3E-0000-5000-8000-000000000001")},
        {R"({"display_id":4294967295})", SourceKey::display_id(4294967295u)},
        {R"({"window":{"id":7,"pid":42,"bundle":"xterm"}})", SourceKey::window({7, 42, "xterm"})},
        {R"({"window":{"id":7,"pid":null,"bundle":""}})", SourceKey::window({7, std::nullopt, ""})},
        {R"({"window":{"bundle":"b","id":9}})", SourceKey::window({9, std::nullopt, "b"})},
        {R"({"window":{"id":9,"bundle":"b","title":"skipped"}})", SourceKey::window({9, std::nullopt, "b"})},
        {R"({"window":{"id":9,"pid":1}})", std::nullopt},                           // no bundle
        {R"({"window":{"pid":1,"bundle":"b"}})", std::nullopt},                     // no id
        {R"({"window":{"id":9,"id":9,"bundle":"b"}})", std::nullopt},               // a key twice
        {R"({"display_id":4294967296})", std::nullopt},                             // past u32
        {R"({"display_id":"7"})", std::nullopt},                                    // wrong kind of value
        {R"({"display_uuid":5})", std::nullopt},
        {R"({"display_id":1,"display_uuid":"x"})", std::nullopt},                   // two kinds
        {R"({"screen":1})", std::nullopt},                                          // unknown kind
        {R"("window")", std::nullopt},                                              // bare kind name
        {R"("display_id")", std::nullopt},
    };
    expect_reads(cases);
}

TEST(SourceKeyJson, WritesOneKeyWithTheWindowFieldsInOrder) {
    const std::pair<SourceKey, const char*> cases[] = {
        {SourceKey::display_uuid("AB"), R"({"display_uuid":"AB"})"},
        {SourceKey::display_id(3), R"({"display_id":3})"},
        {SourceKey::window({5, 77, "org.x"}), R"({"window":{"id":5,"pid":77,"bundle":"org.x"}})"},
        {SourceKey::window({5, std::nullopt, ""}), R"({"window":{"id":5,"pid":null,"bundle":""}})"},
    };
    for (const auto& [key, text] : cases) {
        auto written = json::to_text(key);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, text);
        auto back = json::from_text<SourceKey>(*written);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, key);
    }
}

TEST(RegionJson, ReadsObjectsAndFourIntegerArrays) {
    const Case<Region> cases[] = {
        {R"({"x":1,"y":2,"width":300,"height":200})", Region{1, 2, 300, 200}},
        {R"({"height":4,"width":3,"y":2,"x":1,"label":"skipped"})", Region{1, 2, 3, 4}},
        {R"([1,2,3,4])", Region{1, 2, 3, 4}},
        {R"([1,2,3])", std::nullopt},
        {R"([1,2,3,4,5])", std::nullopt},
        {R"({"x":1,"y":2,"width":3})", std::nullopt},
        {R"({"x":1,"x":1,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":-1,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":1.5,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":4294967296,"y":2,"width":3,"height":4})", std::nullopt},
    };
    expect_reads(cases);
    auto written = json::to_text(Region{4294967295u, 0, 2, 3});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, R"({"x":4294967295,"y":0,"width":2,"height":3})");
}

}  // namespace
