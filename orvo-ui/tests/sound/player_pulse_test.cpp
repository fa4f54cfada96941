// The monitor on a PulseAudio null sink: the sound recorded back from the
// sink's monitor with parec, measured by sox, and the sink's removal while it
// plays.

#include "orvo_ui/sound/player.hpp"

#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "sound_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvo::ui::sound {
namespace {

namespace ts = orvo::test_support;
using core::testing::sec;
using namespace std::chrono_literals;

ts::PulseServer* pulse = nullptr;
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

// A silent null sink of its own, made the default sink while the test runs.
class OwnSink {
public:
    explicit OwnSink(std::string name) : name_(std::move(name)) {
        auto loaded = pulse->pactl({"load-module", "module-null-sink", "sink_name=" + name_});
        EXPECT_TRUE(loaded) << loaded.error();
        if (loaded) module_ = loaded->substr(0, loaded->find_first_of("\r\n"));
        auto set = pulse->pactl({"set-default-sink", name_});
        EXPECT_TRUE(set) << set.error();
        // The server moves the streams of the old default sink along (the fixture's sine among
        // them); they go back, so that only the monitor plays here.
        auto inputs = pulse->pactl({"list", "short", "sink-inputs"});
        EXPECT_TRUE(inputs) << inputs.error();
        std::istringstream lines(inputs.value_or(""));
        for (std::string line; std::getline(lines, line);) {
            const auto id = line.substr(0, line.find('\t'));
            if (!id.empty()) {
                EXPECT_TRUE(pulse->pactl({"move-sink-input", id, "orvo_test_sink"}));
            }
        }
    }
    ~OwnSink() {
        if (!module_.empty()) (void)pulse->pactl({"unload-module", module_});
        (void)pulse->pactl({"set-default-sink", "orvo_test_sink"});
    }
    void unload() {
        auto r = pulse->pactl({"unload-module", module_});
        EXPECT_TRUE(r) << r.error();
        module_.clear();
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string module_;
};

double stat_value(const std::string& text, const std::string& key) {
    std::smatch m;
    const std::regex re(key + R"(:\s*(-?[0-9.]+))");
    if (!std::regex_search(text, m, re)) return -1;
    return std::stod(m[1]);
}

TEST(PulsePlayerTest, NullSinkCarriesTheTrackAtItsFrequencyAndLevel) {
    ASSERT_NE(pulse, nullptr);
    testing::Bundle bundle;
    bundle.manifest = core::testing::plain_manifest(6);
    const auto tone = bundle.dir.path() / "tone.wav";
    auto made = ts::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "6", "sine", "440",
                         "vol", "0.5"});
    ASSERT_TRUE(made.ok());
    bundle.manifest.audio = {core::testing::audio_track("tone.wav", 6)};
    const auto project = bundle.load();
    OwnSink sink("orvo_monitor_sink");

    auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(player) << player.error().text();
    std::this_thread::sleep_for(500ms);

    // 1.5 s of the monitor (576,000 bytes), well inside the six-second track.
    const auto raw = bundle.dir.path() / "heard.raw";
    auto heard = ts::run_shell("timeout 20 parec --latency-msec=20 -d \"$1\" --raw --format=float32le --rate=48000 "
                               "--channels=2 | head -c 576000 > \"$2\"",
                               {sink.name() + ".monitor", raw.string()});
    EXPECT_TRUE(heard.ok());
    EXPECT_TRUE(player->check());
    ASSERT_EQ(std::filesystem::file_size(raw), 576000u);

    auto stat = ts::run({"sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", raw.string(),
                         "-n", "trim", "0.2", "1.2", "remix", "1", "stat"},
                        ts::Stderr::capture);
    ASSERT_TRUE(stat.ok()) << stat.err;
    const double frequency = stat_value(stat.err, "Rough\\s+frequency");
    const double maximum = stat_value(stat.err, "Maximum amplitude");
    const double rms = stat_value(stat.err, "RMS\\s+amplitude");
    EXPECT_NEAR(frequency, 440, 5) << stat.err;
    EXPECT_NEAR(maximum, 0.5, 0.02) << stat.err;
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02) << stat.err;
}

TEST(PulsePlayerTest, DefaultConfigurationIsFloatAtTheSinksLayout) {
    ASSERT_NE(pulse, nullptr);
    auto loaded = pulse->pactl({"load-module", "module-null-sink", "sink_name=orvo_layout_sink", "channels=6",
                                "rate=44100", "format=s16le"});
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(pulse->pactl({"set-default-sink", "orvo_layout_sink"}));
    auto device = platform::pulse_audio_output_host().default_output();
    ASSERT_TRUE(device && *device);
    auto config = (*device)->default_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->channels, 6u);
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_EQ(config->format, platform::SampleFormat::f32);
    (void)pulse->pactl({"unload-module", loaded->substr(0, loaded->find_first_of("\r\n"))});
    (void)pulse->pactl({"set-default-sink", "orvo_test_sink"});
}

TEST(PulsePlayerTest, RemovedSinkGivesTheDeviceTextAtTheNextCheck) {
    ASSERT_NE(pulse, nullptr);
    testing::Bundle bundle;
    bundle.manifest = core::testing::plain_manifest(10);
    bundle.file("t.wav", testing::constant_stereo(480000, 3000, 3000));
    bundle.manifest.audio = {core::testing::audio_track("t.wav", 10)};
    const auto project = bundle.load();
    OwnSink sink("orvo_unplugged_sink");
    auto player = Player::monitor(project, Tick::zero(), std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(player) << player.error().text();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(player->check());
    sink.unload();
    std::expected<void, core::AppError> checked;
    const auto deadline = Clock::now() + 10s;
    while ((checked = player->check()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "The requested device is no longer available. For example, it has been unplugged.");
}

}  // namespace
}  // namespace orvo::ui::sound
