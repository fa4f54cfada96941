// The permission guide in the editor on Xvfb: it opens by itself once the
// first check has answered and a recording lacks what it needs, never over
// another dialog, and once closed it stays closed in the next run. Permission
// states come from a simulated access source.

#include "editor_harness.hpp"
#include "permissions/simulated_access.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

namespace ts = test_support;
using namespace std::chrono_literals;
using capture::permissions::Access;
using capture::permissions::Status;
using permissions::Guide;
using permissions::testing::SimulatedAccessSource;

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

Access all(Status s) { return {s, s, s, s, s}; }

// The guide's introduction. Missing grants below are "denied": the guide
// never asks for those by itself, so no fresh copy of this program is started.
const std::string kIntro =
    "OrvoPlenk checks what this session allows. Screen recording and click-to-zoom depend on separate parts of the desktop.";

struct GuideEditor : Harness {
    std::shared_ptr<SimulatedAccessSource> access = std::make_shared<SimulatedAccessSource>();

    GuideEditor() { guide_closed_before = false; }
    // One run of the editor over the same data folder; a run before is ended first.
    void run() {
        rt.reset();
        editor = nullptr;
        store(R"({"orvoplenk.language":"en"})");
        start({1160, 750}, [this](EditorServices& s) {
            s.access = access;
            const auto none = []() -> capture_setup::DeviceListing { return std::vector<capture_setup::DeviceEntry>{}; };
            s.device_listers = {none, none};
        });
    }
    // Frames until the first check has answered, then two more.
    void answered() {
        for (int i = 0; i < 300 && !editor->permissions->access; ++i) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_TRUE(editor->permissions->access.has_value());
        frames(2);
    }
    const tk::AccessInfo* find(const std::string& label) const {
        for (const auto& a : rt->context().access_records())
            if (a.label == label) return &a;
        return nullptr;
    }
    std::filesystem::path user_defaults() const { return data.path() / "OrvoPlenk" / "user-defaults.json"; }
    std::string dismissed_key() const {
        if (!std::filesystem::exists(user_defaults())) return "null";
        ts::RunResult r = ts::run(
            {"jq", "-c", fmt::format(".\"{}\"", permissions::kGuideDismissedKey), user_defaults().string()});
        if (!r.ok()) return "none";
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }
};

TEST(PermissionGuideInTheEditor, OpensWhenScreenRecordingIsMissingAndNotInTheNextRunOnceClosed) {
    English english;
    GuideEditor h;
    Access a = all(Status::granted);
    a.screen = Status::denied;
    h.access->set(a);
    h.access->hold(true);
    h.run();
    h.frames(3);
    EXPECT_EQ(h.editor->permissions->guide, Guide::unseen) << "nothing before the first check answers";
    EXPECT_EQ(h.find(kIntro), nullptr);
    h.access->hold(false);
    h.answered();
    EXPECT_EQ(h.editor->permissions->guide, Guide::open);
    EXPECT_NE(h.find(kIntro), nullptr);
    EXPECT_NE(h.find("Screen recording"), nullptr);
    EXPECT_TRUE(h.editor->modal_open()) << "the guide counts as an open dialog";
    EXPECT_FALSE(h.editor->enabled(Command::Settings));
    EXPECT_EQ(h.dismissed_key(), "null") << "nothing written while it is open";
    const auto* later = h.find("Set up later");
    ASSERT_NE(later, nullptr);
    h.click({(later->min.x + later->max.x) / 2, (later->min.y + later->max.y) / 2});
    EXPECT_EQ(h.editor->permissions->guide, Guide::dismissed);
    EXPECT_EQ(h.find(kIntro), nullptr);
    EXPECT_EQ(h.dismissed_key(), "true");
    EXPECT_TRUE(h.editor->enabled(Command::Settings));
    // The next run: still missing, but the guide stays closed.
    h.run();
    h.answered();
    EXPECT_EQ(h.editor->permissions->guide, Guide::dismissed);
    EXPECT_EQ(h.find(kIntro), nullptr);
    EXPECT_FALSE(h.editor->modal_open());
}

TEST(PermissionGuideInTheEditor, OpensOnlyForWhatARecordingNeeds) {
    English english;
    struct Case {
        const char* name;
        Access access;
        bool typing_zoom;
        bool opens;
    };
    Access media = all(Status::granted);
    media.microphone = Status::denied;
    media.camera = Status::not_requested;
    Access accessibility = all(Status::granted);
    accessibility.accessibility = Status::denied;
    Access input = all(Status::granted);
    input.input = Status::denied;
    const Case cases[] = {
        {"everything granted", all(Status::granted), true, false},
        {"camera and microphone missing", media, true, false},
        {"accessibility missing without typing zoom", accessibility, false, false},
        {"accessibility missing with typing zoom", accessibility, true, true},
        {"input monitoring missing", input, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideEditor h;
        h.access->set(c.access);
        h.access->hold(true);
        h.run();
        h.editor->defaults.capture.recording.devices.typing_zoom = c.typing_zoom;
        h.access->hold(false);
        h.answered();
        EXPECT_EQ(h.editor->permissions->guide, c.opens ? Guide::open : Guide::dismissed);
        EXPECT_EQ(h.find(kIntro) != nullptr, c.opens);
        EXPECT_EQ(h.dismissed_key(), "null") << "deciding writes nothing";
    }
}

TEST(PermissionGuideInTheEditor, WaitsWhileAnotherDialogIsOpen) {
    English english;
    GuideEditor h;
    h.access->set(all(Status::denied));
    h.access->hold(true);
    h.run();
    h.frames(2);
    h.editor->command_sender().send(Command::Settings);
    h.frames(2);
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    h.access->hold(false);
    h.answered();
    EXPECT_EQ(h.editor->permissions->guide, Guide::unseen) << "not over the settings dialog";
    EXPECT_EQ(h.find(kIntro), nullptr);
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frame();
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(3);
    ASSERT_FALSE(h.editor->settings_dialog.has_value());
    EXPECT_EQ(h.editor->permissions->guide, Guide::open);
    EXPECT_NE(h.find(kIntro), nullptr);
}

}  // namespace
}  // namespace orvo::ui::shell::testing
