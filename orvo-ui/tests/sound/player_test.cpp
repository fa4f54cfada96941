// The monitor on simulated output devices: what each device layout hears,
// where mixing starts and ends, the refusals, device loss, and when a running
// monitor still fits the playback.

#include "orvo_ui/sound/player.hpp"

#include "sound_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace orvo::ui::sound {
namespace {

using core::testing::sec;
using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::SimulatedAudioOutput;
using platform::SimulatedAudioOutputHost;

class SimulatedPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        was_ = Language::current();
        Language::activate(Language::English);
    }
    void TearDown() override { Language::activate(was_); }

    // A 0.1 s edit (4,800 frames at 48 kHz) whose one track holds left 0.5, right 0.25 throughout.
    core::timeline::Project constant_project() {
        bundle.manifest = core::testing::plain_manifest(0.1);
        bundle.file("dc.wav", testing::constant_stereo(4800, 16384, 8192));
        bundle.manifest.audio = {core::testing::audio_track("dc.wav", 0.1)};
        return bundle.load();
    }

    // Waits until the device has played `frames` frames (bounded by a generous deadline).
    static void play_until(const SimulatedAudioOutputHost& host, std::size_t samples) {
        const auto deadline = Clock::now() + 20s;
        while (host.played().size() < samples && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    }

    testing::Bundle bundle;
    Language was_ = Language::Ukrainian;
};

struct LayoutCase {
    const char* name;
    std::uint32_t channels;
    std::vector<float> heard;  // one frame while the track sounds
};

// Every frame that is not silence sounds the track's frame in the device's
// layout, and exactly the frames from the start position to the end of the
// edit sound: the last block is cut at the end frame, never past it.
TEST_F(SimulatedPlayerTest, DeviceLayoutsHearTheMixFromPositionToEnd) {
    const std::vector<LayoutCase> cases = {
        {"mono hears the average", 1, {0.375f}},
        {"stereo", 2, {0.5f, 0.25f}},
        {"six channels hear the first two only", 6, {0.5f, 0.25f, 0, 0, 0, 0}},
    };
    const auto project = constant_project();
    for (const auto& c : cases) {
        for (const double from : {0.0, 0.0371}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(from));
            SimulatedAudioOutputHost host(SimulatedAudioOutput{{c.channels, 48000, SampleFormat::f32}, 256});
            auto player = Player::monitor(project, sec(from), std::nullopt, {}, std::nullopt, host);
            ASSERT_TRUE(player) << player.error().text();
            const std::uint64_t first = sec(from).to_rational_round(1, 48000);
            EXPECT_EQ(player->first_frame(), first);
            EXPECT_EQ(player->end_frame(), 4800u);
            play_until(host, (4800 + 4096) * c.channels);
            const auto played = host.played();
            std::size_t sounding = 0;
            for (std::size_t i = 0; i + c.channels <= played.size(); i += c.channels) {
                std::vector<float> frame(played.begin() + i, played.begin() + i + c.channels);
                if (frame == std::vector<float>(c.channels, 0.0f)) continue;
                ++sounding;
                ASSERT_EQ(frame, c.heard) << "frame " << i / c.channels;
            }
            EXPECT_EQ(sounding, 4800 - first);
            EXPECT_TRUE(player->check());
        }
    }
}

TEST_F(SimulatedPlayerTest, PlayheadAtOrAfterTheEndPlaysSilence) {
    const auto project = constant_project();
    struct Case {
        const char* name;
        Tick position;
        std::optional<Tick> stop;
    };
    const std::vector<Case> cases = {
        {"at the end of the edit", sec(0.1), std::nullopt},
        {"past the end of the edit", sec(0.5), std::nullopt},
        {"at the end bound", sec(0.05), sec(0.05)},
        {"past the end bound", sec(0.06), sec(0.02)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
        auto player = Player::monitor(project, c.position, std::nullopt, {}, c.stop, host);
        ASSERT_TRUE(player) << player.error().text();
        play_until(host, 9600);
        const auto played = host.played();
        ASSERT_GE(played.size(), 9600u);
        EXPECT_EQ(std::count(played.begin(), played.end(), 0.0f), static_cast<std::ptrdiff_t>(played.size()));
    }
}

// An end bound inside the edit ends the sound there.
TEST_F(SimulatedPlayerTest, EndBoundCutsTheSound) {
    const auto project = constant_project();
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
    auto player = Player::monitor(project, sec(0.01), std::nullopt, {}, sec(0.03), host);
    ASSERT_TRUE(player) << player.error().text();
    EXPECT_EQ(player->first_frame(), 480u);
    EXPECT_EQ(player->end_frame(), 1440u);
    play_until(host, 8192);
    const auto played = host.played();
    std::size_t sounding = 0;
    for (std::size_t i = 0; i + 2 <= played.size(); i += 2) sounding += played[i] != 0.0f;
    EXPECT_EQ(sounding, 960u);
}

// Leaving a track out of the mix: the other track still sounds.
TEST_F(SimulatedPlayerTest, ExceptLeavesOneTrackOut) {
    bundle.manifest = core::testing::plain_manifest(0.1);
    bundle.file("a.wav", testing::constant_stereo(4800, 8192, 8192));
    bundle.file("b.wav", testing::constant_stereo(4800, 4096, 4096));
    bundle.manifest.audio = {core::testing::audio_track("a.wav", 0.1), core::testing::audio_track("b.wav", 0.1)};
    const auto project = bundle.load();
    for (const auto& [except, level] : std::vector<std::pair<std::optional<std::size_t>, float>>{
             {std::nullopt, 0.375f}, {0, 0.125f}, {1, 0.25f}}) {
        SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
        auto player = Player::monitor(project, Tick::zero(), except, {}, std::nullopt, host);
        ASSERT_TRUE(player) << player.error().text();
        play_until(host, 9600 + 8192);
        std::size_t sounding = 0;
        for (float s : host.played()) {
            if (s == 0.0f) continue;
            ++sounding;
            ASSERT_EQ(s, level);
        }
        EXPECT_EQ(sounding, 9600u);
    }
}

TEST_F(SimulatedPlayerTest, DevicesThatCannotPlayAreRefused) {
    const auto project = constant_project();
    struct Case {
        const char* name;
        SimulatedAudioOutput device;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"16-bit default format", {{2, 48000, SampleFormat::i16}, 256}, "Unsupported audio output format"},
        {"24-bit default format", {{2, 44100, SampleFormat::i24}, 256}, "Unsupported audio output format"},
        {"no device", {{2, 48000, SampleFormat::f32}, 256, -1, false}, "No audio output available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedAudioOutputHost host(c.device);
        auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, host);
        ASSERT_FALSE(player);
        EXPECT_EQ(player.error().message, c.message);
        EXPECT_EQ(host.buffers(), 0u);
    }
    // The same refusal in Ukrainian.
    Language::activate(Language::Ukrainian);
    SimulatedAudioOutputHost none(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256, -1, false});
    auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, none);
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().message, "Відсутній аудіовихід");
}

// A mixing failure (a track file cut short of its header's length) reaches the caller through check.
TEST_F(SimulatedPlayerTest, MixingFailureArrivesThroughCheck) {
    bundle.manifest = core::testing::plain_manifest(1);
    auto bytes = testing::constant_stereo(48000, 1000, 1000);
    bytes.resize(bytes.size() - 40000 * 4);
    bundle.file("short.wav", bytes);
    bundle.manifest.audio = {core::testing::audio_track("short.wav", 1)};
    const auto project = bundle.load();
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
    auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, host);
    ASSERT_TRUE(player) << player.error().text();
    std::expected<void, core::AppError> checked;
    const auto deadline = Clock::now() + 20s;
    while ((checked = player->check()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message.find("Truncated PCM source"), std::string::npos) << checked.error().message;
    EXPECT_TRUE(player->check()) << "one text per call";
}

TEST_F(SimulatedPlayerTest, LostDeviceArrivesThroughCheck) {
    const auto project = constant_project();
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256, 2048});
    auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, host);
    ASSERT_TRUE(player) << player.error().text();
    std::expected<void, core::AppError> checked;
    const auto deadline = Clock::now() + 20s;
    while ((checked = player->check()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, platform::kDeviceGone);
    EXPECT_EQ(host.played().size(), 2048u * 2);
}

// Dropping a player stops the device at once.
TEST_F(SimulatedPlayerTest, DroppingStopsTheOutput) {
    const auto project = constant_project();
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
    {
        auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, host);
        ASSERT_TRUE(player) << player.error().text();
        play_until(host, 1024);
    }
    const auto buffers = host.buffers();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(host.buffers(), buffers);
}

// The names of this process's threads, as the system keeps them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST_F(SimulatedPlayerTest, MixingThreadCarriesItsNameAndEndsAfterTheDrop) {
    bundle.manifest = core::testing::plain_manifest(60);
    bundle.file("long.wav", testing::constant_stereo(48000 * 60, 10, 10));
    bundle.manifest.audio = {core::testing::audio_track("long.wav", 60)};
    const auto project = bundle.load();
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
    const auto mixing = [] {
        const auto names = thread_names();
        return std::count(names.begin(), names.end(), "orvo-audio-play");
    };
    {
        auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt, host);
        ASSERT_TRUE(player) << player.error().text();
        // The thread names itself once it runs.
        const auto named = Clock::now() + 20s;
        while (mixing() == 0 && Clock::now() < named) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(mixing(), 1);
    }
    // Detached, it ends at its next hand-over.
    const auto deadline = Clock::now() + 20s;
    while (mixing() > 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(mixing(), 0);
}

TEST_F(SimulatedPlayerTest, MatchesOnlyWhilePlaybackFits) {
    bundle.manifest = core::testing::plain_manifest(4);
    bundle.file("t.wav", testing::constant_stereo(48000, 100, 100));
    bundle.manifest.audio = {core::testing::audio_track("t.wav", 1)};
    const auto project = bundle.load();
    core::SoundEffects effects;
    effects.clicks = {true, 40};
    SimulatedAudioOutputHost host(SimulatedAudioOutput{{2, 48000, SampleFormat::f32}, 256});
    const Tick start = sec(1);
    auto player = Player::monitor(project, start, std::nullopt, effects, sec(3), host);
    ASSERT_TRUE(player) << player.error().text();
    const auto t0 = player->started_at();

    using Change = std::function<void(core::timeline::Project&)>;
    struct Case {
        const char* name;
        double elapsed;   // wall-clock seconds since the start
        double advanced;  // playhead seconds since the start
        Change change;
        std::optional<core::SoundEffects> effects;
        std::optional<std::optional<Tick>> stop;
        bool fits;
    };
    auto other = effects;
    other.transitions.enabled = true;
    auto louder = effects;
    louder.clicks.volume = 41;
    const std::vector<Case> cases = {
        {"in step", 1.0, 1.0, {}, {}, {}, true},
        {"in step at the start", 0.0, 0.0, {}, {}, {}, true},
        {"0.179 s ahead", 1.0, 1.179, {}, {}, {}, true},
        {"0.179 s behind", 1.0, 0.821, {}, {}, {}, true},
        {"0.181 s ahead", 1.0, 1.181, {}, {}, {}, false},
        {"0.181 s behind", 1.0, 0.819, {}, {}, {}, false},
        {"a seek back", 1.0, -0.5, {}, {}, {}, false},
        {"other effects", 0.5, 0.5, {}, other, {}, false},
        {"louder clicks", 0.5, 0.5, {}, louder, {}, false},
        {"no end bound", 0.5, 0.5, {}, {}, std::optional<Tick>(), false},
        {"another end bound", 0.5, 0.5, {}, {}, std::optional<Tick>(sec(3.5)), false},
        {"rebuilt equal sound plan", 0.5, 0.5, [](auto& p) { p.rebuild_sounds(); }, {}, {}, false},
        {"track gain", 0.5, 0.5, [](auto& p) { p.manifest.audio[0].gain = 0.5f; }, {}, {}, false},
        {"track muted", 0.5, 0.5, [](auto& p) { p.manifest.audio[0].muted = true; }, {}, {}, false},
        {"track moved", 0.5, 0.5, [](auto& p) { p.manifest.audio[0].at = sec(0.5); }, {}, {}, false},
        {"track added", 0.5, 0.5, [](auto& p) { p.manifest.audio.push_back(p.manifest.audio[0]); }, {}, {}, false},
        {"trim", 0.5, 0.5, [](auto& p) { p.manifest.trim = core::Trim{sec(0), sec(3.9)}; }, {}, {}, false},
        {"removed span", 0.5, 0.5, [](auto& p) { p.manifest.removed.push_back({sec(2), sec(2.5)}); }, {}, {}, false},
        {"scene changed", 0.5, 0.5,
         [](auto& p) {
             core::Scene s;
             s.bounds = s.range = core::Trim{sec(0), sec(4)};
             p.manifest.scenes.push_back(s);
         },
         {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = project;
        if (c.change) c.change(p);
        const auto now = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.elapsed));
        EXPECT_EQ(player->matches(p, start + sec(c.advanced), c.effects.value_or(effects), c.stop.value_or(sec(3)), now),
                  c.fits);
    }
}

}  // namespace
}  // namespace orvo::ui::sound
