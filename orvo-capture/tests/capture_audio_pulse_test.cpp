#include "orvo_capture/capture_audio.hpp"

#include "orvo_test_support/pulse_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvo::Tick;
using orvo::capture::make_channel;
using orvo::capture::Notice;
using orvo::capture::audio::CaptureAudio;
using orvo::test_support::PulseServer;
using orvo::test_support::run;
using orvo::test_support::Stderr;
using orvo::test_support::TempDir;

class PulseAudioTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = PulseServer::start();
        ASSERT_TRUE(s) << s.error();
        server = new PulseServer(std::move(*s));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static PulseServer* server;
};
PulseServer* PulseAudioTest::server = nullptr;

// sox's rough frequency of the first channel alone, or of the whole file.
double rough_frequency(const std::filesystem::path& file, bool first_channel) {
    std::vector<std::string> argv{"sox", file.string(), "-n"};
    if (first_channel) argv.insert(argv.end(), {"remix", "1"});
    argv.push_back("stat");
    auto r = run(argv, Stderr::join);
    EXPECT_TRUE(r.ok()) << r.out;
    const auto at = r.out.find("Rough   frequency:");
    if (at == std::string::npos) return 0;
    return std::stod(r.out.substr(at + 18));
}

std::string soxi(const std::string& option, const std::filesystem::path& file) {
    auto r = run({"soxi", option, file.string()});
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

TEST_F(PulseAudioTest, InputListHoldsTheMicrophoneAndNoMonitor) {
    auto devices = orvo::platform::list_audio_inputs();
    ASSERT_TRUE(devices) << devices.error().detail;
    bool mic = false;
    for (const auto& d : *devices) {
        EXPECT_FALSE(d.id.ends_with(".monitor")) << d.id;
        EXPECT_FALSE(d.name.empty()) << d.id;
        mic = mic || d.id == "orvo_test_mic";
    }
    EXPECT_TRUE(mic);
}

// The system audio is the monitor of whichever sink is the default, named as the server names it.
TEST_F(PulseAudioTest, TheSystemAudioIsTheDefaultSinksMonitor) {
    for (const std::string sink : {"orvo_test_speech_sink", "orvo_test_sink"}) {
        ASSERT_TRUE(server->pactl({"set-default-sink", sink}));
        auto source = orvo::platform::system_audio_source();
        ASSERT_TRUE(source) << source.error();
        EXPECT_EQ(*source, std::optional<std::string>(sink + ".monitor"));
    }
}

TEST_F(PulseAudioTest, ThreeSecondsGiveStereoFilesWithTheirTones) {
    TempDir dir;
    auto [sender, receiver] = make_channel<Notice>();
    orvo::platform::AudioOutputs outputs;
    outputs.microphone_id = "orvo_test_mic";
    orvo::Language::activate(orvo::Language::Ukrainian);
    auto system = CaptureAudio::attach(outputs, dir.path(), false, sender);
    auto microphone = CaptureAudio::attach(outputs, dir.path(), true, sender);

    const std::int64_t start = orvo::platform::host_time_ns();
    auto capture = orvo::platform::AudioCapture::start(outputs);
    ASSERT_TRUE(capture) << capture.error().detail;
    std::this_thread::sleep_for(3s);
    capture->stop();
    const std::int64_t end = orvo::platform::host_time_ns();
    const Tick recorded = Tick::from_units(end - start, 1'000'000'000);
    if (auto n = receiver.try_receive()) FAIL() << std::get<Notice::Failed>(n->value).message;

    const struct {
        std::shared_ptr<CaptureAudio> audio;
        const char* file;
        const char* name;
        double tone;
    } sources[] = {{system, "system.wav", "Системний звук", 1000}, {microphone, "microphone.wav", "Мікрофон", 440}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.file);
        ASSERT_TRUE(s.audio->has_writer());
        auto track = s.audio->finish(start, recorded);
        ASSERT_TRUE(track) << track.error().to_string();
        ASSERT_TRUE(*track);
        const auto& t = **track;
        EXPECT_EQ(t.asset, s.file);
        EXPECT_EQ(t.name, s.name);
        EXPECT_NEAR(t.source_length.to_seconds(), recorded.to_seconds(), 0.050);
        EXPECT_NEAR((t.at + t.length).to_seconds(), recorded.to_seconds(), 0.050);
        const auto file = dir.path() / s.file;
        EXPECT_EQ(soxi("-r", file), "48000");
        EXPECT_EQ(soxi("-c", file), "2");
        EXPECT_EQ(soxi("-b", file), "16");
        // On one channel sox finds the tone; on the stereo file it reports the tone / sqrt 2.
        EXPECT_NEAR(rough_frequency(file, true), s.tone, s.tone * 0.05);
        EXPECT_NEAR(rough_frequency(file, false), s.tone / std::sqrt(2.0), s.tone / std::sqrt(2.0) * 0.05);
    }
}

TEST_F(PulseAudioTest, ASuspendedSinkDeliversNothingAndGivesNoTrack) {
    ASSERT_TRUE(server->pactl({"suspend-sink", "orvo_test_sink", "1"}));
    TempDir dir;
    auto [sender, receiver] = make_channel<Notice>();
    orvo::platform::AudioOutputs outputs;
    auto system = CaptureAudio::attach(outputs, dir.path(), false, sender);
    const std::int64_t start = orvo::platform::host_time_ns();
    {
        auto capture = orvo::platform::AudioCapture::start(outputs);
        ASSERT_TRUE(capture) << capture.error().detail;
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(server->pactl({"suspend-sink", "orvo_test_sink", "0"}));
    EXPECT_FALSE(system->has_writer());
    auto track = system->finish(start, Tick::from_seconds(0.5));
    ASSERT_TRUE(track);
    EXPECT_FALSE(*track);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "system.wav"));
}

TEST_F(PulseAudioTest, AMissingMicrophoneIsRefusedAsMissingWithTheServersText) {
    orvo::platform::AudioOutputs outputs;
    outputs.microphone_id = "orvo_no_such_source";
    outputs.add(orvo::platform::AudioSourceKind::microphone, [](const orvo::platform::AudioBuffer&) {});
    auto capture = orvo::platform::AudioCapture::start(outputs);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().fault, orvo::platform::SoundServerFault::no_microphone);
    EXPECT_NE(capture.error().detail.find("No such entity"), std::string::npos) << capture.error().detail;
}

}  // namespace
