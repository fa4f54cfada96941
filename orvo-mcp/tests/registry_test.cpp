// The tool table: the published records against the expected table, the
// schema check at start, and the form of tool results.

#include "tool_expectations.hpp"

#include "orvo_mcp/schema/parameters.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_mcp/server/tools.hpp"

#include <gtest/gtest.h>

namespace orvo::mcp {

// Synthetic parameter records whose schemas break the root rule.
struct RootNotAnObject {};
struct RootOfTypeString {};

template <>
struct Declared<RootNotAnObject> {
    static const Declaration<RootNotAnObject>& get() {
        static const Declaration<RootNotAnObject> d{
            "RootNotAnObject", [](Generator&) { return build::list({}); },
            [](const json::Value&, RootNotAnObject&, Place) { return json::Decoded{}; }};
        return d;
    }
};

template <>
struct Declared<RootOfTypeString> {
    static const Declaration<RootOfTypeString>& get() {
        static const Declaration<RootOfTypeString> d{
            "RootOfTypeString", [](Generator&) { return build::object({{"type", build::text("string")}}); },
            [](const json::Value&, RootOfTypeString&, Place) { return json::Decoded{}; }};
        return d;
    }
};

namespace {

using testing::Hint;
using testing::kExpectedTools;

TEST(ToolTable, IsFilledInTheDocumentedOrderWithEachToolsRecordAndClass) {
    auto table = build_tool_table();
    ASSERT_TRUE(table.has_value()) << table.error();
    const auto& tools = (*table)->tools;
    ASSERT_EQ(tools.size(), kExpectedTools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].name, kExpectedTools[i].name);
        EXPECT_EQ(tools[i].parameters, kExpectedTools[i].record) << tools[i].name;
        const Hint hint = tools[i].tool_class == ToolClass::read_only    ? Hint::read_only
                          : tools[i].tool_class == ToolClass::idempotent ? Hint::idempotent
                                                                         : Hint::plain;
        EXPECT_EQ(hint, kExpectedTools[i].hint) << tools[i].name;
    }
    // The twelve argument-less tools share one document.
    EXPECT_EQ((*table)->find("get_project")->input_schema, (*table)->find("stop_recording")->input_schema);
    EXPECT_EQ((*table)->find("get_project")->input_schema, &input_schema<Empty>());
    EXPECT_EQ((*table)->find("nope"), nullptr);
}

TEST(ToolTable, DescriptionsUseTheEnDashWhereTheyGiveRanges) {
    auto table = build_tool_table();
    ASSERT_TRUE(table.has_value());
    EXPECT_NE((*table)->find("edit_graphics")->description.find("Blur strength is 1\u2013100."), std::string::npos);
    EXPECT_NE((*table)->find("set_sound_effects")->description.find("(enabled and volume, 0\u2013100)."),
              std::string::npos);
    std::size_t dashes = 0;
    for (const Tool& t : (*table)->tools) {
        for (std::size_t at = t.description.find("\u2013"); at != std::string::npos; at = t.description.find("\u2013", at + 1)) {
            ++dashes;
        }
        EXPECT_EQ(t.description.find(" - "), std::string::npos) << t.name;
    }
    EXPECT_EQ(dashes, 2u);
}

TEST(InputSchemaCheck, ARecordWhoseRootIsNoObjectStopsTheStart) {
    const auto not_object = checked_input_schema<RootNotAnObject>();
    ASSERT_FALSE(not_object.has_value());
    EXPECT_EQ(not_object.error(), "Invalid input schema for RootNotAnObject: the root is not an object");
    const auto string_root = checked_input_schema<RootOfTypeString>();
    ASSERT_FALSE(string_root.has_value());
    EXPECT_EQ(string_root.error().rfind("Invalid input schema for RootOfTypeString: ", 0), 0u);
    const auto fine = checked_input_schema<Empty>();
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(*fine, &input_schema<Empty>());
}

TEST(ToolResult, SuccessCarriesTheValueTwiceAndAnErrorItsJoinedText) {
    const json::Value value = build::object({{"b", build::integer(1)}, {"a", build::text("x")}});
    const std::pair<ToolOutcome, std::string> cases[] = {
        {value, R"({"content":[{"text":"{\"a\":\"x\",\"b\":1}","type":"text"}],"isError":false,"structuredContent":{"b":1,"a":"x"}})"},
        {std::unexpected(core::AppError{"export failed", {"writing o.mp4", "No space left on device"}}),
         R"({"content":[{"text":"export failed: writing o.mp4: No space left on device","type":"text"}],"isError":true})"},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(json::write(tool_result(outcome)).value_or(""), text);
}

TEST(ServerInformation, OffersOnlyToolsWithTheMarkAsIcon) {
    const std::string text = json::write(OrvoServer::server_information()).value_or("");
    EXPECT_EQ(text.rfind(R"({"capabilities":{"tools":{}},"instructions":")", 0), 0u) << text;
    EXPECT_EQ(kInstructions.size(), 511u);
    EXPECT_NE(text.find(R"("serverInfo":{"icons":[{"mimeType":"image/svg+xml","sizes":["any"],"src":"data:image/svg+xml;base64,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"(],"name":"orvo-mcp","version":"0.21.60"}})"), std::string::npos);
}

}  // namespace
}  // namespace orvo::mcp
