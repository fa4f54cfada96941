// Capture through orvo-mcp on an Xvfb server (openbox) with a private
// PulseAudio server: the SDK client's checks of the source and recording
// tools, the shutdown of a running take on the raw lines (end of input,
// SIGTERM, a lost display), and the recorder's release of its take when its
// mutex is broken.

#include "mcp_driver.hpp"

#include "orvo_core/json.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_mcp/server/recording.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace orvo::mcp::testing {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace ts = test_support;
using namespace std::chrono_literals;

ts::X11Server* x11 = nullptr;
ts::PulseServer* pulse = nullptr;
const auto* const kX11 =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, x11));
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

// A node check of tests/node/ against the built server; its output on failure.
void node_check(const std::string& script) {
    const auto r = ts::run({"node", std::string(ORVO_MCP_NODE_DIR) + "/" + script, program()}, ts::Stderr::join,
                           {std::string("NODE_PATH=") + ORVO_NPM_MODULES});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CaptureSdk, SourcesDevicesAndStillsAsTheXAndSoundClientsSeeThem) { node_check("sdk_capture_sources.cjs"); }

TEST(CaptureSdk, RecorderStartChecksPauseResumeStopAndTimeLimit) { node_check("sdk_recording.cjs"); }

json::Value parsed(const std::string& line) {
    auto v = json::parse(line);
    EXPECT_TRUE(v.has_value()) << line;
    return v ? std::move(*v) : json::Value();
}

std::string text_of(const json::Value* v) { return v != nullptr && v->is_string() ? v->as_string() : std::string(); }

// A capture server on the raw lines, past its handshake.
class CaptureServer {
public:
    explicit CaptureServer(const fs::path& project)
        : process_({"--project", project.string(), "--out", (project.parent_path() / "out.mp4").string()}) {
        process_.send(initialize_request("2025-11-25"));
        EXPECT_TRUE(process_.line().has_value());
        process_.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
    // The result of a call: its "structuredContent", or its error text under "error".
    json::Value call(std::string_view tool, std::string_view arguments = {}) {
        process_.send(call_request(++id_, tool, arguments));
        const auto line = process_.line();
        if (!line) return json::Value();
        const json::Value answer = parsed(*line);
        const json::Value* result = answer.find("result");
        if (result == nullptr) return answer;
        if (const json::Value* value = result->find("structuredContent")) return *value;
        return build::object({{"error", *result->find("content")->items().at(0).find("text")}});
    }
    // Starts a take of the main display and waits until it records.
    void start_take() {
        const json::Value started = call("start_recording", R"({"source":{"kind":"main"}})");
        ASSERT_EQ(started.find("error"), nullptr) << json::write(started).value_or("");
        const auto until = std::chrono::steady_clock::now() + 120s;
        for (;;) {
            const json::Value status = call("get_recording_status");
            const std::string state = text_of(status.find("state"));
            if (state == "active") return;
            ASSERT_TRUE(state == "preparing" && std::chrono::steady_clock::now() < until) << json::write(status).value_or("");
            std::this_thread::sleep_for(50ms);
        }
    }
    McpProcess& process() { return process_; }

private:
    McpProcess process_;
    int id_ = 1;
};

// The mode a folder the user makes gets from the umask.
fs::perms umask_folder_mode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return fs::perms(0777 & ~mask);
}

void expect_published(const fs::path& project) {
    auto loaded = core::timeline::Project::load(project.c_str());
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_GT(loaded->manifest.duration, Tick{0});
    // Published as the user's own folders are, however many takes it joined.
    EXPECT_EQ(fs::status(project).permissions(), umask_folder_mode()) << project;
}

TEST(CaptureShutdown, ClosingTheInputDuringATakeEndsWithZeroOncePublished) {
    ts::TempDir dir;
    const fs::path project = dir.path() / "closed.orvoplenk";
    CaptureServer s(project);
    s.start_take();
    std::this_thread::sleep_for(1s);
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.code, 0) << end.err;
    EXPECT_EQ(end.err, "");
    expect_published(project);
}

// SIGHUP (the terminal or the session went away) ends a take as SIGTERM does.
TEST(CaptureShutdown, SigtermOrSighupDuringATakeAndAgainDuringTheShutdownStillPublishes) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        ts::TempDir dir;
        const fs::path project = dir.path() / "signalled.orvoplenk";
        CaptureServer s(project);
        s.start_take();
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(::kill(s.process().pid(), signal), 0);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(::kill(s.process().pid(), signal), 0);
        const auto end = s.process().finish();
        EXPECT_EQ(end.status.signal, 0) << signal;
        EXPECT_EQ(end.status.code, 0) << signal << ": " << end.err;
        expect_published(project);
    }
}

// A capture server killed with SIGKILL while its take records: the next one into that place
// publishes the take as "<name> (recovered)" and says so in its recording status.
TEST(CaptureShutdown, ATakeOfAKilledServerIsRecoveredByTheNextAndShownInTheStatus) {
    ts::TempDir dir;
    const fs::path project = dir.path() / "killed.orvoplenk";
    {
        CaptureServer s(project);
        s.start_take();
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(::kill(s.process().pid(), SIGKILL), 0);
        const auto end = s.process().finish();
        EXPECT_EQ(end.status.signal, SIGKILL);
    }
    // The helpers see their owner gone.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(project));
    CaptureServer next(project);
    const json::Value status = next.call("get_recording_status");
    const fs::path recovered = dir.path() / "killed (recovered).orvoplenk";
    const json::Value* lines = status.find("recovery");
    ASSERT_NE(lines, nullptr) << json::write(status).value_or("");
    ASSERT_EQ(lines->items().size(), 1u);
    EXPECT_NE(text_of(&lines->items()[0]).find(recovered.string()), std::string::npos) << text_of(&lines->items()[0]);
    EXPECT_EQ(text_of(status.find("state")), "idle");
    expect_published(recovered);
    auto loaded = core::timeline::Project::load(recovered.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_GE(loaded->manifest.duration, Tick::from_units(1, 1));
    next.process().finish();
}

// Folders of takes beside a project: staging folders, takes folders and ones set aside.
std::vector<std::string> take_folders(const fs::path& place) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(place)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".orvoplenk-") || name.starts_with("OrvoPlenk ")) out.push_back(name);
    }
    return out;
}

// A take of one project's server killed with SIGKILL is recovered by a server started for
// another project in the same folder, under the name its own session gave it, in the server's
// English; a server killed while its take is still preparing leaves nothing the next one keeps.
TEST(CaptureShutdown, AKilledTakeIsRecoveredUnderItsOwnNameByAnotherProjectsServer) {
    ts::TempDir dir;
    {
        CaptureServer a(dir.path() / "A.orvoplenk");
        a.start_take();
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(::kill(a.process().pid(), SIGKILL), 0);
        EXPECT_EQ(a.process().finish().status.signal, SIGKILL);
    }
    std::this_thread::sleep_for(1s);  // the helpers see their owner gone
    {
        CaptureServer b(dir.path() / "B.orvoplenk");
        const json::Value status = b.call("get_recording_status");
        const json::Value* lines = status.find("recovery");
        ASSERT_NE(lines, nullptr) << json::write(status).value_or("");
        ASSERT_EQ(lines->items().size(), 1u) << json::write(status).value_or("");
        const fs::path recovered = dir.path() / "A (recovered).orvoplenk";
        EXPECT_EQ(text_of(&lines->items()[0]), "An interrupted recording was recovered as " + recovered.string());
        expect_published(recovered);
        EXPECT_FALSE(fs::exists(dir.path() / "B (recovered).orvoplenk"));
        EXPECT_TRUE(take_folders(dir.path()).empty()) << take_folders(dir.path()).front();
        b.process().finish();
    }
    {
        CaptureServer c(dir.path() / "C.orvoplenk");
        const json::Value started = c.call("start_recording", R"({"source":{"kind":"main"}})");
        ASSERT_EQ(started.find("error"), nullptr) << json::write(started).value_or("");
        const json::Value status = c.call("get_recording_status");
        ASSERT_EQ(text_of(status.find("state")), "preparing") << json::write(status).value_or("");
        ASSERT_EQ(::kill(c.process().pid(), SIGKILL), 0);
        EXPECT_EQ(c.process().finish().status.signal, SIGKILL);
    }
    std::this_thread::sleep_for(1s);
    CaptureServer d(dir.path() / "D.orvoplenk");
    const json::Value status = d.call("get_recording_status");
    // Whatever the kill left is gone; a line about it, if any, is the server's English.
    if (const json::Value* lines = status.find("recovery")) {
        for (const json::Value& line : lines->items())
            EXPECT_TRUE(text_of(&line).starts_with("The interrupted recording in ")) << text_of(&line);
    }
    EXPECT_TRUE(take_folders(dir.path()).empty()) << json::write(status).value_or("");
    EXPECT_FALSE(fs::exists(dir.path() / "C (recovered).orvoplenk"));
    d.process().finish();
}

// Runs on an X server of its own, killed while the take records.
TEST(CaptureShutdown, ATakeWhoseDisplayWentAwayEndsWithTheSessionErrorAndOne) {
    ts::TempDir dir;
    const fs::path project = dir.path() / "lost.orvoplenk";
    ts::ScopedEnv keep("DISPLAY", std::getenv("DISPLAY"));
    auto own = ts::X11Server::start({});
    ASSERT_TRUE(own) << own.error();
    CaptureServer s(project);
    s.start_take();
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(own->server_pid(), SIGKILL), 0);
    std::this_thread::sleep_for(500ms);
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.code, 1);
    ASSERT_EQ(end.err.rfind("Error: ", 0), 0u) << end.err;
    EXPECT_GT(end.err.size(), std::string("Error: \n").size()) << end.err;
    EXPECT_EQ(end.err.find("recorder unavailable"), std::string::npos) << end.err;
    EXPECT_NE(end.err.find("display"), std::string::npos) << end.err;
    EXPECT_FALSE(fs::exists(project));
}

// A body that ends abnormally while holding the recorder breaks its mutex;
// the shutdown still releases the running take, which is published.
TEST(CaptureShutdown, ABrokenRecorderStillPublishesTheTakeItHolds) {
    ts::TempDir dir;
    const fs::path project = dir.path() / "broken.orvoplenk";
    auto pool = BlockingPool::start("orvo-mcp-test");
    ASSERT_TRUE(pool);
    auto server = OrvoServer::make(project, (dir.path() / "out.mp4").string(), nullptr, true, **pool);
    ASSERT_TRUE(server);
    recording::Start start;
    const ToolOutcome started = server::recording::start_recording(*server, start);
    ASSERT_TRUE(started) << started.error().text();
    const auto until = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        const ToolOutcome status = server::recording::get_recording_status(*server, {});
        ASSERT_TRUE(status);
        if (text_of(status->find("state")) == "active") break;
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    const ToolOutcome thrown = contained(
        [&]() -> ToolOutcome { return server->capture([](Recorder&) -> ToolOutcome { throw std::runtime_error("lost"); }); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().text(), "MCP worker failed: lost");
    const ToolOutcome refused = server::recording::get_recording_status(*server, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "recorder unavailable");
    EXPECT_FALSE(fs::exists(project));

    const auto stopped = server->shutdown_recording();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "recorder unavailable");
    expect_published(project);
}

}  // namespace
}  // namespace orvo::mcp::testing
