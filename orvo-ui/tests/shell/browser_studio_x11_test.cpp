// The browser recording command of an editor whose program lies in
// T/bin: the studio of T/share/orvoplenk/web-studio served once
// for two commands, each page opened through a stand-in xdg-open that logs
// its address, and the page fetched with curl.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/tied_child.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;
using testing::Harness;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// T/bin/orvo-ui, a copy of the program, with its studio in the installed tree's
// T/share/orvoplenk/web-studio, and a stand-in xdg-open in T/stand-in that logs each address.
struct PackagedCopy {
    TempDir t;
    fs::path program = t / "bin" / "orvo-ui";
    fs::path log = t / "opened.txt";

    PackagedCopy() {
        fs::create_directories(program.parent_path());
        fs::copy_file(ORVO_UI_PROGRAM, program);
        const fs::path studio = t / "share" / "orvoplenk" / "web-studio";
        fs::create_directories(studio / "pkg");
        std::ofstream(studio / "record.html") << "<!doctype html><title>record</title>";
        std::ofstream(studio / "pkg" / "orvo_ui_bg.wasm") << "module";
        fs::create_directories(t / "stand-in");
        {
            std::ofstream s(t / "stand-in" / "xdg-open");
            s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        }
        fs::permissions(t / "stand-in" / "xdg-open", fs::perms::owner_all);
    }
    std::string path_env() const { return (t / "stand-in").string() + ":" + std::getenv("PATH"); }
    // The log once it holds `lines` lines, or as it is after the wait.
    std::string wait_for_lines(std::size_t lines) const {
        std::string text;
        for (int i = 0; i < 500 && std::size_t(std::count(text.begin(), text.end(), '\n')) < lines; ++i) {
            std::this_thread::sleep_for(20ms);
            text = read_text(log);
        }
        return text;
    }
};

TEST(BrowserStudio, AStartedCopyOfTheProgramServesItsPackagedStudioOnceForTwoCommandsWithAStandInXdgOpen) {
    PackagedCopy copy;
    auto server = test_support::X11Server::start({.window_manager = true});
    ASSERT_TRUE(server.has_value()) << server.error();
    const fs::path data = copy.t / "data";
    fs::create_directories(data / "OrvoPlenk");
    // The tour finished and the permission guide closed before; the language is Ukrainian by default.
    auto kept = platform::UserDefaults::in_folder(data / "OrvoPlenk");
    ASSERT_TRUE(kept.load().has_value());
    kept.set(kTourKey, std::int64_t{-1});
    kept.set(std::string(permissions::kGuideDismissedKey), true);
    ASSERT_TRUE(kept.save().has_value());
    platform::SpawnRequest request;
    request.program = copy.program;
    request.env = {server->display_env(), "XDG_DATA_HOME=" + data.string(), "HOME=" + (copy.t / "home").string(),
                   "XDG_CONFIG_HOME=" + (copy.t / "config").string(), "PATH=" + copy.path_env()};
    request.err = platform::Stdio::inherit();
    auto child = platform::spawn(test_support::tied_to_this_process(request));
    ASSERT_TRUE(child.has_value());

    std::string window;
    for (int i = 0; i < 400 && window.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        auto id = server->client("xdotool", {"search", "--onlyvisible", "--name", "^OrvoPlenk$"});
        if (id && !id->empty()) window = id->substr(0, id->find('\n'));
    }
    ASSERT_FALSE(window.empty()) << "the copy's window";
    // The command menu twice, each time stepping from its first entry (importing a video) to the
    // second, the browser recording, and choosing it. Keys of the keyboard map only: typed
    // Cyrillic goes through keys remapped on the fly, which a loaded program may read too late.
    for (std::size_t run = 1; run <= 2; ++run) {
        ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", window}).has_value());
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(server->client("xdotool", {"key", "ctrl+k"}).has_value());
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(server->client("xdotool", {"key", "Down"}).has_value());
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(server->client("xdotool", {"key", "Return"}).has_value());
        const std::string lines = copy.wait_for_lines(run);
        ASSERT_EQ(std::size_t(std::count(lines.begin(), lines.end(), '\n')), run) << "browser recording " << run << ": " << lines;
    }
    const std::string lines = read_text(copy.log);
    const std::string first = lines.substr(0, lines.find('\n'));
    EXPECT_EQ(lines, first + "\n" + first + "\n") << "one server for both";
    const std::string tail = "record.html?lang=uk&mode=system";
    ASSERT_GE(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    const std::string port = read_text(data / "OrvoPlenk" / "web-studio-port");
    EXPECT_EQ(first.rfind("http://127.0.0.1:" + port + "/", 0), 0u) << first << " port file " << port;
    const auto page = test_support::run({"curl", "-s", "--max-time", "20", first});
    EXPECT_EQ(page.out, "<!doctype html><title>record</title>");

    ASSERT_TRUE(server->client("wmctrl", {"-c", "OrvoPlenk"}).has_value());
    auto ended = child->wait_for(20000ms, 20ms);
    ASSERT_TRUE(ended.has_value() && ended->has_value()) << "the copy ends when its window closes";
}

TEST(BrowserStudio, StandInXdgOpenGetsTwoPagesOfOneServer) {
    Language::activate(Language::Ukrainian);
    TempDir t;
    fs::create_directories(t / "bin");
    fs::copy_file(ORVO_UI_PROGRAM, t / "bin" / "orvo-ui");
    const fs::path studio = t / "share" / "orvoplenk" / "web-studio";
    fs::create_directories(studio / "pkg");
    std::ofstream(studio / "record.html") << "<!doctype html><title>record</title>";
    std::ofstream(studio / "pkg" / "orvo_ui_bg.wasm") << "module";
    // The stand-in browser opener: logs each address on a line.
    fs::create_directories(t / "stand-in");
    const fs::path log = t / "opened.txt";
    {
        std::ofstream s(t / "stand-in" / "xdg-open");
        s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    }
    fs::permissions(t / "stand-in" / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", (t / "stand-in").string() + ":" + std::getenv("PATH"));
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());

    Harness h;
    h.start({1160, 750}, [&](EditorServices& s) { s.executable = t / "bin" / "orvo-ui"; });
    Language::activate(Language::Ukrainian);
    Editor& e = *h.editor;
    e.tour.step = 0;  // a first start walks the tour, which holds this command back
    ASSERT_TRUE(e.run(Command::BrowserRecording).has_value());
    ASSERT_TRUE(e.studio.has_value());
    const std::string first_link = e.studio->link();
    auto second = e.run(Command::BrowserRecording);
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(e.studio->link(), first_link);

    std::string lines;
    for (int i = 0; i < 250 && std::count(lines.begin(), lines.end(), '\n') < 2; ++i) {
        std::this_thread::sleep_for(20ms);
        lines = read_text(log);
    }
    const std::string url = first_link + "record.html?lang=uk&mode=system";
    EXPECT_EQ(lines, url + "\n" + url + "\n");
    const auto page = test_support::run({"curl", "-s", "--max-time", "20", url});
    EXPECT_EQ(page.out, "<!doctype html><title>record</title>");
    // The port is kept beside the settings.
    EXPECT_EQ(read_text(h.data / "OrvoPlenk" / "web-studio-port"), std::to_string(e.studio->address().port()));
}

TEST(BrowserStudio, WithoutThePackagedWebEditorTheCommandFails) {
    Language::activate(Language::English);
    TempDir t;
    fs::create_directories(t / "bin");
    fs::create_directories(t / "share" / "orvoplenk" / "web-studio");
    Harness h;
    h.start({1160, 750}, [&](EditorServices& s) { s.executable = t / "bin" / "orvo-ui"; });
    Language::activate(Language::English);
    h.editor->tour.step = 0;
    auto r = h.editor->run(Command::BrowserRecording);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Missing packaged web editor");
    EXPECT_FALSE(h.editor->studio.has_value());
    Language::activate(Language::Ukrainian);
}

}  // namespace
}  // namespace orvo::ui::shell
