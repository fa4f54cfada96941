// Reading piece by piece: from_text_streamed gives what from_text gives, the
// same record or the same error at the same line and column, and the Reader
// underneath follows the reader's rules.

#include "orvo_core/json_record.hpp"
#include "orvo_core/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::core {
namespace {

struct Inner {
    std::int32_t n = 0;
    std::optional<std::string> label;
    friend bool operator==(const Inner&, const Inner&) = default;
};
ORVO_JSON_CODEC(Inner);
ORVO_JSON_DEFINE(Inner, json::record<Inner>("Inner",
    json::required("n", &Inner::n),
    json::omittable("label", &Inner::label)))

// A record with every kind of value that is read piece by piece (records,
// sequences, optional and shared values, strings) and some that are not.
struct Outer {
    std::string name;
    std::vector<Inner> items;
    std::optional<Inner> extra;
    Shared<std::vector<std::string>> texts;
    std::array<std::uint8_t, 2> pair{};
    std::map<std::string, std::int32_t> counts;
    std::uint32_t version = 0;
    friend bool operator==(const Outer&, const Outer&) = default;
};
ORVO_JSON_CODEC(Outer);
ORVO_JSON_DEFINE(Outer, json::record<Outer>("Outer",
    json::required("name", &Outer::name),
    json::omittable("items", &Outer::items),
    json::omittable("extra", &Outer::extra),
    json::omittable("texts", &Outer::texts),
    json::omittable("pair", &Outer::pair),
    json::omittable("counts", &Outer::counts),
    json::required("version", &Outer::version)))

struct Skipping {
    std::int32_t a = 0;
    friend bool operator==(const Skipping&, const Skipping&) = default;
};
ORVO_JSON_CODEC(Skipping);
ORVO_JSON_DEFINE(Skipping, json::record<Skipping>("Skipping", json::required("a", &Skipping::a)).skip_unknown_keys())

struct LastKept {
    std::vector<Inner> a;
    friend bool operator==(const LastKept&, const LastKept&) = default;
};
ORVO_JSON_CODEC(LastKept);
ORVO_JSON_DEFINE(LastKept, json::record<LastKept>("LastKept", json::required("a", &LastKept::a)).last_duplicate_wins())

// The outcome of a reading as one line: the compact text written back, or the error.
template <class T>
std::string outcome(const std::expected<T, JsonError>& r) {
    if (!r) return r.error().to_string();
    auto w = json::to_text(*r);
    return w ? *w : "writer: " + w.error().to_string();
}

struct Case {
    std::string text;
    std::string result;  // what both readings give
};

template <class T>
void check_both(const Case& c) {
    auto tree = json::from_text<T>(c.text);
    auto streamed = json::from_text_streamed<T>(c.text);
    EXPECT_EQ(outcome(tree), c.result) << "tree: " << c.text;
    EXPECT_EQ(outcome(streamed), c.result) << "streamed: " << c.text;
    if (tree && streamed) {
        EXPECT_TRUE(*tree == *streamed) << c.text;
    }
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonStream, OuterRecordReadsAlikeBothWays) {
    const std::string expected_keys =
        "expected one of `name`, `items`, `extra`, `texts`, `pair`, `counts`, `version`";
    const Case cases[] = {
        // Accepted texts, in any key order, with every kind of value.
        {R"({"name":"a","version":1})", R"({"name":"a","version":1})"},
        {" {\"version\":2 , \"name\":\"b\\u00e9\\n\"}\n", R"({"name":"bé\n","version":2})"},
        {R"({"items":[{"n":1},{"label":"x","n":-2},[3,"y"],[4,null]],"extra":{"n":5},"texts":["p","q"],)"
         R"("pair":[1,2],"counts":{"k":1,"k":2},"name":"c","version":3})",
         R"({"name":"c","items":[{"n":1},{"n":-2,"label":"x"},{"n":3,"label":"y"},{"n":4}],"extra":{"n":5},)"
         R"("texts":["p","q"],"pair":[1,2],"counts":{"k":2},"version":3})"},
        {R"({"name":"d","extra":null,"items":[],"texts":[],"version":0})", R"({"name":"d","version":0})"},
        // The array form of the record.
        {R"(["e",[{"n":1}],null,["t"],[0,0],{},9])", R"({"name":"e","items":[{"n":1}],"texts":["t"],"version":9})"},
        {R"(["e"])", "invalid length 1, expected struct Outer with 7 elements at line 1 column 5"},
        // Unknown, repeated and missing keys, also in nested records.
        {R"({"name":"a","Version":1})", "unknown field `Version`, " + expected_keys + " at line 1 column 13"},
        {R"({"name":"a","name":"b","version":1})", "duplicate field `name` at line 1 column 13"},
        {R"({"name":"a"})", "missing field `version` at line 1 column 12"},
        {"{\n  \"version\": 1\n}", "missing field `name` at line 3 column 1"},
        {R"({"name":"a","version":1,"items":[{"n":1},{"label":"z"}]})",
         "missing field `n` at line 1 column 54"},
        {R"({"name":"a","version":1,"items":[{"n":1,"m":2}]})",
         "unknown field `m`, expected `n` or `label` at line 1 column 41"},
        {R"({"name":"a","version":1,"extra":{"n":1,"n":2}})", "duplicate field `n` at line 1 column 40"},
        // Wrong types where a piece-by-piece value is expected.
        {R"({"name":7,"version":1})", "invalid type: integer `7`, expected a string at line 1 column 9"},
        {R"({"name":"a","version":1,"items":{}})", "invalid type: map, expected a sequence at line 1 column 33"},
        {R"({"name":"a","version":1,"items":[true]})",
         "invalid type: boolean `true`, expected struct Inner at line 1 column 34"},
        {R"({"name":"a","version":1,"extra":"x"})",
         "invalid type: string \"x\", expected struct Inner at line 1 column 33"},
        {R"({"name":"a","version":1,"texts":[1]})", "invalid type: integer `1`, expected a string at line 1 column 34"},
        {R"({"name":"a","version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {R"({"name":"a","version":1,"pair":[1,2,3]})",
         "invalid length 3, expected an array of length 2 at line 1 column 38"},
        {R"("x")", "invalid type: string \"x\", expected struct Outer at line 1 column 1"},
        {R"(null)", "invalid type: null, expected struct Outer at line 1 column 1"},
        // The first record fault in reading order wins.
        {R"({"name":1,"version":-1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {R"({"items":[{"n":"x"}],"Name":1})", "invalid type: string \"x\", expected i32 at line 1 column 16"},
        // A fault of the text wins over a record fault before it, wherever it is.
        {R"({"name":"a","version":1} x)", "trailing characters at line 1 column 26"},
        {R"({"name":"a","version":1}})", "trailing characters at line 1 column 25"},
        {R"({"bogus":1,"name":"a","version":1,})", "trailing comma at line 1 column 35"},
        {R"({"name":1,"items":[{"n":1},{"n":2]})", "expected `,` or `}` at line 1 column 34"},
        {R"({"items":[{"n":1,"z":[1,2}]],"name":"a","version":1})", "expected `,` or `]` at line 1 column 26"},
        {R"({"extra":{"n":1 "x"},"name":"a","version":1})", "expected `,` or `}` at line 1 column 17"},
        {R"({"name":"a","version":1,"items":[{"n":1},])", "trailing comma at line 1 column 42"},
        {R"({"name":"a","version":1,"items":[{"n":1})", "EOF while parsing a list at line 1 column 41"},
        {R"({"name":"a","version":1,"items":[)", "EOF while parsing a value at line 1 column 34"},
        {R"({"name":"a","version":1)", "EOF while parsing an object at line 1 column 24"},
        {R"({"name":"a",)", "EOF while parsing an object at line 1 column 13"},
        {R"({"name")", "EOF while parsing an object at line 1 column 8"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({"name":"a",7:1})", "key must be a string at line 1 column 13"},
        {R"({"name":"a","version":tru})", "expected ident at line 1 column 26"},
        {R"({"name":"a","version":01})", "invalid number at line 1 column 24"},
        {"{\"name\":\"a\xFF\",\"version\":1}", "invalid UTF-8 at line 1 column 11"},
        {"{\"nam\xC3\x28\":1}", "invalid UTF-8 at line 1 column 6"},
        {R"({"name":"\ud800","version":1})", "lone surrogate in hex escape at line 1 column 10"},
        {"", "EOF while parsing a value at line 1 column 1"},
        {"  ", "EOF while parsing a value at line 1 column 3"},
        {"}", "expected value at line 1 column 1"},
        // Depth: 128 levels in all are allowed, the 129th is refused where it opens.
        {R"({"name":"a","version":1,"counts":)" + nested_arrays(127) + "}",
         "invalid type: sequence, expected a map at line 1 column 34"},
        {R"({"name":"a","version":1,"counts":)" + nested_arrays(128) + "}",
         "recursion limit exceeded at line 1 column 161"},
        {R"({"name":"a","version":1,"items":[{"n":1,"label":)" + nested_arrays(125) + "}]}",
         "invalid type: sequence, expected a string at line 1 column 49"},
        {R"({"name":"a","version":1,"items":[{"n":1,"label":)" + nested_arrays(126) + "}]}",
         "recursion limit exceeded at line 1 column 174"},
        {R"({"Name":1,"items":[{"n":1,"label":)" + nested_arrays(126) + "}]}",
         "recursion limit exceeded at line 1 column 160"},
    };
    for (const Case& c : cases) check_both<Outer>(c);
}

TEST(JsonStream, RecordExceptionsReadAlikeBothWays) {
    check_both<Skipping>({R"({"z":[1,{"y":[]}],"a":3,"z":{"q":null}})", R"({"a":3})"});
    check_both<Skipping>({R"({"z":[1,{"y":[}],"a":3})", "expected value at line 1 column 15"});
    check_both<Skipping>({R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 8"});
    check_both<Skipping>({R"({"z":1})", "missing field `a` at line 1 column 7"});
    check_both<LastKept>({R"({"a":[{"n":1}],"a":[{"n":2}]})", R"({"a":[{"n":2}]})"});
    check_both<LastKept>({R"({"a":[{"n":"x"}],"a":[{"n":2}]})",
                          "invalid type: string \"x\", expected i32 at line 1 column 12"});
    check_both<std::vector<Inner>>({R"([{"n":1},[2]])", R"([{"n":1},{"n":2}])"});
    check_both<std::vector<Inner>>({R"([{"n":1},[]])", "invalid length 0, expected struct Inner with 1 to 2 elements at line 1 column 11"});
    check_both<std::optional<Inner>>({R"(null)", "null"});
    check_both<std::optional<Inner>>({R"(nul)", "EOF while parsing a value at line 1 column 4"});
}

// A whole manifest reads alike both ways; Manifest::parse uses the streamed reading.
TEST(JsonStream, ManifestReadsAlikeBothWays) {
    const std::string head = R"({"schema_version":1,"duration":2540160000000,"screen":"s.mp4","telemetry":"t.jsonl",)"
                             R"("style":{"background_rgb":[0,0,0],"corner_radius_px":0},"zoom":[])";
    const std::string ok = head + R"(,"captions":[{"range":[0,254016000000],"text":"Hi"}],)"
                                  R"("ink":[{"tool":"pen","color":[255,0,0],"points":[{"at":0,"x":0.5,"y":0.5}],)"
                                  R"("released_at":254016000,"end":508032000}],)"
                                  R"("graphics":[{"kind":{"gif":{"data":"R0lG"}},"range":{"start":0,"end":254016000},)"
                                  R"("a":{"x":0.1,"y":0.1},"b":{"x":0.5,"y":0.5},"color":[0,0,0],"stroke":0.01,)"
                                  R"("filled":false,"opacity":255,"visible":true}]})";
    auto tree = json::from_text<Manifest>(ok);
    auto streamed = json::from_text_streamed<Manifest>(ok);
    ASSERT_TRUE(tree.has_value()) << tree.error().to_string();
    ASSERT_TRUE(streamed.has_value()) << streamed.error().to_string();
    EXPECT_TRUE(*tree == *streamed);
    EXPECT_EQ(streamed->graphics.at(0).kind.as_gif()->data.get(), "R0lG");
    EXPECT_TRUE(Manifest::parse(ok).has_value());

    const Case refused[] = {
        {head + R"(,"zoom":[]})", "duplicate field `zoom` at line 1 column 151"},
        {head + R"(,"ink":[{"tool":"brush"}]})",
         "unknown variant `brush`, expected one of `pen`, `marker`, `arrow`, `rounded_rectangle`, `oval`, "
         "`rounded_square`, `circle`, `line` at line 1 column 166"},
        {head + R"(,"captions":[{"range":[0,1]}]})", "missing field `text` at line 1 column 177"},
        {head + R"(,"captions":[{"range":[0,1]}]} [)", "trailing characters at line 1 column 181"},
        {R"({"schema_version":1})", "missing field `duration` at line 1 column 20"},
    };
    for (const Case& c : refused) {
        check_both<Manifest>(c);
        auto parsed = Manifest::parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().to_string(), Error::manifest(json::from_text<Manifest>(c.text).error()).to_string());
    }
}

TEST(JsonStream, ReaderWalksATextPieceByPiece) {
    const std::string text = "{\"a\": [1, \"x\"], \"b\": {}}";
    json::Reader r(text);
    ASSERT_EQ(r.peek(), json::Kind::Object);
    ASSERT_TRUE(r.begin_object());
    std::string key;
    std::size_t key_offset = 0;
    ASSERT_EQ(r.next_member(key, key_offset), json::Reader::Step::Item);
    EXPECT_EQ(key, "a");
    EXPECT_EQ(key_offset, 1u);
    ASSERT_EQ(r.peek(), json::Kind::Array);
    ASSERT_TRUE(r.begin_array());
    ASSERT_EQ(r.next_item(), json::Reader::Step::Item);
    json::Value v;
    ASSERT_TRUE(r.value(v));
    EXPECT_EQ(v.number_text(), "1");
    ASSERT_EQ(r.next_item(), json::Reader::Step::Item);
    EXPECT_EQ(r.peek(), json::Kind::String);
    ASSERT_TRUE(r.skip_value());
    ASSERT_EQ(r.next_item(), json::Reader::Step::End);
    EXPECT_EQ(r.end_offset(), 13u);
    ASSERT_EQ(r.next_member(key, key_offset), json::Reader::Step::Item);
    EXPECT_EQ(key, "b");
    // The member's value is left unread: finish reads it and the rest.
    EXPECT_TRUE(r.finish());
    EXPECT_FALSE(r.failed());
}

TEST(JsonStream, ReaderFaultsStick) {
    const std::string text = "[1, 2 3]";
    json::Reader r(text);
    ASSERT_TRUE(r.begin_array());
    ASSERT_EQ(r.next_item(), json::Reader::Step::Item);
    ASSERT_TRUE(r.skip_value());
    ASSERT_EQ(r.next_item(), json::Reader::Step::Item);
    ASSERT_TRUE(r.skip_value());
    EXPECT_EQ(r.next_item(), json::Reader::Step::Fault);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error().to_string(), "expected `,` or `]` at line 1 column 7");
    json::Value v;
    EXPECT_FALSE(r.value(v));
    EXPECT_EQ(r.peek(), std::nullopt);
    EXPECT_FALSE(r.finish());
    EXPECT_EQ(r.error().to_string(), "expected `,` or `]` at line 1 column 7");

    // finish() finds a fault that lies after where the caller stopped.
    json::Reader early("{\"a\": [1, {\"b\": [}]}");
    ASSERT_TRUE(early.begin_object());
    std::string key;
    std::size_t key_offset = 0;
    ASSERT_EQ(early.next_member(key, key_offset), json::Reader::Step::Item);
    ASSERT_TRUE(early.begin_array());
    EXPECT_FALSE(early.finish());
    EXPECT_EQ(early.error().to_string(), "expected value at line 1 column 18");
}

}  // namespace
}  // namespace orvo::core
