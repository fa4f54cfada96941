// The text fit of the recording set-up's other states and of what sits around a
// recording: the sheet while its sources load, with none, with the displays
// changed, with a chosen window gone or not brought forward, with the region
// picker failing, with its device lists loading or a chosen device gone, its
// drop-downs of the start delay and the annotations open; the permission rows a
// session cannot grant or could not check, and the input group on Wayland; the
// kept mini panel and its camera view failing; every later step of the tour's
// practice pad.

#include "text_fit.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/onboarding/practice.hpp"

#include "orvo_capture/helper_command.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
using capture_setup::Mode;
using permissions::Access;
using permissions::Status;

constexpr Text kDevicesTitle{"Пристрої та фон камери", "Devices and camera background"};
constexpr Text kMoreTitle{"Якість, таймер та ефекти", "Quality, timers and effects"};
constexpr Text kFinding{"Шукаємо доступні джерела…", "Finding available sources…"};
constexpr Text kNoSources{"Доступних джерел немає.", "No recording sources available."};
constexpr Text kIdentify{"Показати номери", "Identify displays"};
constexpr Text kDisplaysChanged{"Список екранів змінився. Оновіть джерела.", "The displays have changed. Refresh the sources."};
constexpr Text kSearchHint{"Пошук вікна…", "Search windows…"};
constexpr Text kWindowGone{"Вікно більше недоступне. Оновіть список вікон.",
                           "This window is no longer available. Refresh the window list."};
constexpr Text kFocusFailed{"Вікно вибрано, але менеджеру вікон не вдалося перевести на нього фокус.",
                            "Window selected, but the window manager couldn’t bring it to the front."};
constexpr Text kSelectOnScreen{"Вибрати на екрані…", "Select on screen…"};
constexpr Text kPickerFailed{"Не вдалося відкрити вибір області на екрані.", "Couldn’t open the on-screen region picker."};
constexpr Text kPreviewUnavailable{"Знімок недоступний", "Preview unavailable"};
constexpr Text kMicrophone{"Мікрофон", "Microphone"};
constexpr Text kFindingDevices{"пошук пристроїв…", "finding devices…"};
constexpr Text kDeviceUnavailable{"Пристрій недоступний — виберіть інший", "Device unavailable — choose another"};
constexpr Text kNoCameraFound{"Камеру не знайдено, тому вебкамеру вимкнено.", "No camera found, so Webcam is off."};
constexpr Text kEveryWindowRecorded{
    "У Wayland стільниця записує всі вікна, тож вікна OrvoPlenk можуть потрапити в запис.",
    "On Wayland the desktop records every window, so OrvoPlenk's windows may be in the recording."};
constexpr Text kStartDelay{"Затримка старту", "Start delay"};
constexpr Text kDisappearance{"Зникнення анотацій", "Annotation disappearance"};
constexpr Text kInstant{"Миттєво", "Instant"};
constexpr Text kFade{"Плавно (1,5 с)", "Fade (1.5 s)"};
constexpr Text kNotGranted{"Недоступно в цьому сеансі", "Not available in this session"};
constexpr Text kUnableToCheck{"Не вдалося перевірити", "Unable to check"};
constexpr Text kInputGroup{
    "Щоб OrvoPlenk бачив кліки, прокручування й клавіші, додайте свого користувача до групи input (sudo usermod -aG "
    "input $USER), потім вийдіть із сеансу й увійдіть знову.",
    "To let OrvoPlenk see clicks, scrolling and keys, add your user to the input group (sudo usermod -aG input $USER), "
    "then log out and back in."};
constexpr Text kCloseMini{"Закрити мініпанель", "Close mini panel"};
constexpr Text kBackgroundFailed{"Не вдалося підготувати фон. Повторити", "Couldn’t prepare the webcam background. Retry"};
constexpr Text kCameraUnavailable{
    "Камера недоступна. Перевірте доступ до камери в налаштуваннях і натисніть, щоб повторити.",
    "Camera unavailable. Check camera access in Settings and click to retry."};

capture::Source source(std::string name, capture::CaptureTarget target, capture::SourceKey key, std::optional<std::size_t> number) {
    capture::Source s;
    s.number = number;
    s.name = std::move(name);
    s.target = target;
    s.key = std::move(key);
    s.width = 1280;
    s.height = 800;
    return s;
}

// Two displays the X server does not have (their numbers find no monitor) and two windows
// of another program, whose owner is `owner` (none: gone); no picture of any comes.
class FitCatalog final : public capture_setup::Catalog {
public:
    explicit FitCatalog(bool empty = false, std::optional<std::int32_t> owner = std::nullopt) : owner_(owner) {
        if (empty) return;
        sources_.push_back(source("Built-in Display", {capture::CaptureTarget::Display{9001}},
                                  capture::SourceKey::display_id(9001), 1));
        sources_.push_back(source("Studio Display", {capture::CaptureTarget::Display{9002}},
                                  capture::SourceKey::display_id(9002), 2));
        sources_.push_back(source("Files — Downloads", {capture::CaptureTarget::Window{11}},
                                  capture::SourceKey::window({11, 500, "files"}), std::nullopt));
        sources_.push_back(source("Terminal — shell", {capture::CaptureTarget::Window{12}},
                                  capture::SourceKey::window({12, 501, "terminal"}), std::nullopt));
    }
    const std::vector<capture::Source>& sources() const override { return sources_; }
    std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t, bool) const override {
        return std::unexpected(capture::Error(capture::Fault::DisplayUnavailable));
    }
    std::expected<std::pair<std::uint32_t, std::uint32_t>, capture::Error> capture_size(
        const capture::CaptureTarget&, core::CaptureQuality) const override {
        return std::pair{2560u, 1600u};
    }
    std::optional<std::int32_t> window_owner(std::uint32_t) const override { return owner_; }

private:
    std::vector<capture::Source> sources_;
    std::optional<std::int32_t> owner_;
};

// A gate that a loader or a lister waits at until the scene is hidden.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void set(bool on) {
        {
            std::lock_guard lock(mutex);
            open = on;
        }
        cv.notify_all();
    }
};

// The editor's set-up sheet made anew with this source of sources, in this mode, waited for
// until the sources are listed (`wait_listed`), no earlier choice of a source kept.
// `adjust`: changes to the sheet's services and to the defaults it starts from.
void sheet(FitEditor& f, capture_setup::CatalogLoader load, Mode mode, bool wait_listed = true,
           const std::function<void(capture_setup::SetupServices&, CaptureDefaults&)>& adjust = {}) {
    Editor& e = f.e();
    ASSERT_TRUE(e.run(Command::Save).has_value());
    ASSERT_TRUE(e.run(Command::RecordScreen).has_value());
    ASSERT_TRUE(e.setup.has_value());
    capture_setup::SetupServices services;
    services.load = std::move(load);
    services.screen_access = [] { return true; };
    services.window = &f.h.rt->context();
    services.layer = e.layer();
    e.defaults.capture.recording.sources = {};
    e.defaults.capture.recording.mode = mode;
    CaptureDefaults defaults = e.defaults.capture;
    if (adjust) adjust(services, defaults);
    e.setup.emplace(capture_setup::Setup::create(defaults, std::move(services)));
    if (wait_listed) {
        ASSERT_TRUE(f.h.frames_within([&] { return e.setup->catalog && !e.setup->loading(); }, 10s));
    }
    f.h.frames(4);
}

capture_setup::CatalogLoader catalog(std::shared_ptr<const capture_setup::Catalog> c) {
    return [c] { return capture_setup::CatalogLoad(c); };
}

void close_sheet(FitEditor& f) {
    f.e().setup.reset();
    f.e().sync_region_guide();
}

// The helpers (the window focus, the region picker) looked for in an empty folder while
// `on`: they cannot start.
void helpers_missing(bool on) {
    static TempDir empty;
    capture::camera::set_helper_folder_for_tests(on ? std::optional(empty.path()) : std::nullopt);
}

// Clicks the middle of this laid-out text, scrolled into the upper part of the window first.
void click_in_sight(FitEditor& f, const std::string& text) {
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    for (int turn = 0; turn < 12; ++turn) {
        const auto at = f.find(text);
        if (at && at->min.y >= 110 && at->max.y < window.y * 0.7f) break;
        f.h.rt->inject(tk::PointerMoved{{window.x / 2, window.y / 2}});
        f.h.frame();
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, at && at->min.y < 110 ? 3.0f : -3.0f}, {}});
        f.h.frames(4);
    }
    const auto at = f.find(text);
    ASSERT_TRUE(at.has_value()) << text;
    f.h.click(at->center());
    f.h.frames(4);
}

// The sheet's select field under this caption opened, the disclosure above it opened first
// and the field scrolled into the upper part of the window.
void open_select(FitEditor& f, const Text& disclosure, const Text& caption) {
    if (!f.find(std::string(disclosure.get()))) f.h.frames(4);
    f.open_disclosure(disclosure);
    f.h.frames(4);
    const std::string name(caption.get());
    const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
    for (int turn = 0; turn < 16; ++turn) {
        const auto at = f.find(name);
        if (at && at->min.y >= 110 && at->max.y < window.y * 0.6f) break;
        f.h.rt->inject(tk::PointerMoved{{window.x / 2, window.y / 2}});
        f.h.frame();
        f.h.rt->inject(tk::WheelEvent{tk::WheelUnit::Line, {0, at && at->min.y < 110 ? 3.0f : -3.0f}, {}});
        f.h.frames(4);
    }
    const auto at = f.find(name);
    ASSERT_TRUE(at.has_value()) << caption.en;
    // The field's box lies under its caption.
    f.h.click({at->center().x, at->max.y + 18});
    f.h.frames(4);
}

Access all(Status s) { return {s, s, s, s, s}; }

// The start-up guide open with these states, no check answering while it is shown.
void open_guide(FitEditor& f, Access access) {
    Editor& e = f.e();
    ASSERT_TRUE(f.h.frames_within([&] { return !e.permissions->checking(); }, 5s));
    f.access->hold(true);
    f.access->set(access);
    e.permissions->access = access;
    e.permissions->requested.insert(permissions::kAll.begin(), permissions::kAll.end());
    e.permissions->guide = permissions::Guide::open;
}

void close_guide(FitEditor& f) {
    f.access->set(all(Status::granted));
    f.access->hold(false);
    ASSERT_TRUE(f.h.frames_within([&] { return !f.e().permissions->checking(); }, 5s));
    f.e().permissions->access = all(Status::granted);
    f.e().permissions->error.clear();
    f.e().permissions->guide = permissions::Guide::dismissed;
}

// The mini panel kept on after the settings' camera preview was turned on, its camera
// view over a camera that is not there (`background`: a background picture that cannot be read).
std::function<void(FitEditor&)> kept_mini_panel(bool camera, bool broken_background) {
    return [camera, broken_background](FitEditor& f) {
        Editor& e = f.e();
        e.preferences.keep_mini_panel = true;
        e.defaults.mini_self_view = camera;
        capture::Devices& d = e.defaults.capture.recording.devices;
        d.camera = camera;
        d.camera_id = "orvo-text-fit-no-such-camera";
        d.camera_background = broken_background ? core::CameraBackground::image(core::SharedText(std::string("not a picture")))
                                                : core::CameraBackground::original();
        f.h.frames_within([&] { return e.mini.self_view.has_value() == camera; }, 3s);
        // The panel is a window of its own: the screen around it goes to a contact sheet of its own.
        f.h.frames_within([] { return false; }, 300ms);
        static test_support::ContactSheet sheet{"editor-text-fit-capture-mini-panel"};
        static TempDir shots;
        auto shot = test_support::RootShot::take(*f.h.server, (shots.path() / "screen.png").string());
        ASSERT_TRUE(shot.has_value()) << shot.error();
        const tk::Vec2 window = f.h.rt->context().viewport().inner_size;
        sheet.add(fmt::format("{}x{} {} {}{}", window.x, window.y, Language::current().code(),
                              camera ? "camera view" : "kept panel", broken_background ? ", background failed" : ""),
                  around_mini_panel(f.h, test_support::image_of(*shot)));
    };
}

void hide_mini_panel(FitEditor& f) {
    Editor& e = f.e();
    e.preferences.keep_mini_panel = false;
    e.defaults.mini_self_view = false;
    e.defaults.capture.recording.devices.camera = false;
    e.defaults.capture.recording.devices.camera_background = core::CameraBackground::original();
    f.h.frames(4);
}

// The practice pad's card with the pad brought to `stage` as a user does: the pointer moved
// across it, the target clicked with the left and then the right button, a line drawn with
// the drawing key (Alt) held, the key released.
std::function<void(FitEditor&)> practice_at(onboarding::PracticeStage stage) {
    return [stage](FitEditor& f) {
        Editor& e = f.e();
        e.tour.step = 7;
        e.tour.practice.reset();
        f.h.frames(6);
        const auto pad = f.find(std::string(onboarding::kPadLabel.get()));
        ASSERT_TRUE(pad.has_value());
        const tk::Vec2 c = pad->center();
        Harness& h = f.h;
        const auto reached = [&] { return e.tour.practice.stage >= stage; };
        for (float dx = -40; dx <= 0 && !reached(); dx += 10) {
            h.rt->inject(tk::PointerMoved{{c.x + dx, c.y + 20}});
            h.frames(2);
        }
        if (!reached()) h.click(c);
        if (!reached()) {
            h.rt->inject(tk::PointerMoved{c});
            h.frame();
            h.rt->inject(tk::ButtonEvent{c, tk::PointerButton::Secondary, true, {}});
            h.frame();
            h.rt->inject(tk::ButtonEvent{c, tk::PointerButton::Secondary, false, {}});
            h.frames(3);
        }
        tk::Modifiers alt;
        alt.alt = true;
        if (!reached()) {
            h.rt->inject(tk::KeyEvent{tk::Key::AltLeft, true, false, alt});
            h.frame();
            h.rt->inject(tk::ButtonEvent{c, tk::PointerButton::Primary, true, alt});
            h.frame();
            for (float dx = 4; dx <= 40; dx += 6) {
                h.rt->inject(tk::PointerMoved{{c.x + dx, c.y + dx / 3}});
                h.frame();
            }
            h.rt->inject(tk::ButtonEvent{{c.x + 40, c.y + 13}, tk::PointerButton::Primary, false, alt});
            h.frames(3);
        }
        // The key stays held while the line is shown (the scene's hiding lets it go).
        if (!reached()) {
            h.rt->inject(tk::KeyEvent{tk::Key::AltLeft, false, false, {}});
            h.frames(3);
        }
        EXPECT_EQ(int(e.tour.practice.stage), int(stage));
    };
}

std::vector<Scene> capture_scenes() {
    std::vector<Scene> out;
    // The sources while they load: the loader waits until the scene is hidden.
    auto gate = std::make_shared<Gate>();
    out.push_back({"recording set-up, finding sources",
                   [gate](FitEditor& f) {
                       gate->set(false);
                       sheet(f,
                             [gate] {
                                 gate->wait();
                                 return capture_setup::CatalogLoad(std::make_shared<FitCatalog>());
                             },
                             Mode::display, false);
                   },
                   {kFinding}, true, false, {},
                   [gate](FitEditor& f) {
                       gate->set(true);
                       close_sheet(f);
                   }});
    out.push_back({"recording set-up, no sources",
                   [](FitEditor& f) { sheet(f, catalog(std::make_shared<FitCatalog>(true)), Mode::display); },
                   {kNoSources}, true, false, {}, close_sheet});
    // The display numbers asked for displays the X server no longer has.
    out.push_back({"recording set-up, displays changed",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display);
                       click_in_sight(f, std::string(kIdentify.get()));
                   },
                   {kDisplaysChanged}, true, false, {}, close_sheet});
    // A window chosen whose owner is gone, and one whose owner the focus helper could not reach.
    out.push_back({"recording set-up, window gone",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::window);
                       click_in_sight(f, "Files — Downloads");
                   },
                   {kSearchHint, kWindowGone}, true, false, {}, close_sheet});
    out.push_back({"recording set-up, window not brought forward",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>(false, std::int32_t(::getpid()) + 100000)),
                             Mode::window);
                       helpers_missing(true);
                       click_in_sight(f, "Terminal — shell");
                       helpers_missing(false);
                   },
                   {kFocusFailed}, true, false, {}, close_sheet});
    // A display chosen for a region, its picture unavailable, the on-screen picker unable to start.
    out.push_back({"recording set-up, region picker failed",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::region);
                       click_in_sight(f, "Built-in Display");
                       helpers_missing(true);
                       click_in_sight(f, std::string(kSelectOnScreen.get()));
                       helpers_missing(false);
                   },
                   {kPreviewUnavailable, kPickerFailed}, true, false, {}, close_sheet});
    // The microphones still being listed, and a chosen microphone no longer there.
    auto devices_gate = std::make_shared<Gate>();
    out.push_back({"recording set-up, finding devices",
                   [devices_gate](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display);
                       devices_gate->set(false);
                       auto& setup = *f.e().setup;
                       setup.options.devices.microphone = true;
                       setup.inputs.microphones.refresh([devices_gate] {
                           devices_gate->wait();
                           return capture_setup::DeviceListing(std::vector<capture_setup::DeviceEntry>{});
                       });
                       f.h.frames(4);
                       f.open_disclosure(kDevicesTitle);
                   },
                   {kFindingDevices}, true, false, {},
                   [devices_gate](FitEditor& f) {
                       devices_gate->set(true);
                       close_sheet(f);
                   },
                   [](FitEditor&, const Text& t) {
                       return t.en == kFindingDevices.en ? fmt::format("{} · {}", kMicrophone.get(), t.get())
                                                         : std::string(t.get());
                   }});
    out.push_back({"recording set-up, device unavailable",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display);
                       auto& setup = *f.e().setup;
                       setup.options.devices.microphone = true;
                       setup.options.devices.microphone_id = "orvo-text-fit-gone-microphone";
                       setup.inputs.microphones.refresh([] {
                           return capture_setup::DeviceListing(
                               std::vector<capture_setup::DeviceEntry>{{"built-in", "Built-in Microphone"}});
                       });
                       ASSERT_TRUE(f.h.frames_within([&] { return !setup.inputs.microphones.listing(); }, 5s));
                       f.h.frames(4);
                   },
                   {kDeviceUnavailable}, true, true, {}, close_sheet});
    // The defaults' webcam on where the listing finds no camera: it starts off, and says so.
    out.push_back({"recording set-up, no camera found",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display, true,
                             [](capture_setup::SetupServices& services, CaptureDefaults& defaults) {
                                 defaults.recording.devices.camera = true;
                                 services.cameras = [] {
                                     return capture_setup::DeviceListing(std::vector<capture_setup::DeviceEntry>{});
                                 };
                             });
                       auto& setup = *f.e().setup;
                       ASSERT_TRUE(f.h.frames_within([&] { return setup.no_camera_found; }, 5s));
                       f.h.frames(4);
                   },
                   {kNoCameraFound}, true, true, {}, close_sheet});
    // On a desktop that records every window (the screen-sharing portal), with the editor's
    // windows to be hidden.
    out.push_back({"recording set-up, every window recorded on Wayland",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display, true,
                             [](capture_setup::SetupServices& services, CaptureDefaults& defaults) {
                                 defaults.recording.devices.hide_controls = true;
                                 services.every_window_recorded = [] { return true; };
                             });
                       f.open_disclosure(kMoreTitle);
                   },
                   {kEveryWindowRecorded}, true, true, {}, close_sheet});
    // The drop-downs of the start delay and of the annotations' disappearance.
    out.push_back({"recording set-up, start delay drop-down",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display);
                       open_select(f, kMoreTitle, kStartDelay);
                   },
                   {{"Одразу", "Immediately"}, {"3 с", "3 s"}, {"10 с", "10 s"}, {"Власний час", "Custom delay"}}, true,
                   false, {}, close_sheet});
    out.push_back({"recording set-up, annotation disappearance drop-down",
                   [](FitEditor& f) {
                       sheet(f, catalog(std::make_shared<FitCatalog>()), Mode::display);
                       f.e().setup->options.devices.live_ink = true;
                       f.h.frames(2);
                       open_select(f, kMoreTitle, kDisappearance);
                   },
                   {kFade, kInstant}, true, false, {}, close_sheet});

    // The permission rows a session does not grant, or could not check.
    Access session = all(Status::granted);
    session.screen = session.input = session.accessibility = Status::not_granted;
    out.push_back({"permission guide, not available in this session",
                   [session](FitEditor& f) { open_guide(f, session); }, {kNotGranted}, true, true, {}, close_guide});
    session.screen = session.input = session.accessibility = Status::unknown;
    out.push_back({"permission guide, unknown", [session](FitEditor& f) { open_guide(f, session); }, {kUnableToCheck},
                   true, true, {}, close_guide});
    // The check itself failing (its worker gave no answer).
    out.push_back({"permission guide, check failed",
                   [](FitEditor& f) {
                       Editor& e = f.e();
                       ASSERT_TRUE(f.h.frames_within([&] { return !e.permissions->checking(); }, 5s));
                       f.access->break_checks();
                       e.permissions->refresh(f.h.rt->context());
                       ASSERT_TRUE(f.h.frames_within([&] { return !e.permissions->checking(); }, 5s));
                       f.access->break_checks(false);
                       open_guide(f, e.permissions->access.value_or(all(Status::granted)));
                   },
                   {kUnableToCheck}, true, false, {}, close_guide});
    // Input monitoring on a Wayland desktop: the input group.
    out.push_back({"permission guide, input group on Wayland",
                   [](FitEditor& f) {
                       Access denied = all(Status::granted);
                       denied.input = Status::denied;
                       ::setenv("WAYLAND_DISPLAY", "orvo-text-fit-wayland", 1);
                       open_guide(f, denied);
                   },
                   {kInputGroup}, true, true, {},
                   [](FitEditor& f) {
                       ::unsetenv("WAYLAND_DISPLAY");
                       close_guide(f);
                   }});

    // The mini panel kept on without a recording, and its camera view without a camera and
    // with a background picture that cannot be read.
    out.push_back({"kept mini panel", kept_mini_panel(false, false), {kCloseMini}, false, false, {}, hide_mini_panel});
    out.push_back({"mini panel camera unavailable", kept_mini_panel(true, false), {kCameraUnavailable}, false, false, {},
                   hide_mini_panel});
    out.push_back({"mini panel camera background failed", kept_mini_panel(true, true), {kBackgroundFailed}, false, false,
                   {}, hide_mini_panel});

    // The practice pad's later steps.
    using onboarding::PracticeStage;
    for (const PracticeStage stage : {PracticeStage::LeftClick, PracticeStage::RightClick, PracticeStage::Draw,
                                      PracticeStage::Release, PracticeStage::Done}) {
        std::vector<Text> texts{onboarding::instruction(stage)};
        if (stage == PracticeStage::Done) texts.push_back(onboarding::kTryAgain);
        out.push_back({"practice pad", practice_at(stage), texts, true, false, {},
                       [](FitEditor& f) {
                           f.h.rt->inject(tk::KeyEvent{tk::Key::AltLeft, false, false, {}});
                           f.h.frames(2);
                           f.e().tour.practice.reset();
                           f.e().tour.step = 0;
                       },
                       // The drawing key named by its key here.
                       as_ink_text});
    }
    return out;
}

TEST(TextFitCapture, EveryStateOfTheRecordingSetUpThePermissionRowsTheMiniPanelAndThePracticePadInBothLanguagesAtBothSizes) {
    check_scenes("capture", capture_scenes());
}

}  // namespace
}  // namespace orvo::ui::shell::testing
