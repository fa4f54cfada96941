// The recording session's thread and handle with simulated takes: each simulated take waits
// for its first frame as told, records until it is interrupted (or ends by itself), and then
// publishes a prepared take folder under its name. The takes' publication is the real one.

#include "orvo_capture/session.hpp"
#include "session_polling.hpp"

#include "barcode_movie.hpp"
#include "orvo_capture/save.hpp"
#include "orvo_i18n/text.hpp"
#include "stand_in_helper.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <thread>

#include <signal.h>

namespace orvo::capture::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one simulated take does.
struct SimulatedTake {
    bool hold_setup = false;           // no first frame until interrupted (then the setup is canceled)
    bool ends_by_itself = false;       // ends after its first frame, as at a time limit
    double seconds = 1.0;              // the kept length it reports
    std::optional<Tick> kept{};        // or exactly this one
    std::optional<std::string> fails{};  // fails with this text after its first frame
    bool throws = false;
};

class SimulatedTakes {
public:
    SimulatedTakes(fs::path prepared, std::vector<SimulatedTake> script)
        : prepared_(std::move(prepared)), script_(std::move(script)) {}

    TakeRecorder recorder() {
        return [this](const fs::path& folder, std::optional<TimeLeft> left, const CaptureTarget&, const Devices&,
                      const std::atomic<bool>& cancel, std::shared_ptr<Control> control, self_view::PreviewFeed*,
                      std::optional<live_zoom::LiveZoom>) -> std::expected<Recording, Error> {
            SimulatedTake take;
            {
                std::lock_guard lock(mutex_);
                left_.push_back(left);
                take = calls_ < script_.size() ? script_[calls_] : SimulatedTake{};
                ++calls_;
            }
            if (take.throws) throw std::runtime_error("simulated failure");
            auto wait_cancel = [&] {
                while (!cancel.load()) std::this_thread::sleep_for(2ms);
            };
            if (take.hold_setup) {
                wait_cancel();
                return std::unexpected(Error(Error::System{"simulated setup canceled"}));
            }
            if (cancel.load()) return std::unexpected(Error(Error::System{"simulated setup canceled"}));
            control->take_event(false);
            if (take.fails) return std::unexpected(Error(Error::System{*take.fails}));
            if (take.ends_by_itself) {
                control->take_event(true);
            } else {
                wait_cancel();
            }
            fs::copy(prepared_, folder, fs::copy_options::recursive);
            Recording r;
            r.duration = take.kept ? *take.kept : Tick::from_seconds(take.seconds);
            r.notes = {"note of " + folder.filename().string()};
            return r;
        };
    }

    std::vector<std::optional<TimeLeft>> time_left() {
        std::lock_guard lock(mutex_);
        return left_;
    }

private:
    fs::path prepared_;
    std::vector<SimulatedTake> script_;
    std::mutex mutex_;
    std::size_t calls_ = 0;
    std::vector<std::optional<TimeLeft>> left_;
};

class SimulatedSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prepared_ = new test_support::TempDir();
        const fs::path take = prepared_->path() / "take";
        fs::create_directory(take);
        ASSERT_TRUE(testing::make_barcode_movie(PLENK_ENCODE, take / "screen.mp4", 160, 120, 30, 30));
        TakeContents contents;
        contents.screen_duration = contents.end = Tick::from_seconds(1.0);
        ASSERT_TRUE(save_project(take, contents, Devices{}));
    }
    static void TearDownTestSuite() {
        delete prepared_;
        prepared_ = nullptr;
    }
    void SetUp() override {
        camera::set_helper_folder_for_tests(fs::path(ORVO_CAMERA).parent_path());
        orvo::Language::activate(orvo::Language::English);
    }
    void TearDown() override {
        camera::set_helper_folder_for_tests(std::nullopt);
        orvo::Language::activate(orvo::Language::Ukrainian);
    }

    fs::path destination() const { return dir.path() / "Recording.orvoplenk"; }

    std::expected<Session, Error> start(SimulatedTakes& takes, std::chrono::nanoseconds countdown = 0ns,
                                        std::optional<std::chrono::nanoseconds> limit = std::nullopt,
                                        camera::JoinLimits join = {}) {
        return Session::start_interactive(destination(), CaptureTarget{CaptureTarget::MainDisplay{}}, Devices{}, limit,
                                          countdown, nullptr, std::nullopt, SessionParts{takes.recorder(), join});
    }

    static void wait_for(const Session& s, Phase::Kind kind) {
        session_testing::wait_for_phase(s, kind, 20s);
    }

    static SessionResult finish(Session& s) { return session_testing::finish_within(s, 60s); }

    // The takes folders left beside the destination.
    std::vector<fs::path> takes_folders() const { return session_testing::takes_folders(dir.path()); }

    fs::path prepared() const { return prepared_->path() / "take"; }

    static test_support::TempDir* prepared_;
    test_support::TempDir dir;
};

test_support::TempDir* SimulatedSession::prepared_ = nullptr;

TEST(SessionStart, DestinationsThatExistOrHaveNoFolderAreRefused) {
    test_support::TempDir dir;
    fs::create_directory(dir.path() / "Taken.orvoplenk");
    auto start = [](const fs::path& destination) {
        return Session::start_interactive(destination, CaptureTarget{CaptureTarget::MainDisplay{}}, Devices{},
                                          std::nullopt, 0ns, nullptr, std::nullopt);
    };
    auto exists = start(dir.path() / "Taken.orvoplenk");
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().to_string(), "recording destination already exists");
    for (const char* bare : {"Recording.orvoplenk"}) {
        auto none = start(bare);
        ASSERT_FALSE(none) << bare;
        EXPECT_EQ(none.error().to_string(), "missing recording folder") << bare;
    }
}

TEST(SessionClock, CountdownSecondsRoundUpAndElapsedCountsWholeMinutes) {
    const Instant deadline = std::chrono::steady_clock::now();
    EXPECT_EQ(countdown_seconds_left(deadline, deadline - 200ms), 1);
    EXPECT_EQ(countdown_seconds_left(deadline, deadline - 2000ms), 2);
    EXPECT_EQ(countdown_seconds_left(deadline, deadline - 2010ms), 3);
    EXPECT_EQ(countdown_seconds_left(deadline, deadline + 5s), 1);
    EXPECT_EQ(elapsed_text(61900ms), "01:01");
    EXPECT_EQ(elapsed_text(75min), "75:00");
    EXPECT_EQ(elapsed_text(999ms), "00:00");
}

TEST_F(SimulatedSession, SimulatedStopDuringTheCountdownRecordsNothingAndCreatesNothing) {
    SimulatedTakes takes(prepared(), {});
    auto s = start(takes, 5s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->phase().kind, Phase::Countdown);
    const Instant deadline = s->phase().deadline;
    EXPECT_EQ(s->countdown_seconds_at(deadline - 200ms), 1);
    EXPECT_EQ(s->countdown_seconds_at(deadline - 2010ms), 3);
    s->pause_resume();  // does nothing during the countdown
    EXPECT_EQ(s->phase().kind, Phase::Countdown);
    EXPECT_FALSE(s->pause_available(false));
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(takes_folders().empty());
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(takes.time_left().empty());
    EXPECT_TRUE(s->is_finished());
    EXPECT_FALSE(s->try_finish()) << "the result is taken once";
}

// The waiting finish: it blocks until the thread has published, and a session whose
// result was already taken says so instead of waiting.
TEST_F(SimulatedSession, SimulatedFinishWaitsForThePublicationAndRefusesATakenResult) {
    SimulatedTakes takes(prepared(), {{}});
    auto s = Session::start(destination(), CaptureTarget{CaptureTarget::MainDisplay{}}, Devices{}, std::nullopt, 0ns,
                            SessionParts{takes.recorder(), {}});
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    s->stop();
    auto r = Session::finish(std::move(*s));
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->destination, destination());
    EXPECT_EQ((*r)->notes, std::vector<std::string>{"note of Take-0001.orvoplenk"});
    EXPECT_TRUE(fs::exists(destination() / "project.json"));

    SimulatedTakes second(prepared(), {});
    auto other = Session::start(dir.path() / "Other.orvoplenk", CaptureTarget{CaptureTarget::MainDisplay{}},
                                Devices{}, std::nullopt, 5s, SessionParts{second.recorder(), {}});
    ASSERT_TRUE(other);
    other->stop();
    ASSERT_TRUE(finish(*other));
    auto again = Session::finish(std::move(*other));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "recording result already collected");
}

TEST_F(SimulatedSession, SimulatedPauseAndResumeRecordTwoTakesJoinedIntoTheDestination) {
    SimulatedTakes takes(prepared(), {{}, {}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    EXPECT_TRUE(s->pause_available(false));
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    EXPECT_TRUE(s->pause_available(true));
    EXPECT_EQ(s->elapsed(), "00:01");
    ASSERT_EQ(takes_folders().size(), 1u);
    EXPECT_TRUE(fs::exists(takes_folders()[0] / "Take-0001.orvoplenk"));
    EXPECT_EQ(fs::status(takes_folders()[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    s->pause_resume();
    wait_for(*s, Phase::Recording);
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->destination, destination());
    EXPECT_EQ((*r)->notes, (std::vector<std::string>{"note of Take-0001.orvoplenk", "note of Take-0002.orvoplenk"}));
    auto p = core::timeline::Project::load(destination().c_str());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->manifest.duration, Tick::from_seconds(2.0));
    EXPECT_EQ(p->manifest.scenes.size(), 2u);
    EXPECT_TRUE(takes_folders().empty()) << "the takes folder is removed after publication";
}

TEST_F(SimulatedSession, SimulatedPauseWhileStartingDoesNothingAndAQuickSecondResumeIsIgnored) {
    SimulatedTakes takes(prepared(), {{}, {.hold_setup = true}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    s->pause_resume();  // resume: Starting
    s->pause_resume();  // while Starting: nothing
    EXPECT_EQ(s->phase().kind, Phase::Starting);
    EXPECT_FALSE(s->pause_available(false));
    // Stop during the second take's setup: the first take is published, no error.
    s->stop();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->notes.size(), 1u);
    EXPECT_TRUE(fs::exists(destination() / "project.json"));
}

TEST_F(SimulatedSession, SimulatedTimeLimitShortensTheSecondTakeAndAPauseAtTheLimitStops) {
    {
        SimulatedTakes takes(prepared(), {{.seconds = 6.0}, {.ends_by_itself = true, .seconds = 4.0}});
        auto s = start(takes, 0ns, 10s);
        ASSERT_TRUE(s);
        wait_for(*s, Phase::Recording);
        s->pause_resume();
        wait_for(*s, Phase::Paused);
        EXPECT_EQ(s->elapsed_at(std::chrono::steady_clock::now() + 1h), "00:06") << "nothing runs while paused";
        s->pause_resume();
        auto r = finish(*s);
        ASSERT_TRUE(r) << r.error().chain();
        const auto left = takes.time_left();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0]->seconds, 10u);
        EXPECT_EQ(left[1]->seconds, 4u);
        EXPECT_EQ(left[1]->nanoseconds, 0u);
    }
    fs::remove_all(destination());
    {
        SimulatedTakes takes(prepared(), {{.seconds = 10.0}});
        auto s = start(takes, 0ns, 10s);
        ASSERT_TRUE(s);
        wait_for(*s, Phase::Recording);
        s->pause_resume();
        auto r = finish(*s);
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(takes.time_left().size(), 1u) << "the pause at the limit became a stop";
    }
}

// A take cut at its limit measures the limit to within a tick, as its two ends are rounded to
// ticks apart: one tick short is still the limit reached.
TEST_F(SimulatedSession, SimulatedPauseOnATakeCutOneTickShortOfTheLimitStops) {
    const Tick four = Tick::from_units(4'000'000'000, 1'000'000'000);
    SimulatedTakes takes(prepared(), {{.seconds = 6.0}, {.kept = four - Tick{1}}});
    auto s = start(takes, 0ns, 10s);
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    session_testing::pause_and_resume(*s, 20s);
    s->pause_resume();
    auto r = finish(*s);
    ASSERT_TRUE(r) << r.error().chain();
    ASSERT_TRUE(*r);
    EXPECT_EQ(takes.time_left().size(), 2u) << "the pause at the limit became a stop";
}

TEST_F(SimulatedSession, SimulatedElapsedAfterTakesOf61Point9SecondsReadsOneMinuteOne) {
    SimulatedTakes takes(prepared(), {{.seconds = 61.9}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    EXPECT_EQ(s->elapsed(), "01:01");
    s->stop();
    ASSERT_TRUE(finish(*s));
}

TEST_F(SimulatedSession, SimulatedFailingSecondTakeKeepsTheTakesFolderAndNamesIt) {
    SimulatedTakes takes(prepared(), {{}, {.fails = "simulated microphone gone"}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    s->pause_resume();
    wait_for(*s, Phase::Paused);
    s->pause_resume();
    auto r = finish(*s);
    ASSERT_FALSE(r);
    const auto folders = takes_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(r.error().chain(),
              "Completed recording takes were saved in " + folders[0].string() + ": simulated microphone gone");
    EXPECT_TRUE(fs::exists(folders[0] / "Take-0001.orvoplenk" / "project.json"));
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(SimulatedSession, SimulatedFailingFirstTakeRemovesTheTakesFolder) {
    SimulatedTakes takes(prepared(), {{.fails = "simulated display gone"}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    auto r = finish(*s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "simulated display gone");
    EXPECT_TRUE(takes_folders().empty());
}

TEST_F(SimulatedSession, SimulatedTakeThatThrowsEndsTheThreadAbnormally) {
    SimulatedTakes takes(prepared(), {{.throws = true}});
    auto s = start(takes);
    ASSERT_TRUE(s);
    auto r = finish(*s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "The recording stopped unexpectedly");
}

TEST_F(SimulatedSession, SimulatedDroppingARunningSessionStopsItAndWaitsForThePublication) {
    SimulatedTakes takes(prepared(), {{}});
    {
        auto s = start(takes);
        ASSERT_TRUE(s);
        wait_for(*s, Phase::Recording);
    }
    EXPECT_TRUE(fs::exists(destination() / "project.json"));
    EXPECT_TRUE(takes_folders().empty());
}

TEST_F(SimulatedSession, SimulatedTakesFolderInAnUnwritablePlaceIsTheLocalizedFolderError) {
    SimulatedTakes takes(prepared(), {{}});
    orvo::Language::activate(orvo::Language::Ukrainian);
    auto s = Session::start_interactive("/proc/Recording.orvoplenk", CaptureTarget{CaptureTarget::MainDisplay{}},
                                        Devices{}, std::nullopt, 0ns, nullptr, std::nullopt,
                                        SessionParts{takes.recorder(), {}});
    ASSERT_TRUE(s);
    auto r = finish(*s);
    ASSERT_FALSE(r);
    const auto app = app_error(r.error());
    EXPECT_EQ(app.message, "Папка /proc недоступна для збереження. Виберіть іншу в налаштуваннях OrvoPlenk.");
    ASSERT_EQ(app.causes.size(), 1u);
    EXPECT_FALSE(app.causes[0].empty());
    EXPECT_TRUE(takes.time_left().empty()) << "nothing was recorded";
}

using StandInJoinSession = SimulatedSession;

TEST_F(StandInJoinSession, StandInJoinHelperThatNeverEndsIsKilledAndTheSessionKeepsItsTakes) {
    test_support::TempDir helpers;
    fs::create_directory(helpers.path() / "stand-in");
    const fs::path script = helpers.path() / "stand-in" / "orvo-camera";
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (helpers.path() / "pid").string() << "'\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);
    camera::set_helper_folder_for_tests(helpers.path() / "stand-in");

    SimulatedTakes takes(prepared(), {{}, {}});
    auto s = start(takes, 0ns, std::nullopt, camera::JoinLimits{300ms, 0, 80ms});
    ASSERT_TRUE(s);
    wait_for(*s, Phase::Recording);
    session_testing::pause_and_resume(*s, 20s);
    s->stop();
    auto r = finish(*s);
    ASSERT_FALSE(r);
    const auto folders = takes_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(r.error().chain(), "Completed recording takes were saved in " + folders[0].string() +
                                     ": joining recording takes: the movie joiner did not finish");
    EXPECT_TRUE(fs::exists(folders[0] / "Take-0001.orvoplenk"));
    EXPECT_TRUE(fs::exists(folders[0] / "Take-0002.orvoplenk"));
    std::ifstream pid_file(helpers.path() / "pid");
    pid_t pid = 0;
    pid_file >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "no helper is left";
}

}  // namespace
}  // namespace orvo::capture::session
