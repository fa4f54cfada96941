// orvoplenk record as a program on Xvfb with openbox and a private PulseAudio
// server: clicks made with xdotool during the take, Ctrl+C, a process killed
// at any moment, and the rendered result decoded by ffmpeg.

#include "orvo_core/telemetry.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_platform/process.hpp"
#include "plenk_audio/wav.hpp"
#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/tied_child.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "accessibility_bus.hpp"
#include "record_environment.hpp"
#include "tone_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

using namespace orvo::cli::testing;

class RecordProgram : public SceneTest {
protected:
    void SetUp() override { start_scene("Clicks", false); }
};

TEST_F(RecordProgram, ClicksDuringATimedTakeBecomeClickEventsAndTheProjectRenders) {
    struct Case {
        std::vector<std::pair<int, int>> clicks;
        std::string tail;
    };
    const Case cases[] = {
        {{{400, 300}, {1000, 300}, {400, 700}, {1000, 700}}, "4 clicks)\n"},
        {{{640, 480}}, "1 click)\n"},
    };
    for (const Case& c : cases) {
        ts::TempDir take_dir;
        std::vector<std::string> actions;
        for (const auto& [x, y] : c.clicks) actions.push_back("click:" + std::to_string(x) + "," + std::to_string(y));
        const Driven d = drive(take_dir, "--duration 3 --system-audio", actions);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n");

        const fs::path bundle = take_dir / "take.orvoplenk";
        const auto events = telemetry(bundle);
        EXPECT_EQ(d.out, "Recorded take.orvoplenk (3.00 s, " + std::to_string(events.size()) + " telemetry events, " + c.tail);
        EXPECT_EQ(entries(bundle), (std::set<std::string>{"project.json", "screen.mp4", "system.wav", "telemetry.jsonl"}));
        EXPECT_EQ(entries(take_dir.path()), (std::set<std::string>{"err.txt", "out.txt", "status", "take.orvoplenk"}));

        std::vector<core::Point> clicked;
        for (const core::Event& e : events)
            if (e.kind == core::EventKind::click) clicked.push_back(e.position);
        ASSERT_EQ(clicked.size(), c.clicks.size());
        for (std::size_t i = 0; i < clicked.size(); ++i) {
            EXPECT_NEAR(clicked[i].x, c.clicks[i].first / 1920.0, 0.002) << i;
            EXPECT_NEAR(clicked[i].y, c.clicks[i].second / 1080.0, 0.002) << i;
        }

        if (c.clicks.size() != 4) continue;  // one render is enough: it takes long on a software GPU
        const std::string rendered = (take_dir / "t.mp4").string();
        auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered}, ts::Stderr::join);
        ASSERT_TRUE(render.ok()) << render.out;
        expect_plays(rendered);
    }
}

// SIGTERM and SIGHUP are taken as Ctrl+C is, and whichever comes second changes nothing.
TEST_F(RecordProgram, CtrlCAfterTheStartLinePublishesAndASecondOneDoesNotEndTheProgram) {
    for (const auto& [first, second] : {std::pair{"int", "int"}, std::pair{"term", "int"}, std::pair{"hup", "term"}}) {
        SCOPED_TRACE(std::string(first) + " " + second);
        ts::TempDir take_dir;
        const Driven d = drive(take_dir, "--system-audio", {"sleep:1", first, second});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n");
        EXPECT_EQ(d.out.rfind("Recorded take.orvoplenk (", 0), 0u) << d.out;
        auto project = core::timeline::Project::load((take_dir / "take.orvoplenk").c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        EXPECT_GT(project->manifest.duration.to_seconds(), 0.5);
    }
}

// A decoded frame of a movie at a time, as RGB, also written as a PNG for a person to look at.
struct Frame {
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

Frame frame_at(const fs::path& movie, const std::string& seconds, const fs::path& png) {
    const auto size = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                               "-of", "csv=p=0:s=x", movie.string()});
    Frame f;
    if (std::sscanf(size.out.c_str(), "%dx%d", &f.width, &f.height) != 2) return {};
    auto raw = ts::run({"ffmpeg", "-v", "error", "-ss", seconds, "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-"});
    if (!raw.ok() || raw.out.size() != static_cast<std::size_t>(f.width) * f.height * 3) return {};
    f.rgb = std::move(raw.out);
    fs::create_directories(png.parent_path());
    ts::run({"ffmpeg", "-v", "error", "-y", "-ss", seconds, "-i", movie.string(), "-frames:v", "1", png.string()});
    return f;
}

// Where two frames of one size differ by more than 48 in some channel.
struct Difference {
    int count = 0;
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};
Difference difference(const Frame& a, const Frame& b) {
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* p = a.at(x, y);
            const unsigned char* q = b.at(x, y);
            if (std::abs(p[0] - q[0]) <= 48 && std::abs(p[1] - q[1]) <= 48 && std::abs(p[2] - q[2]) <= 48) continue;
            ++d.count;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    return d;
}

// With the simulated camera and the microphone the take holds both movies
// and the microphone. Its render differs from the render of the same take
// without its camera track only in one disc in the bottom-right corner: the
// camera overlay, 0.26 of the frame's height across.
TEST_F(RecordProgram, CameraAndMicrophoneTakeRendersWithTheCameraOverlay) {
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    const Driven d = drive(dir, "--camera --microphone --duration 3", {});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n");
    const fs::path bundle = dir / "take.orvoplenk";
    EXPECT_EQ(entries(bundle), (std::set<std::string>{"microphone.wav", "project.json", "screen.mp4", "telemetry.jsonl",
                                                      "webcam.mp4"}));
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_TRUE(project->manifest.camera.has_value());

    const fs::path plain = dir / "plain.orvoplenk";
    fs::copy(bundle, plain);
    fs::remove(plain / "project.json");
    fs::remove(plain / "webcam.mp4");
    const auto stripped = ts::run_shell(R"(jq -c 'del(.camera)' "$1/project.json" > "$2/project.json")",
                                        {bundle.string(), plain.string()}, ts::Stderr::join);
    ASSERT_TRUE(stripped.ok()) << stripped.out;

    const fs::path output = test_output("record");
    Frame frames[2];
    const fs::path folders[2] = {bundle, plain};
    for (int k = 0; k < 2; ++k) {
        const fs::path rendered = dir / (k == 0 ? "camera.mp4" : "plain.mp4");
        auto render = ts::run({ORVOPLENK_PROGRAM, "render", folders[k].string(), "--out", rendered.string()}, ts::Stderr::join);
        ASSERT_TRUE(render.ok()) << render.out;
        frames[k] = frame_at(rendered, "1.5", output / (k == 0 ? "camera-take-render.png" : "camera-take-without-camera.png"));
        ASSERT_GT(frames[k].width, 0);
    }
    ASSERT_EQ(frames[0].width, frames[1].width);
    ASSERT_EQ(frames[0].height, frames[1].height);
    const int w = frames[0].width, h = frames[0].height;
    const Difference diff = difference(frames[0], frames[1]);
    const double edge = 0.26 * h;
    EXPECT_NEAR(diff.right - diff.left + 1, edge, 0.1 * edge);
    EXPECT_NEAR(diff.bottom - diff.top + 1, edge, 0.1 * edge);
    EXPECT_GT(diff.left, w * 3 / 4);
    EXPECT_GT(diff.top, h / 2);
    // Most of the disc differs (the bars, the barcodes and the noise band),
    // and nothing outside its bounding square.
    EXPECT_GT(diff.count, static_cast<int>(0.5 * 3.14159 * edge * edge / 4));
    EXPECT_LE(diff.count, static_cast<int>(edge * edge * 1.2));
}

TEST_F(RecordProgram, ADragWithAltDuringALiveInkTakeBecomesItsPenStroke) {
    const Driven d = drive(dir, "--duration 3 --live-ink", {"sleep:0.3", "draw:400,300,900,400"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n");
    EXPECT_EQ(d.out.rfind("Recorded take.orvoplenk (3.00 s, ", 0), 0u) << d.out;
    const fs::path bundle = dir / "take.orvoplenk";
    EXPECT_EQ(entries(bundle), (std::set<std::string>{"project.json", "screen.mp4", "telemetry.jsonl"}));
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_EQ(project->manifest.ink->size(), 1u);
    const core::InkStroke& s = project->manifest.ink->front();
    EXPECT_EQ(s.tool, core::InkTool::pen);
    ASSERT_GE(s.points->size(), 2u);
    EXPECT_NEAR(s.points->front().x, 400.0 / 1920, 0.002);
    EXPECT_NEAR(s.points->back().y, 400.0 / 1080, 0.002);
    EXPECT_GT(s.points->front().at, Tick::from_seconds(0.2));
}

// Every option at once, with the simulated camera, the private sound server and the GTK typing
// window focused on its own accessibility bus: typing into its entry gives typing events at the
// caret, nothing is said but the start line, and the project loads and renders. Again without
// the bus, without input monitoring and with the sink suspended: the take's warnings come in
// their order (pointer, typing focus, system audio) before the result line.
TEST_F(RecordProgram, EveryOptionAtOnceAndTheWarningsInTheirOrder) {
    const std::string every = "--duration 4 --system-audio --microphone --camera --live-ink --click-sounds "
                              "--typing-zoom --click-ripples=false --quality retina";
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())}).has_value());
    ASSERT_TRUE(app->focus("entry").has_value());
    ASSERT_TRUE(app->position(0).has_value());
    const auto before = app->caret();
    ASSERT_TRUE(before.has_value());
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    {
        const orvo::capture::testing::OnAccessibilityBus bus(*app);
        const Driven d = drive(dir, every, {"sleep:0.3", "type:every option"}, true, "all.orvoplenk");
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n");
        const fs::path bundle = dir / "all.orvoplenk";
        const auto events = telemetry(bundle);
        EXPECT_EQ(d.out.rfind("Recorded all.orvoplenk (", 0), 0u) << d.out;
        EXPECT_NE(d.out.find(" s, " + std::to_string(events.size()) + " telemetry events, 0 clicks)\n"),
                  std::string::npos) << d.out;
        EXPECT_EQ(entries(bundle), (std::set<std::string>{"microphone.wav", "project.json", "screen.mp4", "system.wav",
                                                          "telemetry.jsonl", "webcam.mp4"}));
        const auto after = app->caret();
        ASSERT_TRUE(after.has_value());
        std::size_t typed = 0;
        for (const core::Event& e : events) {
            if (e.kind != core::EventKind::typing) continue;
            ++typed;
            EXPECT_NEAR(e.position.y, (before->y + before->height / 2) / 1080, 1.0 / 1080);
            EXPECT_GE(e.position.x, (before->x - 1) / 1920);
            EXPECT_LE(e.position.x, (after->x + 1) / 1920);
        }
        EXPECT_GE(typed, 2u);

        auto project = core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        EXPECT_TRUE(project->manifest.camera.has_value());
        EXPECT_EQ(project->manifest.audio.size(), 2u);
        const std::string rendered = (dir / "all.mp4").string();
        auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered}, ts::Stderr::join);
        ASSERT_TRUE(render.ok()) << render.out;
        expect_plays(rendered);
    }

    ts::TempDir second;
    const orvo::capture::testing::NoAccessibilityBus no_bus;
    ts::ScopedEnv no_input("ORVO_SIMULATED_STATUS", "input_monitoring_not_granted");
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "1"}).has_value());
    const Driven d = drive(second, every, {"type:abc"}, true, "all.orvoplenk");
    ASSERT_TRUE(pulse->pactl({"suspend-sink", "orvo_test_sink", "0"}).has_value());
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err,
              "Recording. Press Ctrl+C to finish.\n"
              "Відео збережено із системним курсором. Для автоматичних зумів сервер дисплея має дозволити OrvoPlenk "
              "читати події введення (у Wayland додайте свого користувача до групи input).\n"
              "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці.\n"
              "Від вибраного аудіопристрою не надійшли семпли. Перевірте джерело у звуковому сервері (PulseAudio або PipeWire).\n");
    EXPECT_EQ(d.out.rfind("Recorded all.orvoplenk (", 0), 0u) << d.out;
    auto project = core::timeline::Project::load((second / "all.orvoplenk").c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
}

// Runs record on a pseudo-terminal of its own, as a shell in a terminal window does: a new
// session whose controlling terminal is the pty, the program in the foreground group. Waits
// for the start line, runs the actions ("draw:X1,Y1,X2,Y2" with Alt held, "type:TEXT",
// "sleep:S"), notes the recorder's children, then stops it: "ctrl-c" writes the interrupt
// character to the pty, "term" sends SIGTERM, "kill" SIGKILL, "hup" closes the pty's master
// (the terminal window closed). Prints "status CODE SIGNAL", a "helper PID PGID NAME" line per child
// seen and a "left PID NAME" line per child still running 10 s after the recorder ended
// (then killed); what the terminal showed is in terminal.txt.
constexpr const char* kTerminalDriver = R"py(
import os, pty, select, signal, subprocess, sys, time
folder, program, record_args, how, *actions = sys.argv[1:]
os.chdir(folder)
pid, master = pty.fork()
if pid == 0:
    os.execv(program, [program, "record", "--out", "take.orvoplenk"] + record_args.split())
shown = b""
def pump(seconds):
    global shown
    end = time.time() + seconds
    while True:
        left = end - time.time()
        if left <= 0 or master < 0: return
        ready, _, _ = select.select([master], [], [], left)
        if not ready: return
        try: chunk = os.read(master, 4096)
        except OSError: chunk = b""
        if not chunk: return
        shown += chunk
start = time.time()
while b"Recording. Press Ctrl+C to finish." not in shown and time.time() - start < 30: pump(0.05)
def drag(x1, y1, x2, y2):
    subprocess.run(["xdotool", "keydown", "alt", "sleep", "0.15", "mousemove", x1, y1, "mousedown", "1",
                    "mousemove", x2, y2, "sleep", "0.05", "mouseup", "1", "sleep", "0.05", "keyup", "alt"])
for action in actions:
    kind, _, value = action.partition(":")
    if kind == "draw": drag(*value.split(","))
    if kind == "type": subprocess.run(["xdotool", "type", "--delay", "150", value])
    if kind == "sleep": pump(float(value))
def stat(p):
    try:
        with open(f"/proc/{p}/stat") as f: text = f.read()
    except OSError: return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, fields[0], int(fields[1]), int(fields[2]), fields[19]   # name, state, ppid, pgid, start
children = []
for entry in os.listdir("/proc"):
    if entry.isdigit():
        s = stat(entry)
        if s and s[2] == pid: children.append((int(entry), s))
if how == "ctrl-c": os.write(master, b"\x03")
if how == "term": os.kill(pid, signal.SIGTERM)
if how == "kill": os.kill(pid, signal.SIGKILL)
if how == "hup":
    os.close(master)
    master = -1
pump(60)
deadline = time.time() + 60
while (ended := os.waitpid(pid, os.WNOHANG))[0] == 0 and time.time() < deadline: time.sleep(0.05)
if ended[0] == 0:
    os.kill(pid, signal.SIGKILL)   # a recorder the signal did not stop is not left behind
    ended = os.waitpid(pid, 0)
raw = ended[1]
print("status", os.WEXITSTATUS(raw) if os.WIFEXITED(raw) else -1, os.WTERMSIG(raw) if os.WIFSIGNALED(raw) else 0)
for p, s in children: print("helper", p, s[3], s[0])
deadline = time.time() + 10
running = children
while running and time.time() < deadline:
    time.sleep(0.1)
    running = [(p, s) for p, s in running if (t := stat(p)) and t[4] == s[4] and t[1] != "Z"]
for p, s in running:
    print("left", p, s[0])
    os.kill(p, signal.SIGKILL)   # reported, and not left running after the test
with open("terminal.txt", "wb") as f: f.write(shown)
)py";

struct InTerminal {
    int status = -1, signal = -1;
    std::string shown;
    std::vector<std::pair<pid_t, std::string>> helpers;  // in their own groups
    std::vector<std::string> in_our_group, left;
};

InTerminal record_in_terminal(const ts::TempDir& dir, const std::string& record_args, const std::string& how,
                              const std::vector<std::string>& actions) {
    std::vector<std::string> argv{"python3", "-c", kTerminalDriver, dir.path().string(), ORVOPLENK_PROGRAM,
                                  record_args, how};
    argv.insert(argv.end(), actions.begin(), actions.end());
    const auto r = ts::run(argv, ts::Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    InTerminal t;
    t.shown = dir.read("terminal.txt");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, name;
        long pid = 0, group = 0;
        words >> kind;
        if (kind == "status") words >> t.status >> t.signal;
        if (kind == "helper" && words >> pid >> group >> name) {
            t.helpers.emplace_back(static_cast<pid_t>(pid), name);
            if (group != pid) t.in_our_group.push_back(name);
        }
        if (kind == "left" && words >> pid >> name) t.left.push_back(name);
    }
    return t;
}

// Ctrl+C typed in the terminal, SIGTERM, and the terminal window closing each end the take as
// Ctrl+C sent to the recorder alone does: the camera's movie, the strokes drawn and the typing
// seen are all in the published project, and no helper outlives the recorder.
TEST_F(RecordProgram, InATerminalCtrlCSigtermAndHangUpPublishTheTakeWithWhatItsHelpersRecorded) {
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    const orvo::capture::testing::OnAccessibilityBus bus(*app);
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    struct Mode {
        std::string args, helper;
        std::vector<std::string> actions;
    };
    const Mode modes[] = {
        {"--camera", "orvo-camera", {"sleep:1.5"}},
        {"--live-ink", "orvo-ink", {"sleep:0.3", "draw:400,300,900,400", "sleep:0.3"}},
        {"--typing-zoom", "orvo-focus", {"sleep:0.3", "type:abc def", "sleep:0.3"}},
    };
    for (const std::string how : {"ctrl-c", "term", "hup"}) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(how + " " + m.args);
            if (m.helper == "orvo-focus") {
                ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())}));
                ASSERT_TRUE(app->focus("entry").has_value());
            }
            ts::TempDir take_dir;
            const InTerminal t = record_in_terminal(take_dir, m.args, how, m.actions);
            EXPECT_EQ(t.status, 0) << t.shown;
            EXPECT_EQ(t.signal, 0);
            if (how != "hup") {
                EXPECT_NE(t.shown.find("Recorded take.orvoplenk ("), std::string::npos) << t.shown;
            }
            EXPECT_EQ(t.shown.find("Error"), std::string::npos) << t.shown;
            std::vector<std::string> names;
            for (const auto& h : t.helpers) names.push_back(h.second);
            EXPECT_NE(std::find(names.begin(), names.end(), m.helper), names.end()) << t.shown;
            EXPECT_EQ(t.in_our_group, std::vector<std::string>{});
            EXPECT_EQ(t.left, std::vector<std::string>{});

            const fs::path bundle = take_dir / "take.orvoplenk";
            auto project = core::timeline::Project::load(bundle.c_str());
            ASSERT_TRUE(project.has_value()) << project.error().to_string() << "\n" << t.shown;
            if (m.helper == "orvo-camera") {
                ASSERT_TRUE(project->manifest.camera.has_value());
                expect_plays(bundle / "webcam.mp4");
            }
            if (m.helper == "orvo-ink") {
                EXPECT_EQ(project->manifest.ink->size(), 1u);
            }
            if (m.helper == "orvo-focus") {
                const auto events = telemetry(bundle);
                const auto typed = std::count_if(events.begin(), events.end(),
                                                 [](const core::Event& e) { return e.kind == core::EventKind::typing; });
                EXPECT_GE(typed, 2);
            }
        }
    }
}

// The camera helper killed 3 s into an 8 s take ends the camera's track there and nothing else:
// the take is published with its 8 s of screen and both sound tracks, and says why the camera
// track is short.
TEST_F(RecordProgram, ACameraHelperKilledDuringTheTakeEndsOnlyTheCameraTrack) {
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    const Driven d = drive(dir, "--duration 8 --camera --system-audio --microphone", {"sleep:3", "kill-helper:orvo-camera"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.err.find("Камера неочікувано зупинилася"), std::string::npos) << d.err;
    EXPECT_NE(d.out.find("Recorded take.orvoplenk (8.00 s"), std::string::npos) << d.out;
    const fs::path bundle = dir / "take.orvoplenk";
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    const auto& m = project->manifest;
    const double kept_start = m.trim ? m.trim->start.to_seconds() : 0.0;
    const double kept_end = m.trim ? m.trim->end.to_seconds() : m.duration.to_seconds();
    EXPECT_NEAR(kept_end - kept_start, 8.0, 1.0 / 30);
    ASSERT_TRUE(m.camera.has_value());
    const double camera_end = (m.camera->at + m.camera->duration).to_seconds() - kept_start;
    std::printf("kept %.3f s; camera to %.3f s of it\n", kept_end - kept_start, camera_end);
    // The helper's movie is kept up to the last index its writer wrote before the kill.
    EXPECT_GT(camera_end, 1.5);
    EXPECT_LT(camera_end, 3.5);
    ASSERT_EQ(m.audio.size(), 2u);
    for (const core::AudioTrack& track : m.audio) EXPECT_GE((track.at + track.length).to_seconds(), kept_end - 0.05) << track.asset;
    expect_plays(bundle / "webcam.mp4");
    expect_plays(bundle / "screen.mp4");
}

// The drawing panel or the typing-focus helper killed on its own during a take ends only its own
// part: the take is published with what it gave until then, and one note in the recorder's
// language says that part stopped unexpectedly.
TEST_F(RecordProgram, ADrawingOrTypingHelperKilledDuringTheTakeKeepsWhatItGave) {
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    const orvo::capture::testing::OnAccessibilityBus bus(*app);
    struct Helper {
        std::string args, name, note;
        std::vector<std::string> actions;
    };
    const Helper helpers[] = {
        {"--live-ink", "orvo-ink", "Малювання наживо неочікувано зупинилося; штрихи, намальовані до того, збережено\n",
         {"sleep:0.3", "draw:400,300,900,400", "sleep:0.5", "kill-helper:orvo-ink", "sleep:1"}},
        {"--typing-zoom", "orvo-focus",
         "Зум під час введення неочікувано зупинився; введення записано до того місця, де він зупинився\n",
         {"sleep:0.3", "type:abc def", "sleep:0.5", "kill-helper:orvo-focus", "sleep:1"}},
    };
    for (const Helper& h : helpers) {
        SCOPED_TRACE(h.name);
        if (h.name == "orvo-focus") {
            ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())}));
            ASSERT_TRUE(app->focus("entry").has_value());
        }
        ts::TempDir take_dir;
        const Driven d = drive(take_dir, "--duration 6 " + h.args, h.actions);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "Recording. Press Ctrl+C to finish.\n" + h.note);
        EXPECT_NE(d.out.find("Recorded take.orvoplenk (6.00 s"), std::string::npos) << d.out;
        const fs::path bundle = take_dir / "take.orvoplenk";
        auto project = core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        if (h.name == "orvo-ink") {
            EXPECT_EQ(project->manifest.ink->size(), 1u);
        } else {
            const auto events = telemetry(bundle);
            EXPECT_GE(std::count_if(events.begin(), events.end(), [](const core::Event& e) { return e.kind == core::EventKind::typing; }), 2);
        }
        expect_plays(bundle / "screen.mp4");
    }
}

// A session bus of the test's own with no accessibility service, on which the accessibility
// library's question for its bus goes unanswered (it would wait the bus's 25 s).
constexpr const char* kSilentSessionBus = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=@SOCKET@</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow own="*"/></policy></busconfig>
)";

// With typing zoom asked for and no accessibility bus to be had (no session bus to ask for it,
// or one that does not answer), the take is recorded and published, and its one note says
// typing zoom needs that bus, in the recorder's language.
TEST_F(RecordProgram, TypingZoomWithoutAnAccessibilityBusRecordsTheTakeWithItsNote) {
    const std::string socket = (dir / "bus").string();
    std::string config = kSilentSessionBus;
    config.replace(config.find("@SOCKET@"), 8, socket);
    {
        std::FILE* f = std::fopen((dir / "bus.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(config.c_str(), f);
        std::fclose(f);
    }
    const auto bus = ts::run({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--fork", "--print-pid"},
                             ts::Stderr::join);
    ASSERT_TRUE(bus.ok()) << bus.out;
    struct EndBus {
        pid_t pid;
        ~EndBus() {
            if (pid > 0) ::kill(pid, SIGTERM);
        }
    } end_bus{static_cast<pid_t>(std::stol(bus.out))};
    const char* const sessions[] = {"unix:path=/nonexistent/orvo-no-bus", nullptr};
    for (const char* session : sessions) {
        SCOPED_TRACE(session ? "no session bus" : "a session bus that does not answer");
        ts::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", session ? std::string(session) : "unix:path=" + socket);
        ts::ScopedEnv accessibility("AT_SPI_BUS_ADDRESS", nullptr);
        ts::TempDir take_dir;
        const Driven d = drive(take_dir, "--duration 2 --typing-zoom", {"type:abc"});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err,
                  "Recording. Press Ctrl+C to finish.\n"
                  "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях "
                  "стільниці.\n");
        EXPECT_NE(d.out.find("Recorded take.orvoplenk (2.00 s"), std::string::npos) << d.out;
        const fs::path bundle = take_dir / "take.orvoplenk";
        auto project = core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const auto events = telemetry(bundle);
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const core::Event& e) { return e.kind == core::EventKind::typing; }), 0);
    }
}

// A login session's stop: the recorder started by setsid, then SIGTERM sent to every process of
// its session at once, as stopping the session's scope does. The helpers let it pass while the
// recorder lives, so the take is published with the camera's movie, the stroke and the typing.
constexpr const char* kSessionStopDriver = R"(
cd "$1" || exit 9
setsid "$2" record --out take.orvoplenk --duration 60 --camera --live-ink --typing-zoom >out.txt 2>err.txt &
pid=$!
i=0
until grep -q "Recording. Press Ctrl+C to finish." err.txt; do
  i=$((i+1)); [ $i -gt 600 ] && break; sleep 0.05
done
xdotool keydown alt sleep 0.15 mousemove 400 300 mousedown 1 mousemove 900 400 sleep 0.05 mouseup 1 sleep 0.05 keyup alt
xdotool type --delay 150 "abc def"
sleep 1
sid=$(ps -o sid= -p $pid | tr -d ' ')
[ "$sid" = "$pid" ] || { echo "the recorder leads no session of its own"; exit 8; }
ps -s "$sid" -o pid=,comm= > session.txt
kill -TERM $(ps -s "$sid" -o pid=)
wait $pid
echo $? > status
)";

TEST_F(RecordProgram, SigtermToEveryProcessOfTheRecordersSessionPublishesWhatItsHelpersRecorded) {
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    const orvo::capture::testing::OnAccessibilityBus bus(*app);
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())}));
    ASSERT_TRUE(app->focus("entry").has_value());
    const auto r = ts::run_shell(kSessionStopDriver, {dir.path().string(), ORVOPLENK_PROGRAM}, ts::Stderr::join);
    ASSERT_TRUE(r.ok()) << r.out;
    const std::string session = dir.read("session.txt"), err = dir.read("err.txt");
    for (const char* helper : {"orvo-camera", "orvo-ink", "orvo-focus"})
        EXPECT_NE(session.find(helper), std::string::npos) << helper << " was not in the session:\n" << session;
    EXPECT_EQ(dir.read("status"), "0\n") << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    const fs::path bundle = dir / "take.orvoplenk";
    auto project = core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string() << "\n" << err;
    ASSERT_TRUE(project->manifest.camera.has_value()) << err;
    expect_plays(bundle / "webcam.mp4");
    EXPECT_EQ(project->manifest.ink->size(), 1u) << err;
    const auto events = telemetry(bundle);
    EXPECT_GE(std::count_if(events.begin(), events.end(), [](const core::Event& e) { return e.kind == core::EventKind::typing; }), 2)
        << err;
}

// A recorder killed outright leaves no helper behind: each one ends at the end of its input.
TEST_F(RecordProgram, HelpersOfAKilledRecorderEndThemselves) {
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    const orvo::capture::testing::OnAccessibilityBus bus(*app);
    ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
    std::vector<std::string> argv{"python3", "-c", kTerminalDriver, dir.path().string(), ORVOPLENK_PROGRAM,
                                  "--camera --live-ink --typing-zoom", "kill", "sleep:1"};
    const auto r = ts::run(argv, ts::Stderr::join);
    ASSERT_TRUE(r.ok()) << r.out;
    EXPECT_NE(r.out.find("status -1 9\n"), std::string::npos) << r.out;
    for (const char* helper : {"orvo-camera", "orvo-ink", "orvo-focus"})
        EXPECT_NE(r.out.find(std::string(" ") + helper + "\n"), std::string::npos) << helper << "\n" << r.out;
    EXPECT_EQ(r.out.find("left "), std::string::npos) << r.out;
}

// With both tones playing before the take starts, each of ten takes opens with sound on both
// tracks at once, and the tones run on without a hole or a jump to the end.
TEST_F(RecordProgram, SoundFromTheFirstMomentWithoutHolesOrJumps) {
    for (int take = 0; take < 10; ++take) {
        SCOPED_TRACE(take);
        ts::TempDir take_dir;
        const Driven d = drive(take_dir, "--duration 4 --system-audio --microphone", {});
        ASSERT_EQ(d.status, 0) << d.err;
        const fs::path bundle = take_dir / "take.orvoplenk";
        auto project = core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        ASSERT_EQ(project->manifest.audio.size(), 2u);
        for (const core::AudioTrack& track : project->manifest.audio) {
            const bool microphone = track.is_microphone();
            const ToneTrack t = tone_track(bundle / track.asset, track, microphone ? 440.0 : 1000.0);
            SCOPED_TRACE(track.asset);
            // Sound from before the kept start is cut off by the track's offset: at or before 0 is right.
            EXPECT_LE(t.first_sound_s, 0.050);
            EXPECT_LE(t.longest_hole_s, 0.001);
            EXPECT_LE(t.largest_phase_jump, 0.2);
            std::printf("take %d %s: first sound at %.4f s, longest hole %.4f s, largest phase jump %.3f\n", take,
                        microphone ? "microphone" : "system", t.first_sound_s, t.longest_hole_s, t.largest_phase_jump);
        }
    }
}

// A window take named as xwininfo prints the id records that window; the window closed,
// minimised or unmapped at 2 s ends the take there, which is published with the note that the
// window is gone.
TEST_F(RecordProgram, AWindowClosedDuringItsTakeEndsItAndTheTakeIsPublishedWithANote) {
    const struct {
        const char* label;
        const char* xdotool;  // the command that takes the window away; none: it is closed
    } cases[] = {{"closed", nullptr}, {"minimised", "windowminimize"}, {"unmapped", "windowunmap"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<ts::OwnWindow> window;
        {
            auto opened = ts::OwnWindow::open(300, 200, 640, 360, 0x3366CC, "Closing");
            ASSERT_TRUE(opened.has_value()) << opened.error();
            window.emplace(std::move(*opened));
        }
        std::this_thread::sleep_for(300ms);
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", window->id());
        const fs::path out = dir / (std::string(c.label) + ".orvoplenk");
        const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int res = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(err, 0);
        ASSERT_GE(res, 0);
        platform::SpawnRequest request;
        request.program = ORVOPLENK_PROGRAM;
        request.args = {"record", "--out", out.string(), "--window-id", id, "--duration", "20"};
        request.out = platform::Stdio::descriptor(res);
        request.err = platform::Stdio::descriptor(err);
        auto child = platform::spawn(request);
        ::close(err);
        ::close(res);
        ASSERT_TRUE(child.has_value());
        for (int i = 0; i < 400 && dir.read("err.txt").find("Recording.") == std::string::npos; ++i)
            std::this_thread::sleep_for(25ms);
        std::this_thread::sleep_for(2s);
        if (c.xdotool != nullptr) ASSERT_TRUE(server->client("xdotool", {c.xdotool, "--sync", id}));
        else window.reset();
        auto ended = child->wait_for(15s, 50ms);
        ASSERT_TRUE(ended.has_value());
        ASSERT_TRUE(ended->has_value()) << "the take went on after its window went";
        EXPECT_EQ((*ended)->code, 0) << dir.read("err.txt");
        EXPECT_EQ(dir.read("err.txt"), "Recording. Press Ctrl+C to finish.\nselected window is no longer visible\n");
        EXPECT_EQ(dir.read("out.txt").rfind("Recorded " + out.string() + " (", 0), 0u) << dir.read("out.txt");

        auto project = core::timeline::Project::load(out.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        EXPECT_GT(project->manifest.duration.to_seconds(), 1.7);
        EXPECT_LT(project->manifest.duration.to_seconds(), 3.0);
        const fs::path output = test_output("record");
        const Frame f = frame_at(out / "screen.mp4", "0", output / (std::string(c.label) + "-window-take.png"));
        ASSERT_EQ(f.width, 640);
        ASSERT_EQ(f.height, 360);
        const unsigned char* centre = f.at(320, 180);
        EXPECT_NEAR(centre[0], 0x33, 12);
        EXPECT_NEAR(centre[1], 0x66, 12);
        EXPECT_NEAR(centre[2], 0xCC, 12);
    }
}

// A microphone that delivers nothing keeps the take from starting; Ctrl+C
// then ends the setup, in the engine's Ukrainian words, and leaves nothing.
TEST_F(RecordProgram, CtrlCBeforeTheFirstSamplesCancelsTheSetup) {
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "1"}).has_value());
    const Driven d = drive(dir, "--microphone", {"sleep:2", "int"}, false);
    ASSERT_TRUE(pulse->pactl({"suspend-source", "orvo_test_mic", "0"}).has_value());
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "Error: Підготовку запису скасовано\n");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"err.txt", "out.txt", "status"}));
}

// Screen recording is checked before anything is captured: where it is granted nothing is
// asked (every take above), without it record ends in the engine's Ukrainian words, before
// the camera helper is asked for anything, and leaves nothing.
TEST_F(RecordProgram, WithoutScreenAccessRecordEndsBeforeAnyCapture) {
    const fs::path out = dir / "take.orvoplenk";
    const auto r = ts::run({ORVOPLENK_PROGRAM, "record", "--out", out.string(), "--duration", "1", "--camera"},
                           ts::Stderr::capture, {"DISPLAY=:9999"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Немає дисплея для запису: не вдалося відкрити дисплей X11 «:9999» (DISPLAY). Запустіть "
                     "запис у графічному сеансі (у Wayland дозвольте доступ до екрана, коли стільниця запитає)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Where nothing can record the screen, the words say why: no display at all, or a Wayland
// session whose desktop offers no screen sharing (its bus has no ScreenCast back-end: the
// portal is missing, or answers with no sources; or there is no bus to ask), with what
// provides it. Nothing is left behind.
TEST_F(RecordProgram, WithoutAnythingToRecordTheScreenTheWordsSayWhy) {
    auto bare = ts::DesktopServices::start({"bus"});
    ASSERT_TRUE(bare.has_value()) << bare.error();
    // The X11 display that was tried is named by what DISPLAY says.
    const auto no_display = [](const std::string& why) {
        return "Error: Немає дисплея для запису: " + why +
               ". Запустіть запис у графічному сеансі (у Wayland дозвольте доступ до екрана, коли стільниця запитає)\n";
    };
    const std::string no_sharing =
        "Error: У цьому сеансі Wayland немає служби спільного доступу до екрана. Встановіть xdg-desktop-portal і серверну "
        "частину для своєї стільниці (xdg-desktop-portal-gnome, xdg-desktop-portal-kde або xdg-desktop-portal-wlr), потім "
        "увійдіть у сеанс знову\n";
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string err;
    };
    const std::vector<Case> cases{
        {"no display, no Wayland", {"DISPLAY=:9999", "WAYLAND_DISPLAY="},
         no_display("не вдалося відкрити дисплей X11 «:9999» (DISPLAY)")},
        {"DISPLAY empty, no Wayland", {"DISPLAY=", "WAYLAND_DISPLAY="}, no_display("змінну DISPLAY не задано")},
        {"a display name that is no display", {"DISPLAY=not-a-display", "WAYLAND_DISPLAY="},
         no_display("не вдалося відкрити дисплей X11 «not-a-display» (DISPLAY)")},
        {"Wayland, a bus without a screen-cast back-end",
         {"DISPLAY=:9999", "WAYLAND_DISPLAY=wayland-orvo-absent", "DBUS_SESSION_BUS_ADDRESS=" + bare->address()},
         no_sharing},
        {"Wayland, no bus",
         {"DISPLAY=:9999", "WAYLAND_DISPLAY=wayland-orvo-absent", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvo-bus"},
         no_sharing},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / "take.orvoplenk";
        const auto r = ts::run({ORVOPLENK_PROGRAM, "record", "--out", out.string(), "--duration", "1"}, ts::Stderr::capture, c.env);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.what;
    }
}

// A display that opens but whose screen may not be read: an untrusted client of an X server
// with the SECURITY extension, as `ssh -X` forwards one. The words name that display and say
// its screen could not be read (not that it could not be opened), and nothing is left behind.
TEST_F(RecordProgram, WithoutLeaveToReadTheScreenOfADisplayThatOpensTheWordsSaySo) {
    const auto xvfb = platform::find_program("Xvfb", platform::path_folders_of_environment());
    ASSERT_TRUE(xvfb.has_value());
    ts::TempDir auth;
    const std::string cookie = "5f1c0e2a9b7d43e8a61f0c2d9e4b7a13";
    // The server takes every cookie of its file, whatever display the entry names.
    const auto server_cookie = ts::run({"xauth", "-f", auth.file("server"), "add", ":0", "MIT-MAGIC-COOKIE-1", cookie},
                                       ts::Stderr::join);
    ASSERT_TRUE(server_cookie.ok()) << server_cookie.out;
    platform::SpawnRequest request;
    request.program = *xvfb;
    request.args = {"-displayfd", "1", "-auth", auth.file("server"), "-noreset", "-nolisten", "tcp", "-screen", "0",
                    "320x240x24"};
    auto server = ts::LineChild::start(request);
    ASSERT_TRUE(server.has_value()) << server.error();
    const auto number = server->next_line(20s);
    ASSERT_TRUE(number && !number->empty()) << "Xvfb gave no display number";
    const std::string display = ":" + *number;
    const auto trusted = ts::run({"xauth", "-f", auth.file("trusted"), "add", display, "MIT-MAGIC-COOKIE-1", cookie},
                                 ts::Stderr::join);
    ASSERT_TRUE(trusted.ok()) << trusted.out;
    fs::copy_file(auth / "trusted", auth / "untrusted");
    const auto generated = ts::run({"xauth", "-f", auth.file("untrusted"), "generate", display, "MIT-MAGIC-COOKIE-1",
                                    "untrusted", "timeout", "600"},
                                   ts::Stderr::join, {"DISPLAY=" + display, "XAUTHORITY=" + auth.file("trusted")});
    ASSERT_TRUE(generated.ok()) << generated.out;
    const std::vector<std::string> untrusted{"DISPLAY=" + display, "XAUTHORITY=" + auth.file("untrusted"),
                                             "WAYLAND_DISPLAY="};
    // The display opens for the untrusted client.
    const auto opens = ts::run({"xdpyinfo"}, ts::Stderr::join, untrusted);
    ASSERT_TRUE(opens.ok()) << opens.out;

    const fs::path out = dir / "take.orvoplenk";
    const auto r = ts::run({ORVOPLENK_PROGRAM, "record", "--out", out.string(), "--duration", "1"}, ts::Stderr::capture,
                           untrusted);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Немає дисплея для запису: не вдалося прочитати екран дисплея X11 «" + display +
                         "» (DISPLAY). Запустіть запис у графічному сеансі (у Wayland дозвольте доступ до екрана, коли "
                         "стільниця запитає)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A real Wayland desktop without screen sharing: weston, whose session has the desktop portal
// but no back-end that casts the screen. The user is in a graphical session and nothing will
// ask: the words say the session has no screen-sharing service, and what provides one.
TEST_F(RecordProgram, OnWestonWithThePortalButNoScreenCastBackEndTheWordsSaySo) {
    const auto weston = platform::find_program("weston", platform::path_folders_of_environment());
    if (!weston) GTEST_SKIP() << "weston is not installed";
    const fs::path portal = "/usr/libexec/xdg-desktop-portal";
    if (!fs::exists(portal)) GTEST_SKIP() << "xdg-desktop-portal is not installed";
    auto bus = ts::DesktopServices::start({"bus"});
    ASSERT_TRUE(bus.has_value()) << bus.error();
    ts::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path no_backends = runtime.path() / "portals";
    fs::create_directories(no_backends);
    const std::vector<std::string> session = {"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                              "DBUS_SESSION_BUS_ADDRESS=" + bus->address(), "XDG_CURRENT_DESKTOP=weston",
                                              "XDG_DESKTOP_PORTAL_DIR=" + no_backends.string(), "WAYLAND_DISPLAY="};
    const auto start = [&](const fs::path& program, std::vector<std::string> args) {
        platform::SpawnRequest r;
        r.program = program;
        r.args = std::move(args);
        r.env = session;
        return ts::PipedChild::start(ts::tied_to_this_process(std::move(r)));
    };
    auto compositor = start(*weston, {"--backend=headless-backend.so", "--socket=wayland-orvo-weston", "--idle-time=0",
                                      "--log=" + (runtime.path() / "weston.log").string()});
    ASSERT_TRUE(compositor.has_value()) << compositor.error();
    for (int i = 0; i < 200 && !fs::exists(runtime.path() / "wayland-orvo-weston"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(runtime.path() / "wayland-orvo-weston")) << runtime.read("weston.log");
    auto portal_daemon = start(portal, {});
    ASSERT_TRUE(portal_daemon.has_value()) << portal_daemon.error();
    // The portal is up once it owns its name (asked of the bus, which would otherwise start
    // one of its own with the bus's environment).
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        const auto r = ts::run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                "org.freedesktop.portal.Desktop"},
                               ts::Stderr::capture, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()});
        up = r.out.find("true") != std::string::npos;
        if (!up) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << portal_daemon->error_output();
    const fs::path out = dir / "take.orvoplenk";
    std::vector<std::string> env = session;
    env.back() = "WAYLAND_DISPLAY=wayland-orvo-weston";
    env.push_back("DISPLAY=");
    const auto r = ts::run({ORVOPLENK_PROGRAM, "record", "--out", out.string(), "--duration", "1"}, ts::Stderr::capture, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: У цьому сеансі Wayland немає служби спільного доступу до екрана. Встановіть xdg-desktop-portal і "
              "серверну частину для своєї стільниці (xdg-desktop-portal-gnome, xdg-desktop-portal-kde або "
              "xdg-desktop-portal-wlr), потім увійдіть у сеанс знову\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Killed at any moment, the program leaves either no project or one that
// loads, and at most the one staging folder of that run, owner-only.
// An --out whose folder is missing: the error names the folder and has the
// system's words under it; nothing is made.
TEST_F(RecordProgram, AMissingOutputFolderIsNamed) {
    const fs::path missing = dir / "missing";
    const auto r = ts::run({ORVOPLENK_PROGRAM, "record", "--out", (missing / "take.orvoplenk").string(), "--duration", "1"},
                           ts::Stderr::capture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: opening folder " + missing.string() + "\n\nCaused by:\n    " +
                         std::error_code(ENOENT, std::generic_category()).message() + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// An --out in a read-only folder: the error names that folder, as given, with the system's
// words under it, never the hidden folder that could not be made. The folder is a read-only
// file system mounted in a mount namespace of the test's own (root only).
TEST_F(RecordProgram, AReadOnlyOutputFolderIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    const auto r = ts::run({"unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o ro none \"$1\" && exec \"$2\" record --out \"$1/take.orvoplenk\" --duration 1",
                            "sh", ro.string(), ORVOPLENK_PROGRAM},
                           ts::Stderr::capture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: writing into folder " + ro.string() + "\n\nCaused by:\n    " +
                         std::error_code(EROFS, std::generic_category()).message() + "\n");
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST_F(RecordProgram, KilledAtRandomMomentsItNeverLeavesAHalfWrittenProject) {
    std::mt19937 random(20260125);
    std::uniform_int_distribution<int> moment_ms(0, 1800);
    int published = 0;
    for (int run = 0; run < 20; ++run) {
        ts::TempDir runs;
        const fs::path out = runs / "take.orvoplenk";
        platform::SpawnRequest request;
        request.program = ORVOPLENK_PROGRAM;
        request.args = {"record", "--out", out.string(), "--duration", "1"};
        auto child = platform::spawn(request);
        ASSERT_TRUE(child.has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
        ::kill(child->pid(), SIGKILL);
        ASSERT_TRUE(child->wait().has_value());

        int staging = 0;
        for (const auto& e : fs::directory_iterator(runs.path())) {
            const std::string name = e.path().filename().string();
            if (name == "take.orvoplenk") continue;
            ASSERT_EQ(name.rfind(".orvoplenk-", 0), 0u) << name;
            struct stat st {};
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << name;
            ++staging;
        }
        EXPECT_LE(staging, 1) << run;
        if (fs::exists(out)) {
            ++published;
            auto project = core::timeline::Project::load(out.c_str());
            EXPECT_TRUE(project.has_value()) << run << ": " << project.error().to_string();
        }
    }
    RecordProperty("published", published);
}

}  // namespace
