// orvoplenk guide and review as programs, on project folders written here with
// a screen movie made by ffmpeg: their result lines, the files they write (read
// back by ffmpeg, ffprobe and jq), and their failures.

#include "program_runner.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using orvo::test_support::Stderr;
using testing::run_program;

// Two seconds of 60 frames at 320 x 240; a click at one second.
constexpr const char* kTelemetry =
    "{\"kind\":\"move\",\"at\":0,\"position\":{\"x\":0.25,\"y\":0.5}}\n"
    "{\"button\":\"left\",\"kind\":\"click\",\"at\":254016000000,\"position\":{\"x\":0.5,\"y\":0.5}}\n";

std::string manifest(const std::string& steps) {
    return "{\n"
           "  \"schema_version\": 1,\n"
           "  \"duration\": 508032000000,\n"
           "  \"screen\": \"screen.mp4\",\n"
           "  \"telemetry\": \"telemetry.jsonl\",\n"
           "  \"render_fps\": 30,\n"
           "  \"style\": {\"background_rgb\": [10, 20, 30], \"corner_radius_px\": 8},\n" +
           steps +
           "  \"zoom\": []\n"
           "}\n";
}

class GuideAndReviewProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        movie_ = new test_support::TempDir;
        const auto made = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                             "testsrc=size=320x240:rate=30", "-frames:v", "60", "-c:v", "libx264",
                                             "-pix_fmt", "yuv420p", movie_->file("screen.mp4")},
                                            Stderr::join);
        ASSERT_TRUE(made.ok()) << made.out;
    }
    static void TearDownTestSuite() { delete movie_; }

    // A project folder under the test's folder; steps as the lines of a "steps" key, or none.
    fs::path project(const std::string& name, const std::string& steps = "") const {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        fs::copy_file(movie_->path() / "screen.mp4", folder / "screen.mp4");
        test_support::write_file(folder / "telemetry.jsonl", bytes(kTelemetry));
        test_support::write_file(folder / "project.json", bytes(manifest(steps)));
        return folder;
    }
    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

    std::map<std::string, std::string> hashes(const fs::path& folder) const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const auto b = test_support::read_file(e.path());
            out[e.path().filename().string()] =
                core::to_hex(core::sha256({reinterpret_cast<const char*>(b.data()), b.size()}));
        }
        return out;
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    test_support::TempDir dir_;
    static test_support::TempDir* movie_;
};
test_support::TempDir* GuideAndReviewProgram::movie_ = nullptr;

constexpr const char* kTwoSteps =
    "  \"steps\": [{\"at\": 127008000000, \"title\": \"Open the menu\"}, {\"at\": 381024000000, \"title\": "
    "\"Pick <it>\"}],\n";

TEST_F(GuideAndReviewProgram, GuideWritesTheSavedStepsAsAPageOrAsChapters) {
    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const std::string html = path("g.html");
    const auto page = run_program({"guide", p.string() + "/", "--out", html});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, "Wrote " + html + " (2 steps)\n");
    EXPECT_EQ(page.err, "");
    const std::string text = dir_.read("g.html");
    EXPECT_NE(text.find("<title>demo</title>"), std::string::npos);
    EXPECT_NE(text.find("Open the menu"), std::string::npos);
    EXPECT_NE(text.find("Pick &lt;it&gt;"), std::string::npos);

    const std::string vtt = path("c.VTT");
    const auto chapters = run_program({"guide", p.string(), "--out", vtt});
    ASSERT_EQ(chapters.status, 0) << chapters.err;
    EXPECT_EQ(chapters.out, "Wrote " + vtt + "\n");
    const auto read = test_support::run({"ffmpeg", "-v", "error", "-f", "webvtt", "-i", vtt, "-f", "srt", "-"},
                                        Stderr::join);
    ASSERT_TRUE(read.ok()) << read.out;
    EXPECT_NE(read.out.find("00:00:00,500 --> 00:00:01,500\nOpen the menu"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("Pick <it>"), std::string::npos) << read.out;
}

TEST_F(GuideAndReviewProgram, GuideWithoutStepsUsesSuggestionsAndLeavesTheProject) {
    const fs::path p = project("plain.orvoplenk");
    const auto before = hashes(p);
    for (const auto& [language, title] : {std::pair{"uk", "Натискання"}, std::pair{"en", "Click"}}) {
        SCOPED_TRACE(language);
        const std::string html = path("s.html");
        const auto r = run_program({"guide", p.string(), "--out", html, "--language", language});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Wrote " + html + " (", 0), 0u) << r.out;
        EXPECT_NE(dir_.read("s.html").find(title), std::string::npos);
    }
    EXPECT_EQ(hashes(p), before);
}

TEST_F(GuideAndReviewProgram, GuideRefusalsAndTheDefaultTitle) {
    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const auto bare = run_program({"guide", p.string(), "--out", path("guide")});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "Error: expected an .html output file\n");
    EXPECT_EQ(bare.out, "");
    EXPECT_FALSE(fs::exists(path("guide")));

    const fs::path odd = project("\xff.orvoplenk", kTwoSteps);
    const auto r = run_program({"guide", odd.string(), "--out", path("o.html")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dir_.read("o.html").find("<title>OrvoPlenk</title>"), std::string::npos);
}

TEST_F(GuideAndReviewProgram, ReviewWritesTheFolderWithItsLinkAndFeedback) {
    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const std::string out = path("r.orvoview");
    const auto r = run_program({"review", p.string(), "--out", out, "--link", "Guide|https://example.com/guide",
                                "--feedback", "--long-edge", "640"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                           "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                                           out + "/video.mp4"},
                                          Stderr::join);
    ASSERT_TRUE(frames.ok()) << frames.out;
    // width,height,frames
    const auto first = frames.out.find(','), second = frames.out.find(',', first + 1);
    EXPECT_EQ(frames.out.substr(0, first), "640");
    const std::string count = frames.out.substr(second + 1, frames.out.find('\n') - second - 1);
    EXPECT_EQ(r.out, "Wrote " + out + "/index.html (" + count + " frames)\n");

    const auto review = test_support::run(
        {"jq", "-c", "[.resources, .feedback, .lang]", out + "/review.json"}, Stderr::join);
    ASSERT_TRUE(review.ok()) << review.out;
    EXPECT_EQ(review.out, "[[{\"label\":\"Guide\",\"url\":\"https://example.com/guide\"}],true,\"uk\"]\n");
}

TEST_F(GuideAndReviewProgram, ReviewLinksAreCheckedAndFailuresLeaveNoFolder) {
    const std::string out = path("x.orvoview");
    const auto nobar = run_program({"review", path("missing.orvoplenk"), "--out", out, "--link", "nobar"});
    EXPECT_EQ(nobar.status, 1);
    EXPECT_EQ(nobar.err, "Error: Expected 'label|https://\u2026'\n");
    EXPECT_EQ(nobar.out, "");

    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const auto empty_url = run_program({"review", p.string(), "--out", out, "--link", "Guide|"});
    EXPECT_EQ(empty_url.status, 1);
    EXPECT_EQ(empty_url.err, "Error: Invalid resource label or web address\n");

    // A failed system call names the folder it was about, its cause below.
    const std::string lost = path("missing") + "/X.orvoview";
    const auto no_parent = run_program({"review", p.string(), "--out", lost});
    EXPECT_EQ(no_parent.status, 1);
    EXPECT_EQ(no_parent.err, "Error: Cannot create review folder " + lost + "\n\nCaused by:\n    No such file or directory\n");
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().extension(), ".orvoplenk") << e.path();
}

// A running serve-review: its first line (the link) read from the output file.
struct Served {
    platform::Child child;
    std::string link;
};

std::optional<Served> serve(const std::vector<std::string>& args, const fs::path& out_file) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return std::nullopt;
    std::vector<std::string> all{"serve-review"};
    all.insert(all.end(), args.begin(), args.end());
    auto child = platform::spawn({ORVOPLENK_PROGRAM, all, {}, platform::Stdio::descriptor(out), {}, {}});
    ::close(out);
    if (!child) return std::nullopt;
    for (int i = 0; i < 200; ++i) {
        const auto text = test_support::read_file(out_file);
        const std::string s(text.begin(), text.end());
        if (const auto nl = s.find('\n'); nl != std::string::npos) return Served{std::move(*child), s.substr(0, nl)};
        if (auto done = child->try_wait(); done && done->has_value()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST_F(GuideAndReviewProgram, ServeReviewPublishesTheFolderUntilInterrupted) {
    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const std::string out = path("r.orvoview");
    const auto made = run_program({"review", p.string(), "--out", out, "--feedback", "--long-edge", "320"});
    ASSERT_EQ(made.status, 0) << made.err;

    auto first = serve({out}, dir_ / "first.txt");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::regex_match(first->link, std::regex(R"(^http://127\.0\.0\.1:[0-9]+/r/[0-9a-f]{32}/$)")))
        << first->link;
    const auto page = test_support::run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{content_type}",
                                         first->link},
                                        Stderr::join);
    EXPECT_EQ(page.out, "200 text/html; charset=utf-8");
    const auto range = test_support::run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-r", "0-99",
                                          first->link + "video.mp4"},
                                         Stderr::join);
    EXPECT_EQ(range.out, "206");

    // A comment posted from the page's own origin is stored beside the folder.
    const std::string origin = first->link.substr(0, first->link.find("/r/"));
    const auto posted = test_support::run(
        {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H", "Origin: " + origin, "-H",
         "Content-Type: application/json", "-d", R"({"at":500,"name":"Ada","text":"Nice cut","reaction":false})",
         first->link + "feedback"},
        Stderr::join);
    EXPECT_EQ(posted.out, "201");
    const auto stored = test_support::run({"jq", "-c", "[.[] | [.at, .name, .text]]", path(".r.orvoview.feedback.json")},
                                          Stderr::join);
    EXPECT_EQ(stored.out, "[[500,\"Ada\",\"Nice cut\"]]\n");

    const auto second = run_program({"serve-review", out});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Error: Another session already has this review open\n");

    ASSERT_EQ(::kill(first->child.pid(), SIGINT), 0);
    const auto ended = first->child.wait();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGINT);
    auto again = serve({out}, dir_ / "again.txt");
    EXPECT_TRUE(again.has_value());
    if (again) ::kill(again->child.pid(), SIGINT);

    const auto wildcard = run_program({"serve-review", out, "--listen", "0.0.0.0:0"});
    EXPECT_EQ(wildcard.status, 1);
    EXPECT_EQ(wildcard.err, "Error: Choose a specific interface address\n");

    // What could not be opened or read is named, its cause below.
    fs::create_directory(dir_ / "empty.orvoview");
    const struct {
        std::string folder, message;
    } unreadable[] = {
        {path("missing.orvoview"), "Cannot open review folder " + path("missing.orvoview") + "\n\nCaused by:\n    No such file or directory"},
        {p.string(), "Cannot read " + p.string() + "/review.json\n\nCaused by:\n    No such file or directory"},
        {path("empty.orvoview"), "Cannot read " + path("empty.orvoview") + "/review.json\n\nCaused by:\n    No such file or directory"},
    };
    for (const auto& u : unreadable) {
        const auto r = run_program({"serve-review", u.folder});
        EXPECT_EQ(r.status, 1) << u.folder;
        EXPECT_EQ(r.err, "Error: " + u.message + "\n") << u.folder;
    }
}

// A port that was free a moment ago on 127.0.0.1.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(GuideAndReviewProgram, ServeReviewBehindAPublicOrigin) {
    const fs::path p = project("demo.orvoplenk", kTwoSteps);
    const std::string out = path("r.orvoview");
    const auto made = run_program({"review", p.string(), "--out", out, "--long-edge", "320"});
    ASSERT_EQ(made.status, 0) << made.err;

    const auto with_path = run_program({"serve-review", out, "--public-origin", "https://review.example.com/x"});
    EXPECT_EQ(with_path.status, 1);
    EXPECT_EQ(with_path.err, "Error: Use a loopback listener and an HTTPS origin without a path\n");
    EXPECT_EQ(with_path.out, "");

    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    auto served = serve({out, "--public-origin", "https://review.example.com", "--listen", listen},
                        dir_ / "public.txt");
    ASSERT_TRUE(served.has_value());
    const std::string prefix = "https://review.example.com/r/";
    ASSERT_EQ(served->link.substr(0, prefix.size()), prefix) << served->link;
    const std::string local = "http://" + listen + served->link.substr(std::string("https://review.example.com").size());
    const auto page = test_support::run(
        {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Host: review.example.com", local},
        Stderr::join);
    EXPECT_EQ(page.out, "200");
    ::kill(served->child.pid(), SIGINT);
    EXPECT_TRUE(served->child.wait().has_value());
}

}  // namespace
}  // namespace orvo::cli
