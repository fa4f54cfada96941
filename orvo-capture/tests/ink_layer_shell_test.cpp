// Live drawing on a Wayland desktop needs the compositor's layer shell: asked
// of real headless compositors, GNOME's mutter (none: the take's note) and
// wlroots' sway (offered), each on a private session bus and stopped by PID.

#include "orvo_capture/ink_session.hpp"
#include "orvo_platform/process.hpp"
#include "orvo_platform/wayland_globals.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace orvo;
namespace ts = orvo::test_support;
namespace fs = std::filesystem;

// A headless compositor with its runtime folder; its Wayland socket's name once it listens.
struct Compositor {
    ts::TempDir runtime;
    std::optional<platform::Child> child;
    std::string socket;

    bool wait_for_socket() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(runtime.path(), ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos && e.is_socket(ec)) {
                    socket = name;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static std::unique_ptr<Compositor> start(const std::string& program, std::vector<std::string> args,
                                             std::vector<std::string> env, bool as_nobody) {
        auto made = std::make_unique<Compositor>();
        Compositor& c = *made;
        const auto found = platform::find_program(program, platform::path_folders_of_environment());
        if (!found) {
            ADD_FAILURE() << program << " is not installed";
            return nullptr;
        }
        env.push_back("XDG_RUNTIME_DIR=" + c.runtime.path().string());
        env.push_back("WAYLAND_DISPLAY=");
        env.push_back("DISPLAY=");
        platform::SpawnRequest r{*found, std::move(args), platform::Stdio::null(), platform::Stdio::null(), platform::Stdio::null(),
                                 std::move(env)};
        // sway refuses to run as root: the session runs as nobody, its runtime folder that user's.
        if (as_nobody && ::geteuid() == 0) {
            fs::permissions(c.runtime.path(), fs::perms::owner_all);
            if (::chown(c.runtime.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << "no runtime folder for nobody";
            const auto setpriv = platform::find_program("setpriv", platform::path_folders_of_environment());
            if (!setpriv) {
                ADD_FAILURE() << "setpriv is not installed";
                return nullptr;
            }
            r.args.insert(r.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", r.program.string()});
            r.program = *setpriv;
        }
        auto started = platform::spawn(ts::tied_to_this_process(std::move(r)));
        if (!started) {
            ADD_FAILURE() << program << " did not start";
            return nullptr;
        }
        c.child.emplace(std::move(*started));
        if (!c.wait_for_socket()) {
            ADD_FAILURE() << program << " did not listen";
            return nullptr;
        }
        return made;
    }
};

TEST(LiveInkOnWayland, GnomesCompositorHasNoLayerShellAndTheTakeSaysSo) {
    auto bus = ts::DesktopServices::start({"watcher"});
    ASSERT_TRUE(bus.has_value()) << bus.error();
    auto mutter = Compositor::start("mutter", {"--headless", "--virtual-monitor", "640x480", "--wayland", "--no-x11"},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + bus->address(), "GSETTINGS_BACKEND=memory"}, false);
    ASSERT_TRUE(mutter);
    ts::ScopedEnv runtime("XDG_RUNTIME_DIR", mutter->runtime.path().string());
    ts::ScopedEnv wayland("WAYLAND_DISPLAY", mutter->socket);
    ts::ScopedEnv backend("ORVO_CAPTURE_BACKEND", nullptr);
    const auto globals = platform::wayland::globals();
    ASSERT_TRUE(globals.has_value()) << globals.error();
    EXPECT_NE(std::find(globals->begin(), globals->end(), "wl_compositor"), globals->end());
    EXPECT_EQ(std::find(globals->begin(), globals->end(), platform::wayland::kLayerShell), globals->end());
    const auto note = capture::ink::live_ink_unavailable();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->en, "Live drawing is unavailable: this desktop offers no surfaces above every window (layer shell), as "
                        "with GNOME. The take is recorded without drawing.");
    EXPECT_EQ(note->uk, "Малювання наживо недоступне: цей робочий стіл не дає поверхонь над усіма вікнами (layer shell), "
                        "як-от GNOME. Запис іде без малювання.");
    {
        // Capture forced onto X11 (Xwayland): the X11 overlay is the one asked for.
        ts::ScopedEnv x11("ORVO_CAPTURE_BACKEND", "x11");
        EXPECT_FALSE(capture::ink::live_ink_unavailable().has_value());
    }
}

TEST(LiveInkOnWayland, WlrootsCompositorOffersTheLayerShell) {
    ts::TempDir config;
    const fs::path file = config.path() / "sway.config";
    { std::ofstream(file) << "\n"; }
    fs::permissions(config.path(), fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto sway = Compositor::start("sway", {"-c", file.string()},
                                  {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                   "HOME=" + config.path().string()},
                                  true);
    ASSERT_TRUE(sway);
    ts::ScopedEnv runtime("XDG_RUNTIME_DIR", sway->runtime.path().string());
    ts::ScopedEnv wayland("WAYLAND_DISPLAY", sway->socket);
    ts::ScopedEnv backend("ORVO_CAPTURE_BACKEND", nullptr);
    const auto globals = platform::wayland::globals();
    ASSERT_TRUE(globals.has_value()) << globals.error();
    EXPECT_NE(std::find(globals->begin(), globals->end(), platform::wayland::kLayerShell), globals->end());
    {
        // The draw key is read from the input devices.
        ts::InputDevicesStandIn devices;
        devices.add_pointer("event1");
        devices.add_keyboard("event2");
        ts::ScopedEnv folder("ORVO_INPUT_DEVICES", devices.folder().string());
        EXPECT_FALSE(capture::ink::live_ink_unavailable().has_value());
    }
    // Without them the take goes on without drawing, and says why.
    ts::InputDevicesStandIn none;
    ts::ScopedEnv folder("ORVO_INPUT_DEVICES", none.folder().string());
    const auto note = capture::ink::live_ink_unavailable();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->en, "Live drawing is unavailable: the draw key can only be seen from the input devices, which this user "
                        "may not read (add your user to the input group and sign in again). The take is recorded without "
                        "drawing.");
}

TEST(LiveInkOnWayland, AnX11SessionAsksNothing) {
    ts::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(capture::ink::live_ink_unavailable().has_value());
    ts::ScopedEnv absent("WAYLAND_DISPLAY", "wayland-orvo-absent");
    EXPECT_FALSE(platform::wayland::globals().has_value());
}

}  // namespace
