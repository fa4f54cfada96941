// The built orvo-mcp as a process: its command line, the start-up checks on
// small trees, and the protocol as a client sees it on the raw lines.

#include "fixture_tree.hpp"
#include "mcp_driver.hpp"
#include "project_folder_fixture.hpp"
#include "rich_project_fixture.hpp"
#include "tool_expectations.hpp"

#include "orvo_core/json.hpp"
#include "orvo_mcp/server/tools.hpp"
#include "orvo_test_support/marked_processes.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvo::mcp::testing {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;
using test_support::Stderr;
using test_support::TempDir;

test_support::RunResult run_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run(argv, Stderr::capture);
}

std::string golden(std::string_view record) {
    std::ifstream in(fs::path(ORVO_MCP_GOLDEN_DIR) / (std::string(record) + ".json"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

json::Value parsed(const std::string& line) {
    auto v = json::parse(line);
    EXPECT_TRUE(v.has_value()) << line;
    return v ? std::move(*v) : json::Value();
}

// Every object at every depth has its keys in strictly ascending byte order.
bool keys_in_byte_order(const json::Value& v, std::string& where) {
    if (v.is_array()) {
        return std::all_of(v.items().begin(), v.items().end(), [&](const json::Value& i) { return keys_in_byte_order(i, where); });
    }
    if (!v.is_object()) return true;
    for (std::size_t i = 0; i < v.members().size(); ++i) {
        if (i > 0 && !(v.members()[i - 1].key < v.members()[i].key)) {
            where = v.members()[i - 1].key + " before " + v.members()[i].key;
            return false;
        }
        if (!keys_in_byte_order(v.members()[i].value, where)) return false;
    }
    return true;
}

// One JSON-RPC message, or a batch of them, with keys in byte order.
void expect_message_line(const std::string& line) {
    const json::Value v = parsed(line);
    std::string where;
    EXPECT_TRUE(keys_in_byte_order(v, where)) << where << " in " << line.substr(0, 300);
    const auto one = [&](const json::Value& m) {
        ASSERT_TRUE(m.is_object()) << line;
        const json::Value* version = m.find("jsonrpc");
        ASSERT_TRUE(version != nullptr && version->is_string() && version->as_string() == "2.0") << line;
        EXPECT_TRUE(m.find("id") != nullptr) << line;
        EXPECT_NE(m.find("result") == nullptr, m.find("error") == nullptr) << line;
    };
    if (v.is_array()) {
        for (const json::Value& m : v.items()) one(m);
    } else {
        one(v);
    }
}

std::string text_of(const json::Value* v) { return v != nullptr && v->is_string() ? v->as_string() : std::string(); }

// A started server after the handshake; every line read is checked as a message.
class Session {
public:
    explicit Session(const std::vector<std::string>& args, std::string_view version = "2025-11-25",
                     const std::vector<std::string>& env = {})
        : process_(args, env) {
        process_.send(initialize_request(version));
        const auto answer = line();
        ACK = answer.has_value();
        if (answer) initialize_answer = parsed(*answer);
    }
    std::optional<std::string> line() {
        auto l = process_.line();
        if (l) expect_message_line(*l);
        return l;
    }
    json::Value request(const std::string& message) {
        process_.send(message);
        auto l = line();
        return l ? parsed(*l) : json::Value();
    }
    McpProcess& process() { return process_; }

    bool ACK = false;
    json::Value initialize_answer;

private:
    McpProcess process_;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        core::testing::write_project_folder(dir / "demo.orvoplenk");
        std::filesystem::create_directory(dir / "plain");
        dir.write("file.txt", "text");
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.orvoplenk");
        before = tree_state(dir.path());
    }
    std::string at(std::string_view name) const { return dir.file(name); }
    std::vector<std::string> served_args() const { return {"--project", at("demo.orvoplenk"), "--out", at("o.mp4")}; }

    TempDir dir;
    std::map<std::string, std::string> before;
};

TEST(ProgramCommandLine, HelpAndVersionOnStandardOutput) {
    const auto help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (std::string_view part : {"Record, edit, preview and export a OrvoPlenk project over MCP stdio", "<PROJECT>",
                                  "<OUT>", "<ASSETS>",
                                  "Existing .orvoplenk project, or a new .orvoplenk destination to record on this machine",
                                  "Destination MP4 or GIF, atomically replaced on each successful export",
                                  "Optional host-selected directory for importing local images, GIFs and audio"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(run_program({"-h"}).out, help.out);
    for (const char* flag : {"-V", "--version"}) {
        const auto version = run_program({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "orvo-mcp 0.21.60\n");
    }
}

TEST(ProgramCommandLine, UsageErrorsExitTwoWithNothingOnStandardOutput) {
    const std::vector<std::vector<std::string>> cases = {
        {"--project", "p.orvoplenk"},
        {"--project", "p.orvoplenk", "--out", "o.mp4", "--bogus"},
        {"--project=", "--out", "o.mp4"},
    };
    for (const auto& args : cases) {
        const auto r = run_program(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: orvo-mcp"), std::string::npos) << r.err;
    }
}

TEST_F(Program, FailedStartsPrintTheErrorAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string_view message;
    };
    const std::string mp4 = at("o.mp4");
    const Case cases[] = {
        {{"--project", at("plain"), "--out", mp4}, "reading project.json: No such file or directory"},
        {{"--project", at("x.ORVOPLENK"), "--out", mp4}, "new recording must end in .orvoplenk"},
        {{"--project", at("missing/x.orvoplenk"), "--out", mp4}, "No such file or directory"},
        {{"--project", at("dangling.orvoplenk"), "--out", mp4}, "recording destination must be new"},
        {{"--project", at("demo.orvoplenk"), "--out", mp4, "--assets", at("file.txt")}, "Not a directory"},
        {{"--project", at("demo.orvoplenk"), "--out", at("x.mov")}, "expected an .mp4 or .gif output path"},
        {{"--project", at("demo.orvoplenk"), "--out", at("\xff.mp4")},
         "the MCP output path must be representable in JSON as UTF-8"},
        // The first failed check is the one reported.
        {{"--project", at("plain"), "--out", mp4, "--assets", at("file.txt")}, "reading project.json"},
        {{"--project", at("demo.orvoplenk"), "--out", at("x.mov"), "--assets", at("absent")},
         "No such file or directory"},
        {{"--project", at("demo.orvoplenk"), "--out", at("\xff.mov")}, "expected an .mp4 or .gif output path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run_program(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tree_state(dir.path()), before);
    }
    // A folder given with --assets that cannot be opened is named, with the system's words.
    for (const auto& [folder, cause] : {std::pair{at("absent"), "No such file or directory"},
                                        std::pair{at("file.txt"), "Not a directory"}}) {
        const auto r = run_program({"--project", at("demo.orvoplenk"), "--out", mp4, "--assets", folder});
        EXPECT_EQ(r.err, "Error: opening the --assets folder " + folder + "\n\nCaused by:\n    " + cause + "\n");
    }
}

TEST_F(Program, AcceptedStartsServeAndEndWithTheInput) {
    core::testing::write_project_folder(dir / "x.bundle");
    before = tree_state(dir.path());
    const std::vector<std::vector<std::string>> cases = {
        {"--project", at("x.bundle"), "--out", at("o.mp4")},
        {"--project", at("demo.orvoplenk"), "--out", at("X.MP4")},
        {"--project", at("demo.orvoplenk"), "--out", at("no/such/folder/o.gif"), "--assets", at("plain")},
        {"--project", at("new.orvoplenk"), "--out", at("o.Gif")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1] + " " + args[3]);
        Session s(args);
        EXPECT_TRUE(s.ACK);
        const auto end = s.process().finish();
        EXPECT_EQ(end.status.code, 0);
        EXPECT_EQ(end.out, "");
        EXPECT_EQ(end.err, "");
        EXPECT_EQ(tree_state(dir.path()), before);
    }
}

TEST_F(Program, TheFirstMessageMustBeAnInitializeRequest) {
    const std::vector<std::string> first_lines = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
        "not json",
    };
    for (const std::string& first : first_lines) {
        McpProcess p(served_args());
        p.send(first);
        const auto end = p.finish();
        EXPECT_EQ(end.status.code, 1) << first;
        EXPECT_EQ(end.out, "") << first;
        EXPECT_EQ(end.err.rfind("Error: ", 0), 0u) << end.err;
    }
    McpProcess closed(served_args());
    const auto end = closed.finish();
    EXPECT_EQ(end.status.code, 1);
    EXPECT_EQ(end.err, "Error: the input ended before the initialize request\n");
}

TEST_F(Program, AnswersTheAskedProtocolVersionWhenKnownElseItsDefault) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"2026-07-28", "2026-07-28"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
        {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"1999-01-01", "2026-07-28"},
    };
    for (const auto& [asked, answered] : cases) {
        Session s(served_args(), asked);
        const json::Value* result = s.initialize_answer.find("result");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(text_of(result->find("protocolVersion")), answered);
        const json::Value* capabilities = result->find("capabilities");
        ASSERT_NE(capabilities, nullptr);
        EXPECT_EQ(json::write(*capabilities).value_or(""), R"({"tools":{}})");
    }
}

TEST_F(Program, ToolListCarriesTheGoldenSchemasByteForByte) {
    Session s(served_args());
    s.process().send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    const auto first = s.line();
    s.process().send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})");
    const auto second = s.line();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);

    const json::Value answer = parsed(*first);
    const json::Value* tools = answer.find("result") ? answer.find("result")->find("tools") : nullptr;
    ASSERT_TRUE(tools != nullptr && tools->is_array());
    ASSERT_EQ(tools->items().size(), kExpectedTools.size());
    std::vector<std::string> names;
    for (const json::Value& record : tools->items()) {
        std::vector<std::string> keys;
        for (const json::Member& m : record.members()) keys.push_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"annotations", "description", "inputSchema", "name"}));
        const std::string name = text_of(record.find("name"));
        names.push_back(name);
        const auto expected = std::find_if(kExpectedTools.begin(), kExpectedTools.end(),
                                           [&](const ExpectedTool& t) { return t.name == name; });
        ASSERT_NE(expected, kExpectedTools.end()) << name;
        const json::Value* schema = record.find("inputSchema");
        ASSERT_NE(schema, nullptr);
        // end_offset is where the closing bracket stands.
        EXPECT_EQ(first->substr(schema->offset(), schema->end_offset() + 1 - schema->offset()), golden(expected->record))
            << name;
        const std::string hints = json::write(*record.find("annotations")).value_or("");
        const char* wanted = expected->hint == Hint::read_only    ? R"({"openWorldHint":false,"readOnlyHint":true})"
                             : expected->hint == Hint::idempotent ? R"({"idempotentHint":true,"openWorldHint":false})"
                                                                  : R"({"openWorldHint":false})";
        EXPECT_EQ(hints, wanted) << name;
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.front(), "add_zoom_keyframe");
    EXPECT_EQ(names.back(), "update_zoom_keyframe");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 39u);
}

TEST_F(Program, ProtocolErrorsAreAnsweredAndTheServiceGoesOn) {
    Session s(served_args());
    const auto error_of = [](const json::Value& answer) {
        const json::Value* e = answer.find("error");
        return e != nullptr ? std::make_pair(json::write(*e->find("code")).value_or(""), text_of(e->find("message")))
                            : std::make_pair(std::string(), std::string());
    };
    struct Case {
        std::string line;
        std::string_view code;
        std::string_view message;  // its start
        std::string_view id;
    };
    const Case cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":3,", "-32700", "Parse error", "null"},
        {R"({"jsonrpc":"2.0","id":"s","method":"resources/list"})", "-32601", "Method not found", R"("s")"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}})", "-32602", "Unknown tool: nope",
         "4"},
        {initialize_request("2025-11-25", 5), "-32600", "Invalid request", "5"},
        {R"([{"jsonrpc":"2.0","id":6,"method":"ping"}])", "-32600", "Invalid request", "null"},
        {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", "-32600", "Invalid request", "7"},
    };
    for (const Case& c : cases) {
        const json::Value answer = s.request(c.line);
        const auto [code, message] = error_of(answer);
        EXPECT_EQ(code, c.code) << c.line;
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(json::write(*answer.find("id")).value_or(""), c.id) << c.line;
        EXPECT_EQ(answer.find("error")->find("data"), nullptr);
        // The next request is served.
        EXPECT_EQ(json::write(s.request(R"({"jsonrpc":"2.0","id":99,"method":"ping"})")).value_or(""),
                  R"({"id":99,"jsonrpc":"2.0","result":{}})");
    }
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.code, 0);
    EXPECT_EQ(end.out, "");
}

TEST_F(Program, AnOverlongLineIsRefusedAndSkipped) {
    Session s(served_args());
    std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    huge.append((std::size_t{64} << 20), 'x');
    huge += "\"}}";
    s.process().send(huge);
    const json::Value refused = s.request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(json::write(refused).value_or(""),
              R"({"error":{"code":-32600,"message":"Invalid request: the message exceeds 64 MiB"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(json::write(parsed(s.line().value_or(""))).value_or(""), R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Program, BatchesAreServedOnlyUnderTheVersionThatHasThem) {
    const std::string batch =
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{"x":1}}},)"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"undo_edit"}}])";
    {
        Session s(served_args(), "2025-03-26");
        const json::Value answer = s.request(batch);
        ASSERT_TRUE(answer.is_array());
        std::set<std::string> ids;
        for (const json::Value& member : answer.items()) ids.insert(json::write(*member.find("id")).value_or(""));
        EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3"}));
        // A batch of notifications only has no answer.
        s.process().send(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])");
        EXPECT_EQ(json::write(s.request(R"({"jsonrpc":"2.0","id":9,"method":"ping"})")).value_or(""),
                  R"({"id":9,"jsonrpc":"2.0","result":{}})");
    }
    for (std::string_view version : {"2025-06-18", "2025-11-25", "2024-11-05"}) {
        Session s(served_args(), version);
        const json::Value answer = s.request(batch);
        ASSERT_TRUE(answer.is_object());
        EXPECT_EQ(json::write(*answer.find("error")->find("code")).value_or(""), "-32600") << version;
    }
}

TEST_F(Program, UndecodableArgumentsGetInvalidParamsNamingTheKey) {
    struct Case {
        std::string_view tool;
        std::string_view arguments;
        std::string_view names;  // a text the message holds
    };
    const Case cases[] = {
        {"get_project", R"({"x":1})", "`x`"},
        {"set_trim", R"({"start":0,"end":1,"stop":2})", "`stop`"},
        {"set_trim", R"({"end":1})", "`start`"},
        {"auto_zoom", R"({"setting":{}})", "`setting`"},
        {"add_zoom_keyframe", R"({})", "`keyframe`"},
        {"update_zoom_keyframe", R"({})", "`at`"},
        {"remove_zoom_keyframe", R"({"at":0,"to":1})", "`to`"},
        {"set_background", R"({})", "`rgb`"},
        {"export", R"({"formats":"gif"})", "`formats`"},
        {"edit_scenes", R"({})", "`edits`"},
        {"list_clicks", R"({"begin":0})", "`begin`"},
        {"list_import_assets", R"({"dir":"a"})", "`dir`"},
        {"set_canvas", R"({"colour":[1,2,3]})", "`colour`"},
        {"set_camera", R"({"mirror":true})", "`mirror`"},
        {"edit_graphics", R"({})", "`edit`"},
        {"edit_annotation", R"({"remove":true})", "`index`"},
        {"edit_audio_track", R"({"mute":true})", "`mute`"},
        {"enhance_voice", R"({"podcast":true})", "`index`"},
        {"import_audio", R"({"path":"a.wav"})", "`path`"},
        {"set_sound_effects", R"({"clicks":{"mute":true}})", "`mute`"},
        {"set_guide_steps", R"({})", "`steps`"},
        {"set_captions", R"({"cue":[]})", "`cue`"},
        {"preview_frame", R"({})", "`at`"},
        {"suggest_guide_steps", R"({"lang":"en"})", "`lang`"},
        {"export_review", R"({"link":[]})", "`link`"},
        {"export_guide", R"({"kind":"html"})", "`kind`"},
        {"preview_capture_source", R"({})", "`source`"},
        {"start_recording", R"({"fps":30})", "`fps`"},
        {"stitch_projects", R"({})", "`projects`"},
        {"set_trim", R"({"start":"a","end":1})", "invalid type: string \"a\", expected i64"},
    };
    Session s(served_args());
    int id = 10;
    for (const Case& c : cases) {
        const json::Value answer = s.request(call_request(++id, c.tool, c.arguments));
        const json::Value* error = answer.find("error");
        ASSERT_NE(error, nullptr) << c.tool << " " << c.arguments << ": " << json::write(answer).value_or("");
        EXPECT_EQ(json::write(*error->find("code")).value_or(""), "-32602");
        const std::string message = text_of(error->find("message"));
        EXPECT_EQ(message.rfind("failed to deserialize parameters: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.names), std::string::npos) << c.tool << ": " << message;
        EXPECT_EQ(error->find("data"), nullptr);
    }
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.code, 0);
    EXPECT_EQ(tree_state(dir.path()), before);
}

// On a server for an existing project the eight capture tools refuse before
// their bodies, while the permission report answers: an object of exactly the
// five permissions, each holding a status word.
TEST_F(Program, OnAnExistingProjectTheCaptureToolsRefuseAndThePermissionReportAnswers) {
    const std::vector<std::string_view> capture = {"start_recording", "get_recording_status", "pause_recording",
                                                   "resume_recording", "stop_recording", "list_capture_sources",
                                                   "list_capture_devices", "preview_capture_source"};
    Session s(served_args());
    int id = 100;
    for (std::string_view tool : capture) {
        const bool sourced = tool == "start_recording" || tool == "preview_capture_source";
        const std::vector<std::string_view> calls =
            sourced ? std::vector<std::string_view>{R"({"source":{"kind":"main"}})",
                                                    R"({"source":{"kind":"region","display":1,"x":0,"y":0,"width":1,"height":1}})"}
                    : std::vector<std::string_view>{std::string_view(), "{}"};
        for (std::string_view arguments : calls) {
            const json::Value answer = s.request(call_request(++id, tool, arguments));
            const json::Value* result = answer.find("result");
            ASSERT_NE(result, nullptr) << tool;
            EXPECT_EQ(json::write(*result->find("isError")).value_or(""), "true") << tool;
            ASSERT_EQ(result->find("content")->items().size(), 1u) << tool;
            const json::Value& item = result->find("content")->items().at(0);
            EXPECT_EQ(text_of(item.find("type")), "text");
            EXPECT_EQ(text_of(item.find("text")),
                      "start the MCP server with a new --project destination to enable capture")
                << tool;
            EXPECT_EQ(result->find("structuredContent"), nullptr);
        }
    }
    const json::Value answer = s.request(call_request(++id, "get_capture_permissions", "{}"));
    const json::Value* result = answer.find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(json::write(*result->find("isError")).value_or(""), "false");
    const std::string text = text_of(result->find("content")->items().at(0).find("text"));
    const json::Value report = parsed(text);
    ASSERT_TRUE(report.is_object()) << text;
    const std::set<std::string> words = {"granted", "not_requested", "denied", "restricted", "not_granted", "unknown"};
    std::vector<std::string> keys;
    for (const json::Member& m : report.members()) {
        keys.push_back(m.key);
        EXPECT_TRUE(m.value.is_string() && words.contains(m.value.as_string())) << text;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"accessibility", "camera", "input", "microphone", "screen"})) << text;
    ASSERT_NE(result->find("structuredContent"), nullptr);
    EXPECT_EQ(json::write(*result->find("structuredContent")).value_or(""), json::write(report).value_or(""));
    EXPECT_EQ(s.process().finish().status.code, 0);
    EXPECT_EQ(tree_state(dir.path()), before);
}

// list_scenes on the raw lines: the text item is the compact scene list with
// sorted keys, "structuredContent" the same value; a project without scenes
// lists the one derived scene and the whole recording as kept range, one with
// scenes and a trim lists them as stored.
TEST_F(Program, ListScenesAnswersTheSceneListOnTheRawLines) {
    write_rich_project_folder(dir / "rich.orvoplenk");
    const std::pair<std::string, std::string> cases[] = {
        {at("demo.orvoplenk"),
         R"({"edited_duration":508032000000,"kept_range":{"end":508032000000,"start":0},)"
         R"("scenes":[{"bounds":{"end":508032000000,"start":0},"range":{"end":508032000000,"start":0},)"
         R"("transition":"cut","transition_ms":400}]})"},
        {at("rich.orvoplenk"),
         R"({"edited_duration":499999999000,"kept_range":{"end":500000000000,"start":1000},)"
         R"("scenes":[{"bounds":{"end":254016000000,"start":0},"range":{"end":254016000000,"start":0},)"
         R"("transition":"cut","transition_ms":300},)"
         R"({"bounds":{"end":508032000000,"start":254016000000},"hide_cursor":true,)"
         R"("range":{"end":508032000000,"start":254016000000},"transition":"fade_black",)"
         R"("transition_ms":400,"transition_sound":"whoosh"}]})"},
    };
    for (const auto& [project, expected] : cases) {
        SCOPED_TRACE(project);
        Session s({"--project", project, "--out", at("o.mp4")});
        for (std::string_view arguments : {std::string_view(), std::string_view("{}")}) {
            const json::Value answer = s.request(call_request(7, "list_scenes", arguments));
            const json::Value* result = answer.find("result");
            ASSERT_NE(result, nullptr) << json::write(answer).value_or("");
            EXPECT_EQ(json::write(*result->find("isError")).value_or(""), "false");
            ASSERT_EQ(result->find("content")->items().size(), 1u);
            const json::Value& item = result->find("content")->items()[0];
            EXPECT_EQ(text_of(item.find("type")), "text");
            EXPECT_EQ(text_of(item.find("text")), expected);
            EXPECT_EQ(json::write(*result->find("structuredContent")).value_or(""), expected);
        }
        const auto end = s.process().finish();
        EXPECT_EQ(end.status.code, 0);
    }
    // Click rows: the recorded button word, or null for a click recorded without one.
    Session s({"--project", at("rich.orvoplenk"), "--out", at("o.mp4")});
    const json::Value answer = s.request(call_request(8, "list_clicks", R"({"limit":2})"));
    const json::Value* result = answer.find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(text_of(result->find("content")->items().at(0).find("text")),
              R"({"clicks":[{"at":254016000000,"button":"left","position":{"x":0.25,"y":0.75}},)"
              R"({"at":381024000000,"button":null,"position":{"x":0.5,"y":0.125}}],"next_start":null})");
}

// While serving, descriptor 0 reads /dev/null and 1 is a copy of standard
// error; the protocol's own copies are closed on exec.
TEST_F(Program, TheProtocolStreamsAreOutOfReachOfEngineCodeAndChildren) {
    Session s(served_args());
    ASSERT_TRUE(s.ACK);
    const fs::path fds = fs::path("/proc") / std::to_string(s.process().pid()) / "fd";
    EXPECT_EQ(fs::read_symlink(fds / "0"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(fds / "1"), fs::read_symlink(fds / "2"));
    std::size_t pipes = 0;
    for (const auto& entry : fs::directory_iterator(fds)) {
        const std::string name = entry.path().filename().string();
        if (name == "0" || name == "1" || name == "2") continue;
        std::ifstream info(fs::path("/proc") / std::to_string(s.process().pid()) / "fdinfo" / name);
        std::string key, flags;
        while (info >> key >> flags && key != "flags:") {
        }
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << name << " " << fs::read_symlink(entry.path());
        if (fs::read_symlink(entry.path()).string().rfind("pipe:", 0) == 0) ++pipes;
    }
    EXPECT_GE(pipes, 2u);  // the copies of standard input and output (and the wake pipe)
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.code, 0);
}

TEST_F(Program, SignalsEndAnExistingProjectsServerByTheirDefaultAction) {
    Session s(served_args());
    ASSERT_TRUE(s.ACK);
    ::kill(s.process().pid(), SIGTERM);
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.signal, SIGTERM);
    // The shell holds the server's input open (a named pipe) while it stops the server.
    const auto shell = test_support::run_shell(
        "mkfifo \"$4\"; \"$1\" --project \"$2\" --out \"$3\" <\"$4\" >/dev/null 2>&1 & server=$!; "
        "exec 5>\"$4\"; sleep 1; kill -TERM $server; wait $server; echo $?",
        {program(), at("demo.orvoplenk"), at("o.mp4"), at("input")});
    EXPECT_EQ(shell.out, "143\n");
}

// A tool that runs another program (import_audio's ffmpeg) while the server, without capture,
// is sent SIGTERM alone, as kill(1) does, rather than with its whole group: that program ends
// with the server, and the conversion's scratch folder goes. The program is a stand-in that
// takes its time.
TEST_F(Program, TheProgramAToolRunsEndsWithTheServer) {
    fs::create_directories(dir / "bin");
    fs::create_symlink(ORVO_FFMPEG_IMPORT_STAND_IN, dir / "bin/ffmpeg");
    fs::create_directories(dir / "assets");
    dir.write("assets/tone.mp3", "never decoded: the stand-in waits first");
    const std::string mark = "ORVO_TOOL_STOP_MARK=" + dir.path().string();
    Session s({"--project", at("demo.orvoplenk"), "--out", at("o.mp4"), "--assets", at("assets")}, "2025-11-25",
              {"PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"), "ORVO_FFMPEG_STAND_IN=late",
               "ORVO_FFMPEG_STAND_IN_SECONDS=60", mark});
    ASSERT_TRUE(s.ACK);
    const pid_t server = s.process().pid();
    s.process().send(call_request(2, "import_audio", R"({"at":0,"file":"tone.mp3"})"));
    bool running = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!running && std::chrono::steady_clock::now() < until) {
        for (const pid_t pid : test_support::running_with(mark, server))
            running = running || test_support::runs(pid, "ffmpeg");
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(running) << "ffmpeg was not seen";
    ::kill(server, SIGTERM);
    const auto end = s.process().finish();
    EXPECT_EQ(end.status.signal, SIGTERM) << end.err;
    const std::vector<pid_t> left = test_support::running_with(mark, -1);
    EXPECT_EQ(left, std::vector<pid_t>{}) << "programs of the server still running";
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    for (const auto& entry : fs::directory_iterator(dir / "demo.orvoplenk"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".orvo-")) << entry.path();
}

TEST_F(Program, InCaptureModeSignalsEndTheServiceWithStatusZeroAndNoFolder) {
    const std::vector<std::vector<int>> cases = {{SIGINT}, {SIGTERM}, {SIGHUP}, {SIGTERM, SIGTERM}, {SIGHUP, SIGINT}};
    for (const auto& signals : cases) {
        Session s({"--project", at("new.orvoplenk"), "--out", at("o.mp4")});
        ASSERT_TRUE(s.ACK);
        for (int signal : signals) ::kill(s.process().pid(), signal);
        const auto end = s.process().finish();
        EXPECT_EQ(end.status.code, 0) << signals.size();
        EXPECT_EQ(end.status.signal, 0);
        EXPECT_EQ(end.err, "");
        EXPECT_EQ(tree_state(dir.path()), before);
    }
}

}  // namespace
}  // namespace orvo::mcp::testing
