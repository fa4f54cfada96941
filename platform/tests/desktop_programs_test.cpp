#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_platform/file_dialog.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace orvo::platform {
namespace {

using test_support::ScopedEnv;
using Paths = std::vector<std::filesystem::path>;

// A folder of fake desktop programs put first on PATH: each writes its
// arguments, NUL-terminated, to NAME.log, prints NAME.answer and exits with
// the status in NAME.status (0 when there is none).
class FakePrograms {
public:
    explicit FakePrograms(std::initializer_list<const char*> names)
        : path_("PATH", (dir_.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()) {
        for (const char* name : names) {
            const std::string base = dir_.file(name);
            dir_.write(name, "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + test_support::quoted(base + ".log.part") +
                                 "\nmv " + test_support::quoted(base + ".log.part") + " " + test_support::quoted(base + ".log") +
                                 "\n[ -f " + test_support::quoted(base + ".answer") + " ] && cat " +
                                 test_support::quoted(base + ".answer") + "\nexit $(cat " +
                                 test_support::quoted(base + ".status") + " 2>/dev/null || echo 0)\n");
            ::chmod(base.c_str(), 0755);
        }
    }
    void answer(const char* name, const std::string& out, int status) {
        dir_.write(std::string(name) + ".answer", out);
        dir_.write(std::string(name) + ".status", std::to_string(status));
    }
    bool ran(const char* name) const { return std::filesystem::exists(dir_ / (std::string(name) + ".log")); }
    // The arguments of the last run; waits for a program started in the background.
    std::vector<std::string> arguments(const char* name) const {
        for (int i = 0; i < 500 && !ran(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> args;
        const std::string log = dir_.read(std::string(name) + ".log");
        for (std::size_t start = 0; start < log.size();) {
            const auto end = log.find('\0', start);
            args.push_back(log.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    test_support::TempDir dir_;
    ScopedEnv path_;
};

FileDialogRequest titled(std::string title) {
    FileDialogRequest r;
    r.title = std::move(title);
    return r;
}

TEST(FileDialog, ZenityIsGivenTheRequestAndItsAnswerIsRead) {
    FakePrograms fake({"zenity"});
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* label;
        FileDialogRequest request;
        std::string out;
        int status;
        std::vector<std::string> args;
        std::optional<Paths> chosen;  // none: an error
    };
    const Case cases[] = {
        {"several folders with an awkward title and start",
         {FileDialogKind::open_folders, R"(Open "my" $HOME's project)", true, "/tmp/a b/it's \"q\" $x/", {}},
         "/p/one two.orvoplenk\n/p/$x \"q\".ORVOPLENK\n", 0,
         {"--file-selection", R"(--title=Open "my" $HOME's project)", "--directory", "--multiple", "--separator=\n",
          "--filename=/tmp/a b/it's \"q\" $x/"},
         Paths{"/p/one two.orvoplenk", "/p/$x \"q\".ORVOPLENK"}},
        {"one file with filters",
         {FileDialogKind::open_files, "Import", false, std::nullopt,
          {{"Audio", {"*.wav", "*.mp3"}}, {"All files", {"*"}}}},
         "/music/a song.wav\n", 0,
         {"--file-selection", "--title=Import", "--file-filter=Audio | *.wav *.mp3", "--file-filter=All files | *"},
         Paths{"/music/a song.wav"}},
        {"saving to a relative name made absolute",
         {FileDialogKind::save_file, "Export", true, "out put.mp4", {}}, "/videos/out put.mp4\n", 0,
         {"--file-selection", "--title=Export", "--save", "--confirm-overwrite", "--filename=" + cwd + "/out put.mp4"},
         Paths{"/videos/out put.mp4"}},
        {"cancelled", {FileDialogKind::open_files, "Pick", false, std::nullopt, {}}, "", 1,
         {"--file-selection", "--title=Pick"}, Paths{}},
        {"relative answers dropped", {FileDialogKind::open_files, "Pick", true, std::nullopt, {}}, "rel\n/abs\n", 0,
         {"--file-selection", "--title=Pick", "--multiple", "--separator=\n"}, Paths{"/abs"}},
        {"zenity failing", {FileDialogKind::open_files, "Pick", false, std::nullopt, {}}, "", 255,
         {"--file-selection", "--title=Pick"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fake.answer("zenity", c.out, c.status);
        ZenityFileDialog dialog;
        const auto chosen = dialog.run(c.request);
        EXPECT_EQ(fake.arguments("zenity"), c.args);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << (chosen ? "" : chosen.error());
        if (chosen) {
            EXPECT_EQ(*chosen, *c.chosen);
        }
    }
}

TEST(FileDialog, NoZenityOnPathIsAnError) {
    test_support::TempDir empty;
    ScopedEnv path("PATH", (empty.path().string() + "::relative").c_str());
    ZenityFileDialog dialog;
    const auto chosen = dialog.run(titled("Pick"));
    ASSERT_FALSE(chosen.has_value());
    EXPECT_NE(chosen.error().find("zenity"), std::string::npos);
}

TEST(FileDialog, ScriptedStandInAnswersInOrderThenCancels) {
    ScriptedFileDialogStandIn dialog;
    dialog.answer(Paths{"/a", "/b"});
    dialog.answer(std::nullopt);
    EXPECT_EQ(dialog.run(titled("one")), Paths({"/a", "/b"}));
    EXPECT_EQ(dialog.run(titled("two")), Paths());
    EXPECT_EQ(dialog.run(titled("three")), Paths());
    ASSERT_EQ(dialog.requests().size(), 3u);
    EXPECT_EQ(dialog.requests()[1].title, "two");
}

TEST(OpenUrl, XdgOpenGetsTheUrlAsOneArgument) {
    for (const std::string& url : {std::string(R"(https://example.com/a b?q="x"&v=$HOME)"),
                                  std::string("file:///home/u/My%20Projects/it's.orvoplenk")}) {
        SCOPED_TRACE(url);
        FakePrograms fake({"xdg-open"});
        ASSERT_TRUE(open_url(url).has_value());
        EXPECT_EQ(fake.arguments("xdg-open"), std::vector<std::string>{url});
    }
    FakePrograms fake({"xdg-open"});
    EXPECT_FALSE(open_url("--help").has_value());
    EXPECT_FALSE(open_url("").has_value());
    EXPECT_FALSE(fake.ran("xdg-open"));
}

TEST(Clipboard, PngImageIsOfferedAsImagePng) {
    if (!test_support::have_program("xclip") || !test_support::have_program("identify")) GTEST_SKIP() << "no xclip or identify";
    auto server = test_support::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    test_support::TempDir dir;
    const auto made = test_support::run({"convert", "-size", "37x21", "xc:#F6563B", dir.file("mark.png")});
    ASSERT_TRUE(made.ok());
    const auto png = test_support::read_file(dir / "mark.png");
    ASSERT_TRUE(copy_png_to_clipboard(png).has_value());
    // xclip serves the selection from a child it leaves running: give that
    // child a moment to become the clipboard's owner before reading.
    for (int i = 0; i < 100; ++i) {
        const auto targets = test_support::run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
        if (targets.out.find("image/png") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto read = test_support::run_shell("xclip -selection clipboard -t image/png -o | identify -format '%m %wx%h' -");
    EXPECT_EQ(read.out, "PNG 37x21");
    const auto bytes = test_support::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_EQ(bytes.out.size(), png.size());
}

}  // namespace
}  // namespace orvo::platform
