// The text fit of a recording added at the end of the open project, on Xvfb
// with openbox: the take started from the set-up sheet of "Record at end of
// project" as a user does, stopped, and the mini panel while the take is added
// as a scene, in each language, with the editor at the default window size and
// at the smallest. No text stays cut; the texts laid out are kept for the
// text-fit check's list of the sources' texts.

#include "text_fit.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
using Phase = capture::session::Phase;

constexpr Text kAddingScene{"Додавання сцени…", "Adding scene…"};
constexpr Text kStart{"Почати запис", "Start recording"};

TEST(TextFitAppendRecording, TheMiniPanelWhileTheTakeIsAddedAsASceneFitsInBothLanguagesAtBothSizes) {
    RecordingFitEditor f;
    f.start();
    Harness& h = f.h;
    Editor& e = f.e();
    TempDir projects;
    f.folder = projects.path() / "Demo.orvoplenk";
    write_bundle(f.folder);
    ASSERT_TRUE(e.open(f.folder).has_value());
    ts::ContactSheet sheet{"editor-text-fit-append-recording"};
    TempDir shots;
    LiveTexts texts;
    const auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            glfwWaitEventsTimeout(0.01);
            if (!h.frame()) return false;
            texts.note(h.rt->context());
            if (done()) return true;
        }
        return false;
    };
    int takes = 0;
    const std::size_t scenes_before = e.clip->project.manifest.scenes.size();
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.x, size.y));
        h.resize(size.x, size.y);
        for (const Language::Value language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            // The sheet of "Record at end of project", the screen alone, started by its button.
            ASSERT_TRUE(e.run(Command::RecordAtEnd).has_value());
            ASSERT_TRUE(e.setup.has_value());
            ASSERT_TRUE(until([&] { return e.setup && e.setup->catalog && !e.setup->loading(); }, 20s));
            auto& options = e.setup->options;
            options.start_delay = 0;
            options.devices.typing_zoom = options.devices.system_audio = options.devices.microphone =
                options.devices.camera = false;
            until([] { return false; }, 200ms);
            const std::string start(kStart.get());
            std::optional<tk::Rect> button;
            ASSERT_TRUE(until([&] { return (button = f.find(start)).has_value(); }, 5s)) << start;
            h.click(button->center());
            ASSERT_TRUE(e.recording && e.recording->append) << e.status;
            ASSERT_TRUE(until(
                [&] {
                    return !e.recording ||
                           (e.recording->session && e.recording->session->phase().kind == Phase::Recording);
                },
                20s));
            until([] { return false; }, 600ms);
            ASSERT_TRUE(e.run(Command::StopRecording).has_value());
            // The panel says the take is being added as a scene until the project shows it.
            bool pictured = false;
            ASSERT_TRUE(until([&] {
                if (!pictured && e.recording && f.find(std::string(kAddingScene.get()))) {
                    pictured = true;
                    if (auto shot = ts::RootShot::take(*h.server, (shots.path() / "screen.png").string()))
                        sheet.add(fmt::format("{}x{} {}", size.x, size.y, Language::current().code()),
                                  around_mini_panel(h, ts::image_of(*shot)));
                }
                return !e.recording;
            }, 60s));
            EXPECT_TRUE(pictured) << "no “" << kAddingScene.get() << "” while the take was added";
            ++takes;
            until([] { return false; }, 300ms);
        }
    }
    ASSERT_TRUE(e.clip.has_value());
    EXPECT_EQ(e.clip->project.manifest.scenes.size(), std::max<std::size_t>(scenes_before, 1) + std::size_t(takes))
        << "each take became a scene";
    Language::activate(Language::Ukrainian);
    write_laid_out("append-recording", texts.laid_out);
}

}  // namespace
}  // namespace orvo::ui::shell::testing
