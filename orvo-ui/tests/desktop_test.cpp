// The editor window's hand-overs with the desktop on Xvfb: paths dropped
// through the window system's drop callback, and the clipboard read back by
// xclip (text) and identify (images).

#include "orvo_ui/finder.hpp"
#include "orvo_ui/start.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::ui {
namespace {

using Paths = std::vector<std::filesystem::path>;

class Blank final : public tk::App {
public:
    std::optional<std::string> copy;
    void ui(tk::Context& ctx) override {
        if (copy) ctx.copy_text(*std::exchange(copy, std::nullopt));
    }
};

struct Window {
    std::optional<test_support::X11Server> server;
    test_support::TempDir data;
    std::unique_ptr<tk::Runtime> rt;
    Blank* app = nullptr;

    void open() {
        auto s = test_support::X11Server::start({});
        ASSERT_TRUE(s.has_value()) << s.error();
        server.emplace(std::move(*s));
        tk::WindowOptions o = editor_window_options();
        o.storage = data.path();
        auto created = tk::Runtime::create(o, [&](tk::CreationContext&) -> std::expected<std::unique_ptr<tk::App>, std::string> {
            auto a = std::make_unique<Blank>();
            app = a.get();
            return a;
        });
        ASSERT_TRUE(created.has_value()) << created.error();
        rt = std::move(*created);
    }
};

TEST(EditorDrops, BundlesDroppedOnTheWindowDrainInOrder) {
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    test_support::TempDir dir;
    for (const char* folder : {"one.orvoplenk", "plain folder", "Two $x.ORVOPLENK", "three.OrvoPlenk", "four.orvoplenk"})
        std::filesystem::create_directory(dir / folder);
    dir.write("notes.txt", "not a project");
    // The callback the window system calls on a drop, as the runner installed it.
    GLFWwindow* window = w.rt->window();
    const GLFWdropfun installed = glfwSetDropCallback(window, nullptr);
    glfwSetDropCallback(window, installed);
    ASSERT_NE(installed, nullptr);

    while (w.rt->wait(0)) w.rt->frame();
    const std::vector<std::string> first = {dir.file("one.orvoplenk"), dir.file("plain folder"), dir.file("Two $x.ORVOPLENK"),
                                            dir.file("notes.txt"), dir.file("three.OrvoPlenk")};
    std::vector<const char*> names;
    for (const auto& f : first) names.push_back(f.c_str());
    installed(window, int(names.size()), names.data());
    EXPECT_TRUE(w.rt->wait(0)) << "a drop wakes the loop for a frame";
    const std::string second = dir.file("four.orvoplenk");
    const char* second_name = second.c_str();
    installed(window, 1, &second_name);

    std::deque<std::filesystem::path> queue = {"/already/queued.orvoplenk"};
    finder::drain(queue);
    EXPECT_EQ(Paths(queue.begin(), queue.end()),
              Paths({"/already/queued.orvoplenk", dir / "one.orvoplenk", dir / "Two $x.ORVOPLENK", dir / "three.OrvoPlenk",
                     dir / "four.orvoplenk"}));
    finder::drain(queue);
    EXPECT_EQ(queue.size(), 5u) << "a drain empties the hand-over list";
}

// A drag and drop through the X server: a small XDND source client (python-xlib
// under Debian's python3) drops the paths on the window, GLFW takes them in its
// drop callback and the editor's hand-over list keeps the bundles.
TEST(EditorDrops, ADropThroughTheXServerReachesTheDropCallback) {
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    test_support::TempDir dir;
    for (const char* folder : {"one.orvoplenk", "plain folder", "Two $x 'q'.ORVOPLENK", "three.OrvoPlenk", "four.orvoplenk"})
        std::filesystem::create_directory(dir / folder);
    dir.write("notes.txt", "not a project");
    while (w.rt->wait(0)) w.rt->frame();
    std::deque<std::filesystem::path> queue;
    finder::drain(queue);
    ASSERT_TRUE(queue.empty());

    // Drags the paths from the XDND source onto the window; what the source said.
    auto drop = [&](const std::vector<const char*>& names) {
        std::vector<std::string> args = {ORVO_XDND_SOURCE, std::to_string(w.rt->x11_window()), "200", "150"};
        for (const char* name : names) args.push_back(dir.file(name));
        auto source = test_support::LineChild::start({.program = "/usr/bin/python3", .args = args,
                                                      .in = platform::Stdio::null(),
                                                      .out = platform::Stdio::null(),  // replaced by the pipe
                                                      .err = platform::Stdio::inherit(),
                                                      .env = {}});
        std::vector<std::string> said;
        if (!source) return std::vector<std::string>{source.error()};
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            if (w.rt->wait(0.01)) w.rt->frame();
            auto line = source->next_line(std::chrono::milliseconds(5));
            if (line) said.push_back(*line);
            if (!said.empty() && (said.back().rfind("finished", 0) == 0 || said.back() == "timed out")) break;
        }
        return said;
    };
    const std::vector<std::string> done = {"status 1", "finished 1"};
    EXPECT_EQ(drop({"one.orvoplenk", "plain folder", "Two $x 'q'.ORVOPLENK", "notes.txt", "three.OrvoPlenk"}), done);
    // A second drop before the drain: both arrive, in order.
    EXPECT_EQ(drop({"four.orvoplenk"}), done);
    finder::drain(queue);
    EXPECT_EQ(Paths(queue.begin(), queue.end()),
              Paths({dir / "one.orvoplenk", dir / "Two $x 'q'.ORVOPLENK", dir / "three.OrvoPlenk", dir / "four.orvoplenk"}));
}

// Runs xclip reading the clipboard while the window keeps answering the X
// server (it owns the selection); what xclip printed.
std::string read_clipboard_serving(tk::Runtime& rt, const std::vector<std::string>& args) {
    test_support::TempDir dir;
    const auto out_file = dir / "out";
    const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    auto xclip = platform::find_program("xclip", platform::path_folders_of_environment());
    if (fd < 0 || !xclip) return "(no xclip)";
    auto child = platform::spawn({.program = *xclip, .args = args,
                                  .in = platform::Stdio::null(),
                                  .out = platform::Stdio::descriptor(fd),
                                  .err = platform::Stdio::null(),
                                  .env = {}});
    ::close(fd);
    if (!child) return "(xclip did not start)";
    for (int i = 0; i < 1000; ++i) {
        rt.poll();
        auto ended = child->wait_for(std::chrono::milliseconds(10), std::chrono::milliseconds(2));
        if (ended && *ended) break;
    }
    return dir.read("out");
}

TEST(EditorClipboard, TextAndImagesReachOtherPrograms) {
    if (!test_support::have_program("xclip") || !test_support::have_program("identify")) GTEST_SKIP() << "no xclip or identify";
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    const std::string text = "Ukrainian «Привіт», quotes \" ' and $HOME";
    w.app->copy = text;
    w.rt->context().request_repaint();
    ASSERT_TRUE(w.rt->wait(1));
    ASSERT_TRUE(w.rt->frame());
    EXPECT_EQ(read_clipboard_serving(*w.rt, {"-o", "-selection", "clipboard"}), text);

    // 40 x 30 in #F6563B with one white pixel at 3,2.
    tk::Image image{40, 30, {}};
    for (std::uint32_t i = 0; i < 40 * 30; ++i) image.rgba.insert(image.rgba.end(), {0xF6, 0x56, 0x3B, 0xFF});
    std::fill_n(image.rgba.begin() + (2 * 40 + 3) * 4, 3, 0xFF);
    ASSERT_TRUE(tk::copy_image_to_clipboard(image).has_value());
    const auto seen = test_support::run_shell(
        "xclip -selection clipboard -t image/png -o | identify -format '%m %wx%h %[hex:p{3,2}] %[hex:p{0,0}]' -");
    EXPECT_EQ(seen.out, "PNG 40x30 FFFFFFFF F6563BFF");  // opaque RGBA
}

}  // namespace
}  // namespace orvo::ui
