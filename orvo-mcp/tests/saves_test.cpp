// Saves of the built orvo-mcp against other processes: an edit waits for the
// bundle lock that util-linux flock(1) holds and a closed input ends the
// program only after that edit is saved; and servers killed with SIGKILL at
// random moments of their edits leave a project.json that jq parses, a new
// server loads, and that holds the state before or after an edit.

#include "mcp_driver.hpp"
#include "project_folder_fixture.hpp"

#include "orvo_core/json.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace orvo::mcp::testing {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using test_support::TempDir;

constexpr std::int64_t kSecond = 254'016'000'000;
constexpr std::int64_t kDuration = 2 * kSecond;  // of the hand-written project

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim_call(int id, std::int64_t end) {
    return call_request(id, "set_trim", fmt::format(R"({{"start":0,"end":{}}})", end));
}

// A started server past the handshake.
std::unique_ptr<McpProcess> served(const fs::path& project, const fs::path& out) {
    auto p = std::make_unique<McpProcess>(std::vector<std::string>{"--project", project.string(), "--out", out.string()});
    p->send(initialize_request("2025-11-25"));
    EXPECT_TRUE(p->line().has_value());
    return p;
}

TEST(BundleLock, ClosingTheInputWhileAnEditWaitsForFlockEndsTheProgramOnlyAfterTheSave) {
    ASSERT_TRUE(test_support::have_program("flock") && test_support::have_program("jq"))
        << "util-linux flock and jq are needed: run scripts/setup";
    TempDir dir;
    const fs::path folder = dir / "p.orvoplenk";
    core::testing::write_project_folder(folder);
    // The holder changes project.json before it lets the lock go.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    auto holder = platform::spawn(platform::SpawnRequest{
        *platform::find_program("flock", platform::path_folders_of_environment()),
        {(folder / ".orvoplenk-mcp.lock").string(), "/bin/sh", "-c",
         "echo held; sleep 2; jq '.hide_captions = true' \"$1/project.json\" >\"$1/next.json\" && "
         "mv \"$1/next.json\" \"$1/project.json\"; sleep 1",
         "sh", folder.string()},
        platform::Stdio::null(), platform::Stdio::descriptor(out[1]), platform::Stdio::inherit(), {}});
    ::close(out[1]);
    ASSERT_TRUE(holder) << holder.error().message();
    std::string pending;
    EXPECT_EQ(read_line(out[0], pending), "held");
    ::close(out[0]);

    auto server = served(folder, dir / "o.mp4");
    server->send(trim_call(2, kSecond));
    ASSERT_EQ(holder->try_wait().value(), std::nullopt);  // the edit is waiting
    const auto end = server->finish();
    // The program ended after the edit was saved, on the file as the holder left it.
    EXPECT_EQ(holder->wait().value().code, 0);
    EXPECT_EQ(end.status.code, 0) << end.err;
    EXPECT_NE(end.out.find(R"(\"kept_range\":{\"end\":254016000000,\"start\":0})"), std::string::npos) << end.out;
    const auto saved = json::parse(file_text(folder / "project.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(json::write(*saved->find("trim")).value_or(""), R"({"start":0,"end":254016000000})");
    EXPECT_EQ(json::write(*saved->find("hide_captions")).value_or(""), "true");
}

// The hand-written project with a long ink stroke, so that a save takes a
// while and a kill can land inside it.
void write_large_project(const fs::path& folder) {
    core::testing::write_project_folder(folder);
    std::string points;
    for (int i = 0; i < 2000; ++i) {
        points += fmt::format("{}{{\"at\":{},\"x\":0.5,\"y\":0.25}}", i ? "," : "", std::int64_t{i} * 1'000'000);
    }
    std::string text = file_text(folder / "project.json");
    text.insert(text.find("\"zoom\""), "\"ink\": [{\"tool\": \"pen\", \"color\": [255, 0, 0], \"points\": [" + points +
                                           "], \"end\": 30000000000}],\n  ");
    std::ofstream(folder / "project.json", std::ios::binary) << text;
}

// The saved file for each kept end, from the project as it is now.
std::map<std::int64_t, std::string> saved_forms(const fs::path& folder, const std::vector<std::int64_t>& ends) {
    std::map<std::int64_t, std::string> forms;
    for (const std::int64_t e : ends) {
        auto p = load_project(folder);
        EXPECT_TRUE(p);
        EXPECT_TRUE(p->set_trim(Tick{0}, Tick{e}));
        forms[e] = p->manifest_json().value();
    }
    return forms;
}

TEST(CrashSafety, ServersKilledDuringTheirEditsLeaveALoadableProjectBeforeOrAfterAnEdit) {
    ASSERT_TRUE(test_support::have_program("jq")) << "jq is needed: run scripts/setup";
    TempDir dir;
    const fs::path folder = dir / "p.orvoplenk";
    const fs::path manifest = folder / "project.json";
    write_large_project(folder);
    const std::vector<std::int64_t> ends = {kDuration, kSecond, kSecond / 2, kSecond / 3, 3 * kSecond / 2};
    const std::map<std::int64_t, std::string> forms = saved_forms(folder, ends);

    // How long three edits take here, to spread the kills over them.
    const auto started = std::chrono::steady_clock::now();
    {
        auto p = served(folder, dir / "o.mp4");
        for (int i = 0; i < 3; ++i) p->send(trim_call(2 + i, ends[static_cast<std::size_t>(i)]));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->line().has_value());
        EXPECT_EQ(p->finish().status.code, 0);
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}, three edits took {} us", seed, span.count()));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> moment(0, span.count() * 3 / 2);
    int unchanged = 0, changed = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        const std::string before = file_text(manifest);
        std::vector<std::int64_t> sent = ends;
        std::shuffle(sent.begin(), sent.end(), random);
        sent.resize(3);
        {
            McpProcess p({"--project", folder.string(), "--out", (dir / "o.mp4").string()});
            std::string lines = initialize_request("2025-11-25") + "\n";
            for (int i = 0; i < 3; ++i) lines += trim_call(2 + i, sent[static_cast<std::size_t>(i)]) + "\n";
            p.write_bytes(lines);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(p.pid(), SIGKILL);
            const auto end = p.finish();
            EXPECT_TRUE(end.status.signal == SIGKILL || end.status.code == 0) << end.status.code;
        }
        EXPECT_EQ(test_support::run({"jq", "-e", ".", manifest.string()}, test_support::Stderr::capture).status, 0);
        const std::string after = file_text(manifest);
        bool known = after == before;
        for (const std::int64_t e : sent) known = known || after == forms.at(e);
        EXPECT_TRUE(known) << "project.json holds neither the state before nor one after an edit: "
                           << after.substr(0, 200);
        (after == before ? unchanged : changed) += 1;

        auto p = served(folder, dir / "o.mp4");
        p->send(call_request(9, "get_project", "{}"));
        const auto answer = p->line();
        ASSERT_TRUE(answer);
        const auto v = json::parse(*answer);
        ASSERT_TRUE(v) << *answer;
        const json::Value* result = v->find("result");
        ASSERT_NE(result, nullptr) << *answer;
        EXPECT_EQ(json::write(*result->find("isError")).value_or(""), "false") << answer->substr(0, 300);
        EXPECT_EQ(p->finish().status.code, 0);
    }
    // The kills fell both before any save and after some.
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(changed, 0);
    RecordProperty("runs_unchanged", unchanged);
    RecordProperty("runs_changed", changed);
    RecordProperty("three_edits_us", static_cast<int>(span.count()));
    // A kill inside a save leaves its temporary file behind (never project.json half written).
    int left = 0;
    for (const auto& entry : fs::directory_iterator(folder)) left += entry.path().filename().string().starts_with(".tmp");
    RecordProperty("temporary_files_left", left);
}

}  // namespace
}  // namespace orvo::mcp::testing
