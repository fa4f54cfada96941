// The tool frame and the scene tools in process, on a project folder written
// by hand: result forms, worker failures, broken mutexes, the conflict check,
// and the edits with their refusals.

#include "fixture_tree.hpp"
#include "project_folder_fixture.hpp"
#include "rich_project_fixture.hpp"

#include "orvo_core/json.hpp"
#include "orvo_mcp/protocol/message.hpp"
#include "orvo_mcp/schema/arguments.hpp"
#include "orvo_mcp/server/server.hpp"
#include "orvo_mcp/server/timeline.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace orvo::mcp::testing {
namespace {

namespace json = core::json;
namespace scenes = server::timeline;
using test_support::TempDir;

constexpr std::int64_t kSecond = 254'016'000'000;

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compact(const json::Value& v) { return json::write(v).value_or("(unwritable)"); }

json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

template <Named P>
P decoded(std::string_view arguments) {
    const json::Value v = parsed(arguments);
    auto p = decode_arguments<P>(&v);
    EXPECT_TRUE(p) << arguments;
    return p ? std::move(*p) : P{};
}

// What the client reads in the text item.
std::string outcome_text(const ToolOutcome& o) { return o ? protocol::sorted_text(*o) : "error: " + o.error().text(); }

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        core::testing::write_project_folder(folder);
        auto started = BlockingPool::start("orvo-mcp-test");
        ASSERT_TRUE(started);
        pool = std::move(*started);
        auto made = OrvoServer::make(folder, (dir / "out.mp4").string(), nullptr, false, *pool);
        ASSERT_TRUE(made) << made.error();
        server.emplace(std::move(*made));
    }
    std::string project_json() const { return file_text(folder / "project.json"); }
    ToolOutcome trim(std::int64_t start, std::int64_t end) {
        return scenes::set_trim(*server, core::Trim{Tick{start}, Tick{end}});
    }
    ToolOutcome undo() { return scenes::undo_edit(*server, {}); }

    TempDir dir;
    std::filesystem::path folder = dir / "p.orvoplenk";
    std::unique_ptr<BlockingPool> pool;
    std::optional<OrvoServer> server;
};

TEST(ToolResult, SuccessCarriesTheSortedValueTwiceAndErrorsOnlyTheirText) {
    const json::Value value = parsed(R"({"b":{"z":1,"a":[{"y":2,"x":3}]},"a":null})");
    const json::Value success = tool_result(ToolOutcome(value));
    EXPECT_EQ(compact(success),
              R"({"content":[{"text":"{\"a\":null,\"b\":{\"a\":[{\"x\":3,\"y\":2}],\"z\":1}}","type":"text"}],)"
              R"("isError":false,"structuredContent":{"b":{"z":1,"a":[{"y":2,"x":3}]},"a":null}})");
    const json::Value failure = tool_result(ToolOutcome(std::unexpected(core::AppError{"failed", {"because", "so"}})));
    EXPECT_EQ(compact(failure), R"({"content":[{"text":"failed: because: so","type":"text"}],"isError":true})");
}

TEST(ToolResult, AThrowingJobIsAWorkerFailureAndTheNextJobWorks) {
    const ToolWork throwing = []() -> ToolOutcome { throw std::runtime_error("index out of range"); };
    const ToolOutcome failed = contained(throwing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "MCP worker failed: index out of range");
    const ToolOutcome next = contained([]() -> ToolOutcome { return json::Value::object(); });
    EXPECT_TRUE(next);
}

TEST_F(Frame, AThrowWhileTheHistoryIsHeldBreaksSavesAndUndos) {
    ASSERT_TRUE(trim(0, kSecond));
    const ToolOutcome thrown = contained([this]() -> ToolOutcome {
        (void)server->history->with([](History&) -> int { throw std::runtime_error("lost"); });
        return json::Value::object();
    });
    EXPECT_EQ(outcome_text(thrown), "error: MCP worker failed: lost");
    const std::string saved = project_json();
    EXPECT_EQ(outcome_text(trim(0, kSecond / 2)), "error: edit history unavailable");
    EXPECT_EQ(outcome_text(undo()), "error: edit history unavailable");
    EXPECT_EQ(project_json(), saved);
}

TEST_F(Frame, TheCaptureWrapperRefusesWithoutTheFlagAndWhenTheRecorderIsBroken) {
    const CaptureBody body = [](Recorder& r) -> ToolOutcome { return r.status(); };
    EXPECT_EQ(outcome_text(server->capture(body)),
              "error: start the MCP server with a new --project destination to enable capture");
    auto capturing = OrvoServer::make(folder, server->out, nullptr, true, *pool);
    ASSERT_TRUE(capturing);
    EXPECT_EQ(outcome_text(capturing->capture(body)), R"({"state":"idle"})");
    (void)contained([&]() -> ToolOutcome {
        return capturing->capture([](Recorder&) -> ToolOutcome { throw std::runtime_error("gone"); });
    });
    EXPECT_EQ(outcome_text(capturing->capture(body)), "error: recorder unavailable");
}

TEST_F(Frame, ASaveOverAnOutsideChangeIsAConflictAndLeavesTheHistory) {
    ASSERT_TRUE(trim(0, kSecond));
    const auto history_before = server->history->with([](History& h) { return h.snapshots; });
    auto writer = core::ManifestWriter::lock(folder.c_str());
    ASSERT_TRUE(writer);
    auto project = load_project(folder);
    ASSERT_TRUE(project);
    auto before = history::snapshot_of(project->manifest);
    ASSERT_TRUE(before);
    ASSERT_TRUE(project->set_trim(Tick{0}, Tick{kSecond / 2}));
    std::string outside = project_json();
    outside.insert(outside.rfind('}'), ",\"hide_captions\":true");
    std::ofstream(folder / "project.json", std::ios::binary) << outside;
    const auto saved = server->save_edit(*writer, *project, *before);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "project.json was changed by another editor");
    EXPECT_EQ(project_json(), outside);
    EXPECT_EQ(server->history->with([](History& h) { return h.snapshots; }), history_before);
}

TEST_F(Frame, UndoAndRedoWalkTheSavedEditsAndRefuseAtTheEnds) {
    EXPECT_EQ(outcome_text(undo()), "error: no matching session history for the current project revision");
    ASSERT_TRUE(trim(0, 2 * kSecond));  // the whole recording: a save without a history entry
    const std::string before_edit = project_json();
    EXPECT_EQ(outcome_text(trim(0, kSecond)), fmt::format(R"({{"kept_range":{{"end":{},"start":0}}}})", kSecond));
    const std::string after_edit = project_json();
    EXPECT_EQ(outcome_text(undo()), R"({"can_redo":true,"can_undo":false})");
    EXPECT_EQ(project_json(), before_edit);
    EXPECT_EQ(outcome_text(undo()), "error: no further edit in this direction");
    EXPECT_EQ(outcome_text(scenes::redo_edit(*server, {})), R"({"can_redo":false,"can_undo":true})");
    EXPECT_EQ(project_json(), after_edit);
}

TEST_F(Frame, SceneEditsAndTheirRefusalsLeaveTheFileAsTheyShould) {
    struct Case {
        std::string name;
        std::string edits;   // the arguments of edit_scenes
        std::string answer;  // the scenes' ranges and the edited duration, or the error
    };
    const std::int64_t s = kSecond;
    const auto edit = [](std::string_view op) { return fmt::format(R"({{"edits":[{}]}})", op); };
    std::string many = R"({"edits":[)";
    for (int i = 0; i < 257; ++i) many += std::string(i ? "," : "") + R"({"cursor":{"index":0,"visible":true}})";
    many += "]}";
    const std::vector<Case> cases = {
        {"a legacy project becomes one scene", edit(R"({"cursor":{"index":0,"visible":false}})"),
         fmt::format("0-{} hidden; {}", 2 * s, 2 * s)},
        {"a cut inside one scene leaves two", edit(fmt::format(R"({{"cut":{{"range":{{"start":{},"end":{}}}}}}})", s / 2, s)),
         fmt::format("0-{} {}-{}; {}", s / 2, s, 2 * s, 3 * s / 2)},
        {"a cut on a border splits nothing there",
         edit(fmt::format(R"({{"split":{{"at":{}}}}},{{"cut":{{"range":{{"start":{},"end":{}}}}}}})", s, s, 2 * s)),
         fmt::format("0-{}; {}", s, s)},
        {"move 0 to 2 of three",
         edit(fmt::format(R"({{"split":{{"at":{}}}}},{{"split":{{"at":{}}}}},{{"move":{{"index":0,"to":2}}}})", s / 2, s)),
         fmt::format("{}-{} {}-{} 0-{}; {}", s / 2, s, s, 2 * s, s / 2, 2 * s)},
        {"move to 3 of three",
         edit(fmt::format(R"({{"split":{{"at":{}}}}},{{"split":{{"at":{}}}}},{{"move":{{"index":0,"to":3}}}})", s / 2, s)),
         "unknown scene position"},
        {"a split and a bad remove", edit(fmt::format(R"({{"split":{{"at":{}}}}},{{"remove":{{"index":2}}}})", s)),
         "unknown scene"},
        {"a split outside every scene", edit(R"({"split":{"at":0}})"), "split point must be inside a scene"},
        {"a cut past the end", edit(fmt::format(R"({{"cut":{{"range":{{"start":0,"end":{}}}}}}})", 3 * s)),
         "trim must satisfy 0 <= start < end <= duration"},
        {"a cut between scenes",
         edit(fmt::format(R"({{"cut":{{"range":{{"start":{},"end":{}}}}}}},{{"cut":{{"range":{{"start":{},"end":{}}}}}}})",
                          s / 2, s, s / 2 + 1, s - 1)),
         "cut does not intersect a scene"},
        {"a trim past the handles",
         edit(fmt::format(R"({{"split":{{"at":{}}}}},{{"trim":{{"index":0,"range":{{"start":0,"end":{}}}}}}})", s, s + 1)),
         "trim exceeds scene handles"},
        {"a cursor of no scene", edit(R"({"cursor":{"index":1,"visible":true}})"), "unknown scene"},
        {"removing the only scene", edit(R"({"remove":{"index":0}})"), "at least one scene must remain"},
        {"a transition of 40 ms",
         edit(R"({"transition":{"index":0,"transition":"fade_black","milliseconds":40,"sound":"auto"}})"),
         "invalid scene bounds or transition"},
        {"no edits", R"({"edits":[]})", "expected 1\u2013256 scene edits"},
        {"257 edits", many, "expected 1\u2013256 scene edits"},
    };
    for (const Case& c : cases) {
        core::testing::write_project_folder(folder);
        (void)server->history->with([](History& h) { return h = History{}, true; });
        ASSERT_TRUE(trim(0, 2 * s - 1));  // a real edit that an undo can reach
        ASSERT_TRUE(trim(0, 2 * s));      // and one back to the file as written
        const std::string before = project_json();
        const ToolOutcome o = scenes::edit_scenes(*server, decoded<timeline::SceneEdits>(c.edits));
        std::string answer;
        if (o) {
            for (const json::Value& scene : o->find("scenes")->items()) {
                const json::Value* range = scene.find("range");
                answer += fmt::format("{}{}-{}{}", answer.empty() ? "" : " ", range->find("start")->number_text(),
                                      range->find("end")->number_text(),
                                      scene.find("hide_cursor") && scene.find("hide_cursor")->as_bool() ? " hidden" : "");
            }
            answer += fmt::format("; {}", o->find("edited_duration")->number_text());
        } else {
            answer = o.error().text();
            EXPECT_EQ(project_json(), before) << c.name;
            // the refusal recorded nothing: the next undo reaches the trim before
            EXPECT_EQ(outcome_text(undo()), R"({"can_redo":true,"can_undo":true})") << c.name;
        }
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

TEST_F(Frame, ClickPagesVisitEveryClickOnceAndRefuseBadPages) {
    std::string telemetry;
    const std::int64_t duration = 2 * kSecond;
    for (int i = 0; i < 1234; ++i) {
        const std::int64_t at = i == 1233 ? duration : (i + 1) * (duration / 1240);
        telemetry += fmt::format(R"({{"kind":"click","at":{},"position":{{"x":0.5,"y":0.25}}}})", at) + "\n";
    }
    std::ofstream(folder / "telemetry.jsonl", std::ios::binary) << telemetry;
    std::vector<std::string> seen;
    json::Value next = parsed("0");
    while (!next.is_null()) {
        const ToolOutcome page = scenes::list_clicks(
            *server, decoded<timeline::Clicks>(fmt::format(R"({{"start":{},"limit":500}})", next.number_text())));
        ASSERT_TRUE(page) << page.error().text();
        for (const json::Value& c : page->find("clicks")->items()) seen.emplace_back(c.find("at")->number_text());
        next = *page->find("next_start");
    }
    EXPECT_EQ(seen.size(), 1234u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1234u);
    for (const std::string& arguments : std::vector<std::string>{R"({"limit":0})", R"({"limit":501})", R"({"start":-1})",
                                        fmt::format(R"({{"start":{}}})", duration + 1)}) {
        EXPECT_EQ(outcome_text(scenes::list_clicks(*server, decoded<timeline::Clicks>(arguments))),
                  "error: invalid click page")
            << arguments;
    }
    EXPECT_EQ(outcome_text(scenes::list_clicks(
                  *server, decoded<timeline::Clicks>(fmt::format(R"({{"start":{}}})", duration)))),
              fmt::format(R"({{"clicks":[{{"at":{},"button":null,"position":{{"x":0.5,"y":0.25}}}}],"next_start":null}})",
                          duration));
}

TEST_F(Frame, GetProjectGivesTheManifestTimebaseAndOutput) {
    const ToolOutcome o = scenes::get_project(*server, {});
    ASSERT_TRUE(o) << o.error().text();
    EXPECT_EQ(compact(*o->find("ticks_per_second")), "254016000000");
    EXPECT_EQ(o->find("output")->as_string(), (dir / "out.mp4").string());
    auto loaded = load_project(folder);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(compact(*o->find("manifest")), *history::snapshot_of(loaded->manifest));
}


// Each fixture loads, saves through the editing frame with a body that
// changes nothing, and loads again: the compact manifest of the saved file is
// the snapshot of the first load, byte for byte, and a second save writes the
// same bytes.
TEST_F(Frame, SavedManifestsLoadBackToTheirSnapshotsByteForByte) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> write;
        std::vector<std::string> holds;  // texts the snapshot must hold: the fixture was read whole
    };
    const auto legacy = [](const std::filesystem::path& f) {
        core::testing::write_project_folder(f);
        std::string text = file_text(f / "project.json");
        text.insert(text.find("\"zoom\""), "\"splits\": [127008000000, 254016000000],\n  \"removed\": [{\"start\": "
                                           "127008000000, \"end\": 254016000000}],\n  ");
        std::ofstream(f / "project.json", std::ios::binary) << text;
    };
    const std::vector<Case> cases = {
        {"hand-written, required keys only", [](const auto& f) { core::testing::write_project_folder(f); },
         {R"("zoom":[])"}},
        // The f32 values keep their short forms; the GIF its data.
        {"every record kind", [](const auto& f) { write_rich_project_folder(f); },
         {R"("gain":0.1,)", R"("stroke":0.004,)", R"({"gif":{"data":")" + std::string(kTinyGif) + "\"}}",
          R"("camera_clips":[{"track":)", R"("released_at":3000,)", R"("click":254016000000)"}},
        {"legacy splits and removed spans", legacy, {R"("removed":[{"start":127008000000)"}},
        // A real screen movie, and zoom keys from the automatic planner.
        {"orvo-make-sample's project",
         [](const std::filesystem::path& f) {
             EXPECT_EQ(test_support::run({ORVO_MAKE_SAMPLE, f.string()}, test_support::Stderr::capture).status, 0);
         },
         {R"("zoom":[{)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        c.write(folder);
        auto first = load_project(folder);
        ASSERT_TRUE(first) << first.error().text();
        auto snapshot = history::snapshot_of(first->manifest);
        ASSERT_TRUE(snapshot);
        for (const std::string& text : c.holds) EXPECT_NE(snapshot->find(text), std::string::npos) << text;
        const EditBody unchanged = [](core::timeline::Project&) -> ToolOutcome { return json::Value::object(); };
        ASSERT_TRUE(server->edit(unchanged));
        const std::string saved = project_json();
        auto again = load_project(folder);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(history::snapshot_of(again->manifest).value_or(""), *snapshot);
        ASSERT_TRUE(server->edit(unchanged));
        EXPECT_EQ(project_json(), saved);
    }
}

// Simulated long jobs in place of the output tools' bodies: each records its
// start and waits until the test lets it end.
struct SimulatedLongJobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    std::set<std::string> released;
    int running = 0;
    int most_running = 0;

    static SimulatedLongJobs& get() {
        static SimulatedLongJobs jobs;
        return jobs;
    }
    static std::expected<ToolWork, DecodeFailure> entry(const Tool& tool, const OrvoServer&, const json::Value*) {
        const std::string name(tool.name);
        return ToolWork([name]() -> ToolOutcome {
            SimulatedLongJobs& jobs = get();
            std::unique_lock lock(jobs.mutex);
            jobs.started.push_back(name);
            jobs.most_running = std::max(jobs.most_running, ++jobs.running);
            jobs.changed.notify_all();
            jobs.changed.wait(lock, [&] { return jobs.released.contains(name); });
            --jobs.running;
            return build::object({{"job", build::text(name)}});
        });
    }
    // Waits until n jobs have started (a hang fails the test by its limit).
    bool wait_started(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started.size() >= n; });
    }
    std::vector<std::string> started_now() {
        std::lock_guard lock(mutex);
        return started;
    }
    void release(const std::string& name) {
        std::lock_guard lock(mutex);
        released.insert(name);
        changed.notify_all();
    }
};

// Answers handed to the protocol, by call.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> by_call;

    protocol::Respond for_call(std::string call) {
        return [this, call](protocol::Answer answer) {
            std::lock_guard lock(mutex);
            by_call[call] = answer ? compact(*answer) : "rpc error " + answer.error().message;
            changed.notify_all();
        };
    }
    std::string wait_for(const std::string& call) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return by_call.contains(call); });
        return by_call.contains(call) ? by_call[call] : "no answer";
    }
};

TEST_F(Frame, SimulatedLongJobsRunOneAtATimeInArrivalOrderWhileAnEditCompletes) {
    auto table = std::make_shared<ToolTable>(*server->tools);
    for (Tool& t : table->tools) {
        if (is_long_job(t.name)) t.entry = &SimulatedLongJobs::entry;
    }
    OrvoServer simulated = *server;
    simulated.tools = table;
    ServerMethods methods(simulated, *pool);
    SimulatedLongJobs& jobs = SimulatedLongJobs::get();
    Answers answers;
    const auto call = [&](std::string_view tool, std::string_view arguments) {
        const json::Value params = parsed(fmt::format(R"({{"name":"{}","arguments":{}}})", tool, arguments));
        methods.call_tool(&params, answers.for_call(std::string(tool)));
    };
    const std::vector<std::string> order = {"export_review", "stitch_projects", "export"};
    for (const std::string& name : order) call(name, "{}");
    ASSERT_TRUE(jobs.wait_started(1));
    EXPECT_EQ(jobs.started_now(), std::vector<std::string>{"export_review"});
    // Two long jobs wait and hold no worker: an edit runs and is answered.
    call("set_trim", fmt::format(R"({{"start":0,"end":{}}})", kSecond));
    const std::string trimmed = answers.wait_for("set_trim");
    EXPECT_NE(trimmed.find(R"(\"kept_range\")"), std::string::npos) << trimmed;
    EXPECT_NE(project_json().find("\"trim\""), std::string::npos);
    EXPECT_EQ(jobs.started_now(), std::vector<std::string>{"export_review"});
    for (std::size_t i = 0; i < order.size(); ++i) {
        jobs.release(order[i]);
        EXPECT_NE(answers.wait_for(order[i]).find(R"({\"job\":\")" + order[i] + R"(\"})"), std::string::npos);
        if (i + 1 < order.size()) {
            ASSERT_TRUE(jobs.wait_started(i + 2));
            EXPECT_EQ(jobs.started_now().size(), i + 2);  // the next one only
        }
    }
    EXPECT_EQ(jobs.started_now(), order);
    EXPECT_EQ(jobs.most_running, 1);
}

}  // namespace
}  // namespace orvo::mcp::testing
