#pragma once
// What the tests of orvoplenk record as a program share: one Xvfb with openbox and one private
// PulseAudio server for the whole test program, a scene window for the takes to record, the
// recorder run with actions made during its take, and readers of what a take left.

#include "orvo_core/telemetry.hpp"
#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvo::cli::testing {

namespace fs = std::filesystem;
namespace ts = orvo::test_support;

inline ts::X11Server* server = nullptr;
inline ts::PulseServer* pulse = nullptr;

inline const auto* const kX11Environment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));
inline const auto* const kPulseEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

// A test whose takes record a scene window at 200,150 of 1200x700 (animated when asked).
class SceneTest : public ::testing::Test {
protected:
    void start_scene(const std::string& title, bool animate) {
        ts::SceneWindow w;
        w.geometry = "200,150,1200,700";
        w.title = title;
        w.animate = animate;
        auto started = ts::Scene::start(*server, ORVO_X11_SCENE, {w});
        ASSERT_TRUE(started.has_value()) << started.error();
        scene.emplace(std::move(*started));
    }
    std::optional<ts::Scene> scene;
    ts::TempDir dir;
};

// Starts record in the folder (so its --out is a relative name, take.orvoplenk unless told),
// waits for the start line (unless told "no-wait"), then runs the actions given as further words and
// waits for the program: "click:X,Y" (xdotool moves there and clicks),
// "draw:X1,Y1,X2,Y2" (a drag from the first point to the second with Alt held),
// "type:TEXT" (xdotool types it), "int", "term", "hup", "kill" (SIGINT, SIGTERM, SIGHUP, SIGKILL), "sleep:S",
// "kill-helper:NAME" (SIGKILL to the recorder's helper of that name alone). Leaves out.txt, err.txt and status in the folder.
inline constexpr const char* kDriver = R"(
cd "$1" || exit 9
program="$2"; record_args="$3"; wait_start="$4"; out="$5"; shift 5
"$program" record --out "$out" $record_args >out.txt 2>err.txt &
pid=$!
drag() {
  xdotool keydown alt sleep 0.15 mousemove $1 $2 mousedown 1 mousemove $3 $4 sleep 0.05 mouseup 1 sleep 0.05 keyup alt
}
i=0
until [ "$wait_start" = no-wait ] || grep -q "Recording. Press Ctrl+C to finish." err.txt; do
  i=$((i+1)); [ $i -gt 600 ] && break; sleep 0.05
done
for action in "$@"; do
  case "$action" in
    click:*) p=${action#click:}; xdotool mousemove --sync ${p%,*} ${p#*,} click 1; sleep 0.1 ;;
    draw:*) drag $(echo ${action#draw:} | tr , ' ') ;;
    type:*) xdotool type --delay 150 "${action#type:}" ;;
    int) kill -INT $pid ;;
    term) kill -TERM $pid ;;
    hup) kill -HUP $pid ;;
    kill) kill -KILL $pid ;;
    sleep:*) sleep ${action#sleep:} ;;
    kill-helper:*) for c in $(pgrep -P $pid -x ${action#kill-helper:}); do kill -KILL $c; done ;;
  esac
done
wait $pid
echo $? > status
)";

struct Driven {
    std::string out, err;
    int status = -1;
};

inline Driven drive(const ts::TempDir& dir, const std::string& record_args, const std::vector<std::string>& actions,
                    bool wait_for_start = true, const std::string& out = "take.orvoplenk") {
    std::vector<std::string> args{dir.path().string(), ORVOPLENK_PROGRAM, record_args,
                                  wait_for_start ? "wait" : "no-wait", out};
    args.insert(args.end(), actions.begin(), actions.end());
    const auto r = ts::run_shell(kDriver, args, ts::Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    Driven d{dir.read("out.txt"), dir.read("err.txt"), -1};
    const std::string status = dir.read("status");
    if (!status.empty()) d.status = std::stoi(status);
    return d;
}

inline std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

inline std::vector<core::Event> telemetry(const fs::path& bundle) {
    const auto bytes = ts::read_file(bundle / "telemetry.jsonl");
    auto events = core::read_telemetry(std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(events.has_value());
    return events.value_or(std::vector<core::Event>{});
}

// ffmpeg decodes the whole movie without a word.
inline void expect_plays(const fs::path& movie) {
    auto decoded = ts::run({"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "null", "-"}, ts::Stderr::join);
    EXPECT_TRUE(decoded.ok()) << movie;
    EXPECT_EQ(decoded.out, "") << movie;
}

// Where a test writes pictures for a person to look at.
inline fs::path test_output(const std::string& name) {
    return fs::path(ORVOPLENK_PROGRAM).parent_path().parent_path() / "test-output" / name;
}

}  // namespace orvo::cli::testing
