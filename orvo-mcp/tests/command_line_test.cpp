// The command-line parser: both value forms, bytes kept, and each refusal.

#include "orvo_mcp/server/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::mcp {
namespace {

std::expected<Args, ParserExit> parse(std::vector<std::string_view> words) { return parse_args(words); }

TEST(CommandLine, AcceptsBothValueFormsInAnyOrderAndKeepsBytes) {
    const std::pair<std::vector<std::string_view>, Args> cases[] = {
        {{"--project", "p.orvoplenk", "--out", "o.mp4"}, Args{"p.orvoplenk", "o.mp4", std::nullopt}},
        {{"--out=o.gif", "--project=p", "--assets", "a"}, Args{"p", "o.gif", "a"}},
        {{"--assets=x=y", "--out", "-", "--project", "\xff\xfe"}, Args{"\xff\xfe", "-", "x=y"}},
    };
    for (const auto& [words, expected] : cases) {
        const auto parsed = parse(words);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
        EXPECT_EQ(*parsed, expected);
    }
}

TEST(CommandLine, RefusalsGoToStandardErrorWithTheUsageLineAndStatusTwo) {
    const std::pair<std::vector<std::string_view>, std::string_view> cases[] = {
        {{"--project", "p"}, "the following required arguments were not provided:\n  --out <OUT>"},
        {{}, "not provided:\n  --project <PROJECT>\n  --out <OUT>"},
        {{"--project", "p", "--out", "o.mp4", "--verbose"}, "unexpected argument '--verbose' found"},
        {{"--project", "p", "--out", "o.mp4", "-p"}, "unexpected argument '-p' found"},
        {{"--project", "p", "--out", "o.mp4", "extra"}, "unexpected argument 'extra' found"},
        {{"--project=", "--out", "o.mp4"}, "a value is required for '--project <PROJECT>' but none was supplied"},
        {{"--out", "o.mp4", "--project"}, "a value is required for '--project <PROJECT>'"},
        {{"--out", "--project", "p"}, "a value is required for '--out <OUT>'"},
        {{"--project", "p", "--project", "q", "--out", "o"}, "the argument '--project <PROJECT>' cannot be used multiple"},
    };
    for (const auto& [words, text] : cases) {
        const auto parsed = parse(words);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().status, 2);
        EXPECT_FALSE(parsed.error().to_stdout);
        EXPECT_EQ(parsed.error().text.rfind("error: ", 0), 0u) << parsed.error().text;
        EXPECT_NE(parsed.error().text.find(text), std::string::npos) << parsed.error().text;
        EXPECT_NE(parsed.error().text.find("\nUsage: orvo-mcp [OPTIONS] --project <PROJECT> --out <OUT>\n"),
                  std::string::npos);
    }
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStandBeforeAnError) {
    for (std::vector<std::string_view> words : {std::vector<std::string_view>{"-h"}, {"--project", "p", "--help"}}) {
        const auto parsed = parse(words);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), (ParserExit{0, true, help_text()}));
    }
    for (std::vector<std::string_view> words : {std::vector<std::string_view>{"-V"}, {"--version", "--bogus"}}) {
        const auto parsed = parse(words);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), (ParserExit{0, true, "orvo-mcp 0.21.60\n"}));
    }
}

}  // namespace
}  // namespace orvo::mcp
