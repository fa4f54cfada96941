// The MCP set-up dialog's texts: the server lookup beside the editor and in a
// bundle, shell quoting checked by a real sh with a fake codex, and the JSON
// form checked against jq.

#include "orvo_ui/shell/mcp_help.hpp"

#include "orvo_test_support/node_script.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace orvo::ui::mcp_help {
namespace {

using test_support::TempDir;

void write_file(const std::filesystem::path& p, const std::string& text, bool executable = false) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) ::chmod(p.c_str(), 0755);
}

TEST(McpQuoted, EveryPathInSingleQuotes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/p/it's.orvoplenk", "'/p/it'\\''s.orvoplenk'"},
        {"/plain", "'/plain'"},
        {"", "''"},
        {"''", "''\\'''\\'''"},
        {"$HOME `x` \"q\" \\", "'$HOME `x` \"q\" \\'"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mcp_help::quoted(in), out) << in;
}

TEST(McpServerLookup, BesideTheExecutableInTheInstalledTreeWhereverItIs) {
    TempDir dir;
    write_file(dir / "bin/orvo-ui", "", true);
    EXPECT_EQ(find_server(dir / "bin/orvo-ui"), std::nullopt);
    write_file(dir / "bin/orvo-mcp", "", true);
    EXPECT_EQ(find_server(dir / "bin/orvo-ui"), dir / "bin/orvo-mcp");
    // A prefix copied elsewhere gives its own server, not the first one's.
    std::filesystem::create_directories(dir / "moved/usr");
    std::filesystem::copy(dir / "bin", dir / "moved/usr/bin");
    EXPECT_EQ(find_server(dir / "moved/usr/bin/orvo-ui"), dir / "moved/usr/bin/orvo-mcp");
    // A server left only in a bundle's Contents/Helpers is not looked for.
    write_file(dir / "A.app/Contents/MacOS/orvo-ui", "", true);
    write_file(dir / "A.app/Contents/Helpers/orvo-mcp", "", true);
    EXPECT_EQ(find_server(dir / "A.app/Contents/MacOS/orvo-ui"), std::nullopt);
    // A folder of that name is no server.
    std::filesystem::create_directories(dir / "c/orvo-mcp");
    EXPECT_EQ(find_server(dir / "c/orvo-ui"), std::nullopt);
}

TEST(McpServerLookup, TheBuiltEditorFindsTheBuiltServer) {
    const std::filesystem::path editor = ORVO_UI_PROGRAM;
    ASSERT_TRUE(std::filesystem::exists(editor));
    EXPECT_EQ(find_server(editor), std::filesystem::path(ORVO_MCP_PROGRAM));
}

TEST(McpConnection, MissingPartsGiveNoText) {
    const std::filesystem::path server = "/opt/bin/orvo-mcp";
    EXPECT_EQ(connection_text(Client::Codex, std::nullopt, "/p/Demo.orvoplenk").missing, Missing::Server);
    EXPECT_EQ(connection_text(Client::Json, server, std::nullopt).missing, Missing::Project);
    EXPECT_EQ(connection_text(Client::Json, server, "/p/Demo.orvoplenk/").missing, Missing::Project);
    const Details bad = connection_text(Client::Codex, server, "/p/D\xff.orvoplenk");
    EXPECT_EQ(bad.missing, Missing::NotUtf8);
    EXPECT_TRUE(bad.text.empty());
    EXPECT_EQ(connection_text(Client::Json, "/opt/\xc3/orvo-mcp", "/p/Demo.orvoplenk").missing, Missing::NotUtf8);
    const Details good = connection_text(Client::Codex, server, "/p/Demo.orvoplenk");
    EXPECT_EQ(good.missing, std::nullopt);
    EXPECT_EQ(good.export_file, std::filesystem::path("/p/Demo-mcp.mp4"));
    EXPECT_EQ(good.text, "codex mcp add orvoplenk -- '/opt/bin/orvo-mcp' --project '/p/Demo.orvoplenk' --out '/p/Demo-mcp.mp4'");
}

TEST(McpConnection, ShellRunsTheCommandWithExactlyTheArguments) {
    TempDir dir;
    // The fake codex writes each argument NUL-terminated.
    write_file(dir / "fake/codex", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$CODEX_ARGS\"\n", true);
    const std::filesystem::path server = dir / "my bin/orvo-mcp";
    const std::filesystem::path project = dir / "it's \"a\" $HOME `x` \\.orvoplenk";
    const Details d = connection_text(Client::Codex, server, project);
    ASSERT_EQ(d.missing, std::nullopt);
    const std::string record = (dir / "args").string();
    const auto r = test_support::run({"/bin/sh", "-c", d.text}, test_support::Stderr::inherit,
                                     {"PATH=" + (dir / "fake").string() + ":" + std::getenv("PATH"), "CODEX_ARGS=" + record});
    ASSERT_TRUE(r.ok());
    std::ifstream in(record, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    std::string want;
    for (const std::string& a : {std::string("mcp"), std::string("add"), std::string("orvoplenk"), std::string("--"),
                                 server.string(), std::string("--project"), project.string(), std::string("--out"),
                                 (dir / "it's \"a\" $HOME `x` \\-mcp.mp4").string()}) {
        want += a;
        want += '\0';
    }
    EXPECT_EQ(got, want);
}

TEST(McpConnection, JsonIsSortedTwoSpaceAndEscaped) {
    const Details d = connection_text(Client::Json, "/s/orvo \"mcp\"", "/p/back\\slash \"q\".orvoplenk");
    ASSERT_EQ(d.missing, std::nullopt);
    EXPECT_LT(d.text.find("\"args\""), d.text.find("\"command\""));
    EXPECT_NE(d.text.find("\"/p/back\\\\slash \\\"q\\\".orvoplenk\""), std::string::npos) << d.text;
    TempDir dir;
    write_file(dir / "c.json", d.text);
    const auto jq = test_support::run({"jq", "-S", ".", (dir / "c.json").string()});
    ASSERT_TRUE(jq.ok());
    EXPECT_EQ(jq.out, d.text + "\n");
    const auto command = test_support::run({"jq", "-r", ".mcpServers.orvoplenk.command", (dir / "c.json").string()});
    EXPECT_EQ(command.out, "/s/orvo \"mcp\"\n");
    const auto args = test_support::run({"jq", "-r", ".mcpServers.orvoplenk.args | join(\"|\")", (dir / "c.json").string()});
    EXPECT_EQ(args.out, "--project|/p/back\\slash \"q\".orvoplenk|--out|/p/back\\slash \"q\"-mcp.mp4\n");
}

TEST(McpConnection, TheSdkClientStartsTheServerFromTheJsonEntry) {
    TempDir dir;
    const std::filesystem::path project = dir / "it's a \"test\" $x.orvoplenk";
    const Details d = connection_text(Client::Json, std::filesystem::path(ORVO_MCP_PROGRAM), project);
    ASSERT_EQ(d.missing, std::nullopt);
    write_file(dir / "config.json", d.text);
    auto result = test_support::run_node_script(ORVO_UI_NODE_SCRIPTS "/mcp_config.cjs", {(dir / "config.json").string()});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["command"], ORVO_MCP_PROGRAM);
    EXPECT_EQ((*result)["args"], (nlohmann::json{"--project", project.string(), "--out", (dir / "it's a \"test\" $x-mcp.mp4").string()}));
    const auto& tools = (*result)["tools"];
    ASSERT_TRUE(tools.is_array());
    EXPECT_GT(tools.size(), 10u);
    EXPECT_NE(std::find(tools.begin(), tools.end(), "export"), tools.end());
}

}  // namespace
}  // namespace orvo::ui::mcp_help
