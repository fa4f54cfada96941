// The record shortcut's source and request over listed sources, and the
// browser studio's saved port against curl and a python3 listener.

#include "orvo_ui/settings/capture.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/tied_child.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace orvo;
using namespace orvo::ui;
using capture::CaptureTarget;
using capture::SourceKey;
using capture_setup::Mode;
using orvo::test_support::TempDir;

constexpr const char* kPointerGone = "The display under the pointer is unavailable. Choose a display to record.";
constexpr const char* kSourceGone = "Choose a recording source. The saved source is unavailable.";

class English : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

capture::Source display(std::uint32_t id, std::string name, std::uint32_t w = 1280, std::uint32_t h = 720) {
    return {1, std::move(name), SourceKey::display_id(id), CaptureTarget{CaptureTarget::Display{id}}, w, h};
}
capture::Source window(std::uint32_t number, std::string name) {
    return {std::nullopt, std::move(name), SourceKey::window({number, 42, ""}), CaptureTarget{CaptureTarget::Window{number}},
            400, 300};
}

// Two displays and one window.
const std::vector<capture::Source> kSources{display(7, "Left"), display(9, "Right", 1920, 1080), window(0x400001, "Notes")};

using ShortcutSourceTest = English;

TEST_F(ShortcutSourceTest, PicksThePointerTheSavedChoiceOrTheDefault) {
    struct Case {
        const char* name;
        Mode mode;
        bool under_pointer;
        std::optional<std::uint32_t> pointer;
        std::expected<ShortcutSource, std::string> expected;
    };
    const Case cases[] = {
        {"pointer option", Mode::display, true, 9, ShortcutSource::under_pointer(9)},
        {"pointer not reported", Mode::display, true, std::nullopt, std::unexpected(kPointerGone)},
        {"pointer option ignored for windows", Mode::window, true, 9, ShortcutSource::saved(SourceKey::window({0x400001, 42, ""}))},
        {"saved display", Mode::display, false, 9, ShortcutSource::saved(SourceKey::display_id(7))},
        {"display of the region", Mode::region, false, std::nullopt, ShortcutSource::saved(SourceKey::display_id(9))},
    };
    for (const Case& c : cases) {
        CaptureDefaults d;
        d.shortcut_display_under_pointer = c.under_pointer;
        d.recording.mode = c.mode;
        d.recording.sources.display = SourceKey::display_id(7);
        d.recording.sources.window = SourceKey::window({0x400001, 42, ""});
        d.recording.sources.region = capture_setup::SavedRegion{SourceKey::display_id(9), capture::Region{10, 20, 300, 200}};
        const auto got = shortcut_source(d, c.pointer);
        if (c.expected) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().message, c.expected.error()) << c.name;
        }
    }
}

TEST_F(ShortcutSourceTest, NothingSavedRecordsTheDefaultDisplayOnlyInDisplayMode) {
    CaptureDefaults d;
    const auto got = shortcut_source(d, 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, ShortcutSource::Kind::default_display);
    for (Mode m : {Mode::window, Mode::region}) {
        d.recording.mode = m;
        const auto none = shortcut_source(d, 3);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().message, kSourceGone);
    }
}

class QuickRequestTest : public English {
protected:
    // Counts how often the sources are listed.
    SourceLister lister(std::vector<capture::Source> sources) {
        return [this, sources] {
            ++listed;
            return std::expected<std::vector<capture::Source>, capture::Error>(sources);
        };
    }
    int listed = 0;
};

TEST_F(QuickRequestTest, BuildsTheRequestFromTheFoundSource) {
    RecordingOptions options;
    options.devices.camera = true;
    options.devices.microphone = true;
    options.start_delay = 3;
    options.limit = 60;
    options.sources.display = SourceKey::display_id(9);
    options.sources.window = SourceKey::window({0x400001, 42, ""});
    options.sources.region = capture_setup::SavedRegion{SourceKey::display_id(9), capture::Region{10, 20, 300, 200}};

    struct Case {
        const char* name;
        Mode mode;
        ShortcutSource source;
        std::string label;
        CaptureTarget target;
    };
    const Case cases[] = {
        {"saved display", Mode::display, ShortcutSource::saved(SourceKey::display_id(9)), "Right",
         {CaptureTarget::Display{9}}},
        {"pointer display", Mode::display, ShortcutSource::under_pointer(7), "Left", {CaptureTarget::Display{7}}},
        {"saved window", Mode::window, ShortcutSource::saved(SourceKey::window({0x400001, 42, ""})), "Notes",
         {CaptureTarget::Window{0x400001}}},
        {"region on its display", Mode::region, ShortcutSource::saved(SourceKey::display_id(9)), "Right",
         {CaptureTarget::Region{9, 10, 20, 300, 200}}},
    };
    for (const Case& c : cases) {
        options.mode = c.mode;
        const auto r = quick_request(options, c.source, lister(kSources));
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(r->label, c.label) << c.name;
        EXPECT_EQ(r->target, c.target) << c.name;
        EXPECT_EQ(r->devices, options.devices) << c.name;
        EXPECT_EQ(r->start_delay, std::chrono::seconds(3)) << c.name;
        EXPECT_EQ(r->limit, std::optional<std::chrono::seconds>(60)) << c.name;
        EXPECT_FALSE(r->append) << c.name;
        EXPECT_TRUE(r->self_view) << c.name;
    }
}

TEST_F(QuickRequestTest, FailsWhenTheSourceIsGoneOrDoesNotFitTheMode) {
    RecordingOptions options;
    struct Case {
        const char* name;
        Mode mode;
        ShortcutSource source;
        std::optional<capture_setup::SavedRegion> region;
        const char* message;
    };
    const Case cases[] = {
        {"closed window", Mode::window, ShortcutSource::saved(SourceKey::window({0x500000, 42, ""})), {}, kSourceGone},
        {"region display disconnected", Mode::region, ShortcutSource::saved(SourceKey::display_id(11)),
         capture_setup::SavedRegion{SourceKey::display_id(11), capture::Region{0, 0, 100, 100}}, kSourceGone},
        {"region outside its display", Mode::region, ShortcutSource::saved(SourceKey::display_id(7)),
         capture_setup::SavedRegion{SourceKey::display_id(7), capture::Region{1200, 0, 100, 100}}, kSourceGone},
        {"window key in display mode", Mode::display, ShortcutSource::saved(SourceKey::window({0x400001, 42, ""})), {},
         kSourceGone},
        {"display key in window mode", Mode::window, ShortcutSource::saved(SourceKey::display_id(7)), {}, kSourceGone},
        {"pointer display not listed", Mode::display, ShortcutSource::under_pointer(8), {}, kPointerGone},
    };
    for (const Case& c : cases) {
        options.mode = c.mode;
        options.sources.region = c.region;
        const auto r = quick_request(options, c.source, lister(kSources));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

TEST_F(QuickRequestTest, DefaultDisplayListsNothingAndCameraOffGivesNoSelfView) {
    RecordingOptions options;
    options.devices.camera = false;
    options.recording_self_view = true;
    const auto r = quick_request(options, ShortcutSource::default_display(), lister(kSources));
    ASSERT_TRUE(r);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(r->label, "Screen");
    EXPECT_EQ(r->target, CaptureTarget{CaptureTarget::MainDisplay{}});
    EXPECT_FALSE(r->self_view);

    options.devices.camera = true;
    options.recording_self_view = false;
    EXPECT_FALSE(quick_request(options, ShortcutSource::default_display(), lister(kSources))->self_view);
    options.recording_self_view.reset();
    EXPECT_TRUE(quick_request(options, ShortcutSource::default_display(), lister(kSources))->self_view);

    Language::activate(Language::Ukrainian);
    EXPECT_EQ(quick_request(options, ShortcutSource::default_display(), lister(kSources))->label, "Екран");
}

TEST_F(QuickRequestTest, AListingFailureIsReturnedAsItIs) {
    const capture::Error failure{capture::Fault::DisplayUnavailable};
    const SourceLister failing = [&] { return std::expected<std::vector<capture::Source>, capture::Error>(std::unexpected(failure)); };
    const auto r = quick_request(RecordingOptions{}, ShortcutSource::under_pointer(7), failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), capture::app_error(failure));
}

// ---- The browser studio's port.

class StudioPort : public English {
protected:
    StudioPort() {
        std::filesystem::create_directories(studio / "pkg");
        std::ofstream(studio / "pkg" / "orvo_ui_bg.wasm") << "module";
        std::ofstream(studio / "record.html") << "<!doctype html><title>record</title>";
        std::ofstream(studio / "index.html") << "<!doctype html><title>studio</title>";
    }
    std::string port_text() const {
        std::ifstream in(settings.parent_path() / kStudioPortFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write_port(const std::string& text) const {
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings.parent_path() / kStudioPortFile, std::ios::binary) << text;
    }
    // The page through curl, at the session's link.
    static std::string fetch(const share::Session& s) {
        const auto r = orvo::test_support::run({"curl", "-s", "--max-time", "20", s.link() + "record.html"});
        return r.out;
    }
    // A dropped session lets go of its listener once its workers have left:
    // waits (at most 30 s) until the port can be bound again.
    static bool wait_until_free(std::uint16_t port) {
        for (int i = 0; i < 300; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (bound) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // A port that nothing listens on now.
    std::uint16_t free_port() const {
        std::uint16_t port = 0;
        if (auto s = share::Session::browser_studio_at(studio, 0)) port = s->address().port();
        return port != 0 && wait_until_free(port) ? port : 0;
    }
    TempDir dir;
    std::filesystem::path studio = dir / "WebStudio";
    std::filesystem::path settings = dir / "config" / "settings.json";
};

TEST_F(StudioPort, WithoutAFileTheChosenPortIsWrittenOnce) {
    std::uint16_t first = 0;
    {
        auto s = browser_library_at(studio, settings);
        ASSERT_TRUE(s) << s.error().text();
        first = s->address().port();
        EXPECT_EQ(port_text(), std::to_string(first));
        EXPECT_EQ(fetch(*s), "<!doctype html><title>record</title>");
        EXPECT_TRUE(s->address().loopback());
    }
    const auto written = std::filesystem::last_write_time(settings.parent_path() / kStudioPortFile);
    ASSERT_TRUE(wait_until_free(first));
    auto again = browser_library_at(studio, settings);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->address().port(), first);
    EXPECT_EQ(port_text(), std::to_string(first));
    EXPECT_EQ(std::filesystem::last_write_time(settings.parent_path() / kStudioPortFile), written);
    for (const auto& e : std::filesystem::directory_iterator(settings.parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

TEST_F(StudioPort, ASavedPortWithWhiteSpaceIsUsedAndKept) {
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    write_port(std::to_string(port) + "\n");
    auto s = browser_library_at(studio, settings);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->address().port(), port);
    EXPECT_EQ(port_text(), std::to_string(port) + "\n");
    EXPECT_EQ(fetch(*s), "<!doctype html><title>record</title>");
}

TEST_F(StudioPort, ABadPortFileBlocksTheStudio) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "number would be zero for non-zero type"},
        {"abc", "invalid digit found in string"},
        {"65536", "number too large to fit in target type"},
        {" \n", "cannot parse integer from empty string"},
    };
    for (const auto& [text, message] : cases) {
        write_port(text);
        auto s = browser_library_at(studio, settings);
        ASSERT_FALSE(s) << text;
        EXPECT_EQ(s.error().message, message) << text;
        EXPECT_EQ(port_text(), text);
    }
    EXPECT_EQ(parse_port(" 8123\n"), std::uint16_t(8123));
    EXPECT_EQ(parse_port("65535"), std::uint16_t(65535));
}

TEST_F(StudioPort, APortHeldByAnotherProgramGivesTheStudioMessage) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    orvo::platform::SpawnRequest listener;
    listener.program = "/usr/bin/python3";
    listener.args = {"-c",
                     "import socket, sys\n"
                     "s = socket.socket()\n"
                     "s.bind(('127.0.0.1', 0))\n"
                     "s.listen()\n"
                     "print(s.getsockname()[1], flush=True)\n"
                     "sys.stdin.read()\n"};
    int stdin_fds[2];
    ASSERT_EQ(::pipe(stdin_fds), 0);
    listener.in = orvo::platform::Stdio::descriptor(stdin_fds[0]);
    listener.out = orvo::platform::Stdio::descriptor(pipe_fds[1]);
    auto child = orvo::platform::spawn(orvo::test_support::tied_to_this_process(listener));
    ::close(pipe_fds[1]);
    ::close(stdin_fds[0]);
    ASSERT_TRUE(child) << child.error().message();
    std::string line;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipe_fds[0]);
    ASSERT_FALSE(line.empty());

    write_port(line);
    auto s = browser_library_at(studio, settings);
    ::close(stdin_fds[1]);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message,
              "Could not open the local WebStudio port. Check whether WebStudio is already running in another OrvoPlenk "
              "instance.");
    EXPECT_FALSE(s.error().causes.empty());
    EXPECT_EQ(port_text(), line);
    (void)child->wait();
}

}  // namespace
