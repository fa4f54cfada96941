// orvoplenk record on a wlroots desktop: a headless sway session whose portal asks nothing
// and gives the pointer only inside the picture. The take is read back: the scene's frames,
// the cursor drawn at the place the test moved it to, and the note that says so.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/sway_session.hpp"
#include "tone_track.hpp"
#include "wayland_take_fixture.hpp"

#include "orvo_core/timeline/project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

// The grey levels of a square of `size` at (x, y) (x, y and size even) of the movie's frame at `seconds`.
std::string greys_at(const fs::path& movie, double seconds, int x, int y, int size) {
    const auto r = ts::run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1",
                            "-vf",
                            "crop=" + std::to_string(size) + ":" + std::to_string(size) + ":" + std::to_string(x) + ":" +
                                std::to_string(y),
                            "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                           ts::Stderr::capture);
    return r.ok() ? r.out : std::string();
}

// How many of the square's pixels are far from the scene's block grey 0x40.
int off_block(const std::string& greys) {
    int n = 0;
    for (char c : greys) n += std::abs(static_cast<unsigned char>(c) - 0x40) > 24;
    return n;
}

using RecordOnWlroots = WaylandTakeTest<ts::SwaySession>;

// The display take asks nothing, records the output for its duration with the scene's
// frames in order, the cursor in the picture where the pointer went, and the note that the
// pointer is in the picture and was not recorded apart.
TEST_F(RecordOnWlroots, ADisplayTakeHasTheCursorInThePictureAndSaysSo) {
    ASSERT_TRUE(session_->move_pointer(300, 200));
    const fs::path bundle = out_ / "take.orvoplenk";
    auto take = record("take.orvoplenk", {"--duration", "6"});
    ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take.text() << session_->log("xdg-desktop-portal-wlr");
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(session_->move_pointer(1500, 900));
    const double moved = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, bundle, "6.00", 0, ended));
    EXPECT_TRUE(ended.events.empty());
    EXPECT_NE(ended.text.find("Відео збережено з курсором у зображенні"), std::string::npos) << ended.text;

    const fs::path screen = bundle / "screen.mp4";
    expect_scene_in_order(screen, 80, 90, true);

    // The cursor: drawn at (300, 200) before the move and at (1500, 900) after it, not where it is not.
    fs::create_directories(ORVO_TEST_OUTPUT);
    for (auto [seconds, name] : {std::pair{1.0, "wlroots-before-move.png"}, std::pair{moved + 1.5, "wlroots-after-move.png"}})
        ts::run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", screen.string(), "-frames:v", "1",
                 (fs::path(ORVO_TEST_OUTPUT) / name).string()});
    EXPECT_GT(off_block(greys_at(screen, 1.0, 300, 200, 16)), 20) << "no cursor at (300, 200)";
    EXPECT_EQ(off_block(greys_at(screen, 1.0, 1500, 900, 16)), 0);
    EXPECT_GT(off_block(greys_at(screen, moved + 1.5, 1500, 900, 16)), 20) << "no cursor at (1500, 900)";
    EXPECT_EQ(off_block(greys_at(screen, moved + 1.5, 300, 200, 16)), 0);
}

// The same session with PipeWire's PulseAudio server: two null sinks, the default one
// playing a 1 kHz tone (its monitor is the system audio), the other a 440 Hz one under a
// source made from its monitor, the default source (the microphone).
class RecordOnWlrootsWithPipeWireSound : public RecordOnWlroots {
protected:
    orvo::test_support::WaylandSession::Options session_options() const override { return {.pulse = true}; }
    void SetUp() override {
        RecordOnWlroots::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"load-module", "module-null-sink", "sink_name=orvo_system"},
              {"load-module", "module-null-sink", "sink_name=orvo_voice"},
              {"load-module", "module-remap-source", "source_name=orvo_microphone", "master=orvo_voice.monitor"},
              {"set-default-sink", "orvo_system"},
              {"set-default-source", "orvo_microphone"}}) {
            auto ran = session_->run("/usr/bin/pactl", args);
            ASSERT_TRUE(ran && ran->status.success()) << "pactl " << args[0] << " " << args[1] << ": "
                                                      << (ran ? ran->err : ran.error().message());
        }
        const fs::path tones = session_->user_folder("tones");
        for (auto [frequency, sink] : {std::pair{1000, "orvo_system"}, std::pair{440, "orvo_voice"}}) {
            const fs::path wav = tones / (std::string(sink) + ".wav");
            const auto made = ts::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(), "synth", "180", "sine",
                                       std::to_string(frequency), "vol", "0.5"},
                                      ts::Stderr::join);
            ASSERT_TRUE(made.ok()) << made.out;
            auto player = session_->launch("/usr/bin/paplay", {"--device=" + std::string(sink), wav.string()}, sink);
            ASSERT_TRUE(player) << player.error();
            players_.push_back(std::move(*player));
        }
        // Both tones play before the take starts.
        std::this_thread::sleep_for(1s);
        for (auto& p : players_) ASSERT_FALSE(p.wait_end(0ms)) << "paplay ended: " << p.text();
    }
    void TearDown() override {
        players_.clear();
        RecordOnWlroots::TearDown();
    }
    std::vector<ts::SessionProgram> players_;
};

// A take with the system audio and the microphone through PipeWire's PulseAudio server:
// each track carries its own tone from the start. Holes are not checked here: the tones come
// from paplay, a client of the graph, which on a loaded machine misses a cycle now and then
// (PipeWire logs "client too slow! rate:256/48000"), and the sink then plays a cycle of
// silence; the PulseAudio tests check holes with tones made inside the server.
TEST_F(RecordOnWlrootsWithPipeWireSound, SystemAudioAndMicrophoneCarryTheirTones) {
    auto take = record("sound.orvoplenk", {"--duration", "4", "--system-audio", "--microphone"});
    const auto ended = take.wait_end(60s);
    ASSERT_TRUE(ended) << take.text();
    ASSERT_EQ(ended->code, 0) << take.text() << session_->log("pipewire-pulse");
    const fs::path bundle = out_ / "sound.orvoplenk";
    auto project = orvo::core::timeline::Project::load(bundle.c_str());
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    ASSERT_EQ(project->manifest.audio.size(), 2u);
    bool heard[2] = {false, false};
    for (const orvo::core::AudioTrack& track : project->manifest.audio) {
        const bool microphone = track.is_microphone();
        SCOPED_TRACE(track.asset);
        const ToneTrack t = tone_track(bundle / track.asset, track, microphone ? 440.0 : 1000.0);
        EXPECT_GT(t.peak, 0.1f) << "no sound";
        EXPECT_LE(t.first_sound_s, 0.1);
        EXPECT_GT(t.tone_share, 0.9) << "not the tone played into the " << (microphone ? "default source" : "default sink (its monitor is the system audio)");
        heard[microphone] = t.peak > 0.1f && t.tone_share > 0.9;
        std::printf("%s: first sound at %.4f s, tone share %.3f, longest hole %.4f s, largest phase jump %.3f\n",
                    microphone ? "microphone" : "system", t.first_sound_s, t.tone_share, t.longest_hole_s,
                    t.largest_phase_jump);
    }
    EXPECT_TRUE(heard[0] && heard[1]);
}

// Ten 4 s takes in a row through PipeWire's PulseAudio server, each with both tones playing
// from before it: every take keeps 4.00 s from where "Recording." was shown (the microphone's
// track did not move its start) and opens with each tone within 50 ms. Holes are printed, not
// checked, for the reason above.
TEST_F(RecordOnWlrootsWithPipeWireSound, TenTakesInARowOpenWithTheirTonesAndKeepTheirFourSeconds) {
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("take " + std::to_string(n));
        const std::string name = "take-" + std::to_string(n) + ".orvoplenk";
        auto take = record(name, {"--duration", "4", "--system-audio", "--microphone"});
        const auto ended = take.wait_end(60s);
        ASSERT_TRUE(ended) << take.text();
        ASSERT_EQ(ended->code, 0) << take.text() << session_->log("pipewire-pulse");
        const fs::path bundle = out_ / name;
        auto project = orvo::core::timeline::Project::load(bundle.c_str());
        ASSERT_TRUE(project.has_value()) << project.error().to_string();
        const auto& m = project->manifest;
        const double kept_start = m.trim ? m.trim->start.to_seconds() : 0.0;
        const double kept_end = m.trim ? m.trim->end.to_seconds() : m.duration.to_seconds();
        std::printf("take %2d: kept %.4f s from %.4f s of %.4f s", n, kept_end - kept_start, kept_start,
                    m.duration.to_seconds());
        EXPECT_NEAR(kept_end - kept_start, 4.0, 1.0 / 30);
        ASSERT_EQ(m.audio.size(), 2u);
        for (const orvo::core::AudioTrack& track : m.audio) {
            const ToneTrack t = tone_track(bundle / track.asset, track, track.is_microphone() ? 440.0 : 1000.0);
            std::printf("; %s to %.4f s, first sound %+.4f s from the kept start, longest hole %.4f s",
                        track.asset.c_str(), (track.at + track.length).to_seconds(), t.first_sound_s - kept_start,
                        t.longest_hole_s);
            EXPECT_GT(t.peak, 0.1f) << track.asset << ": no sound";
            EXPECT_LE(t.first_sound_s - kept_start, 0.050) << track.asset << ": the take opens silent";
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace
