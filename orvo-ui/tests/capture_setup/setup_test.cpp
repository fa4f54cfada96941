// The capture set-up sheet drawn in a test window against a catalog double whose
// loads the test counts and releases: loading with and without screen access, the
// summary, readiness, the requests, mode changes and closing.

#include "setup_testing.hpp"

#include "orvo_ui/capture_setup/setup.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace cs = capture_setup;
namespace pm = permissions;
using pm::Status;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

capture::Source source(std::string name, capture::CaptureTarget target, capture::SourceKey key, std::uint32_t w,
                       std::uint32_t h) {
    capture::Source s;
    s.name = std::move(name);
    s.target = target;
    s.key = std::move(key);
    s.width = w;
    s.height = h;
    return s;
}

// Two displays and two windows; sizes are the point sizes doubled; pictures never come.
class CatalogDouble final : public cs::Catalog {
public:
    CatalogDouble() {
        sources_.push_back(source("Built-in Display", {capture::CaptureTarget::Display{1}},
                                  capture::SourceKey::display_id(1), 1512, 982));
        sources_.push_back(source("Studio Display", {capture::CaptureTarget::Display{2}}, capture::SourceKey::display_id(2),
                                  2560, 1440));
        sources_.push_back(source("Files — Downloads", {capture::CaptureTarget::Window{11}},
                                  capture::SourceKey::window({11, 500, "files"}), 800, 600));
        sources_.push_back(source("Terminal — shell", {capture::CaptureTarget::Window{12}},
                                  capture::SourceKey::window({12, 501, "terminal"}), 700, 500));
    }
    const std::vector<capture::Source>& sources() const override { return sources_; }
    std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t, bool) const override {
        std::this_thread::sleep_for(2s);
        return std::unexpected(capture::Error(capture::Fault::DisplayUnavailable));
    }
    std::expected<std::pair<std::uint32_t, std::uint32_t>, capture::Error> capture_size(
        const capture::CaptureTarget& target, core::CaptureQuality) const override {
        ++size_calls;
        if (const auto* r = std::get_if<capture::CaptureTarget::Region>(&target.value))
            return std::pair{r->width * 2, r->height * 2};
        for (const auto& s : sources_)
            if (s.target == target) return std::pair{s.width * 2, s.height * 2};
        return std::unexpected(capture::Error(capture::Fault::DisplayUnavailable));
    }
    std::optional<std::int32_t> window_owner(std::uint32_t) const override { return std::nullopt; }
    bool chosen_in_dialog() const override { return in_dialog; }

    // The first display made the X server's real one, for the on-screen picker.
    void use_real_display(const capture::Source& real) { sources_[0] = real; }

    mutable std::atomic<int> size_calls{0};
    bool in_dialog = false;

private:
    std::vector<capture::Source> sources_;
};

// Loads that wait until the test opens the gate; each load is counted.
struct Loads {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    std::atomic<int> started{0};
    std::shared_ptr<CatalogDouble> catalog = std::make_shared<CatalogDouble>();

    cs::CatalogLoader loader() {
        return [this]() -> cs::CatalogLoad {
            ++started;
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return open; });
            return std::shared_ptr<const cs::Catalog>(catalog);
        };
    }
    void set_open(bool on) {
        {
            std::lock_guard lock(mutex);
            open = on;
        }
        cv.notify_all();
    }
};

class StandInAccess final : public pm::AccessSource {
public:
    pm::Access check() override { return {}; }
    std::expected<void, std::string> request(pm::Permission) override { return {}; }
};

pm::Access granted() {
    pm::Access a;
    a.screen = a.input = a.accessibility = a.microphone = a.camera = Status::granted;
    return a;
}

struct SheetHarness {
    Screen s{{900, 800}};
    Loads loads;
    std::optional<pm::Permissions> permissions;
    std::optional<cs::Setup> setup;
    std::optional<cs::Action> last;

    // With `engine_catalog` the sheet loads the capture engine's catalog of the test server;
    // `more` are the services the test gives beyond the loader and the screen's access.
    SheetHarness(bool access, CaptureDefaults defaults = {}, bool engine_catalog = false, cs::SetupServices more = {}) {
        s.raw_frame([&](tk::Context& ctx) {
            permissions.emplace(pm::Permissions::load(ctx, nullptr, std::make_shared<StandInAccess>(),
                                                      "/nonexistent/orvo-ui", [] {}));
        });
        permissions->access = granted();
        if (!access) permissions->access->screen = Status::not_granted;
        cs::SetupServices services = std::move(more);
        if (!services.every_window_recorded) services.every_window_recorded = [] { return false; };
        if (!engine_catalog) services.load = loads.loader();
        services.screen_access = [access] { return access; };
        setup.emplace(cs::Setup::create(defaults, std::move(services)));
    }
    void frame() {
        s.raw_frame([&](tk::Context& ctx) {
            if (auto a = setup->show(ctx, *permissions)) last = std::move(a);
        });
    }
    // Frames until the microphones and cameras are listed: what the listings end with (a
    // missing device, the webcam turned off) changes the sheet's lines.
    void devices_listed() {
        for (int i = 0; i < 400 && (setup->inputs.microphones.listing() || setup->inputs.cameras.listing()); ++i) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(setup->inputs.microphones.listing() || setup->inputs.cameras.listing());
        frame();
    }
    // Frames until the catalog arrived.
    void settle() {
        for (int i = 0; i < 400 && (setup->loading() || !setup->catalog); ++i) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(setup->catalog);
        frame();
    }
    const tk::AccessInfo& widget(const std::string& label) {
        const tk::AccessInfo* a = s.find(label);
        if (a == nullptr) ADD_FAILURE() << "no widget " << label;
        static tk::AccessInfo none;
        return a ? *a : none;
    }
    void click(const std::string& label) {
        // The sheet sizes itself to its content and centres itself over the next frames.
        for (int i = 0; i < 3; ++i) frame();
        const tk::Vec2 p = middle(widget(label));
        s.raw_click(p, [&](tk::Context& ctx) {
            if (auto a = setup->show(ctx, *permissions)) last = std::move(a);
        });
    }
    // The header's close button: the 32-point button at the right end of the title row, inside its
    // 18-point margin (English titles).
    void click_header_close() {
        for (int i = 0; i < 3; ++i) frame();
        const tk::AccessInfo* title = s.find(setup->append ? "Record at end of project" : "New recording");
        ASSERT_NE(title, nullptr);
        s.raw_click({title->max.x - 18 - 16, (title->min.y + title->max.y) / 2}, [&](tk::Context& ctx) {
            if (auto a = setup->show(ctx, *permissions)) last = std::move(a);
        });
    }
    const pm::Access* access() const { return &*permissions->access; }

    // Frames with real time between them, for what comes from the X server and the workers.
    void pump(int frames) {
        for (int i = 0; i < frames; ++i) {
            frame();
            std::this_thread::sleep_for(10ms);
        }
    }
    // The test window's top-left corner on the root, where xdotool points.
    tk::Vec2 origin() {
        auto info = server->client("xwininfo", {"-id", std::to_string(s.runtime().x11_window())});
        EXPECT_TRUE(info.has_value());
        const auto value = [&](const std::string& key) {
            const auto at = info ? info->find(key) : std::string::npos;
            return at == std::string::npos ? 0.0f : std::stof(info->substr(at + key.size()));
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:")};
    }
    // The real pointer moved onto a point of the window, left there for some frames, then pressed and released.
    void xdo_click(tk::Vec2 p) {
        const tk::Vec2 at = origin();
        ts::xdotool(*server, {"mousemove", std::to_string(int(at.x + p.x)), std::to_string(int(at.y + p.y))});
        pump(5);
        ts::xdotool(*server, {"mousedown", "1"});
        pump(5);
        ts::xdotool(*server, {"mouseup", "1"});
        pump(5);
    }
    // The real pointer dragged with the first button from `from` to `to` in four moves, both
    // given as they are at each move (a user follows what moves under the pointer).
    void xdo_drag(const std::function<tk::Vec2()>& from, const std::function<tk::Vec2()>& to) {
        const tk::Vec2 at = origin();
        const auto move = [&](tk::Vec2 p) {
            ts::xdotool(*server, {"mousemove", std::to_string(int(at.x + p.x)), std::to_string(int(at.y + p.y))});
            pump(4);
        };
        move(from());
        ts::xdotool(*server, {"mousedown", "1"});
        pump(4);
        for (int i = 1; i <= 4; ++i) {
            const tk::Vec2 a = from(), b = to();
            move({a.x + (b.x - a.x) * float(i) / 4, a.y + (b.y - a.y) * float(i) / 4});
        }
        ts::xdotool(*server, {"mouseup", "1"});
        pump(5);
    }
};

TEST(CaptureSetupSheet, WithoutScreenAccessNothingLoadsUntilTheFrameAccessIsGranted) {
    English english;
    SheetHarness h(false);
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(h.loads.started.load(), 0);
    EXPECT_FALSE(h.setup->loading());
    EXPECT_FALSE(h.setup->ready_target(h.access()));

    // The load is held until the frame is checked: a load that ends at once could otherwise be
    // taken in in that same frame.
    h.loads.set_open(false);
    h.permissions->access->screen = Status::granted;
    h.frame();
    EXPECT_TRUE(h.setup->screen_access);
    EXPECT_TRUE(h.setup->loading()) << "the loader starts in the frame access is reported";
    h.loads.set_open(true);
    h.settle();
    EXPECT_EQ(h.loads.started.load(), 1);
    ASSERT_EQ(h.setup->selected, std::optional<std::size_t>(0)) << "no saved display: the first visible";

    // Losing access drops the selection, the catalog and the pictures.
    h.permissions->access->screen = Status::denied;
    const auto generation = h.setup->gallery.generation;
    h.frame();
    EXPECT_FALSE(h.setup->selected);
    EXPECT_FALSE(h.setup->catalog);
    EXPECT_TRUE(h.setup->gallery.stills.empty());
    EXPECT_GT(h.setup->gallery.generation, generation);
    EXPECT_FALSE(h.setup->loading());
}

TEST(CaptureSetupSheet, SummaryWhileLoadingAndWithTheSizeAndTheDelay) {
    English english;
    CaptureDefaults defaults;
    defaults.recording.devices.quality = core::CaptureQuality::retina60;
    Loads* loads = nullptr;
    SheetHarness h(true, defaults);
    loads = &h.loads;
    (void)loads;
    // The first load is held while the summary is looked at.
    h.loads.set_open(false);
    h.setup->start_loader();
    h.frame();
    EXPECT_EQ(h.widget("Retina · 60 fps · Start immediately").label, "Retina · 60 fps · Start immediately");
    EXPECT_FALSE(h.setup->ready_target(h.access())) << "nothing starts while loading";
    h.loads.set_open(true);
    h.settle();

    h.setup->options.start_delay = 2;
    const auto target = h.setup->ready_target(h.access());
    ASSERT_TRUE(target);
    const int calls = h.setup->catalog ? h.loads.catalog->size_calls.load() : 0;
    EXPECT_EQ(h.setup->capture_summary(target), "3024 × 1964 · 60 fps · Recording in 2 s");
    EXPECT_EQ(h.setup->capture_summary(target), "3024 × 1964 · 60 fps · Recording in 2 s");
    EXPECT_LE(h.loads.catalog->size_calls.load(), calls + 1) << "the size is cached per target and quality";
    h.setup->options.devices.quality = core::CaptureQuality::standard;
    EXPECT_EQ(h.setup->capture_summary(target), "3024 × 1964 · 30 fps · Recording in 2 s");
    EXPECT_EQ(h.setup->capture_summary(std::nullopt), "1080p · 30 fps · Recording in 2 s");
    h.frame();
    EXPECT_NE(h.s.find("3024 × 1964 · 30 fps · Recording in 2 s"), nullptr) << "the footer shows it";
}

TEST(CaptureSetupSheet, TheMicrophoneWithoutItsPermissionBlocksTheStartUntilItIsOff) {
    English english;
    SheetHarness h(true);
    h.settle();
    ASSERT_TRUE(h.setup->ready_target(h.access()));
    h.setup->options.devices.microphone = true;
    h.permissions->access->microphone = Status::not_granted;
    EXPECT_FALSE(h.setup->ready_target(h.access()));
    h.setup->options.devices.microphone = false;
    EXPECT_TRUE(h.setup->ready_target(h.access()));
    h.setup->options.devices.camera = true;
    h.permissions->access->camera = Status::denied;
    EXPECT_FALSE(h.setup->ready_target(h.access()));
}

TEST(CaptureSetupSheet, RegionModeNeedsARegionAndLabelsTheRequestInTheCurrentLanguage) {
    English english;
    CaptureDefaults defaults;
    defaults.recording.mode = cs::Mode::region;
    defaults.recording.devices.camera = false;
    defaults.recording.start_delay = 3;
    defaults.recording.limit = 30;
    SheetHarness h(true, defaults);
    h.settle();
    ASSERT_EQ(h.setup->selected, std::optional<std::size_t>(0));
    EXPECT_FALSE(h.setup->ready_target(h.access())) << "a display but no region";

    h.setup->editor.region = capture::Region{10, 20, 800, 600};
    const auto target = h.setup->ready_target(h.access());
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (capture::CaptureTarget{capture::CaptureTarget::Region{1, 10, 20, 800, 600}}));
    const auto request = h.setup->ready_request(*target);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->label, "Region 800 × 600");
    EXPECT_EQ(request->start_delay, 3s);
    EXPECT_EQ(request->limit, std::optional<std::chrono::seconds>(30s));
    EXPECT_FALSE(request->append);
    EXPECT_FALSE(request->self_view) << "the camera is off";
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(h.setup->ready_request(*target)->label, "Область 800 × 600");
    Language::activate(Language::English);

    // A window cannot be a region's display.
    h.setup->options.mode = cs::Mode::window;
    h.setup->select(2);
    h.setup->options.mode = cs::Mode::region;
    h.setup->editor.region = capture::Region{0, 0, 100, 100};
    EXPECT_FALSE(h.setup->ready_target(h.access()));
}

TEST(CaptureSetupSheet, SelectRecordsTheSourceInTheSavedChoicesOfTheMode) {
    English english;
    SheetHarness h(true);
    h.settle();
    h.setup->select(1);
    EXPECT_EQ(h.setup->options.sources.display, std::optional(capture::SourceKey::display_id(2)));
    h.setup->options.mode = cs::Mode::window;
    h.setup->select(3);
    EXPECT_EQ(h.setup->options.sources.window, std::optional(h.loads.catalog->sources()[3].key));
    EXPECT_EQ(h.setup->options.sources.display, std::optional(capture::SourceKey::display_id(2)));
    const auto request = h.setup->ready_request(*h.setup->ready_target(h.access()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->label, "Terminal — shell");
    EXPECT_EQ(request->target, (capture::CaptureTarget{capture::CaptureTarget::Window{12}}));
}

// A window card whose window has no known owner is gone; where the desktop's dialog chooses
// the window, the card is chosen as it is, with nothing to bring forward.
TEST(CaptureSetupSheet, AWindowChosenInTheDesktopsDialogIsSelectedWithoutAFocusStep) {
    English english;
    for (const bool in_dialog : {false, true}) {
        SheetHarness h(true);
        h.loads.catalog->in_dialog = in_dialog;
        h.settle();
        h.setup->options.mode = cs::Mode::window;
        h.click("Files — Downloads");
        EXPECT_EQ(h.setup->selected, std::optional<std::size_t>(2)) << in_dialog;
        EXPECT_EQ(h.setup->notice.empty(), in_dialog) << h.setup->notice;
        EXPECT_FALSE(h.setup->window_focus);
    }
}

// Screen access not yet known: no start, unless the desktop's dialog chooses the source, which
// then decides at the start.
TEST(CaptureSetupSheet, AnUnknownScreenGrantStartsOnlyWhereTheDesktopsDialogDecides) {
    English english;
    for (const bool in_dialog : {false, true}) {
        SheetHarness h(true);
        h.loads.catalog->in_dialog = in_dialog;
        h.settle();
        h.setup->select(0);
        h.permissions->access->screen = Status::unknown;
        EXPECT_EQ(h.setup->ready_target(h.access()).has_value(), in_dialog);
        h.permissions->access->screen = Status::not_granted;
        EXPECT_FALSE(h.setup->ready_target(h.access()));
    }
}

TEST(CaptureSetupSheet, AModeChangeClearsTheSearchAndTheErrorAndSelectsThatModesSavedSource) {
    English english;
    CaptureDefaults defaults;
    defaults.recording.sources.window = capture::SourceKey::window({12, 501, "terminal"});
    SheetHarness h(true, defaults);
    h.settle();
    h.setup->window_search = "files";
    h.setup->editor.error = "earlier trouble";
    h.click("Window");
    EXPECT_EQ(h.setup->options.mode, cs::Mode::window);
    EXPECT_TRUE(h.setup->window_search.empty());
    EXPECT_TRUE(h.setup->editor.error.empty());
    EXPECT_EQ(h.setup->selected, std::optional<std::size_t>(3)) << "the saved window";
    EXPECT_EQ(h.setup->visible_sources(), (std::vector<std::size_t>{2, 3}));
    h.setup->window_search = "TERM";
    EXPECT_EQ(h.setup->visible_sources(), (std::vector<std::size_t>{3}));
    h.frame();
    EXPECT_EQ(h.widget("Search windows").description, "TERM");
}

TEST(CaptureSetupSheet, TheModeRowKeepsTheIdentifyButtonInsideTheSheet) {
    English english;
    SheetHarness h(true);
    h.settle();
    for (int i = 0; i < 3; ++i) h.frame();
    const tk::AccessInfo& title = h.widget("New recording");
    const tk::AccessInfo& screen = h.widget("Screen");
    const tk::AccessInfo& region = h.widget("Region");
    const tk::AccessInfo& identify = h.widget("Identify displays");
    EXPECT_NEAR(identify.min.y, screen.min.y, 6) << "in the mode row";
    EXPECT_GT(identify.min.x, region.max.x + 32) << "after the mode picker and the refresh button";
    EXPECT_LE(identify.max.x, title.max.x) << "inside the sheet";
    EXPECT_FALSE(identify.enabled) << "no window layer given";
}

TEST(CaptureSetupSheet, StartGivesTheRequestAndCancelClosesAndAppendChangesTheTitle) {
    English english;
    SheetHarness h(true);
    h.settle();
    h.setup->append_to("/tmp/Project.orvoplenk");
    h.frame();
    EXPECT_NE(h.s.find("Record at end of project"), nullptr);
    h.click("Start recording");
    ASSERT_TRUE(h.last);
    const auto* start = std::get_if<cs::Action::Start>(&h.last->value);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->request.label, "Built-in Display");
    EXPECT_TRUE(start->request.append);
    EXPECT_EQ(start->request.start_delay, 0s);
    EXPECT_FALSE(start->request.limit);

    h.last.reset();
    h.click("Cancel");
    ASSERT_TRUE(h.last);
    EXPECT_TRUE(std::holds_alternative<cs::Action::Cancel>(h.last->value));
}

TEST(CaptureSetupSheet, TheStartButtonIsDisabledWhileNotReady) {
    English english;
    SheetHarness h(true);
    h.settle();
    h.setup->options.devices.microphone = true;
    h.permissions->access->microphone = Status::not_granted;
    h.frame();
    h.click("Start recording");
    EXPECT_FALSE(h.last) << "a disabled start does nothing";
}

// The webcam is on in the defaults. Where the first listing finds no camera it starts off, so
// nothing holds the start back, and the sheet says why until the user turns it on again; a
// camera found, or a listing that failed, leaves it on.
TEST(CaptureSetupSheet, TheDefaultWebcamStartsOffWhereNoCameraIsFound) {
    English english;
    struct Case {
        const char* what;
        cs::DeviceListing listing;
        bool camera_on;
    };
    const Case cases[] = {
        {"no camera", std::vector<cs::DeviceEntry>{}, false},
        {"a camera", std::vector<cs::DeviceEntry>{{"cam-1", "Front"}}, true},
        {"the listing failed", std::unexpected(core::AppError{"cannot start orvo-camera", {"No such file"}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureDefaults defaults;
        defaults.recording.devices.camera = true;
        cs::SetupServices more;
        more.cameras = [listing = c.listing] { return listing; };
        SheetHarness h(true, defaults, false, std::move(more));
        h.settle();
        h.devices_listed();
        EXPECT_EQ(h.setup->options.devices.camera, c.camera_on);
        EXPECT_EQ(h.s.find("No camera found, so Webcam is off.") != nullptr, !c.camera_on);
        if (c.camera_on) continue;
        EXPECT_TRUE(h.setup->ready_target(h.access()));
        // The user turns it on: the note goes, and the choice is the user's.
        h.click("Webcam");
        h.frame();
        EXPECT_TRUE(h.setup->options.devices.camera);
        EXPECT_EQ(h.s.find("No camera found, so Webcam is off."), nullptr);
    }
}

// Where the desktop records every window (the Wayland portal), the sheet says that hiding
// OrvoPlenk from the recording cannot be done; elsewhere, or with the setting off, nothing.
TEST(CaptureSetupSheet, HideFromTheRecordingSaysWhenTheDesktopRecordsEveryWindow) {
    English english;
    const std::string sentence = "On Wayland the desktop records every window, so OrvoPlenk's windows may be in the recording.";
    for (const bool every_window : {false, true}) {
        SCOPED_TRACE(every_window ? "every window recorded" : "the program's windows left out");
        cs::SetupServices more;
        more.every_window_recorded = [every_window] { return every_window; };
        SheetHarness h(true, {}, false, std::move(more));
        h.settle();
        h.devices_listed();
        h.setup->options.devices.hide_controls = true;
        h.click("Quality, timers and effects");
        h.frame();
        ASSERT_NE(h.s.find("Hide OrvoPlenk from the recording"), nullptr);
        EXPECT_EQ(h.s.find(sentence) != nullptr, every_window);
        h.setup->options.devices.hide_controls = false;
        h.frame();
        EXPECT_EQ(h.s.find(sentence), nullptr);
    }
}

TEST(CaptureSetupSheet, EscapeAndCancelDoNothingWhileTheOnScreenPickerRuns) {
    English english;
    CaptureDefaults defaults;
    defaults.recording.mode = cs::Mode::region;
    defaults.recording.devices.camera = false;
    const auto real = capture::available_sources();
    ASSERT_TRUE(real.has_value() && !real->empty());
    ASSERT_TRUE(std::holds_alternative<capture::CaptureTarget::Display>(real->front().target.value));
    SheetHarness h(true, defaults);
    h.loads.catalog->use_real_display(real->front());
    h.settle();
    h.setup->editor.region = capture::Region{10, 20, 300, 200};
    h.click("Edit on screen…");
    ASSERT_TRUE(h.setup->editor.direct_selection.has_value()) << h.setup->editor.error;
    EXPECT_FALSE(h.setup->ready_target(h.access())) << "nothing starts while picking";
    h.last.reset();
    for (int i = 0; i < 3; ++i) {
        h.s.key(tk::Key::Escape);
        h.frame();
    }
    EXPECT_FALSE(h.last) << "Escape does not close the sheet while the picker runs";
    ASSERT_TRUE(h.setup->editor.direct_selection.has_value()) << h.setup->editor.error;
    h.click("Cancel");
    EXPECT_FALSE(h.last) << "the sheet stays open while the picker runs";
    ASSERT_TRUE(h.setup->editor.direct_selection.has_value());
    h.click_header_close();
    EXPECT_FALSE(h.last) << "the header's close button does nothing while the picker runs";
    ASSERT_TRUE(h.setup->editor.direct_selection.has_value());
    // Once the picker is gone, Escape closes the sheet.
    h.setup->select(0);
    EXPECT_FALSE(h.setup->editor.direct_selection.has_value());
    for (int i = 0; i < 3 && !h.last; ++i) {
        h.s.key(tk::Key::Escape);
        h.frame();
    }
    ASSERT_TRUE(h.last);
    EXPECT_TRUE(std::holds_alternative<cs::Action::Cancel>(h.last->value));
    // And the header's close button closes it too, at the place clicked above.
    h.last.reset();
    h.click_header_close();
    ASSERT_TRUE(h.last);
    EXPECT_TRUE(std::holds_alternative<cs::Action::Cancel>(h.last->value));
}

// Windows of known colours on the test server, right of the test window so that bringing one to
// the front covers nothing of the sheet.
std::optional<ts::Scene> coloured_windows() {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {solid_window("1200,60,400,240", "Red Window", "D02020"),
                                   solid_window("1200,420,400,240", "Blue Window", "2040D0")});
    EXPECT_TRUE(scene.has_value()) << scene.error();
    if (!scene) return std::nullopt;
    return std::move(*scene);
}

std::optional<std::size_t> index_of(const cs::Setup& setup, std::uint32_t window) {
    for (std::size_t i = 0; i < setup.catalog->sources().size(); ++i)
        if (setup.catalog->sources()[i].target == capture::CaptureTarget{capture::CaptureTarget::Window{window}}) return i;
    return std::nullopt;
}

capture::Devices quiet_devices() {
    capture::Devices d;
    d.system_audio = d.microphone = d.camera = false;
    return d;
}

TEST(CaptureSetupSheetEndToEnd, AWindowCardClickedWithTheRealPointerStartsThatWindowsRequest) {
    English english;
    auto scene = coloured_windows();
    ASSERT_TRUE(scene);
    CaptureDefaults defaults;
    defaults.recording.mode = cs::Mode::window;
    defaults.recording.devices = quiet_devices();
    defaults.recording.start_delay = 2;
    SheetHarness h(true, defaults, true);
    h.settle();
    ASSERT_TRUE(h.setup->editor.error.empty()) << h.setup->editor.error;
    const auto red = index_of(*h.setup, scene->windows()[0]);
    const auto blue = index_of(*h.setup, scene->windows()[1]);
    ASSERT_TRUE(red && blue) << "the engine's catalog lists both windows";
    const std::string red_name = h.setup->catalog->sources()[*red].name;
    const std::string blue_name = h.setup->catalog->sources()[*blue].name;

    // The cards show their windows' pictures once the gallery has taken them.
    ts::ContactSheet sheet("orvo-ui-capture-sheet");
    const auto picture_centre = [](const tk::AccessInfo& a) {
        return tk::Vec2{(a.min.x + a.max.x) / 2, (a.min.y + a.max.y - 37) / 2};
    };
    const auto coloured = [&] {
        const tk::AccessInfo* r = h.s.find(red_name);
        const tk::AccessInfo* b = h.s.find(blue_name);
        return r && b && ts::pixel_near(h.s.at(picture_centre(*r)), 0xD02020, 12) &&
               ts::pixel_near(h.s.at(picture_centre(*b)), 0x2040D0, 12);
    };
    for (int i = 0; i < 400 && !coloured(); ++i) h.pump(1);
    sheet.add("window mode with the real catalog", h.s.image());
    ASSERT_TRUE(coloured()) << "each card has the colour of its window";

    const tk::AccessInfo* card = h.s.find(blue_name);
    ASSERT_NE(card, nullptr);
    h.xdo_click(middle(*card));
    EXPECT_EQ(h.setup->selected, blue) << "the clicked card is selected";
    EXPECT_EQ(h.setup->options.sources.window, std::optional(h.setup->catalog->sources()[*blue].key));
    ASSERT_NE(h.s.find("Start recording"), nullptr);
    h.last.reset();
    h.xdo_click(middle(*h.s.find("Start recording")));
    sheet.add("the blue window chosen and started", h.s.image());
    ASSERT_TRUE(h.last) << h.setup->editor.error;
    const auto* start = std::get_if<cs::Action::Start>(&h.last->value);
    ASSERT_NE(start, nullptr);
    cs::RecordingRequest expected;
    expected.label = blue_name;
    expected.devices = h.setup->options.devices;
    expected.target = capture::CaptureTarget{capture::CaptureTarget::Window{scene->windows()[1]}};
    expected.start_delay = 2s;
    EXPECT_EQ(start->request, expected);
}

TEST(CaptureSetupSheetEndToEnd, ARegionDrawnOnTheDisplaysThumbnailWithTheRealPointerStartsThatRegion) {
    English english;
    auto scene = coloured_windows();
    ASSERT_TRUE(scene);
    CaptureDefaults defaults;
    defaults.recording.devices = quiet_devices();
    defaults.recording.limit = 60;
    SheetHarness h(true, defaults, true);
    h.settle();
    ASSERT_EQ(h.setup->options.mode, cs::Mode::display);
    h.pump(3);  // the sheet sizes itself to its content and centres itself over the next frames
    ASSERT_NE(h.s.find("Region"), nullptr);
    h.xdo_click(middle(*h.s.find("Region")));
    ASSERT_EQ(h.setup->options.mode, cs::Mode::region);
    ASSERT_TRUE(h.setup->selected);
    const capture::Source display = h.setup->catalog->sources()[*h.setup->selected];
    const auto* id = std::get_if<capture::CaptureTarget::Display>(&display.target.value);
    ASSERT_NE(id, nullptr) << "region mode selects a display";
    EXPECT_FALSE(h.setup->ready_target(h.access())) << "no region yet";

    // The thumbnail is the display's picture: the red window shows at its place.
    // The sheet grows by the region editor and centres itself again over the next frames: the
    // thumbnail is read in the last frame.
    tk::AccessInfo thumb;
    const auto on_thumb = [&](float x, float y) {
        const float scale = (thumb.max.x - thumb.min.x) / float(display.width);
        return tk::Vec2{thumb.min.x + x * scale, thumb.min.y + y * scale};
    };
    const auto red_shown = [&] {
        const tk::AccessInfo* found = h.s.find("region_thumbnail");
        if (found == nullptr) return false;
        thumb = *found;
        return ts::pixel_near(h.s.at(on_thumb(1400, 180)), 0xD02020, 16);
    };
    for (int i = 0; i < 400 && !red_shown(); ++i) h.pump(1);
    h.pump(3);
    ASSERT_TRUE(h.s.find("region_thumbnail"));
    thumb = *h.s.find("region_thumbnail");
    const float scale = (thumb.max.x - thumb.min.x) / float(display.width);
    ts::ContactSheet sheet("orvo-ui-capture-sheet-region");
    sheet.add("region mode before the drag", h.s.image());
    EXPECT_TRUE(red_shown()) << "the thumbnail shows the display";
    EXPECT_TRUE(ts::pixel_near(h.s.at(on_thumb(1400, 540)), 0x2040D0, 16));

    // Right to left and bottom to top, from display point (1000, 700) to (200, 100), on the
    // thumbnail where the last frame drew it.
    const auto now_at = [&](float x, float y) {
        return [&h, &thumb, &on_thumb, x, y] {
            if (const tk::AccessInfo* found = h.s.find("region_thumbnail")) thumb = *found;
            return on_thumb(x, y);
        };
    };
    h.xdo_drag(now_at(1000, 700), now_at(200, 100));
    sheet.add("a region drawn on the thumbnail", h.s.image());
    ASSERT_TRUE(h.setup->editor.region);
    const capture::Region region = *h.setup->editor.region;
    const double slack = 1.5 / scale;  // a point of the thumbnail, and the pointer's whole pixels
    EXPECT_NEAR(region.x, 200, slack);
    EXPECT_NEAR(region.y, 100, slack);
    EXPECT_NEAR(region.width, 800, 2 * slack);
    EXPECT_NEAR(region.height, 600, 2 * slack);

    h.last.reset();
    ASSERT_NE(h.s.find("Start recording"), nullptr);
    h.xdo_click(middle(*h.s.find("Start recording")));
    ASSERT_TRUE(h.last) << h.setup->editor.error;
    const auto* start = std::get_if<cs::Action::Start>(&h.last->value);
    ASSERT_NE(start, nullptr);
    cs::RecordingRequest expected;
    expected.label = fmt::format("Region {} × {}", region.width, region.height);
    expected.devices = h.setup->options.devices;
    expected.target =
        capture::CaptureTarget{capture::CaptureTarget::Region{id->id, region.x, region.y, region.width, region.height}};
    expected.limit = 60s;
    EXPECT_EQ(start->request, expected);
}

}  // namespace
}  // namespace orvo::ui::testing
