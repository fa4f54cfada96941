// The browser recording command of an editor whose program lies in
// T/Contents/MacOS: the studio of T/Contents/Resources/WebStudio served once
// for two commands, each page opened through a stand-in xdg-open that logs
// its address, and the page fetched with curl.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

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

TEST(BrowserStudio, StandInXdgOpenGetsTwoPagesOfOneServer) {
    Language::activate(Language::Ukrainian);
    TempDir t;
    fs::create_directories(t / "Contents" / "MacOS");
    fs::copy_file(ORVO_UI_PROGRAM, t / "Contents" / "MacOS" / "orvo-ui");
    const fs::path studio = t / "Contents" / "Resources" / "WebStudio";
    fs::create_directories(studio / "pkg");
    std::ofstream(studio / "record.html") << "<!doctype html><title>record</title>";
    std::ofstream(studio / "pkg" / "orvo_ui_bg.wasm") << "module";
    // The stand-in browser opener: logs each address on a line.
    fs::create_directories(t / "bin");
    const fs::path log = t / "opened.txt";
    {
        std::ofstream s(t / "bin" / "xdg-open");
        s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    }
    fs::permissions(t / "bin" / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", (t / "bin").string() + ":" + std::getenv("PATH"));
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());

    Harness h;
    h.start({1160, 750}, [&](EditorServices& s) { s.executable = t / "Contents" / "MacOS" / "orvo-ui"; });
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
    fs::create_directories(t / "Contents" / "MacOS");
    fs::create_directories(t / "Contents" / "Resources" / "WebStudio");
    Harness h;
    h.start({1160, 750}, [&](EditorServices& s) { s.executable = t / "Contents" / "MacOS" / "orvo-ui"; });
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
