// The Debian package on a Debian 12 machine that has nothing else installed: a minbase root made
// with debootstrap (kept in the build folder, so a machine makes it once), copied for the run, the
// package installed there without its recommendations, and the programs run in it as a user of
// the root. Also what apt's defaults would add to the same root, each program on a root whose
// libEGL (and, for the editor, libGL) is not there, and the editor driven on the test's display
// with real pointer and key events: opening and exporting through a FileChooser portal on the
// session bus, then on a desktop with neither a portal nor zenity.

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace ts = orvo::test_support;
using namespace std::chrono_literals;

const fs::path kBuild = ORVO_BUILD_DIR;
const fs::path kRoots = kBuild / "debian-root";
const fs::path kBareRoot = kRoots / "bookworm-minbase";
const fs::path kArchives = kRoots / "apt-archives";
const std::string kUser = "1500";  // the root's own user, who runs every program
const std::string kHome = "/home/orvo";

// The bare root: made once per build folder, in a folder of its own first so that a run that
// stops half-way leaves no half-made root behind.
std::string make_bare_root() {
    if (fs::exists(kBareRoot / "etc/debian_version")) return {};
    const fs::path partial = kRoots / "bookworm-minbase.partial";
    fs::remove_all(partial);
    fs::create_directories(kRoots);
    const auto made = ts::run({"debootstrap", "--variant=minbase", "bookworm", partial.string(), "http://deb.debian.org/debian"},
                              ts::Stderr::join);
    if (!made.ok()) return "debootstrap failed: " + made.out;
    fs::rename(partial, kBareRoot);
    return {};
}

class CleanRoot {
public:
    ts::TempDir work;
    fs::path root = work / "root";
    std::string failure;
    std::string with_defaults;  // apt-get's plan for the package with the recommendations
    std::string installed;      // apt-get's output of the real install

    CleanRoot() {
        if (failure = make_bare_root(); !failure.empty()) return;
        fs::create_directories(kArchives / "partial");
        const auto made = ts::run({ORVO_PACKAGE_SCRIPT, kBuild.string(), work.path().string()}, ts::Stderr::join,
                                  {"JOBS=4"});
        if (!made.ok()) {
            failure = "scripts/package failed: " + made.out;
            return;
        }
        if (auto copied = ts::run({"cp", "-a", kBareRoot.string(), root.string()}, ts::Stderr::join); !copied.ok()) {
            failure = "cp failed: " + copied.out;
            return;
        }
        const fs::path deb = work / ("orvoplenk_" + std::string(ORVO_RELEASE) + "_amd64.deb");
        fs::copy_file(deb, root / "root/orvoplenk.deb");
        const auto update = as_root("apt-get update -q");
        if (!update.ok()) {
            failure = "apt-get update failed: " + update.out;
            return;
        }
        // apt's defaults, recommendations and all: the plan only, with the space it would take.
        with_defaults = as_root("apt-get install --simulate /root/orvoplenk.deb; apt-get install --assume-no /root/orvoplenk.deb")
                            .out;
        const auto install = as_root("apt-get install -y -q --no-install-recommends /root/orvoplenk.deb && "
                                     "useradd --create-home --uid " + kUser + " --home-dir " + kHome + " --shell /bin/sh orvo");
        installed = install.out;
        if (!install.ok()) failure = "the install failed: " + install.out;
    }

    // A shell command run by root inside the root.
    ts::RunResult as_root(const std::string& command) const {
        return ts::run({ORVO_IN_ROOT_SCRIPT, root.string(), kArchives.string(), "root", "--", "/bin/sh", "-c", command},
                       ts::Stderr::join);
    }

    // A shell command run by the root's user, in its home folder, with these files covered and
    // these environment entries.
    ts::RunResult as_user(const std::string& command, const std::vector<std::string>& hidden = {},
                          const std::vector<std::string>& env = {}) const {
        std::vector<std::string> argv = {ORVO_IN_ROOT_SCRIPT, root.string(), kArchives.string(), kUser};
        for (const auto& file : hidden) argv.insert(argv.end(), {"--hide", file});
        for (const auto& entry : env) argv.insert(argv.end(), {"--env", entry});
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", "cd && " + command});
        return ts::run(argv, ts::Stderr::capture);
    }

    // The user's home folder as the test sees it.
    fs::path home() const { return root / kHome.substr(1); }

    // A sample project made by the build's tool in the user's home folder.
    std::string make_sample(const std::string& name) const {
        fs::remove_all(home() / name);
        const auto made = ts::run({ORVO_MAKE_SAMPLE, (home() / name).string()}, ts::Stderr::join);
        if (!made.ok()) return made.out;
        const auto owned = ts::run({"chown", "-R", kUser + ":" + kUser, (home() / name).string()}, ts::Stderr::join);
        return owned.ok() ? std::string() : owned.out;
    }
};

CleanRoot* clean = nullptr;

class CleanRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<CleanRoot>();
        ASSERT_EQ(root_->failure, "");
        clean = root_.get();
    }
    void TearDown() override {
        clean = nullptr;
        root_.reset();
    }

private:
    std::unique_ptr<CleanRoot> root_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CleanRootEnvironment);

// The libraries the GPU composition opens by name, where Debian's libegl1 and libgl1 put them.
const std::string kLibEgl = "/usr/lib/x86_64-linux-gnu/libEGL.so.1";
const std::string kLibGl = "/usr/lib/x86_64-linux-gnu/libGL.so.1";
// What the loader says of a library that is not there at all.
const std::string kNoLibEgl = "libEGL.so.1: cannot open shared object file: No such file or directory";

std::string probe(const fs::path& movie) {
    return ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                    "stream=codec_name,nb_read_frames", "-of", "default=nw=1", movie.string()})
        .out;
}

// A raw JSON-RPC session with the installed MCP server: the handshake, the given calls, each
// answer as JSON, in the order of their ids.
std::vector<nlohmann::json> mcp_session(const std::vector<std::string>& calls, const std::vector<std::string>& hidden) {
    std::string lines =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"root","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n";
    for (const auto& call : calls) lines += call + "\n";
    std::ofstream(clean->home() / "session.jsonl") << lines;
    // The input stays open until every call is answered (or two minutes have passed), as a
    // client's would.
    const auto r = clean->as_user(": > answers.jsonl; { cat session.jsonl; i=0; while [ \"$(wc -l < answers.jsonl)\" -lt " +
                                      std::to_string(calls.size() + 1) +
                                      " ] && [ $i -lt 600 ]; do sleep 0.2; i=$((i + 1)); done; } | orvo-mcp --project "
                                      "sample.orvoplenk --out mcp.mp4 >> answers.jsonl; echo \"status $?\"",
                                  hidden);
    EXPECT_EQ(r.out, "status 0\n") << r.err;
    // Answers come as they are ready (an export's after a later quick call's).
    std::vector<nlohmann::json> answers;
    std::ifstream in(clean->home() / "answers.jsonl");
    for (std::string line; std::getline(in, line);) answers.push_back(nlohmann::json::parse(line, nullptr, false));
    std::ranges::sort(answers, {}, [](const nlohmann::json& a) { return a.is_object() ? a.value("id", 0) : 0; });
    return answers;
}

const std::string kExportCall =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"export","arguments":{}}})";
const std::string kListCall = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";

TEST(CleanRootInstall, AptDefaultsBringNoDisplayManagerAndNoDesktopShell) {
    ASSERT_NE(clean, nullptr);
    std::vector<std::string> packages;
    std::istringstream plan(clean->with_defaults);
    for (std::string line; std::getline(plan, line);)
        if (line.starts_with("Inst ")) packages.push_back(line.substr(5, line.find(' ', 5) - 5));
    const auto size_at = clean->with_defaults.find("After this operation, ");
    ASSERT_NE(size_at, std::string::npos) << clean->with_defaults;
    const std::string size = clean->with_defaults.substr(size_at + 22, clean->with_defaults.find('\n', size_at) - size_at - 22);
    std::cout << "apt's defaults: " << packages.size() << " packages; " << size << "\n";
    const auto newly = clean->installed.find(" newly installed");
    if (newly != std::string::npos)
        std::cout << "--no-install-recommends: "
                  << clean->installed.substr(clean->installed.rfind('\n', newly) + 1,
                                             clean->installed.find('\n', newly) - clean->installed.rfind('\n', newly) - 1)
                  << "\n";
    ASSERT_GT(packages.size(), 100u);  // the plan was read: ffmpeg alone brings more
    EXPECT_LT(packages.size(), 700u);
    // A display manager or a desktop session provides one of these names; the shells do not, so
    // they are named.
    std::string names;
    for (const auto& p : packages) names += " " + p;
    const auto provides = clean->as_root("apt-cache show --no-all-versions" + names + " | grep '^Provides:' || true");
    for (const char* virtual_name : {"x-display-manager", "x-session-manager", "x-window-manager"})
        EXPECT_EQ(provides.out.find(virtual_name), std::string::npos) << provides.out;
    const std::set<std::string> shells = {"gnome-shell",   "gnome-session", "plasma-workspace", "plasma-desktop",
                                          "xfce4-session", "mate-session-manager", "cinnamon",  "lxqt-session",
                                          "gdm3",          "sddm",          "lightdm",          "xserver-xorg-core"};
    for (const auto& p : packages) EXPECT_FALSE(shells.contains(p)) << p;
}

TEST(CleanRootInstall, RendersASampleToMp4AndGif) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("sample.orvoplenk"), "");
    for (const char* out : {"sample.mp4", "sample.gif"}) {
        SCOPED_TRACE(out);
        const auto r = clean->as_user(std::string("orvoplenk render sample.orvoplenk --out ") + out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(std::string("Wrote ") + out + " (")) << r.out;
        const auto streams = ts::key_values(probe(clean->home() / out));
        EXPECT_EQ(streams.count("codec_name") ? streams.at("codec_name") : "", std::string(out).ends_with("gif") ? "gif" : "h264");
        EXPECT_GT(std::atoi(streams.count("nb_read_frames") ? streams.at("nb_read_frames").c_str() : "0"), 10);
    }
}

TEST(CleanRootInstall, McpServerExportsOverARawSession) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("sample.orvoplenk"), "");
    const auto answers = mcp_session({kExportCall}, {});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].value("id", 0), 2);
    EXPECT_FALSE(answers[1]["result"].value("isError", true)) << answers[1].dump();
    EXPECT_NE(probe(clean->home() / "mcp.mp4").find("codec_name=h264"), std::string::npos);
}

// Without libEGL (taken out of its folder for the run, so the loader finds no such file) every
// program that composes frames says so with the loader's own reason and exits 1; the MCP server
// answers the export with a tool error and goes on answering.
TEST(CleanRootWithoutEgl, EachProgramReportsTheLibraryAndTheServerLivesOn) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("sample.orvoplenk"), "");
    const std::vector<std::string> hidden = {kLibEgl};
    for (const char* command : {"orvoplenk render sample.orvoplenk --out none.mp4",
                                "orvoplenk guide sample.orvoplenk --out none.html",
                                "orvoplenk review sample.orvoplenk --out none.orvoview"}) {
        SCOPED_TRACE(command);
        const auto r = clean->as_user(command, hidden);
        std::cout << command << ": exit " << r.status << ": " << r.err;
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("the EGL or OpenGL library could not be loaded"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(kNoLibEgl), std::string::npos) << r.err;
    }
    fs::remove(clean->home() / "mcp.mp4");
    const auto answers = mcp_session({kExportCall, kListCall}, hidden);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[1]["result"].value("isError", false)) << answers[1].dump();
    std::cout << "MCP export: " << answers[1]["result"]["content"][0].value("text", "") << "\n";
    EXPECT_NE(answers[1].dump().find(kNoLibEgl), std::string::npos) << answers[1].dump();
    EXPECT_EQ(answers[2].value("id", 0), 3);
    EXPECT_GT(answers[2]["result"]["tools"].size(), 30u);
    EXPECT_FALSE(fs::exists(clean->home() / "mcp.mp4"));
}

// The editor in the root, on the test's display, opens a project in its window (GLX through the
// declared libraries alone) and ends with status 0 when the window is closed.
TEST(CleanRootInstall, EditorOpensAProjectInItsWindow) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("Demo.orvoplenk"), "");
    auto server = ts::X11Server::start({.window_manager = true, .bare_bindings = true});
    ASSERT_TRUE(server.has_value()) << server.error();
    ts::RunResult editor;
    std::thread running([&] { editor = clean->as_user("timeout 120 orvo-ui Demo.orvoplenk", {}, {server->display_env()}); });
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto found = server->client("xdotool", {"search", "--onlyvisible", "--name", "^Demo.orvoplenk — OrvoPlenk$"});
        shown = found && !found->empty();
    }
    if (shown) {
        EXPECT_TRUE(server->client("wmctrl", {"-c", "Demo.orvoplenk — OrvoPlenk"}).has_value());
    }
    running.join();
    EXPECT_TRUE(shown) << editor.err;
    EXPECT_EQ(editor.status, 0) << editor.err;
}

// The editor on a display, with neither libEGL nor libGL: its start error, exit 1.
TEST(CleanRootWithoutEgl, EditorEndsWithItsStartError) {
    ASSERT_NE(clean, nullptr);
    auto server = ts::X11Server::start({.window_manager = false});
    ASSERT_TRUE(server.has_value()) << server.error();
    const auto r = clean->as_user("orvo-ui", {kLibEgl, kLibGl}, {server->display_env()});
    std::cout << "orvo-ui: exit " << r.status << ": " << r.err;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot create the window: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GLX"), std::string::npos) << r.err;
}

// ---- The editor driven as a user drives it ---------------------------------------------------

// Waits up to `limit` for `done`, looking every 200 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return done();
}

// The box of a filled button in the editor's accent red (the home screen's "Record screen", an
// export sheet's own action): the largest connected patch of that colour, leaving out pixels
// already red in `before` (the mark and the small icons share the hue, not the size).
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int middle_x() const { return (left + right) / 2; }
    int middle_y() const { return (top + bottom) / 2; }
};
bool accent_red(const std::array<int, 3>& c) {
    return std::abs(c[0] - 0xC4) < 14 && std::abs(c[1] - 0x3E) < 14 && std::abs(c[2] - 0x29) < 14;
}
Box red_box(const ts::RootShot& shot, const ts::RootShot* before = nullptr) {
    const int w = shot.width(), h = shot.height();
    std::vector<char> red(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            red[std::size_t(y) * w + x] = accent_red(shot.at(x, y)) && (before == nullptr || !accent_red(before->at(x, y)));
    Box best;
    std::size_t best_size = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!red[start]) continue;
        Box box{w, h, -1, -1};
        std::size_t size = 0;
        red[start] = 0;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            ++size;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !red[std::size_t(ny) * w + nx]) continue;
                red[std::size_t(ny) * w + nx] = 0;
                stack.push_back(ny * w + nx);
            }
        }
        if (size > best_size) {
            best_size = size;
            best = box;
        }
    }
    return best;
}

// The rows from `from` down to the foot of the screen where `after` differs from `before`.
int changed_rows_below(const ts::RootShot& before, const ts::RootShot& after, int from) {
    int rows = 0;
    for (int y = from; y < after.height(); ++y)
        for (int x = 0; x < after.width(); x += 2)
            if (before.at(x, y) != after.at(x, y)) {
                ++rows;
                break;
            }
    return rows;
}

// orvo-ui run in the root by its user on the test's display, in a thread of its own; the window
// is found by its title and driven with xdotool's real pointer and key events.
class EditorInRoot {
public:
    EditorInRoot(const ts::X11Server& server, const std::string& command, std::vector<std::string> env)
        : server_(server) {
        env.push_back(server.display_env());
        running_ = std::thread([this, command, env] { result_ = clean->as_user("timeout 300 " + command, {}, env); });
    }
    ~EditorInRoot() {
        if (running_.joinable()) close();
    }

    // Whether a visible window has exactly this title (within the limit).
    bool shows(const std::string& title, std::chrono::seconds limit = 60s) const {
        return wait_until([&] {
            const auto found = server_.client("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
            return found && !found->empty();
        }, limit);
    }
    ts::RootShot shot(const std::string& name) const {
        fs::create_directories(fs::path(ORVO_TEST_OUTPUT_DIR));
        auto taken = ts::RootShot::take(server_, (fs::path(ORVO_TEST_OUTPUT_DIR) / ("clean-root-" + name + ".png")).string());
        if (!taken) throw std::runtime_error(taken.error());
        return std::move(*taken);
    }
    void click(int x, int y) const {
        EXPECT_TRUE(server_.client("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
                        .has_value());
    }
    void keys(const std::string& chord) const {
        EXPECT_TRUE(server_.client("xdotool", {"key", "--clearmodifiers", chord}).has_value());
    }
    // The pointer out of the way (no hover shades), then a picture once the screen stays still.
    ts::RootShot settled(const std::string& name) const {
        (void)server_.client("xdotool", {"mousemove", "--sync", "1", "1"});
        std::this_thread::sleep_for(1500ms);
        return shot(name);
    }
    // Asks the window to close, as its close button does; the editor's run and its status.
    ts::RunResult close() {
        (void)server_.client("wmctrl", {"-c", "OrvoPlenk"});
        running_.join();
        return result_;
    }

private:
    const ts::X11Server& server_;
    std::thread running_;
    ts::RunResult result_;
};

// Whether two pictures of the screen are the same (every other pixel compared).
bool same_picture(const ts::RootShot& a, const ts::RootShot& b) {
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// The window once no sheet or card covers it: a start's sheets (the recording access one, shown
// on every start where a part of the desktop is missing, then the first steps card) dismissed
// with Escape, as a user would, until Escape changes nothing. The picture and the box of its
// accent red.
std::pair<std::optional<ts::RootShot>, Box> uncovered(const EditorInRoot& editor, const std::string& name) {
    std::optional<ts::RootShot> shot(editor.settled(name));
    for (int i = 0; i < 4; ++i) {
        editor.keys("Escape");
        auto next = editor.settled(name);
        const bool still = same_picture(*shot, next);
        shot.emplace(std::move(next));
        if (still) break;
    }
    const Box red = red_box(*shot);
    EXPECT_FALSE(red.empty()) << name;
    return {std::move(shot), red};
}

// "Open project…" clicked on the home screen: it stands right of "Record screen", the row's
// filled red button. The home screen as it was clicked; none when the button was not found.
std::optional<ts::RootShot> click_open_project(const EditorInRoot& editor, const std::string& name) {
    auto [home, record] = uncovered(editor, name + "-home");
    if (record.empty()) return std::nullopt;
    editor.click(record.right + 40, record.middle_y());
    return std::move(home);
}

// The export sheet opened with its key and its own action clicked: the red button it brings.
void export_through_the_sheet(const EditorInRoot& editor, const std::string& name) {
    const auto [before, header] = uncovered(editor, name + "-editor");
    ASSERT_FALSE(header.empty());
    editor.keys("ctrl+e");
    const auto sheet = editor.settled(name + "-sheet");
    const Box go = red_box(sheet, &*before);
    ASSERT_FALSE(go.empty());
    editor.click(go.middle_x(), go.middle_y());
}

// A movie the export wrote: once it is there (exports are renamed into place when done), what
// ffprobe reads of it.
std::string exported_movie(const fs::path& movie) {
    wait_until([&] { return fs::exists(movie); }, 120s);
    return probe(movie);
}

// The editor's session bus for a user of the root: a dbus-daemon of the test's with the desktop
// services' FileChooser portal on it, on an abstract socket (so the root needs no file of it).
// Its clients connect anonymously: the daemon runs outside the root, where the root's user has
// no name it could look up for the usual check of the client's user.
std::expected<ts::DesktopServices, std::string> file_chooser_bus(const fs::path& folder) {
    const fs::path config = folder / "session.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:abstract=orvoplenk-clean-root-" + std::to_string(::getpid()) + "</listen>\n"
                             "  <auth>ANONYMOUS</auth>\n  <allow_anonymous/>\n"
                             "  <policy context=\"default\">\n    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n</busconfig>\n";
    return ts::DesktopServices::start_in_session({"filechooser"}, [&](orvo::platform::SpawnRequest request) {
        request.args.insert(request.args.begin(), request.program.string());
        request.args.insert(request.args.begin(), {"--config-file=" + config.string(), "--"});
        request.program = "/usr/bin/dbus-run-session";
        return request;
    });
}

// Through the desktop's file chooser (the FileChooser portal on the session bus): "Open project…"
// opens the chosen project and the export sheet writes where the chooser said, as ffprobe reads.
TEST(CleanRootEditor, OpensAndExportsThroughTheFileChooserPortal) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("Demo.orvoplenk"), "");
    fs::remove(clean->home() / "Chosen.mp4");
    auto server = ts::X11Server::start({.window_manager = true, .bare_bindings = true, .width = 1280, .height = 800});
    ASSERT_TRUE(server.has_value()) << server.error();
    ts::TempDir bus_folder;
    auto portal = file_chooser_bus(bus_folder.path());
    ASSERT_TRUE(portal.has_value()) << portal.error();
    ASSERT_TRUE(portal->ask(R"(choose ["/home/orvo/Demo.orvoplenk"])").has_value());
    ASSERT_TRUE(portal->ask(R"(choose ["/home/orvo/Chosen.mp4"])").has_value());
    EditorInRoot editor(*server, "orvo-ui", {"DBUS_SESSION_BUS_ADDRESS=" + portal->address()});
    ASSERT_TRUE(editor.shows("OrvoPlenk"));
    ASSERT_TRUE(click_open_project(editor, "portal").has_value());
    ASSERT_TRUE(editor.shows("Demo.orvoplenk — OrvoPlenk"));
    export_through_the_sheet(editor, "portal");
    const std::string streams = exported_movie(clean->home() / "Chosen.mp4");
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    editor.settled("portal-exported");
    const auto asked = portal->ask("asked");
    ASSERT_TRUE(asked.has_value()) << asked.error();
    const auto& calls = (*asked)["asked"];
    ASSERT_EQ(calls.size(), 2u) << calls.dump();
    EXPECT_EQ(calls[0]["method"], "OpenFile");
    EXPECT_EQ(calls[0]["options"]["directory"], true) << calls.dump();
    EXPECT_EQ(calls[1]["method"], "SaveFile");
    EXPECT_EQ(calls[1]["options"]["current_name"], "Demo.mp4") << calls.dump();
    const auto closed = editor.close();
    EXPECT_EQ(closed.status, 0) << closed.err;
}

// With neither a portal nor zenity: "Open project…" says so in the window (a message line comes
// up at the foot of the window and no project opens); the project opened by its path, as the
// message says, exports through the sheet to the proposed place beside it.
TEST(CleanRootEditor, WithoutAnyFileChooserSaysSoAndStillExports) {
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean->make_sample("Demo.orvoplenk"), "");
    fs::remove(clean->home() / "Demo.mp4");
    ASSERT_NE(clean->as_user("command -v zenity").status, 0);
    auto server = ts::X11Server::start({.window_manager = true, .bare_bindings = true, .width = 1280, .height = 800});
    ASSERT_TRUE(server.has_value()) << server.error();
    {
        EditorInRoot editor(*server, "orvo-ui", {});
        ASSERT_TRUE(editor.shows("OrvoPlenk"));
        const auto home = click_open_project(editor, "no-chooser");
        ASSERT_TRUE(home.has_value());
        const auto said = editor.settled("no-chooser-message");
        EXPECT_GT(changed_rows_below(*home, said, said.height() * 3 / 4), 8);
        EXPECT_TRUE(editor.shows("OrvoPlenk", 1s));
        const auto closed = editor.close();
        EXPECT_EQ(closed.status, 0) << closed.err;
    }
    EditorInRoot editor(*server, "orvo-ui Demo.orvoplenk", {});
    ASSERT_TRUE(editor.shows("Demo.orvoplenk — OrvoPlenk"));
    export_through_the_sheet(editor, "no-chooser");
    const std::string streams = exported_movie(clean->home() / "Demo.mp4");
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    editor.settled("no-chooser-exported");
    const auto closed = editor.close();
    EXPECT_EQ(closed.status, 0) << closed.err;
}

}  // namespace
