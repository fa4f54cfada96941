// Whole recording sessions with real takes on Xvfb (openbox) and a private PulseAudio server:
// destinations that cannot be recorded into, the countdown, pause and resume while a take is
// starting, the time limit over two takes, stops while paused and during a take's setup,
// dropping a running session, and a second take whose microphone vanished.

#include "orvo_capture/session.hpp"
#include "session_polling.hpp"

#include "take_fixture.hpp"

#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

namespace orvo::capture::take_testing {
namespace {

using session::Instant;
using session::Phase;
using session::Session;
using session::SessionResult;

// The real take recorder, with a gate before the chosen takes: such a take waits there, before
// its setup begins, until the test opens the gate or the session is interrupted, so the test
// acts while the session is certainly in Starting. Records the time each take is given.
class GatedTakes {
public:
    explicit GatedTakes(std::set<std::size_t> gated = {}) : gated_(std::move(gated)) {}

    session::TakeRecorder recorder() {
        return [this](const fs::path& folder, std::optional<TimeLeft> left, const CaptureTarget& target,
                      const Devices& options, const std::atomic<bool>& cancel, std::shared_ptr<session::Control> control,
                      self_view::PreviewFeed* preview, std::optional<live_zoom::LiveZoom> zoom) {
            std::unique_lock lock(mutex_);
            const std::size_t number = left_.size() + 1;
            left_.push_back(left);
            changed_.notify_all();
            // The session's stop does not signal this gate, so the wait looks at the flag now and then.
            if (gated_.contains(number))
                while (!opened_.contains(number) && !cancel.load()) changed_.wait_for(lock, 5ms);
            lock.unlock();
            return record_with_preview(folder, left, target, options, cancel, std::move(control), preview,
                                       std::move(zoom));
        };
    }
    // Waits until take `number` has been asked for (and, when gated, stands at its gate).
    bool wait_arrived(std::size_t number) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return left_.size() >= number; });
    }
    void open(std::size_t number) {
        std::lock_guard lock(mutex_);
        opened_.insert(number);
        changed_.notify_all();
    }
    std::vector<std::optional<TimeLeft>> time_left() {
        std::lock_guard lock(mutex_);
        return left_;
    }

private:
    std::set<std::size_t> gated_, opened_;
    std::vector<std::optional<TimeLeft>> left_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::chrono::nanoseconds as_duration(const TimeLeft& t) {
    return std::chrono::seconds(t.seconds) + std::chrono::nanoseconds(t.nanoseconds);
}

class RealSession : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = std::make_unique<ts::Scene>(start_scene({scene_window("100,100,800,600", "Session scene", "E03030,30C040,3050E0,E0D030", true)}));
    }

    std::expected<Session, Error> start(Devices options, std::chrono::nanoseconds countdown = 0ns) {
        return Session::start_interactive(destination(), CaptureTarget{CaptureTarget::MainDisplay{}}, options,
                                          std::nullopt, countdown, nullptr, std::nullopt);
    }
    std::expected<Session, Error> start(GatedTakes& takes, std::chrono::nanoseconds countdown = 0ns,
                                        std::optional<std::chrono::nanoseconds> limit = std::nullopt) {
        return Session::start_interactive(destination(), CaptureTarget{CaptureTarget::MainDisplay{}},
                                          plain_options(), limit, countdown, nullptr, std::nullopt,
                                          session::SessionParts{takes.recorder(), {}});
    }
    static Instant take_start(const Session& s) {
        std::lock_guard lock(s.control()->mutex);
        return s.control()->clock.take_start.value_or(Instant{});
    }
    static std::chrono::nanoseconds recorded(const Session& s) {
        std::lock_guard lock(s.control()->mutex);
        return s.control()->clock.recorded;
    }
    fs::path destination() const { return dir.path() / "Recording.orvoplenk"; }

    static void wait_for(const Session& s, Phase::Kind kind) {
        session_testing::wait_for_phase(s, kind, 60s);
    }
    static SessionResult finish(Session& s) { return session_testing::finish_within(s, 120s); }
    std::vector<fs::path> takes_folders() const { return session_testing::takes_folders(dir.path()); }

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
    auto p = session_testing::stop_and_load(*s, destination(), 120s);
    ASSERT_TRUE(p);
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

struct DestinationCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> destination;
    std::string start_error;   // refused by start_interactive
    std::string finish_error;  // or the session ends with this message
};

TEST_F(RealSession, DestinationsThatCannotBeRecordedInto) {
    const std::vector<DestinationCase> cases = {
        {"existing", [](const fs::path& d) { fs::create_directory(d / "Taken.orvoplenk"); return d / "Taken.orvoplenk"; },
         "recording destination already exists", ""},
        {"no parent", [](const fs::path&) { return fs::path("Recording.orvoplenk"); }, "missing recording folder", ""},
        {"under /proc", [](const fs::path&) { return fs::path("/proc/Recording.orvoplenk"); }, "",
         "Папка /proc недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk."},
    };
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.name);
        GatedTakes takes;
        const fs::path destination = c.destination(dir.path());
        auto s = Session::start_interactive(destination, CaptureTarget{CaptureTarget::MainDisplay{}}, plain_options(),
                                            std::nullopt, 0ns, nullptr, std::nullopt,
                                            session::SessionParts{takes.recorder(), {}});
        if (!c.start_error.empty()) {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().to_string(), c.start_error);
        } else {
            ASSERT_TRUE(s) << s.error().chain();
            auto r = finish(*s);
            ASSERT_FALSE(r);
            const auto app = app_error(r.error());
            EXPECT_EQ(app.message, c.finish_error);
            ASSERT_EQ(app.causes.size(), 1u) << "the I/O error is the cause";
            EXPECT_FALSE(fs::exists(destination));
        }
        EXPECT_TRUE(takes.time_left().empty()) << "no take was begun";
        EXPECT_TRUE(takes_folders().empty());
    }
}

TEST_F(RealSession, StopDuringTheCountdownRecordsNothingAndCreatesNothing) {
    GatedTakes takes;
    auto s = start(takes, 30s);
    ASSERT_TRUE(s) << s.error().chain();
    EXPECT_EQ(s->phase().kind, Phase::Countdown);
    const Instant deadline = s->phase().deadline;
    EXPECT_EQ(s->countdown_seconds_at(deadline - 200ms), 1);
    EXPECT_EQ(s->countdown_seconds_at(deadline - 2000ms), 2);
    EXPECT_EQ(s->countdown_seconds_at(deadline - 2010ms), 3);
    EXPECT_EQ(s->countdown_seconds_at(deadline + 1s), 1) << "time past the deadline counts as zero";
    s->pause_resume();
    EXPECT_EQ(s->phase().kind, Phase::Countdown) << "a pause during the countdown does nothing";
    EXPECT_FALSE(s->pause_available(false));
    EXPECT_FALSE(s->control()->interrupt.load());
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_FALSE(*r) << "nothing recorded";
    EXPECT_FALSE(s->countdown_seconds());
    EXPECT_TRUE(takes.time_left().empty());
    EXPECT_TRUE(takes_folders().empty());
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(RealSession, PausesWhileATakeIsStartingDoNothing) {
    GatedTakes takes({1, 2});
    auto s = start(takes);
    ASSERT_TRUE(s) << s.error().chain();
    ASSERT_TRUE(takes.wait_arrived(1));
    EXPECT_EQ(s->phase().kind, Phase::Starting);
    s->pause_resume();
    EXPECT_EQ(s->phase().kind, Phase::Starting) << "a pause while Starting does nothing";
    EXPECT_FALSE(s->pause_available(false));
    EXPECT_FALSE(s->control()->interrupt.load()) << "the setup goes on";
    takes.open(1);
    wait_for(*s, Phase::Recording);
    // A test clock: 61.9 s into the first take.
    EXPECT_EQ(s->elapsed_at(take_start(*s) + 61900ms), "01:01");
    std::this_thread::sleep_for(1000ms);
    s->pause_resume();
    wait_for(*s, Phase::Paused);

    s->pause_resume();  // resume: Starting
    ASSERT_TRUE(takes.wait_arrived(2));
    s->pause_resume();  // a second press while Starting: nothing
    EXPECT_EQ(s->phase().kind, Phase::Starting);
    EXPECT_FALSE(s->control()->interrupt.load());
    takes.open(2);
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(1000ms);
    auto p = session_testing::stop_and_load(*s, destination(), 120s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->manifest.scenes.size(), 2u) << "the second take recorded after the ignored press";
    EXPECT_EQ(takes.time_left().size(), 2u);
}

TEST_F(RealSession, StopDuringTheSecondTakesSetupPublishesTheFirstWithoutAnError) {
    GatedTakes takes({2});
    auto s = start(takes);
    ASSERT_TRUE(s) << s.error().chain();
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_for(1000ms);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    ASSERT_EQ(takes_folders().size(), 1u);
    const std::string first = read_text(takes_folders()[0] / "Take-0001.orvoplenk" / "project.json");
    ASSERT_FALSE(first.empty());
    s->pause_resume();
    ASSERT_TRUE(takes.wait_arrived(2));
    EXPECT_EQ(s->phase().kind, Phase::Starting);
    s->stop();  // the second take begins its setup with the stop already set
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    auto p = core::timeline::Project::load(destination().c_str());
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(read_text(destination() / "project.json"), first) << "the first take, moved into place as it is";
    EXPECT_EQ(takes.time_left().size(), 2u) << "the second take was begun and canceled";
    EXPECT_TRUE(takes_folders().empty());
}

TEST_F(RealSession, TenSecondLimitGivesTheSecondTakeWhatTheFirstLeftAndAPauseAtTheLimitStops) {
    GatedTakes takes;
    auto s = start(takes, 0ns, 10s);
    ASSERT_TRUE(s) << s.error().chain();
    wait_for(*s, Phase::Recording);
    std::this_thread::sleep_until(take_start(*s) + 6s);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    const auto first = recorded(*s);
    EXPECT_GT(first, 5500ms);
    EXPECT_LT(first, 7s);

    s->pause_resume();
    wait_for(*s, Phase::Recording);
    const auto left = takes.time_left();
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(left[0] && left[1]);
    EXPECT_EQ(as_duration(*left[0]), 10s);
    EXPECT_EQ(as_duration(*left[1]), 10s - first) << "the second take is given what the first left";
    // Pause once the second take's time is up: the session stops instead of pausing.
    std::this_thread::sleep_until(take_start(*s) + as_duration(*left[1]));
    s->pause_resume();
    bool paused = false;
    std::optional<SessionResult> r;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!r && std::chrono::steady_clock::now() < until) {
        paused = paused || s->phase().kind == Phase::Paused;
        r = s->try_finish();
        if (!r) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(r) << "the session did not end";
    EXPECT_FALSE(paused);
    ASSERT_TRUE(*r) << r->error().chain();
    ASSERT_TRUE(**r);
    auto p = core::timeline::Project::load(destination().c_str());
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->manifest.scenes.size(), 2u);
    EXPECT_LE(p->manifest.duration, Tick::from_seconds(10.0));
    EXPECT_GT(p->manifest.duration, Tick::from_seconds(9.0));
    EXPECT_EQ(takes.time_left().size(), 2u);
}

TEST_F(RealSession, DroppingARunningSessionStopsItAndWaitsForThePublication) {
    {
        auto s = start(plain_options());
        ASSERT_TRUE(s) << s.error().chain();
        wait_for(*s, Phase::Recording);
        std::this_thread::sleep_for(1000ms);
    }
    auto p = core::timeline::Project::load(destination().c_str());
    ASSERT_TRUE(p) << "published before the drop returned";
    EXPECT_GT(p->manifest.duration, Tick::from_seconds(0.5));
    EXPECT_TRUE(takes_folders().empty());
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
