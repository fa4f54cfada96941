// orvoplenk record killed with SIGKILL in the middle of a take with every medium (screen,
// system sound and microphone from a private PulseAudio, the simulated camera, pointer
// telemetry on Xvfb, a stroke drawn on the drawing overlay, typing into the GTK window on its
// own accessibility bus): the next record into that folder publishes the interrupted take as
// "take (recovered).orvoplenk", which loads, renders and plays in ffmpeg, and keeps at least
// all but the last 2 s of screen, sound and telemetry, the stroke and the typing events. ORVO_KILL_MOMENTS and
// ORVO_KILL_SECONDS make the run longer (tools/record-kill-recovery).

#include "orvo_core/timeline/project.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "accessibility_bus.hpp"
#include "record_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <csignal>

#include <unistd.h>

namespace {

using namespace orvo;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

using namespace orvo::cli::testing;

// Starts a take with every medium, draws a stroke with Alt held, types a few characters,
// moves the pointer every 0.2 s, kills the recorder with
// SIGKILL at the moment given (seconds after its start line, and at least a second after the
// typing ended), waits for its helpers to see
// it gone, then records a 1 s take into the same folder. Prints "killed ELAPSED" (seconds
// from the start line to the kill); the second record's standard error is in err2.txt.
constexpr const char* kKillDriver = R"py(
import os, signal, subprocess, sys, time
folder, program, moment = sys.argv[1], sys.argv[2], float(sys.argv[3])
os.chdir(folder)
env = dict(os.environ, ORVO_SIMULATED_DEVICES="1")
err = open("err1.txt", "wb")
p = subprocess.Popen([program, "record", "--out", "take.orvoplenk", "--system-audio", "--microphone", "--camera",
                      "--live-ink", "--typing-zoom"],
                     stdout=subprocess.DEVNULL, stderr=err, env=env)
start = time.time()
while time.time() - start < 30:
    with open("err1.txt", "rb") as f:
        if b"Recording. Press Ctrl+C to finish." in f.read(): break
    time.sleep(0.02)
started = time.time()
subprocess.run(["xdotool", "keydown", "alt", "sleep", "0.15", "mousemove", "400", "300", "mousedown", "1",
                "mousemove", "900", "400", "sleep", "0.05", "mouseup", "1", "sleep", "0.05", "keyup", "alt"])
subprocess.run(["xdotool", "type", "--delay", "120", "abc de"])
# The pointer goes on moving for at least a second after the typing, however long that took.
until = max(moment, time.time() - started + 1.0)
i = 0
while time.time() - started < until:
    i += 1
    subprocess.run(["xdotool", "mousemove", str(300 + (i * 37) % 900), str(200 + (i * 53) % 500)])
    time.sleep(0.2)
elapsed = time.time() - started
p.send_signal(signal.SIGKILL)
p.wait()
time.sleep(1.5)
print("killed", elapsed)
with open("err2.txt", "wb") as e2:
    subprocess.run([program, "record", "--out", "take.orvoplenk", "--duration", "1"], stdout=subprocess.DEVNULL,
                   stderr=e2, env=env)
)py";

int from_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

double seconds(Tick t) { return static_cast<double>(t.value) / static_cast<double>(Tick::TICKS_PER_SECOND); }

class RecordRecovery : public SceneTest {
protected:
    void SetUp() override { start_scene("Moves", true); }
};

TEST_F(RecordRecovery, KilledTakesWithEveryMediumAreRecoveredByTheNextRecord) {
    const int moments = from_env("ORVO_KILL_MOMENTS", 3);
    const int take_seconds = from_env("ORVO_KILL_SECONDS", 6);
    std::mt19937 random(20261229);
    std::uniform_real_distribution<double> moment(1.5, take_seconds);
    auto app = ts::TypingApp::start(*server);
    ASSERT_TRUE(app.has_value()) << app.error();
    const orvo::capture::testing::OnAccessibilityBus bus(*app);
    int recovered = 0;
    for (int run = 0; run < moments; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())}));
        ASSERT_TRUE(app->focus("entry").has_value());
        ts::TempDir dir;
        const double at = moment(random);
        const auto r = ts::run({"python3", "-c", kKillDriver, dir.path().string(), ORVOPLENK_PROGRAM, std::to_string(at)},
                               ts::Stderr::join);
        ASSERT_TRUE(r.ok()) << r.out;
        const auto killed = r.out.find("killed ");
        ASSERT_NE(killed, std::string::npos) << r.out;
        const double elapsed = std::stod(r.out.substr(killed + 7));
        const std::string err = dir.read("err2.txt");
        const fs::path bundle = dir / "take (recovered).orvoplenk";
        std::string listing;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            listing += e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "") + "\n";
        ASSERT_TRUE(fs::exists(bundle)) << err << listing;
        EXPECT_NE(err.find(bundle.string()), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(dir / "take.orvoplenk")) << err;
        // Nothing of the interrupted take is left beside the projects.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string().rfind(".orvoplenk-", 0), 0u) << e.path();
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(bundle)) files.insert(e.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{"microphone.wav", "project.json", "screen.mp4", "system.wav",
                                                "telemetry.jsonl", "webcam.mp4"}));

        auto project = core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const core::Manifest& m = project->manifest;
        EXPECT_GE(seconds(m.duration), elapsed - 2.0) << "screen";
        ASSERT_TRUE(m.camera.has_value());
        ASSERT_EQ(m.audio.size(), 2u);
        for (const core::AudioTrack& track : m.audio) EXPECT_GE(seconds(track.at + track.length), elapsed - 2.0) << track.asset;
        const auto bytes = ts::read_file(bundle / "telemetry.jsonl");
        auto events = core::read_telemetry(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(events.has_value());
        ASSERT_FALSE(events->empty());
        EXPECT_GE(seconds(events->back().at), elapsed - 2.0) << "telemetry";
        const auto typed =
            std::count_if(events->begin(), events->end(), [](const core::Event& e) { return e.kind == core::EventKind::typing; });
        EXPECT_GE(typed, 2) << "typing events";
        ASSERT_EQ(m.ink->size(), 1u) << "strokes";
        EXPECT_NEAR(m.ink->front().points->front().x, 400.0 / 1920, 0.002);
        expect_plays(bundle / "screen.mp4");
        expect_plays(bundle / "webcam.mp4");
        const fs::path rendered = dir / "recovered.mp4";
        auto render = ts::run({ORVOPLENK_PROGRAM, "render", bundle.string(), "--out", rendered.string(), "--long-edge", "320"},
                              ts::Stderr::join);
        if (!render.ok()) {
            // Kept for a look: the project that did not render.
            std::error_code ignored;
            fs::copy(bundle, fs::temp_directory_path() / ("orvo-unrendered-" + std::to_string(::getpid()) + "-" + std::to_string(run)),
                     fs::copy_options::recursive, ignored);
        }
        ASSERT_TRUE(render.ok()) << render.status << " " << render.out;
        expect_plays(rendered);
        ++recovered;
        RecordProperty("kill_" + std::to_string(run), std::to_string(elapsed) + " s, kept " + std::to_string(seconds(m.duration)) + " s");
    }
    EXPECT_EQ(recovered, moments);
}

// A take killed within 0.3 s of its start line: the next record names it once, and then it is
// gone. Killed before its first index it holds nothing to recover: the note names its staging
// folder, with the reason, and says it was removed; killed just after, it is recovered. The
// record after that one says nothing of it.
TEST_F(RecordRecovery, ATakeKilledWithinAMomentOfItsStartIsReportedOnceThenGone) {
    int removed = 0;
    for (const char* moment : {"0", "0.1", "0.2", "0.3"}) {
        SCOPED_TRACE(std::string("killed ") + moment + " s after the start line");
        ts::TempDir place;
        const Driven killed = drive(place, "", {std::string("sleep:") + moment, "kill"});
        EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        std::vector<fs::path> staging;
        for (const auto& e : fs::directory_iterator(place.path()))
            if (e.path().filename().string().starts_with(".orvoplenk-")) staging.push_back(e.path());
        ASSERT_EQ(staging.size(), 1u) << killed.err;

        const Driven next = drive(place, "--duration 1", {});
        EXPECT_EQ(next.status, 0) << next.err;
        const std::string kNote = "Перерваний запис ";
        const auto at = next.err.find(kNote);
        ASSERT_NE(at, std::string::npos) << next.err;
        EXPECT_EQ(next.err.find(kNote, at + 1), std::string::npos) << "named once: " << next.err;
        const std::string line = next.err.substr(at, next.err.find('\n', at) - at);
        const fs::path recovered = place / "take (recovered).orvoplenk";
        const int removed_before = removed;
        if (line.starts_with("Перерваний запис у " + staging[0].string() + " не вдалося відновити: ")) {
            EXPECT_NE(line.find("У ньому не було нічого, що варто зберегти, тож його видалено"), std::string::npos) << line;
            EXPECT_FALSE(fs::exists(recovered));
            ++removed;
        } else {
            EXPECT_EQ(line, "Перерваний запис відновлено як " + recovered.string());
            EXPECT_TRUE(core::timeline::Project::load(recovered.c_str()).has_value());
        }
        EXPECT_FALSE(fs::exists(staging[0]));
        EXPECT_TRUE(fs::exists(place / "take.orvoplenk"));

        const Driven third = drive(place, "--duration 1", {}, true, "again.orvoplenk");
        EXPECT_EQ(third.status, 0) << third.err;
        EXPECT_EQ(third.err.find(kNote), std::string::npos) << third.err;
        for (const auto& e : fs::directory_iterator(place.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.starts_with(".orvoplenk-") || name.starts_with("OrvoPlenk ")) << name;
        }
        RecordProperty(std::string("killed_") + moment, removed > removed_before ? "removed" : "recovered");
    }
    // At least the kill at the start line itself came before the first index.
    EXPECT_GE(removed, 1);
}

}  // namespace
