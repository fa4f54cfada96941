// The published input schemas against documents typed out by hand, and the
// generator's filing of named types.

#include "orvo_mcp/schema/arguments.hpp"
#include "orvo_mcp/schema/parameters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orvo::mcp {
namespace {

std::string golden(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(ORVO_MCP_GOLDEN_DIR) / (std::string(name) + ".json");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

TEST(SchemaDocuments, EveryParameterRecordEqualsItsGoldenDocumentByteForByte) {
    ASSERT_EQ(parameter_records().size(), 28U);
    for (const ParameterRecord& r : parameter_records()) {
        SCOPED_TRACE(std::string(r.name));
        const std::string expected = golden(r.name);
        ASSERT_FALSE(expected.empty()) << "no golden document";
        EXPECT_EQ(compact_text(r.input_schema()), expected);
    }
}

TEST(SchemaDocuments, GoldenFolderHoldsExactlyTheParameterRecords) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(ORVO_MCP_GOLDEN_DIR)) {
        files.insert(entry.path().stem().string());
    }
    std::set<std::string> names;
    for (const ParameterRecord& r : parameter_records()) names.insert(std::string(r.name));
    EXPECT_EQ(names.size(), 28U);
    EXPECT_EQ(files, names);
}

TEST(SchemaDocuments, DocumentsAreBuiltOnceAndShared) {
    const json::Value& first = input_schema<Empty>();
    EXPECT_EQ(&first, &input_schema<Empty>());
    EXPECT_EQ(&parameter_records()[0].input_schema(), &first);
}

// Two unrelated types that both call themselves "Thing", and a third.
struct ThingA {
    bool a = false;
};
struct ThingB {
    std::string b;
};
struct ThingC {
    std::int64_t c = 0;
};
struct Holder {
    ThingA first;
    ThingB second;
    ThingC third;
    ThingA again;
};

}  // namespace

ORVO_MCP_DECLARED(ThingA);
ORVO_MCP_DECLARED(ThingB);
ORVO_MCP_DECLARED(ThingC);
ORVO_MCP_DECLARED(Holder);
ORVO_MCP_DECLARE(ThingA, record<ThingA>("Thing", required("a", &ThingA::a)))
ORVO_MCP_DECLARE(ThingB, record<ThingB>("Thing", required("b", &ThingB::b)))
ORVO_MCP_DECLARE(ThingC, record<ThingC>("Thing", required("c", &ThingC::c)))
ORVO_MCP_DECLARE(Holder, record<Holder>("Holder",
    required("first", &Holder::first),
    required("second", &Holder::second),
    required("third", &Holder::third),
    required("again", &Holder::again)))

namespace {

TEST(SchemaDocuments, DifferentTypesOfOneNameAreFiledWithTheFirstFreeNumber) {
    const std::string expected =
        R"({"$defs":{)"
        R"("Thing":{"additionalProperties":false,"properties":{"a":{"type":"boolean"}},"required":["a"],"type":"object"},)"
        R"("Thing2":{"additionalProperties":false,"properties":{"b":{"type":"string"}},"required":["b"],"type":"object"},)"
        R"("Thing3":{"additionalProperties":false,"properties":{"c":{"format":"int64","type":"integer"}},"required":["c"],"type":"object"}},)"
        R"("$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,)"
        R"("properties":{"again":{"$ref":"#/$defs/Thing"},"first":{"$ref":"#/$defs/Thing"},)"
        R"("second":{"$ref":"#/$defs/Thing2"},"third":{"$ref":"#/$defs/Thing3"}},)"
        R"("required":["first","second","third","again"],"type":"object"})";
    EXPECT_EQ(compact_text(input_schema<Holder>()), expected);
}

}  // namespace
}  // namespace orvo::mcp
