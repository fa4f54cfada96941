// The installed tree as a user gets it: installed into a temporary prefix, copied elsewhere
// (the copy is all that is kept) and run from there with PATH set to its bin/ and the build and
// source folders hidden (a mount namespace lays an empty folder over each), so a program that
// still looked into either fails here. Also the desktop entry, the AppStream component and the
// manual pages, and the Debian package of scripts/package with lintian.

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

const std::string kAppId = "org.orvoplenk.OrvoPlenk";
const fs::path kBuild = ORVO_BUILD_DIR;
const fs::path kSource = ORVO_SOURCE_TOP;
const fs::path kOutput = fs::path(ORVO_TEST_OUTPUT_DIR) / "packaging";
// The moment of the sample the README shows in the editor and in the exported movie: 1.5 s into
// its 30 frames a second; the editor steps there from the start, one frame a Right press.
constexpr int kReadmeFrame = 45;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The installed tree, copied from where it was installed to a folder of its own.
struct Tree {
    ts::TempDir dir;
    fs::path root = dir / "moved" / "usr";  // the copy every case runs
    fs::path hide = dir / "hide";           // hide FOLDER PROGRAM ARGS...: runs PROGRAM in FOLDER, build hidden
    std::string failure;

    Tree() {
        const fs::path staged = dir / "staged";
        const auto installed = ts::run({"cmake", "--install", kBuild.string(), "--prefix", staged.string()}, ts::Stderr::join);
        if (!installed.ok()) {
            failure = "cmake --install failed: " + installed.out;
            return;
        }
        fs::create_directories(root.parent_path());
        const auto copied = ts::run({"cp", "-a", staged.string(), root.string()}, ts::Stderr::join);
        if (!copied.ok()) failure = "cp failed: " + copied.out;
        fs::remove_all(staged);
        std::ofstream script(hide);
        script << "#!/bin/sh\n"
               << "export HIDDEN_BUILD=" << ts::quoted(kBuild.string()) << " HIDDEN_SOURCE=" << ts::quoted(kSource.string())
               << " TREE_BIN=" << ts::quoted((root / "bin").string()) << "\n"
               << "exec /usr/bin/unshare --map-root-user --mount /bin/sh -c '\n"
                  "  mount -t tmpfs hidden \"$HIDDEN_BUILD\" && mount -t tmpfs hidden \"$HIDDEN_SOURCE\" || exit 97\n"
                  "  export PATH=\"$TREE_BIN:/usr/bin:/bin\"; unset HIDDEN_BUILD HIDDEN_SOURCE TREE_BIN\n"
                  "  cd \"$0\" && exec \"$@\"' \"$@\"\n";
        script.close();
        fs::permissions(hide, fs::perms::owner_all);
    }

    // Runs an installed program by name in `folder` with the build hidden.
    ts::RunResult run(const fs::path& folder, std::vector<std::string> argv, const std::vector<std::string>& env = {},
                      ts::Stderr err = ts::Stderr::capture) const {
        argv.insert(argv.begin(), {hide.string(), folder.string()});
        return ts::run(argv, err, env);
    }
};

Tree* tree = nullptr;

class TreeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tree_ = std::make_unique<Tree>();
        ASSERT_EQ(tree_->failure, "");
        tree = tree_.get();
    }
    void TearDown() override {
        tree = nullptr;
        tree_.reset();
        // The editor and the exported frame side by side, for a person to look at (docs/images/).
        if (fs::exists(kOutput / "editor.png") && fs::exists(kOutput / "exported-frame.png")) {
            EXPECT_TRUE(ts::run({"montage", (kOutput / "editor.png").string(), (kOutput / "exported-frame.png").string(),
                                 "-tile", "2x1", "-geometry", "+12+12", "-background", "#1b1f27",
                                 (kOutput / "contact-sheet.png").string()})
                            .ok());
        }
    }

private:
    std::unique_ptr<Tree> tree_;
};
const auto* const kTree = ::testing::AddGlobalTestEnvironment(new TreeEnvironment);

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
    return files;
}

std::set<std::string> expected_files() {
    std::set<std::string> want = {"bin/orvoplenk", "bin/orvo-mcp", "bin/orvo-ui",
                                  "share/applications/" + kAppId + ".desktop",
                                  "share/metainfo/" + kAppId + ".metainfo.xml",
                                  "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
                                  "share/man/man1/orvoplenk.1.gz", "share/man/man1/orvo-mcp.1.gz",
                                  "share/man/man1/orvo-ui.1.gz", "share/doc/orvoplenk/copyright",
                                  "share/doc/orvoplenk/changelog.gz"};
    for (const char* helper : {"orvo-camera", "orvo-ink", "orvo-region", "orvo-focus", "orvo-avconvert"})
        want.insert(std::string("libexec/orvoplenk/") + helper);
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        want.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kAppId + ".png");
    return want;
}

TEST(InstalledTree, HoldsEveryPartInItsPlaceAndNamesNoBuildOrSourceFolder) {
    ASSERT_NE(tree, nullptr);
    // What the installed programs run with: the build and source folders empty (or gone, inside an
    // emptied one), PATH the copy's bin/.
    const auto hidden = tree->run(tree->dir.path(), {"/bin/sh", "-c",
                                                     "for f in \"$1\" \"$2\"; do ls -A \"$f\" 2>/dev/null; done; command -v orvoplenk",
                                                     "sh", kBuild.string(), kSource.string()});
    EXPECT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.out, (tree->root / "bin/orvoplenk").string() + "\n");
    EXPECT_EQ(files_under(tree->root), expected_files());
    for (const auto& f : files_under(tree->root)) {
        const bool program = f.starts_with("bin/") || f.starts_with("libexec/");
        EXPECT_EQ(orvo::platform::is_executable_file(tree->root / f), program) << f;
    }
    // No file, compressed ones read uncompressed, holds the build's or the sources' path.
    for (const fs::path& folder : {kBuild, kSource}) {
        const auto hits = ts::run_shell(R"(cd "$1" && for f in $(find . -type f); do
  case "$f" in *.gz) zcat "$f" ;; *) cat "$f" ;; esac | grep -qaF "$2" && echo "$f"; done; true)",
                                        {tree->root.string(), folder.string()});
        EXPECT_EQ(hits.out, "") << "files naming " << folder;
    }
}

TEST(InstalledTree, DesktopEntryAndComponentValidateAndNameInstalledParts) {
    ASSERT_NE(tree, nullptr);
    const fs::path desktop = tree->root / "share/applications" / (kAppId + ".desktop");
    const auto entry = ts::run({"desktop-file-validate", desktop.string()}, ts::Stderr::join);
    EXPECT_EQ(entry.status, 0) << entry.out;
    EXPECT_EQ(entry.out, "");
    const auto component = ts::run({"appstreamcli", "validate", "--no-net", "--no-color",
                                    (tree->root / "share/metainfo" / (kAppId + ".metainfo.xml")).string()},
                                   ts::Stderr::join);
    EXPECT_EQ(component.status, 0) << component.out;
    const std::string text = read_text(desktop);
    EXPECT_NE(text.find("\nExec=orvo-ui %f\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" + kAppId + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nCategories=AudioVideo;Video;Recorder;\n"), std::string::npos);
    EXPECT_NE(text.find("\nGenericName[uk]="), std::string::npos);
    EXPECT_NE(text.find("\nComment[uk]="), std::string::npos);
}

TEST(InstalledTree, ManualPagesRenderTheProgramsOwnHelpTexts) {
    ASSERT_NE(tree, nullptr);
    const fs::path hidden = tree->dir.path();
    for (const char* program : {"orvoplenk", "orvo-mcp", "orvo-ui"}) {
        SCOPED_TRACE(program);
        const auto page = ts::run({"man", "--warnings", "-l", (tree->root / "share/man/man1" / (std::string(program) + ".1.gz")).string()},
                                  ts::Stderr::capture, {"MANWIDTH=200", "LC_ALL=C"});
        EXPECT_EQ(page.status, 0);
        EXPECT_EQ(page.err, "");
        // Every option row of the help text is in the page.
        const auto help = tree->run(hidden, {program, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        std::istringstream rows(help.out);
        int options = 0;
        for (std::string line; std::getline(rows, line);) {
            const auto at = line.find("--");
            if (!line.starts_with("  ") || at == std::string::npos) continue;
            const std::string option = line.substr(at, line.find_first_of(" [", at) - at);
            EXPECT_NE(page.out.find(option), std::string::npos) << option;
            ++options;
        }
        EXPECT_GE(options, 2);
    }
}

// The pages say they are UTF-8, so man shows their quotes and dashes as such in any UTF-8
// locale; each has FILES, EXIT STATUS, EXAMPLES and SEE ALSO, and a line for every option.
TEST(InstalledTree, ManualPagesDeclareTheirEncodingAndHaveTheUsualSections) {
    ASSERT_NE(tree, nullptr);
    for (const char* program : {"orvoplenk", "orvo-mcp", "orvo-ui"}) {
        SCOPED_TRACE(program);
        const fs::path file = tree->root / "share/man/man1" / (std::string(program) + ".1.gz");
        const auto source = ts::run_shell(R"(zcat "$1")", {file.string()});
        EXPECT_TRUE(source.out.starts_with(".\\\" -*- coding: UTF-8 -*-\n")) << source.out.substr(0, 80);
        const auto page = ts::run({"man", "-l", file.string()}, ts::Stderr::capture, {"MANWIDTH=120", "LANG=C.UTF-8", "LC_ALL="});
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_EQ(page.out.find("\\x"), std::string::npos) << page.out;
        for (const char* section : {"\nFILES\n", "\nEXIT STATUS\n", "\nEXAMPLES\n", "\nSEE ALSO\n"})
            EXPECT_NE(page.out.find(section), std::string::npos) << section;
        // An option's term line is followed by its text, never straight by the next term.
        std::istringstream lines(page.out);
        std::string previous;
        for (std::string line; std::getline(lines, line); previous = line) {
            const bool term = line.starts_with("       -");
            const bool previous_term = previous.starts_with("       -");
            EXPECT_FALSE(previous_term && (term || line.empty())) << previous;
        }
    }
    const auto cli = ts::run_shell(R"(zcat "$1")", {(tree->root / "share/man/man1/orvoplenk.1.gz").string()});
    EXPECT_NE(cli.out.find("recording’s"), std::string::npos);  // the help text's own apostrophe
}

// With the network: no address of the component is a placeholder that does not answer.
TEST(InstalledTree, ComponentValidatesWithTheNetwork) {
    ASSERT_NE(tree, nullptr);
    const auto component = ts::run({"appstreamcli", "validate", "--no-color",
                                    (tree->root / "share/metainfo" / (kAppId + ".metainfo.xml")).string()},
                                   ts::Stderr::join);
    EXPECT_EQ(component.status, 0) << component.out;
    EXPECT_EQ(component.out.find("url-not-reachable"), std::string::npos) << component.out;
    EXPECT_EQ(component.out.find("screenshot-image-not-found"), std::string::npos) << component.out;
}

TEST(InstalledPrograms, PrintTheReleaseNumber) {
    ASSERT_NE(tree, nullptr);
    for (const char* program : {"orvoplenk", "orvo-mcp", "orvo-ui"}) {
        const auto v = tree->run(tree->dir.path(), {program, "--version"});
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, std::string(program) + " " + ORVO_RELEASE + "\n");
    }
}

// A sample project (made by the build's tool) rendered by the installed orvoplenk; a frame of
// the movie is kept for the README.
TEST(InstalledPrograms, RenderASampleProject) {
    ASSERT_NE(tree, nullptr);
    ts::TempDir work;
    ASSERT_TRUE(ts::run({ORVO_MAKE_SAMPLE, (work / "sample.orvoplenk").string()}, ts::Stderr::join).ok());
    const auto r = tree->run(work.path(), {"orvoplenk", "render", "sample.orvoplenk", "--out", "sample.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Wrote sample.mp4 (")) << r.out;
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                                "-of", "default=nw=1", (work / "sample.mp4").string()});
    EXPECT_EQ(probe.out, "codec_name=h264\n");
    fs::create_directories(kOutput);
    EXPECT_TRUE(ts::run({"ffmpeg", "-v", "error", "-y", "-i", (work / "sample.mp4").string(), "-vf",
                         "select=eq(n\\," + std::to_string(kReadmeFrame) + ")", "-frames:v", "1",
                         (kOutput / "exported-frame.png").string()})
                    .ok());
}

class OnADisplay : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = ts::X11Server::start({.window_manager = true, .bare_bindings = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        server_.emplace(std::move(*s));
    }
    std::optional<ts::X11Server> server_;
    ts::TempDir work_;
};

// A two-second take with the simulated camera: the camera helper comes from the copy's
// libexec/orvoplenk; a copy without it fails naming that place.
TEST_F(OnADisplay, RecordATakeWithTheCameraHelperOfLibexec) {
    ASSERT_NE(tree, nullptr);
    const std::vector<std::string> env = {server_->display_env(), "ORVO_SIMULATED_DEVICES=1",
                                          "XDG_DATA_HOME=" + (work_ / "data").string()};
    const auto r = tree->run(work_.path(), {"orvoplenk", "record", "--out", "take.orvoplenk", "--duration", "2", "--camera"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Recorded take.orvoplenk ("), std::string::npos) << r.out << r.err;
    const std::string manifest = read_text(work_ / "take.orvoplenk" / "project.json");
    EXPECT_NE(manifest.find("\"camera\""), std::string::npos) << manifest;

    fs::rename(tree->root / "libexec/orvoplenk/orvo-camera", work_ / "orvo-camera");
    const auto missing = tree->run(work_.path(), {"orvoplenk", "record", "--out", "none.orvoplenk", "--duration", "2", "--camera"}, env);
    fs::rename(work_ / "orvo-camera", tree->root / "libexec/orvoplenk/orvo-camera");
    EXPECT_NE(missing.status, 0);
    const std::string place = (tree->root / "libexec/orvoplenk/orvo-camera").string();
    EXPECT_NE(missing.err.find(place), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(work_ / "none.orvoplenk"));
}

// The editor opens a project; its window's class is the desktop entry's StartupWMClass, and its
// MCP set-up dialog gives the copy's own orvo-mcp. The screen is kept for the README.
TEST_F(OnADisplay, EditorOpensAProjectInAWindowOfTheDesktopEntrysClass) {
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(ts::run({ORVO_MAKE_SAMPLE, (work_ / "Demo.orvoplenk").string()}, ts::Stderr::join).ok());
    // In English, as the README shows it.
    fs::create_directories(work_ / "data" / "OrvoPlenk");
    work_.write("data/OrvoPlenk/app.json", R"({"orvoplenk.language":"en"})");
    orvo::platform::SpawnRequest request;
    request.program = tree->hide;
    request.args = {work_.path().string(), "orvo-ui", "Demo.orvoplenk"};
    request.env = {server_->display_env(), "XDG_DATA_HOME=" + (work_ / "data").string()};
    request.err = orvo::platform::Stdio::inherit();
    auto child = orvo::platform::spawn(request);
    ASSERT_TRUE(child.has_value());
    std::string id;
    for (int i = 0; i < 400 && id.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        auto found = server_->client("xdotool", {"search", "--onlyvisible", "--name", "^Demo.orvoplenk — OrvoPlenk$"});
        if (found && !found->empty()) id = found->substr(0, found->find('\n'));
    }
    ASSERT_FALSE(id.empty());
    const auto wm_class = server_->client("xprop", {"-id", id, "WM_CLASS"});
    ASSERT_TRUE(wm_class.has_value());
    const std::string desktop = read_text(tree->root / "share/applications" / (kAppId + ".desktop"));
    const auto at = desktop.find("\nStartupWMClass=");
    ASSERT_NE(at, std::string::npos);
    const std::string startup_class = desktop.substr(at + 16, desktop.find('\n', at + 1) - at - 16);
    EXPECT_EQ(*wm_class, "WM_CLASS(STRING) = \"" + startup_class + "\", \"" + startup_class + "\"\n");
    // The start-up guide of the permissions a display without an accessibility bus lacks and then
    // the tour's card are put aside; the playhead is stepped to the moment of the exported frame
    // kept beside it, and the screen taken once that frame is drawn.
    for (int sheet = 0; sheet < 2; ++sheet) {
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(server_->client("xdotool", {"key", "--window", id, "Escape"}).has_value());
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(server_->client("xdotool", {"key", "--window", id, "--delay", "120", "--repeat",
                                            std::to_string(kReadmeFrame), "Right"})
                    .has_value());
    // The pointer rests on the empty status line, away from the preview's hover hint.
    EXPECT_TRUE(server_->client("xdotool", {"mousemove", "--window", id, "1100", "742"}).has_value());
    std::this_thread::sleep_for(1500ms);
    fs::create_directories(kOutput);
    EXPECT_TRUE(ts::run({"import", "-display", server_->display(), "-window", id, (kOutput / "editor.png").string()}).ok());
    // Help > MCP setup > Copy command: the command names the copy's own orvo-mcp.
    const auto click = [&](const char* x, const char* y) {
        EXPECT_TRUE(server_->client("xdotool", {"mousemove", "--window", id, x, y, "click", "1"}).has_value());
        std::this_thread::sleep_for(1500ms);
    };
    click("351", "14");
    click("376", "116");
    click("753", "571");
    const auto copied = ts::run({"timeout", "10", "xclip", "-o", "-selection", "clipboard"}, ts::Stderr::join,
                                {server_->display_env()});
    EXPECT_NE(copied.out.find("codex mcp add orvoplenk -- '" + (tree->root / "bin/orvo-mcp").string() + "' --project '"),
              std::string::npos)
        << copied.out;
    ASSERT_TRUE(server_->client("wmctrl", {"-c", "Demo.orvoplenk"}).has_value());
    auto ended = child->wait_for(20000ms, 20ms);
    ASSERT_TRUE(ended.has_value() && ended->has_value());
    EXPECT_EQ((*ended)->code, 0);
}

// The README's fenced blocks of one language, each as its text.
std::vector<std::string> readme_blocks(const std::string& language) {
    std::istringstream in(read_text(kSource / "README.md"));
    std::vector<std::string> blocks;
    std::optional<std::string> block;
    for (std::string line; std::getline(in, line);) {
        if (!block && line == "```" + language) {
            block.emplace();
        } else if (block && line == "```") {
            blocks.push_back(std::move(*block));
            block.reset();
        } else if (block) {
            *block += line + "\n";
        }
    }
    return blocks;
}

// Every command of the README as a new user types it, in a home folder of the test's own:
// `cmake --install` and scripts/package from the source folder, the installed programs by name
// with the build and source hidden (the editor's line last: it opens the take the command lines
// record), `sudo apt install` simulated (apt-get --simulate: no root here), and the MCP entry's
// command and arguments (its "/home/me" is the home folder) answering a client's tool list.
// scripts/test is what CI itself runs, around this test.
TEST_F(OnADisplay, ReadmeCommandsRunAsWritten) {
    ASSERT_NE(tree, nullptr);
    if (kBuild != kSource / "build" / "release") GTEST_SKIP() << "the README's commands name build/release";
    const fs::path home = work_ / "home";
    fs::create_directories(home / "Pictures");
    const std::vector<std::string> env = {server_->display_env(), "HOME=" + home.string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string()};
    const std::string on_path = "PATH=\"$HOME/.local/bin:$PATH\"; ";
    std::vector<std::string> editor_lines;
    int commands = 0;
    for (const std::string& block : readme_blocks("sh")) {
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line.starts_with("scripts/test ")) continue;
            SCOPED_TRACE(line);
            ++commands;
            const std::string first = line.substr(0, line.find(' '));
            ts::RunResult r;
            if (first == "orvo-ui") {
                editor_lines.push_back(line);
                continue;
            } else if (first == "orvoplenk" || first == "orvo-mcp") {
                r = tree->run(home, {"/bin/sh", "-c", on_path + line}, env);
            } else if (line.starts_with("sudo apt install ")) {
                r = ts::run_shell("cd \"$1\" && apt-get install --simulate " + line.substr(17), {kSource.string()},
                                  ts::Stderr::capture);
                EXPECT_NE(r.out.find("Inst orvoplenk"), std::string::npos) << r.out;
            } else {
                r = ts::run({"/bin/sh", "-c", "cd \"$0\" && " + line, kSource.string()}, ts::Stderr::capture, env);
            }
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    for (const std::string& line : editor_lines) {
        SCOPED_TRACE(line);
        orvo::platform::SpawnRequest request;
        request.program = tree->hide;
        request.args = {home.string(), "/bin/sh", "-c", on_path + "exec " + line};
        request.env = env;
        auto child = orvo::platform::spawn(request);
        ASSERT_TRUE(child.has_value());
        const std::string title = fs::path(line.substr(line.rfind('/') + 1)).string() + " — OrvoPlenk";
        bool shown = false;
        for (int i = 0; i < 400 && !shown; ++i) {
            std::this_thread::sleep_for(50ms);
            auto found = server_->client("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
            shown = found && !found->empty();
        }
        EXPECT_TRUE(shown) << title;
        ASSERT_TRUE(server_->client("wmctrl", {"-c", title}).has_value());
        auto ended = child->wait_for(20000ms, 20ms);
        ASSERT_TRUE(ended.has_value() && ended->has_value());
        EXPECT_EQ((*ended)->code, 0);
    }
    EXPECT_GE(commands, 9);
    for (const char* made : {"demo.orvoplenk/project.json", "demo.mp4", "demo.html", "demo.orvoview/index.html"})
        EXPECT_TRUE(fs::exists(home / made)) << made;

    const auto entries = readme_blocks("json");
    ASSERT_EQ(entries.size(), 1u);
    const auto server = ts::run_shell(R"(printf '%s' "$1" | jq -r '.mcpServers.orvoplenk | .command, .args[]')",
                                      {entries[0]});
    ASSERT_EQ(server.status, 0);
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     on_path + R"({ printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"readme","version":"1"}}}' '{"jsonrpc":"2.0","method":"notifications/initialized"}' '{"jsonrpc":"2.0","id":2,"method":"tools/list"}'; sleep 2; } | "$@" | jq -s 'map(select(.id == 2))[0].result.tools | length')",
                                     "sh"};
    std::istringstream words(server.out);
    for (std::string word; std::getline(words, word);) {
        for (auto at = word.find("/home/me"); at != std::string::npos; at = word.find("/home/me"))
            word.replace(at, 8, home.string());
        argv.push_back(word);
    }
    const auto listed = tree->run(home, argv, env);
    EXPECT_EQ(listed.out, "39\n") << listed.err;
}

// The MCP SDK's own client against the installed server: the handshake and the 39 tools.
TEST(InstalledPrograms, McpServerAnswersTheSdkClient) {
    ASSERT_NE(tree, nullptr);
    const fs::path server = tree->dir / "orvo-mcp";
    {
        std::ofstream s(server);
        s << "#!/bin/sh\nexec " << ts::quoted(tree->hide.string()) << " " << ts::quoted(tree->dir.path().string()) << " orvo-mcp \"$@\"\n";
    }
    fs::permissions(server, fs::perms::owner_all);
    const auto r = ts::run({"node", ORVO_SDK_CLIENT_SCRIPT, server.string(), ORVO_MARK_SVG}, ts::Stderr::join,
                           {std::string("NODE_PATH=") + ORVO_NPM_MODULES});
    EXPECT_EQ(r.status, 0) << r.out;
}

// scripts/package: the .deb holds the installed tree under /usr, lintian finds no error.
TEST(DebianPackage, HoldsTheTreeAndLintianFindsNoError) {
    ASSERT_NE(tree, nullptr);
    ts::TempDir out;
    const auto made = ts::run({ORVO_PACKAGE_SCRIPT, kBuild.string(), out.path().string()}, ts::Stderr::join);
    ASSERT_EQ(made.status, 0) << made.out;
    const fs::path deb = out / ("orvoplenk_" + std::string(ORVO_RELEASE) + "_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << made.out;
    const auto listed = ts::run_shell(R"(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort)",
                                      {deb.string()});
    std::string want;
    for (const auto& f : expected_files()) want += f + "\n";
    EXPECT_EQ(listed.out, want);
    const auto fields = ts::run({"dpkg-deb", "-f", deb.string(), "Depends", "Recommends"});
    EXPECT_NE(fields.out.find("Depends: ffmpeg, "), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libglfw3"), std::string::npos) << fields.out;  // computed from the programs
    EXPECT_NE(fields.out.find("xdg-desktop-portal"), std::string::npos) << fields.out;
    const auto lint = ts::run({"lintian", "--no-tag-display-limit", deb.string()}, ts::Stderr::join);
    EXPECT_EQ(lint.out.find("\nE: "), std::string::npos) << lint.out;
    EXPECT_FALSE(lint.out.starts_with("E: ")) << lint.out;
    EXPECT_EQ(lint.status, 0) << lint.out;
}

}  // namespace
