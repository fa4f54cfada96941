// The orvo-ui program as a child on Xvfb and openbox, observed with the X clients.

#include "orvo_core/manifest.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orvo::ui {
namespace {

using namespace std::chrono_literals;
using test_support::run;
using test_support::RunResult;
using test_support::Stderr;

const std::string kProgram = ORVO_UI_PROGRAM;

TEST(RecordingAccess, ReportsGrantsWithoutAWindow) {
    auto server = test_support::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    const auto before = server->client("xwininfo", {"-root", "-tree"});
    ASSERT_TRUE(before.has_value());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* expected;
    };
    const Case cases[] = {
        {{"--check-recording-access"}, {server->display_env()}, "[true,true]\n"},
        {{"--check-recording-access", "extra", "/x.orvoplenk"}, {server->display_env()}, "[true,true]\n"},
        {{"--check-recording-access"}, {"DISPLAY=:9999"}, "[false,false]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(test_support::command_line(argv));
        const RunResult r = run(argv, Stderr::capture, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
    // DISPLAY unset altogether.
    const RunResult unset = run({"/usr/bin/env", "-u", "DISPLAY", kProgram, "--check-recording-access"}, Stderr::capture);
    EXPECT_EQ(unset.status, 0);
    EXPECT_EQ(unset.out, "[false,false]\n");
    EXPECT_EQ(server->client("xwininfo", {"-root", "-tree"}), before);
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test_support::X11Server::start({.window_manager = true, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server_.emplace(std::move(*s));
    }

    // Waits until a window of that name is mapped; its id.
    std::optional<std::string> wait_for_window(const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            auto id = server_->client("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"});
            if (id && !id->empty()) return id->substr(0, id->find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::string geometry(const std::string& id) {
        auto info = server_->client("xwininfo", {"-id", id});
        if (!info) return "";
        auto field = [&](const std::string& label) {
            const auto at = info->find(label);
            return at == std::string::npos ? std::string() : info->substr(at + label.size(), info->find('\n', at) - at - label.size());
        };
        return field("Width: ") + "x" + field("Height: ");
    }

    std::optional<test_support::X11Server> server_;
    test_support::TempDir data_;
};

TEST_F(EditorWindow, OpensAtItsSizeKeepsItsMinimumHasAnIconAndClosesWithTheStoreWritten) {
    platform::SpawnRequest request;
    request.program = kProgram;
    request.env = {server_->display_env(), "XDG_DATA_HOME=" + data_.path().string()};
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(request);
    ASSERT_TRUE(child.has_value());
    const auto id = wait_for_window("OrvoPlenk");
    ASSERT_TRUE(id.has_value());
    const auto by_name = server_->client("xwininfo", {"-name", "OrvoPlenk"});
    ASSERT_TRUE(by_name.has_value());
    EXPECT_NE(by_name->find("Width: 1160\n"), std::string::npos) << *by_name;
    EXPECT_NE(by_name->find("Height: 750\n"), std::string::npos) << *by_name;

    ASSERT_TRUE(server_->client("xdotool", {"windowsize", *id, "300", "200"}).has_value());
    std::string size;
    for (int i = 0; i < 100 && size != "550x420"; ++i) {
        std::this_thread::sleep_for(30ms);
        size = geometry(*id);
    }
    EXPECT_EQ(size, "550x420");

    ASSERT_NE(server_->client("xprop", {"-id", *id, "_NET_WM_ICON"})->find("_NET_WM_ICON(CARDINAL)"), std::string::npos);
    // xprop names the property but prints no values of an icon this large; python-xlib reads them.
    const RunResult icon = run({"/usr/bin/python3", "-c",
                                "import sys\nfrom Xlib import display\nd = display.Display()\n"
                                "w = d.create_resource_object('window', int(sys.argv[1]))\n"
                                "p = w.get_full_property(d.intern_atom('_NET_WM_ICON'), 0)\n"
                                "print(p.value[0], p.value[1], len(p.value), hex(p.value[2 + 128 * 256 + 24]))",
                                *id},
                               Stderr::inherit, {server_->display_env()});
    // 256 x 256 ARGB words after the size; the ring's left side at (24, 128) is the mark's #F6563B.
    EXPECT_EQ(icon.out, "256 256 65538 0xfff6563b\n");

    ASSERT_TRUE(server_->client("wmctrl", {"-c", "OrvoPlenk"}).has_value());
    auto ended = child->wait_for(10000ms, 20ms);
    ASSERT_TRUE(ended.has_value() && ended->has_value());
    EXPECT_EQ((*ended)->code, 0);
    const auto store = data_.path() / "OrvoPlenk" / "app.json";
    const RunResult checked = run({"/usr/bin/python3", "-c", "import json,sys; print(json.load(open(sys.argv[1]))['workspace'])", store.string()});
    EXPECT_EQ(checked.out,
              "{\"appearance\":\"System\",\"whisper_model\":null,\"speech_language\":\"Auto\",\"keep_mini_panel\":false,\"recent\":[]}\n");
}

TEST_F(EditorWindow, TheFirstOfTwoProjectArgumentsOpensAndNamesTheWindow) {
    const auto a = data_.path() / "A.orvoplenk";
    std::filesystem::create_directories(a);
    const auto made = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
                           "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", (a / "screen.mp4").string()});
    ASSERT_EQ(made.status, 0);
    data_.write("A.orvoplenk/telemetry.jsonl", "");
    core::Manifest m;
    m.duration = Tick::from_units(2, 1);
    m.screen = "screen.mp4";
    m.telemetry = "telemetry.jsonl";
    data_.write("A.orvoplenk/project.json", m.to_json(core::json::Layout::Pretty).value());
    platform::SpawnRequest request;
    request.program = kProgram;
    request.args = {a.string(), (data_.path() / "B.orvoplenk").string()};
    request.env = {server_->display_env(), "XDG_DATA_HOME=" + data_.path().string()};
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(request);
    ASSERT_TRUE(child.has_value());
    const auto id = wait_for_window("A.orvoplenk — OrvoPlenk");
    ASSERT_TRUE(id.has_value());
    const auto name = server_->client("xprop", {"-id", *id, "WM_NAME"});
    ASSERT_TRUE(name.has_value());
    EXPECT_NE(name->find("\"A.orvoplenk — OrvoPlenk\""), std::string::npos) << *name;
    ASSERT_TRUE(server_->client("wmctrl", {"-c", "A.orvoplenk"}).has_value());
    auto ended = child->wait_for(10000ms, 20ms);
    ASSERT_TRUE(ended.has_value() && ended->has_value());
    EXPECT_EQ((*ended)->code, 0);
    // The recent list holds the first folder only.
    const RunResult recent = run({"/usr/bin/python3", "-c",
                                  "import json,sys; print(json.loads(json.load(open(sys.argv[1]))['workspace'])['recent'])",
                                  (data_.path() / "OrvoPlenk" / "app.json").string()});
    EXPECT_EQ(recent.out, "['" + std::filesystem::canonical(a).string() + "']\n");
}

TEST_F(EditorWindow, AFailedStartMapsNoWindowAndExitsWithItsError) {
    const auto before = server_->client("xwininfo", {"-root", "-tree"});
    const RunResult r = run({kProgram, "/nowhere/Demo.orvoplenk"}, Stderr::capture,
                            {server_->display_env(), "XDG_DATA_HOME=" + data_.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nowhere/Demo.orvoplenk"), std::string::npos) << r.err;
    // The cause once, at the end of the message, with no "Caused by" repeating it.
    const std::string cause = "No such file or directory";
    const auto first = r.err.find(cause);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(cause, first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The server lets the program's unmapped window go when it sees the closed
    // connection, which can come after the process has ended (a tree read in
    // between fails on the vanishing window): read the tree until it settles, for up to
    // 30 s on a loaded machine.
    auto after = server_->client("xwininfo", {"-root", "-tree"});
    for (int i = 0; i < 600 && after != before; ++i) {
        std::this_thread::sleep_for(50ms);
        after = server_->client("xwininfo", {"-root", "-tree"});
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "OrvoPlenk" / "app.json"));
}

}  // namespace
}  // namespace orvo::ui
