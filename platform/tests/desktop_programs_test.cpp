#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_platform/file_dialog.hpp"

#include "orvo_test_support/desktop_services.hpp"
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

// The byte string of a portal option (a JSON list of bytes) as text, without its NUL.
std::string portal_bytes(const nlohmann::json& bytes) {
    std::string text;
    for (const auto& b : bytes) text += char(b.get<int>());
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The FileChooser portal stand-in on a private session bus: each request becomes the call and
// options a portal reads, and its answer (file URIs, escaped) the paths chosen.
TEST(PortalFileDialog, AsksThePortalAndReadsItsAnswer) {
    auto services = test_support::DesktopServices::start({"filechooser"});
    ASSERT_TRUE(services.has_value()) << services.error();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", services->address());
    test_support::TempDir start;
    std::filesystem::create_directories(start / "Мої проєкти");
    struct Case {
        const char* label;
        FileDialogRequest request;
        std::vector<std::string> answer;  // none: the portal's cancel
        const char* method;
        nlohmann::json options;  // what the call must carry (besides handle_token and modal)
        std::string folder;      // current_folder; empty: none
        Paths chosen;
    };
    const Case cases[] = {
        {"several project folders from a starting folder",
         {FileDialogKind::open_folders, "Open project…", true, start / "Мої проєкти", {}},
         {"/p/one two.orvoplenk", "/p/it's 100% \"q\".orvoplenk"}, "OpenFile",
         {{"multiple", true}, {"directory", true}}, (start / "Мої проєкти").string(),
         Paths{"/p/one two.orvoplenk", "/p/it's 100% \"q\".orvoplenk"}},
        {"saving with a proposed name and a filter",
         {FileDialogKind::save_file, "Export", false, start / "Demo take.mp4", {{"MP4", {"*.mp4"}}}},
         {"/videos/Demo take.mp4"}, "SaveFile",
         {{"current_name", "Demo take.mp4"}, {"filters", nlohmann::json::parse(R"([["MP4", [[0, "*.mp4"]]]])")}},
         start.path().string(),
         Paths{"/videos/Demo take.mp4"}},
        {"one file with two filters", {FileDialogKind::open_files, "Import", false, std::nullopt,
                                       {{"Audio", {"*.wav", "*.mp3"}}, {"All files", {"*"}}}},
         {"/music/a song.wav"}, "OpenFile",
         {{"multiple", false},
          {"directory", false},
          {"filters", nlohmann::json::parse(R"([["Audio", [[0, "*.wav"], [0, "*.mp3"]]], ["All files", [[0, "*"]]]])")}},
         "", Paths{"/music/a song.wav"}},
        {"cancelled", {FileDialogKind::open_files, "Pick", false, std::nullopt, {}}, {}, "OpenFile",
         {{"multiple", false}}, "", Paths{}},
    };
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.answer.empty()) {
            ASSERT_TRUE(services->ask("choose " + nlohmann::json(c.answer).dump()).has_value());
        }
        DesktopFileDialog dialog;
        const auto chosen = dialog.run(c.request);
        ASSERT_TRUE(chosen.has_value()) << chosen.error();
        EXPECT_EQ(*chosen, c.chosen);
        EXPECT_FALSE(dialog.no_chooser());
        const auto calls = services->ask("asked");
        ASSERT_TRUE(calls.has_value()) << calls.error();
        ASSERT_EQ((*calls)["asked"].size(), ++asked);
        const auto& call = (*calls)["asked"].back();
        EXPECT_EQ(call["method"], c.method);
        EXPECT_EQ(call["title"], c.request.title);
        EXPECT_EQ(call["options"]["modal"], true);
        for (const auto& [key, value] : c.options.items()) EXPECT_EQ(call["options"][key], value) << key;
        if (c.request.kind == FileDialogKind::save_file) {
            EXPECT_FALSE(call["options"].contains("multiple"));
        }
        EXPECT_EQ(call["options"].contains("current_folder") ? portal_bytes(call["options"]["current_folder"]) : "", c.folder);
    }
}

// Where no portal answers (no session bus, or one that is not there) zenity is asked; with
// neither, the failure says the desktop has no chooser, which the caller can tell from other
// failures.
TEST(PortalFileDialog, FallsBackToZenityThenHasNoChooser) {
    test_support::TempDir empty;
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", empty.path().string());
    for (const char* address : {"", "unix:path=/nonexistent/bus"}) {
        SCOPED_TRACE(address);
        ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", *address ? address : nullptr);
        {
            FakePrograms fake({"zenity"});
            fake.answer("zenity", "/p/a.orvoplenk\n", 0);
            DesktopFileDialog dialog;
            EXPECT_EQ(dialog.run(titled("Open")), Paths({"/p/a.orvoplenk"}));
            EXPECT_TRUE(fake.ran("zenity"));
            EXPECT_FALSE(dialog.no_chooser());
            fake.answer("zenity", "", 255);
            const auto failed = dialog.run(titled("Open"));
            ASSERT_FALSE(failed.has_value());
            EXPECT_FALSE(dialog.no_chooser());  // zenity is there and failed: not a missing chooser
        }
        ScopedEnv path("PATH", empty.path().string());
        DesktopFileDialog dialog;
        const auto none = dialog.run(titled("Open"));
        ASSERT_FALSE(none.has_value());
        EXPECT_TRUE(dialog.no_chooser());
        EXPECT_NE(none.error().find("zenity"), std::string::npos) << none.error();
    }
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
