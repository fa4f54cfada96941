// The permission rows, their background checks and the start-up guide in the
// test window on Xvfb, over a simulated access source whose statuses the test
// sets; the fresh-process check against stand-in programs and the real editor.

#include "design_screen.hpp"
#include "permissions/simulated_access.hpp"

#include "orvo_ui/permissions/permissions.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace pm = permissions;
using permissions::testing::SimulatedAccessSource;
using pm::Access;
using pm::Permission;
using pm::Status;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

Access all(Status s) { return {s, s, s, s, s}; }

// A stand-in for the editor's fresh copy: it notes each run and prints `answer`.
std::filesystem::path stand_in(const ts::TempDir& dir, const std::string& answer, int status = 0) {
    const auto path = dir.path() / "orvo-ui-stand-in";
    std::ofstream(path) << "#!/bin/sh\necho run >> \"" << (dir.path() / "runs").string() << "\"\nprintf '%s' '" << answer
                        << "'\nexit " << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}
int runs(const ts::TempDir& dir) {
    std::ifstream in(dir.path() / "runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

TEST(FreshProcessGrants, OnlyAJsonArrayOfTwoBooleansFromAZeroExitCounts) {
    ts::TempDir dir;
    struct Case {
        std::string answer;
        int status;
        std::array<bool, 2> grants;
    };
    const Case cases[] = {
        {"[true,true]", 0, {true, true}},     {" [false, true]\n", 0, {false, true}}, {"[true,true]", 1, {false, false}},
        {"[true]", 0, {false, false}},        {"[true,true,true]", 0, {false, false}}, {"[1,0]", 0, {false, false}},
        {"granted", 0, {false, false}},       {"", 0, {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(pm::fresh_process_grants(stand_in(dir, c.answer, c.status)), c.grants) << c.answer;
    EXPECT_EQ(pm::fresh_process_grants(dir.path() / "missing"), (std::array<bool, 2>{false, false}));
    // The real editor's answer on this X server: both recording grants.
    EXPECT_EQ(pm::fresh_process_grants(ORVO_UI_PROGRAM), (std::array<bool, 2>{true, true}));
}

struct Harness {
    Screen s{{700, 700}};
    ts::TempDir dir;
    std::optional<platform::UserDefaults> defaults;
    std::shared_ptr<SimulatedAccessSource> source = std::make_shared<SimulatedAccessSource>();
    std::optional<pm::Permissions> p;
    std::filesystem::path exe;

    explicit Harness(Access start, const std::string& fresh_answer = "[false,false]") {
        defaults.emplace(platform::UserDefaults::in_folder(dir.path()));
        EXPECT_TRUE(defaults->load().has_value());
        source->set(start);
        exe = stand_in(dir, fresh_answer);
    }
    void load() {
        s.raw_frame([&](tk::Context& ctx) { p.emplace(pm::Permissions::load(ctx, &*defaults, source, exe, [&ctx] { ctx.request_repaint(); })); });
        settle();
    }
    // Frames until no check runs.
    void settle(const std::function<void(tk::Ui&)>& draw = {}) {
        for (int i = 0; i < 500; ++i) {
            s.frame([&](tk::Ui& ui) {
                p->poll(ui.ctx());
                if (draw) draw(ui);
            });
            if (!p->checking()) break;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(p->checking());
    }
    std::function<void(tk::Ui&)> rows() {
        return [this](tk::Ui& ui) {
            p->poll(ui.ctx());
            tk::Ui col = ui.child_at(ui.next_position(), 600, tk::Layout::TopDown);
            p->settings_rows(col);
        };
    }
    std::optional<bool> key(const std::string& k) {
        platform::UserDefaults again = platform::UserDefaults::in_folder(dir.path());
        EXPECT_TRUE(again.load().has_value());
        const auto v = again.get(k);
        if (!v || !std::holds_alternative<bool>(*v)) return std::nullopt;
        return std::get<bool>(*v);
    }
};

TEST(PermissionRows, StatusWordsAndTheButtonsEachStatusOffers) {
    English english;
    struct Case {
        Status status;
        bool requested;
        const char* word;
        bool request_button;
    };
    const Case cases[] = {
        {Status::granted, false, "Allowed", false},         {Status::not_requested, false, "Not requested yet", true},
        {Status::denied, false, "Denied", false},           {Status::restricted, false, "Restricted by the system", false},
        {Status::not_granted, false, "Not available in this session", true},
        {Status::not_granted, true, "Not available in this session", false},
        {Status::unknown, false, "Unable to check", false},
    };
    for (const Case& c : cases) {
        Harness h(all(Status::granted));
        h.load();
        h.p->requested.clear();
        if (c.requested) h.p->requested.insert(Permission::microphone);
        auto draw = [&](tk::Ui& ui) {
            tk::Ui col = ui.child_at(ui.next_position(), 600, tk::Layout::TopDown);
            h.p->row(col, Permission::microphone, c.status);
        };
        h.s.frame(draw);
        SCOPED_TRACE(c.word);
        EXPECT_NE(h.s.find("Microphone"), nullptr);
        EXPECT_NE(h.s.find(c.word), nullptr);
        EXPECT_NE(h.s.find("Used when you record your voice with a microphone."), nullptr);
        EXPECT_EQ(h.s.find("Request access") != nullptr, c.request_button);
        // What this system needs for a microphone, whenever it is not allowed.
        EXPECT_EQ(h.s.find("Recording your voice needs the sound server (PulseAudio or PipeWire) with a microphone source. "
                           "Start it, then check again.") != nullptr,
                  c.status != Status::granted && c.status != Status::restricted);
    }
    // Input monitoring reported denied though never asked for: Request access.
    Harness h(all(Status::granted));
    h.load();
    h.s.frame([&](tk::Ui& ui) { h.p->row(ui, Permission::input_monitoring, Status::denied); });
    EXPECT_NE(h.s.find("Request access"), nullptr);
    // Asked for: what the display server lacks and what to do, and no button that could not help.
    h.p->requested.insert(Permission::input_monitoring);
    auto asked = [&](tk::Ui& ui) { h.p->row(ui, Permission::input_monitoring, Status::denied); };
    h.s.frame(asked);
    EXPECT_EQ(h.s.find("Request access"), nullptr);
    EXPECT_NE(h.s.find("The display server gives OrvoPlenk no input events (XInput 2.2). On Wayland, add your user to "
                       "the input group and log in again."),
              nullptr);
    for (const tk::AccessInfo& a : h.s.ctx().access_records()) EXPECT_NE(a.role, tk::AccessRole::Button) << a.label;
}

TEST(PermissionRows, OnWaylandInputMonitoringIsTheInputGroup) {
    const std::string en =
        "To let OrvoPlenk see clicks, scrolling and keys, add your user to the input group (sudo usermod -aG input $USER), then "
        "log out and back in.";
    const std::string uk =
        "Щоб OrvoPlenk бачив кліки, прокручування й клавіші, додайте свого користувача до групи input (sudo usermod -aG input "
        "$USER), потім вийдіть із сеансу й увійдіть знову.";
    test_support::ScopedEnv backend("ORVO_CAPTURE_BACKEND", nullptr);
    for (const bool wayland : {false, true}) {
        test_support::ScopedEnv session("WAYLAND_DISPLAY", wayland ? "wayland-orvo-test" : nullptr);
        for (const Status status : {Status::not_granted, Status::denied, Status::granted}) {
            SCOPED_TRACE(std::string(wayland ? "Wayland " : "X11 ") + std::to_string(int(status)));
            English english;
            Harness h(all(Status::granted));
            h.load();
            h.p->requested.insert(Permission::input_monitoring);
            h.s.frame([&](tk::Ui& ui) { h.p->row(ui, Permission::input_monitoring, status); });
            const bool shown = wayland && status != Status::granted;
            EXPECT_EQ(h.s.find(en) != nullptr, shown);
            // The desktop has no settings pane or application list for it.
            if (shown) {
                EXPECT_EQ(h.s.find("Show OrvoPlenk in Finder"), nullptr);
                EXPECT_EQ(h.s.find("Turn on OrvoPlenk in System Settings. If macOS offers to quit and reopen the app, confirm."),
                          nullptr);
            }
        }
    }
    test_support::ScopedEnv session("WAYLAND_DISPLAY", "wayland-orvo-test");
    Harness h(all(Status::granted));
    h.load();
    h.s.frame([&](tk::Ui& ui) { h.p->row(ui, Permission::input_monitoring, Status::not_granted); });
    EXPECT_NE(h.s.find(uk), nullptr);
}

TEST(PermissionChecks, AFreshCopyIsAskedOnlyAfterARequestAndItsGrantWaitsForARestart) {
    English english;
    Access a = all(Status::granted);
    a.screen = Status::not_granted;
    {
        Harness h(a, "[true,true]");
        h.load();
        EXPECT_EQ(runs(h.dir), 0) << "no earlier requests: no fresh copy";
        h.s.frame(h.rows());
        EXPECT_EQ(h.s.find("Available after restart"), nullptr);
        EXPECT_NE(h.s.find("Not available in this session"), nullptr);
    }
    Harness h(a, "[true,true]");
    h.defaults->set(pm::requested_key(Permission::screen_recording), true);
    ASSERT_TRUE(h.defaults->save().has_value());
    h.load();
    EXPECT_GE(runs(h.dir), 1);
    EXPECT_EQ(h.p->requested, (std::set<Permission>{Permission::screen_recording}));
    h.s.frame(h.rows());
    EXPECT_NE(h.s.find("Available after restart"), nullptr);
    EXPECT_NE(h.s.find("Access has been granted. Save your work, then quit and reopen OrvoPlenk to use it."), nullptr);
    EXPECT_EQ(h.s.find("Request access"), nullptr);
}

TEST(PermissionChecks, ARequestIsRecordedAndAskedOnceWhileNoCheckRuns) {
    English english;
    Harness h(all(Status::not_requested));
    h.load();
    const int before = h.source->checks();
    h.source->hold(true);
    h.s.frame(h.rows());
    const auto* request = h.s.find("Request access");
    ASSERT_NE(request, nullptr);
    h.s.click(middle(*request), h.rows());
    EXPECT_TRUE(h.p->checking());
    EXPECT_EQ(h.key(pm::requested_key(Permission::screen_recording)), std::optional<bool>(true));
    h.s.frame(h.rows());
    for (const tk::AccessInfo& a : h.s.ctx().access_records())
        if (a.label == "Request access") {
            EXPECT_FALSE(a.enabled) << "disabled while the check runs";
        }
    h.p->refresh(h.s.ctx(), Permission::camera);
    EXPECT_EQ(h.p->requested.count(Permission::camera), 0u) << "a refresh while one runs records nothing";
    h.source->hold(false);
    h.settle(h.rows());
    EXPECT_EQ(h.source->requests(), (std::vector<Permission>{Permission::screen_recording}));
    EXPECT_EQ(h.source->checks(), before + 1);

    // A failing request reaches the error line; a broken check says it could not check.
    h.source->fail_requests("the camera helper did not answer");
    h.s.frame([&](tk::Ui& ui) { h.p->refresh(ui.ctx(), Permission::microphone); });
    h.settle(h.rows());
    EXPECT_EQ(h.p->error, "the camera helper did not answer");
    EXPECT_NE(h.s.find("the camera helper did not answer"), nullptr);
    h.source->break_checks();
    h.s.frame([&](tk::Ui& ui) { h.p->refresh(ui.ctx()); });
    h.settle(h.rows());
    EXPECT_EQ(h.p->error, "Unable to check");
    EXPECT_TRUE(h.p->access.has_value()) << "the last statuses stay";
}

TEST(PermissionChecks, TheTwoSecondRecheckRunsOnlyWhileSomethingNeededIsMissing) {
    English english;
    {
        Harness h(all(Status::granted));
        h.load();
        const int before = h.source->checks();
        for (int i = 0; i < 5; ++i) {
            h.s.frame(h.rows(), 1.0);
            h.settle(h.rows());
        }
        EXPECT_EQ(h.source->checks(), before) << "all granted: no re-check";
        for (const char* t : {"Screen recording", "Input monitoring", "Accessibility bus", "Microphone", "Camera"}) EXPECT_NE(h.s.find(t), nullptr);
        EXPECT_NE(h.s.find("Check again"), nullptr);
    }
    Access a = all(Status::granted);
    a.input = Status::not_granted;
    Harness h(a);
    h.load();
    capture::Devices devices;  // microphone and camera off
    devices.typing_zoom = false;
    auto blockers = [&](tk::Ui& ui) {
        h.p->poll(ui.ctx());
        h.p->recording_blockers(ui, devices);
    };
    const int before = h.source->checks();
    for (int i = 0; i < 5; ++i) {
        h.s.frame(blockers, 1.0);
        h.settle(blockers);
    }
    EXPECT_GE(h.source->checks(), before + 2) << "missing input monitoring keeps re-checking";
    EXPECT_EQ(h.s.find("Input monitoring"), nullptr) << "not a blocker of a recording";
    EXPECT_EQ(h.s.find("Screen recording"), nullptr) << "granted";
    a.screen = Status::denied;
    h.source->set(a);
    h.s.frame([&](tk::Ui& ui) { h.p->refresh(ui.ctx()); });
    h.settle(blockers);
    h.s.frame(blockers);
    EXPECT_NE(h.s.find("Screen recording"), nullptr);
    EXPECT_EQ(h.s.find("Microphone"), nullptr);
}

TEST(PermissionGuide, RowsFooterOneAutomaticRequestPerPermissionAndDismissalForGood) {
    English english;
    Harness h(all(Status::not_requested));
    h.load();
    h.p->guide = pm::Guide::open;
    bool typing_zoom = false;
    auto draw = [&](tk::Ui& ui) {
        h.p->poll(ui.ctx());
        h.p->show_guide(ui.ctx(), typing_zoom);
    };
    h.s.frame(draw);
    EXPECT_TRUE(h.p->guide_prompted);
    EXPECT_TRUE(h.source->requests().empty()) << "the first frame only shows the guide";
    EXPECT_NE(h.s.find("OrvoPlenk checks what this session allows. Screen recording and click-to-zoom depend on separate "
                       "parts of the desktop."),
              nullptr);
    EXPECT_NE(h.s.find("Set up later"), nullptr);
    EXPECT_NE(h.s.find("Input monitoring"), nullptr);
    EXPECT_EQ(h.s.find("Accessibility bus"), nullptr) << "two rows without typing zoom";
    // Focused: screen recording is asked for; input monitoring once the first is answered.
    h.p->was_focused = true;
    h.s.frame(draw);
    h.settle(draw);
    EXPECT_EQ(h.source->requests(), (std::vector<Permission>{Permission::screen_recording}));
    for (int i = 0; i < 2; ++i) {
        h.p->was_focused = true;
        h.s.frame(draw, 1.0);
        h.settle(draw);
    }
    EXPECT_EQ(h.source->requests().size(), 1u) << "not asked again while unanswered";
    Access answered = all(Status::not_requested);
    answered.screen = Status::granted;
    h.source->set(answered);
    h.s.frame([&](tk::Ui& ui) { h.p->refresh(ui.ctx()); });
    h.settle(draw);
    h.p->was_focused = true;
    h.s.frame(draw);
    h.settle(draw);
    EXPECT_EQ(h.source->requests(), (std::vector<Permission>{Permission::screen_recording, Permission::input_monitoring}));
    for (int i = 0; i < 3; ++i) {
        h.p->was_focused = true;
        h.s.frame(draw, 1.0);
        h.settle(draw);
    }
    EXPECT_EQ(h.source->requests().size(), 2u) << "each permission asked automatically at most once";
    typing_zoom = true;
    h.s.frame(draw);
    h.s.frame(draw);
    EXPECT_NE(h.s.find("Accessibility bus"), nullptr);
    ts::ContactSheet sheet("orvo-ui-permission-guide");
    sheet.add("the guide with typing zoom, screen recording granted", h.s.image());
    // Granted: the footer says Done.
    h.source->set(all(Status::granted));
    h.s.frame([&](tk::Ui& ui) { h.p->refresh(ui.ctx()); });
    h.settle(draw);
    h.s.frame(draw);
    h.s.frame(draw);  // the sheet takes its new size
    h.s.frame(draw);
    ASSERT_NE(h.s.find("Done"), nullptr);
    h.s.click(middle(*h.s.find("Done")), draw);
    EXPECT_EQ(h.p->guide, pm::Guide::dismissed);
    EXPECT_EQ(h.key(std::string(pm::kGuideDismissedKey)), std::optional<bool>(true));
    // The next run does not show it again.
    h.load();
    EXPECT_EQ(h.p->guide, pm::Guide::dismissed);
}

TEST(PermissionGuide, EscapeAndABackdropClickDismissItToo) {
    English english;
    for (const bool escape : {true, false}) {
        Harness h(all(Status::granted));
        h.load();
        h.p->guide = pm::Guide::open;
        auto draw = [&](tk::Ui& ui) {
            h.p->poll(ui.ctx());
            h.p->show_guide(ui.ctx(), false);
        };
        h.s.frame(draw);
        h.s.frame(draw);
        if (escape) {
            h.s.key(tk::Key::Escape);
            h.s.frame(draw);
            h.s.frame(draw);
        } else {
            h.s.click({5, 5}, draw);
        }
        EXPECT_EQ(h.p->guide, pm::Guide::dismissed) << (escape ? "Escape" : "backdrop");
        EXPECT_EQ(h.key(std::string(pm::kGuideDismissedKey)), std::optional<bool>(true));
    }
}

// A Linux session as the checks find it: a display and raw input, no
// accessibility bus, no sound server, the camera refused. Each row says what
// is true here and what to do, in both languages, and none sends the user to
// another system's settings.
TEST(PermissionSheet, EveryRowSaysWhatThisSessionLacksInBothLanguages) {
    struct Shown {
        Language language;
        const char* accessibility;
        const char* missing_bus;
        const char* not_available;
    };
    const Shown languages[] = {
        {Language::English, "Accessibility bus", "The accessibility bus (AT-SPI) does not answer.", "Not available in this session"},
        {Language::Ukrainian, "Шина доступності", "Шина доступності (AT-SPI) не відповідає.", "Недоступно в цьому сеансі"},
    };
    Access session{Status::granted, Status::granted, Status::not_granted, Status::not_granted, Status::denied};
    ts::ContactSheet sheet("orvo-ui-permission-sheet");
    for (const Shown& shown : languages) {
        Language::activate(shown.language);
        Harness h(session);
        h.load();
        h.p->guide = pm::Guide::open;
        auto guide = [&](tk::Ui& ui) {
            h.p->poll(ui.ctx());
            h.p->show_guide(ui.ctx(), true);
        };
        for (int i = 0; i < 3; ++i) h.s.frame(guide);
        h.settle(guide);
        h.s.frame(guide);
        SCOPED_TRACE(shown.accessibility);
        EXPECT_NE(h.s.find(shown.accessibility), nullptr);
        EXPECT_NE(h.s.find(shown.not_available), nullptr);
        bool explained = false;
        for (const tk::AccessInfo& a : h.s.ctx().access_records()) {
            explained = explained || a.label.starts_with(shown.missing_bus);
            for (const char* foreign : {"macOS", "Finder", "System Settings", ".app", "Системні параметри"})
                EXPECT_EQ(a.label.find(foreign), std::string::npos) << a.label;
        }
        EXPECT_TRUE(explained);
        sheet.add(std::string(shown.language == Language::English ? "en" : "uk") + ": the guide with typing zoom",
                  h.s.image());
        h.p->guide = pm::Guide::dismissed;
        h.s.frame(h.rows());
        h.s.frame(h.rows());
        sheet.add(std::string(shown.language == Language::English ? "en" : "uk") + ": the settings rows", h.s.image());
    }
    Language::activate(Language::Ukrainian);
}

}  // namespace
}  // namespace orvo::ui::testing
