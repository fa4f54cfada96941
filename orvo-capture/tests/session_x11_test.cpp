// Whole recording sessions with real takes on Xvfb (openbox) and a private PulseAudio server:
// pause and resume join two takes, stop while paused, a second take whose microphone vanished.

#include "orvo_capture/session.hpp"

#include "take_fixture.hpp"

#include <sstream>

namespace orvo::capture::take_testing {
namespace {

using session::Phase;
using session::Session;
using session::SessionResult;

class RealSession : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = std::make_unique<ts::Scene>(start_scene({scene_window("100,100,800,600", "Session scene", "E03030,30C040,3050E0,E0D030", true)}));
    }

    std::expected<Session, Error> start(Devices options, std::chrono::nanoseconds countdown = 0ns) {
        return Session::start_interactive(destination(), CaptureTarget{CaptureTarget::MainDisplay{}}, options,
                                          std::nullopt, countdown, nullptr, std::nullopt);
    }
    fs::path destination() const { return dir.path() / "Recording.orvoplenk"; }

    static void wait_for(const Session& s, Phase::Kind kind) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (s.phase().kind != kind && !s.is_finished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(s.phase().kind, kind);
    }
    static SessionResult finish(Session& s) {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto r = s.try_finish()) return std::move(*r);
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the session did not end";
        return std::unexpected(Error(Error::System{"timeout"}));
    }
    std::vector<fs::path> takes_folders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("OrvoPlenk Takes ", 0) == 0) out.push_back(e.path());
        return out;
    }

    std::unique_ptr<ts::Scene> scene_;
    ts::TempDir dir;
};

TEST_F(RealSession, PauseAndResumeRecordTwoTakesJoinedIntoTheDestination) {
    Devices options = plain_options();
    options.microphone = true;
    auto s = start(options);
    ASSERT_TRUE(s) << s.error().chain();
    EXPECT_EQ(s->phase().kind, Phase::Starting) << "a countdown of zero starts at once";
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(1200ms);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    ASSERT_EQ(takes_folders().size(), 1u);
    EXPECT_TRUE(fs::exists(takes_folders()[0] / "Take-0001.orvoplenk" / "project.json"));
    s->pause_resume();
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(1200ms);
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    auto p = core::timeline::Project::load(destination().c_str());
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->manifest.scenes.size(), 2u);
    ASSERT_EQ(p->manifest.audio.size(), 1u);
    EXPECT_EQ(p->manifest.audio[0].asset, "microphone.wav");
    EXPECT_GT(p->manifest.duration, Tick::from_seconds(1.5));
    EXPECT_EQ(probe(destination() / "screen.mp4").rate, "30/1");
    EXPECT_TRUE(takes_folders().empty());
}

TEST_F(RealSession, StopWhilePausedPublishesTheTakeSoFar) {
    auto s = start(plain_options());
    ASSERT_TRUE(s) << s.error().chain();
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(800ms);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    EXPECT_TRUE(core::timeline::Project::load(destination().c_str()).has_value());
}

// Runs last in this program: it takes the microphone away and puts it back.
TEST_F(RealSession, ZSecondTakeWithoutItsMicrophoneFailsAndKeepsTheFirst) {
    Devices options = plain_options();
    options.microphone = true;
    options.microphone_id = "orvo_test_mic";
    auto s = start(options);
    ASSERT_TRUE(s) << s.error().chain();
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(800ms);
    s->pause_resume();
    wait_for(*s, Phase::Paused);

    auto modules = pulse->pactl({"list", "short", "modules"});
    ASSERT_TRUE(modules);
    std::string index;
    std::istringstream lines(*modules);
    for (std::string line; std::getline(lines, line);)
        if (line.find("source_name=orvo_test_mic") != std::string::npos) index = line.substr(0, line.find('\t'));
    ASSERT_FALSE(index.empty()) << *modules;
    ASSERT_TRUE(pulse->pactl({"unload-module", index}));
    s->pause_resume();
    auto r = finish(*s);
    ASSERT_TRUE(pulse->pactl({"load-module", "module-remap-source", "source_name=orvo_test_mic",
                              "master=orvo_test_mic_sink.monitor"}));
    ASSERT_TRUE(pulse->pactl({"set-default-source", "orvo_test_mic"}));

    ASSERT_FALSE(r);
    const auto folders = takes_folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto app = app_error(r.error());
    EXPECT_EQ(app.message, "Завершені частини запису збережено в " + folders[0].string());
    EXPECT_TRUE(core::timeline::Project::load((folders[0] / "Take-0001.orvoplenk").c_str()).has_value());
    EXPECT_FALSE(fs::exists(destination()));
}

}  // namespace
}  // namespace orvo::capture::take_testing
