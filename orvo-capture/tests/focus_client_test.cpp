// The typing-focus client: probe lines, answer lines, the one-probe channel, and the
// helper's whole life through shell stand-ins of orvo-focus (and of orvo-camera, for
// releasing both helpers).

#include "orvo_capture/camera.hpp"
#include "orvo_capture/channel.hpp"
#include "orvo_capture/focus.hpp"

#include "stand_in_helper.hpp"

#include "orvo_core/telemetry.hpp"
#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace orvo::capture::focus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FocusProbeLine, IntegersAndShortestFixedFloats) {
    struct Row {
        Probe probe;
        const char* line;
    };
    const Row rows[] = {
        {{Tick{5}, 123, 42, {1440, 0.0001, 2560.5, 900}}, "5 123 42 1440 0.0001 2560.5 900\n"},
        {{Tick{-7}, -1, 0, {-1920, -0.5, 0.1, 1e-7}}, "-7 -1 0 -1920 -0.5 0.1 0.0000001\n"},
        {{Tick{INT64_MAX}, INT64_MIN, INT32_MIN, {1e21, 0, 1.0 / 3, 3840}},
         "9223372036854775807 -9223372036854775808 -2147483648 1000000000000000000000 0 0.3333333333333333 3840\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(probe_line(row.probe), row.line);
    }
}

TEST(FocusPositionLine, ReadsAndRefusals) {
    struct Row {
        const char* line;
        std::optional<std::tuple<std::int64_t, double, double>> read;
        const char* fault = "";
    };
    const Row rows[] = {
        {"7 0.5 0.25", std::tuple{7, 0.5, 0.25}},
        {"7\t0.5 \t  0.25", std::tuple{7, 0.5, 0.25}},
        {"  -3 0 1  ", std::tuple{-3, 0.0, 1.0}},
        {"+12 +0.75 1e-1", std::tuple{12, 0.75, 0.1}},
        {"1 1e-400 0.5", std::tuple{1, 0.0, 0.5}},
        {"7 -0.001 0.5", std::nullopt, "invalid focus position"},
        {"7 0.5 1.001", std::nullopt, "invalid focus position"},
        {"7 nan 0.5", std::nullopt, "invalid focus position"},
        {"7 0.5 inf", std::nullopt, "invalid focus position"},
        {"7 0.5 1e400", std::nullopt, "invalid focus position"},
        {"7 0.5 0.5 0.5", std::nullopt, "invalid focus position"},
        {"7 0.5", std::nullopt, "incomplete focus position"},
        {"", std::nullopt, "incomplete focus position"},
        {" \t ", std::nullopt, "incomplete focus position"},
        {"seven 0.5 0.5", std::nullopt, "invalid focus tick"},
        {"7.0 0.5 0.5", std::nullopt, "invalid focus tick"},
        {"9223372036854775808 0.5 0.5", std::nullopt, "invalid focus tick"},
        {"7 half 0.5", std::nullopt, "invalid focus coordinate"},
        {"7 0.5 0.5x", std::nullopt, "invalid focus coordinate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto event = position_event(row.line);
        if (row.read) {
            ASSERT_TRUE(event.has_value()) << event.error().to_string();
            EXPECT_EQ(event->kind, core::EventKind::typing);
            EXPECT_EQ(event->at, Tick{std::get<0>(*row.read)});
            EXPECT_EQ(event->position.x, std::get<1>(*row.read));
            EXPECT_EQ(event->position.y, std::get<2>(*row.read));
            EXPECT_FALSE(event->button.has_value());
            EXPECT_FALSE(event->click_region.has_value());
        } else {
            ASSERT_FALSE(event.has_value());
            EXPECT_EQ(event.error().to_string(), row.fault);
        }
    }
}

TEST(FocusProbeChannel, ASecondOfferWhileOneWaitsIsDropped) {
    OneSlot<int> slot;
    EXPECT_TRUE(slot.offer(1));
    EXPECT_FALSE(slot.offer(2));
    EXPECT_EQ(slot.take(), 1);
    EXPECT_TRUE(slot.offer(3));
    slot.close();
    EXPECT_FALSE(slot.offer(4));
    EXPECT_EQ(slot.take(), 3);            // what waited is still taken
    EXPECT_EQ(slot.take(), std::nullopt);  // then the closed slot ends the taker

    // A taker that waits is woken by an offer and by the close.
    OneSlot<int> waited;
    std::optional<int> got;
    std::thread taker([&] { got = waited.take(); });
    while (!waited.offer(9)) std::this_thread::yield();
    taker.join();
    EXPECT_EQ(got, 9);
    std::thread ender([&] { got = waited.take(); });
    waited.close();
    ender.join();
    EXPECT_EQ(got, std::nullopt);
}

bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// The stand-in orvo-focus notes its arguments and process id, then does what the case says.
class StandInFocusHelper : public orvo::capture::testing::StandInHelperFolder {
protected:
    void TearDown() override {
        StandInHelperFolder::TearDown();
        Language::activate(Language::Ukrainian);
    }
    void stand_in(const std::string& body) {
        script("orvo-focus", "echo \"$*\" > \"$D/args\"\necho $$ > \"$D/pid\"\n" + body);
    }
    std::string note(const char* name) const {
        std::string text = dir.read(name);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Waits (a causal wait: until the file says so) for a note to hold `lines` lines; a note that
    // has not come after a minute fails the case instead of holding the run.
    void wait_for_lines(const char* name, std::size_t lines) const {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::string text = fs::exists(dir / name) ? dir.read(name) : std::string();
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return;
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the stand-in's note \"" << name << "\" has fewer than " << lines << " lines";
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    static std::string message(const auto& result) { return result ? std::string() : result.error().to_string(); }
};

TEST_F(StandInFocusHelper, ArgumentsNameTheWindowAndTheExcludedProcess) {
    stand_in("exit 0");
    for (const auto& [window, exclude, args] :
         {std::tuple{std::optional<std::uint32_t>(77), true, "77 " + std::to_string(::getpid())},
          std::tuple{std::optional<std::uint32_t>(), false, std::string("0 0")},
          std::tuple{std::optional<std::uint32_t>(4294967295u), false, std::string("4294967295 0")}}) {
        auto focus = Focus::start(window, exclude);
        ASSERT_TRUE(focus.has_value()) << message(focus);
        auto events = focus->finish();
        ASSERT_TRUE(events.has_value()) << message(events);
        EXPECT_TRUE(events->empty());
        EXPECT_EQ(note("args"), args);
    }
}

// Typing the helper cannot place on the screen is answered "tick pointer": no typing event of
// its own, its tick kept for the take to put at the pointer's place.
TEST_F(StandInFocusHelper, ProbesReachTheHelperAndItsAnswersBecomeTypingEvents) {
    // Answers each probe with its tick, then positions from the probe's own numbers, or
    // (tick 150) with the pointer's word.
    stand_in("while read tick host pid x y w h; do\n"
             "  echo \"$tick $host $pid $x $y $w $h\" >> \"$D/probes\"\n"
             "  if [ \"$tick\" = 150 ]; then echo \"$tick pointer\"; continue; fi\n"
             "  printf '%s\\t 0.25  0.75\\n' \"$tick\"\n"
             "done");
    auto focus = Focus::start(std::nullopt, false);
    ASSERT_TRUE(focus.has_value()) << message(focus);
    focus->probe(Tick{100}, 5'000'000'000, 321, {10, 20, 1440, 900.5});
    wait_for_lines("probes", 1);
    focus->probe(Tick{150}, 5'100'000'000, 0, {0, 0, 1920, 1080});
    wait_for_lines("probes", 2);
    focus->probe(Tick{200}, 5'250'000'000, 0, {0, 0, 0.0001, 1});
    wait_for_lines("probes", 3);
    auto events = focus->finish();
    ASSERT_TRUE(events.has_value()) << message(events);
    EXPECT_EQ(note("probes"),
              "100 5000000000 321 10 20 1440 900.5\n150 5100000000 0 0 0 1920 1080\n200 5250000000 0 0 0 0.0001 1");
    EXPECT_EQ(focus->typed_at_pointer(), std::vector<Tick>{Tick{150}});
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0], (core::Event{std::nullopt, std::nullopt, core::EventKind::typing, Tick{100}, {0.25, 0.75}}));
    EXPECT_EQ((*events)[1].at, Tick{200});
    // Probes after the finish are lost, without harm.
    focus->probe(Tick{300}, 1, 1, {0, 0, 1, 1});
}

TEST(FocusPositionLine, PointerAnswers) {
    const std::vector<std::pair<std::string_view, std::optional<Tick>>> rows = {
        {"7 pointer", Tick{7}},         {" -3\tpointer ", Tick{-3}},     {"7 pointer 0.5", std::nullopt},
        {"seven pointer", std::nullopt}, {"7 0.5 0.5", std::nullopt},      {"pointer", std::nullopt},
    };
    for (const auto& [line, tick] : rows) EXPECT_EQ(pointer_answer(line), tick) << line;
}

// With a journal, each typing event is in it as a telemetry line as soon as the helper has
// answered it: before the finish, so a recorder killed then leaves them behind.
TEST_F(StandInFocusHelper, AJournalHoldsEachTypingEventAsItComes) {
    stand_in("echo '5 0.25 0.5'\necho '7 pointer'\necho '9 0.75 0.125'\necho '11 pointer'\n"
             "echo answered > \"$D/answered\"\ncat > /dev/null");
    const fs::path journal = dir / "typing.jsonl";
    auto focus = Focus::start(std::nullopt, false, journal, dir / "typing-at-pointer.txt");
    ASSERT_TRUE(focus.has_value()) << message(focus);
    wait_for_lines("answered", 1);
    std::vector<core::Event> journaled;
    std::vector<Tick> at_pointer;
    for (int i = 0; i < 2000 && (journaled.size() < 2 || at_pointer.size() < 2); ++i) {
        std::this_thread::sleep_for(5ms);
        auto read = core::read_telemetry(dir.read("typing.jsonl"));
        if (read) journaled = std::move(*read);
        at_pointer = pointer_answers(dir.read("typing-at-pointer.txt"));
    }
    // Both journals are written before the finish.
    EXPECT_EQ(at_pointer, (std::vector<Tick>{Tick{7}, Tick{11}}));
    EXPECT_EQ(dir.read("typing-at-pointer.txt"), "7 pointer\n11 pointer\n");
    auto events = focus->finish();
    ASSERT_TRUE(events.has_value()) << message(events);
    ASSERT_EQ(journaled.size(), 2u);
    EXPECT_EQ(journaled, *events);
    EXPECT_EQ(journaled[1].kind, core::EventKind::typing);
    EXPECT_EQ(journaled[1].at, Tick{9});
    EXPECT_EQ(journaled[1].position.y, 0.125);
    EXPECT_EQ(focus->typed_at_pointer(), at_pointer);

    // A journal that cannot be made fails the start and starts no helper.
    fs::remove(dir / "pid");
    auto refused = Focus::start(std::nullopt, false, dir / "missing" / "typing.jsonl");
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(fs::exists(dir / "pid"));
}

// The pointer journal as a recovery reads it: whole "tick pointer" lines up to the first
// that is not one, a last line without its line feed left out.
TEST(FocusPointerJournal, TicksUpToTheFirstLineThatIsNotAPointerAnswer) {
    const std::vector<std::pair<std::string, std::vector<Tick>>> rows = {
        {"", {}},
        {"7 pointer\n11 pointer\n", {Tick{7}, Tick{11}}},
        {"7 pointer\n11 poin", {Tick{7}}},
        {"7 pointer\n11 pointer", {Tick{7}}},
        {"7 pointer\n0.5 0.5 0.5\n11 pointer\n", {Tick{7}}},
        {"\n7 pointer\n", {}},
    };
    for (const auto& [journal, ticks] : rows) EXPECT_EQ(pointer_answers(journal), ticks) << journal;
}

// Each tick at the place of the last pointer event at or before it (typing events are no
// pointer places); a tick before the first pointer event has none.
TEST(FocusTypingAtPointer, EachTickAtTheLastPointerPlaceAtOrBeforeIt) {
    const auto event = [](core::EventKind kind, std::int64_t at, double x, double y) {
        core::Event e;
        e.kind = kind;
        e.at = Tick{at};
        e.position = {x, y};
        return e;
    };
    using core::EventKind;
    // Out of order, as a journal read back may be.
    const std::vector<core::Event> pointer = {event(EventKind::move, 20, 0.5, 0.5), event(EventKind::move, 10, 0.25, 0.25),
                                              event(EventKind::typing, 15, 0.9, 0.9), event(EventKind::click, 30, 0.75, 0.125)};
    const auto typed = typing_at_pointer(pointer, {Tick{5}, Tick{10}, Tick{17}, Tick{29}, Tick{40}});
    EXPECT_EQ(typed, (std::vector<core::Event>{event(EventKind::typing, 10, 0.25, 0.25), event(EventKind::typing, 17, 0.25, 0.25),
                                               event(EventKind::typing, 29, 0.5, 0.5), event(EventKind::typing, 40, 0.75, 0.125)}));
}

TEST_F(StandInFocusHelper, AnswerFaultsEndTheTrackAtTheFirst) {
    struct Row {
        std::string body;
        std::string fault;
    };
    const Row rows[] = {
        {"echo '1 0.5 0.5'\necho '2 0.5 1.5'\necho '3 0.5'", "invalid focus position"},
        {"echo '1 0.5'\necho '2 0.5 1.5'", "incomplete focus position"},
        // A line written once the reader has stopped at the fault.
        {"echo '1 0.5'\nsleep 0.3\necho '2 0.5 0.5'", "incomplete focus position"},
        {"echo '1 0.5 0.5 0.5'", "invalid focus position"},
        {"printf '1 0.5 \\377\\n'", "typing focus output is not UTF-8 text"},
        {"yes '1 0.5 0.5' | head -n 256001", "typing focus track exceeds limit"},
    };
    // The finish gives a helper two seconds to end once its input is closed; a long answer is
    // first written out whole (the stand-in notes when), however slowly the reader takes it. The
    // reader closes its end at the first fault, so the answer runs in a subshell: a write after
    // that ends the subshell by SIGPIPE, and the note is still made.
    const auto answering = [&](const std::string& body) {
        fs::remove(dir / "written");
        stand_in("(\n" + body + "\n)\necho done > \"$D/written\"");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        answering(row.body);
        auto focus = Focus::start(std::nullopt, false);
        ASSERT_TRUE(focus.has_value()) << message(focus);
        wait_for_lines("written", 1);
        EXPECT_EQ(message(focus->finish()), row.fault);
    }
    // Exactly the limit, the last line without its line end.
    answering("yes '1 0 1' | head -n 255999\nprintf '2 1 0'");
    auto focus = Focus::start(std::nullopt, false);
    ASSERT_TRUE(focus.has_value()) << message(focus);
    wait_for_lines("written", 1);
    auto events = focus->finish();
    ASSERT_TRUE(events.has_value()) << message(events);
    ASSERT_EQ(events->size(), kMaxPositions);
    EXPECT_EQ(events->back().at, Tick{2});
    EXPECT_EQ(events->back().position.x, 1.0);
}

TEST_F(StandInFocusHelper, AnUntrustedHelperAsksForAccessibilityInTheLanguage) {
    stand_in("cat > /dev/null\necho '1 0.5 0.5'\nexit 1");
    for (Language language : {Language::Ukrainian, Language::English}) {
        Language::activate(language);
        auto focus = Focus::start(std::nullopt, false);
        ASSERT_TRUE(focus.has_value()) << message(focus);
        EXPECT_EQ(message(focus->finish()),
                  language == Language::Ukrainian
                      ? "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці."
                      : "To zoom while typing, turn on assistive technologies (the AT-SPI accessibility bus) in your desktop’s settings.");
    }
}

TEST_F(StandInFocusHelper, AHelperStillRunningTwoSecondsAfterItsInputClosedTimesOut) {
    stand_in("exec sleep 60");
    pid_t pid = 0;
    {
        auto focus = Focus::start(std::nullopt, false);
        ASSERT_TRUE(focus.has_value()) << message(focus);
        pid = *focus->helper_pid();
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(message(focus->finish()), "typing focus helper timed out");
        EXPECT_GE(std::chrono::steady_clock::now() - before, 2s);
        EXPECT_FALSE(gone(pid));
    }
    EXPECT_TRUE(gone(pid));
}

TEST_F(StandInFocusHelper, AMissingHelperFailsTheStart) {
    auto focus = Focus::start(std::nullopt, false);
    ASSERT_FALSE(focus.has_value());
    EXPECT_EQ(focus.error().to_string(), "Не знайдено допоміжної програми orvo-focus: її шукали тут: " +
                                             (dir / "stand-in" / "orvo-focus").string() + ". Установіть OrvoPlenk знову.");
}

TEST_F(StandInFocusHelper, ReleasingFocusAndCameraKillsAndReapsBothHelpers) {
    // Deaf helpers: neither reads its input nor ends on its own.
    stand_in("exec sleep 3600");
    script("orvo-camera", "echo $$ > \"$D/camera-pid\"\necho ready\nexec sleep 3600");
    pid_t focus_pid = 0, camera_pid = 0;
    {
        auto focus = Focus::start(std::optional<std::uint32_t>(5), true);
        ASSERT_TRUE(focus.has_value()) << message(focus);
        focus->probe(Tick{1}, 1, 1, {0, 0, 10, 10});
        std::atomic<bool> cancel{false};
        auto webcam = camera::Camera::start(dir / "webcam.mp4", std::nullopt, cancel);
        ASSERT_TRUE(webcam.has_value()) << message(webcam);
        focus_pid = *focus->helper_pid();
        camera_pid = std::stoi(note("camera-pid"));
        EXPECT_FALSE(gone(focus_pid));
        EXPECT_FALSE(gone(camera_pid));
    }
    EXPECT_TRUE(gone(focus_pid));
    EXPECT_TRUE(gone(camera_pid));
}

TEST_F(StandInFocusHelper, WindowFocusOutcomesByExitCode) {
    Language::activate(Language::English);
    struct Row {
        const char* body;
        std::optional<std::int32_t> done;
        const char* fault = "";
    };
    const Row rows[] = {
        {"exit 0", 4242},
        {"exit 3", std::nullopt,
         "Window selected. To bring it in front of this app’s other windows, turn on assistive technologies (the "
         "AT-SPI accessibility bus) in your desktop’s settings."},
        {"exit 4", std::nullopt, "This window is no longer available. Refresh the window list."},
        {"exit 5", std::nullopt, "Window selected, but the window manager couldn’t bring it to the front."},
        {"exit 6", std::nullopt, "Window selected, but the window manager couldn’t bring it to the front."},
        {"kill -9 $$", std::nullopt, "Window selected, but the window manager couldn’t bring it to the front."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        stand_in(row.body);
        auto raising = WindowFocus::prepare(31, 4242);
        ASSERT_TRUE(raising.has_value()) << message(raising);
        // As of the start, so the time limit never decides; the helper's end does.
        auto outcome = raising->poll_at(raising->started());
        while (outcome && !*outcome) {
            std::this_thread::sleep_for(5ms);
            outcome = raising->poll_at(raising->started());
        }
        EXPECT_EQ(note("args"), "--prepare-window 31 4242");
        if (row.done) {
            ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
            EXPECT_EQ(*outcome, row.done);
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().to_string(), row.fault);
        }
    }
}

TEST_F(StandInFocusHelper, WindowFocusIsPendingAtOnePointNineSecondsAndFailsAtTwo) {
    stand_in("exec sleep 60");
    pid_t pid = 0;
    {
        auto raising = WindowFocus::prepare(1, 2);
        ASSERT_TRUE(raising.has_value()) << message(raising);
        const auto pending = raising->poll_at(raising->started() + 1900ms);
        ASSERT_TRUE(pending.has_value()) << pending.error().to_string();
        EXPECT_EQ(*pending, std::nullopt);
        const auto late = raising->poll_at(raising->started() + 2000ms);
        ASSERT_FALSE(late.has_value());
        EXPECT_EQ(late.error().to_string(), "Вікно вибрано, але менеджеру вікон не вдалося перевести на нього фокус.");
        wait_for_lines("pid", 1);  // the stand-in may not have got so far yet
        pid = std::stoi(note("pid"));
        EXPECT_FALSE(gone(pid));
    }
    EXPECT_TRUE(gone(pid));
}

}  // namespace
}  // namespace orvo::capture::focus
