// The output tools' paths and page titles, and how the frame still reaches the
// client: its content items as the result, and a failed worker under its own
// message.

#include "project_folder_fixture.hpp"

#include "orvo_core/json.hpp"
#include "orvo_mcp/guide.hpp"
#include "orvo_mcp/server/output.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace orvo::mcp::testing {
namespace {

namespace json = core::json;
namespace outputs = server::output;

TEST(OutputPaths, EveryOutputKeepsTheFolderAndBaseNameOfOut) {
    const struct {
        std::string_view out, extension, expected;
    } cases[] = {
        {"/work/demo.mp4", "gif", "/work/demo.gif"},
        {"/work/demo.mp4", "mp4", "/work/demo.mp4"},
        {"/work/demo.GIF", "mp4", "/work/demo.mp4"},
        {"/work/demo.mp4", "orvoview", "/work/demo.orvoview"},
        {"/work/take.2.mp4", "vtt", "/work/take.2.vtt"},
        {"/work/ordner.v1/дemo.mp4", "html", "/work/ordner.v1/дemo.html"},
        {"/work/demo", "html", "/work/demo.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(outputs::sibling(c.out, c.extension), c.expected) << c.out;
}

TEST(OutputPaths, ThePageTitleIsTheProjectFolderStemOrTheProductName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/work/demo.orvoplenk", "demo"},
        {"/work/Урок 1.orvoplenk/", "Урок 1"},
        {"/work/two.dots.orvoplenk", "two.dots"},
        {"/work/plain", "plain"},
        {"/", "OrvoPlenk"},
        {"/work/\xff\xfe.orvoplenk", "OrvoPlenk"},
    };
    for (const auto& [folder, title] : cases) EXPECT_EQ(document_title(folder), title) << folder;
}

TEST(ToolResult, ContentItemsAreTheResultAndAnErrorStaysOneTextItem) {
    const json::Value items = build::list({build::object({{"data", build::text("AA==")}, {"type", build::text("image")}}),
                                           build::object({{"text", build::text("{}")}, {"type", build::text("text")}})});
    EXPECT_EQ(json::write(tool_result(items, ResultForm::content)).value_or(""),
              R"({"content":[{"data":"AA==","type":"image"},{"text":"{}","type":"text"}],"isError":false})");
    EXPECT_EQ(json::write(tool_result(std::unexpected(core::AppError{"frame outside edited duration", {}}),
                                      ResultForm::content))
                  .value_or(""),
              R"({"content":[{"text":"frame outside edited duration","type":"text"}],"isError":true})");
}

// A simulated fault in place of the still's body.
std::expected<ToolWork, DecodeFailure> simulated_throwing_entry(const Tool&, const OrvoServer&, const json::Value*) {
    return ToolWork([]() -> ToolOutcome { throw std::runtime_error("simulated decoder fault"); });
}

TEST(PreviewFrameTool, AFailedWorkerIsReportedAsThePreviewWorkersFailure) {
    test_support::TempDir dir;
    const auto folder = dir / "demo.orvoplenk";
    core::testing::write_project_folder(folder);
    auto pool = BlockingPool::start("orvo-mcp-test");
    ASSERT_TRUE(pool);
    auto server = OrvoServer::make(folder, (dir / "out.mp4").string(), nullptr, false, **pool);
    ASSERT_TRUE(server) << server.error();

    const Tool* real = server->tools->find("preview_frame");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->form, ResultForm::content);
    EXPECT_EQ(real->worker_failure, "preview worker failed");
    EXPECT_EQ(server->tools->find("export")->worker_failure, "MCP worker failed");
    EXPECT_EQ(server->tools->find("export")->form, ResultForm::value);

    auto table = std::make_shared<ToolTable>(*server->tools);
    for (Tool& t : table->tools) {
        if (t.name == "preview_frame") t.entry = &simulated_throwing_entry;
    }
    OrvoServer simulated = *server;
    simulated.tools = table;
    ServerMethods methods(simulated, **pool);
    std::mutex mutex;
    std::condition_variable changed;
    std::string answer;
    const auto params = json::parse(R"({"name":"preview_frame","arguments":{"at":0}})");
    ASSERT_TRUE(params);
    methods.call_tool(&*params, [&](protocol::Answer a) {
        std::lock_guard lock(mutex);
        answer = a ? json::write(*a).value_or("") : "rpc error";
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !answer.empty(); }));
    EXPECT_EQ(answer,
              R"({"content":[{"text":"preview worker failed: simulated decoder fault","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace orvo::mcp::testing
