// The review server through curl on 127.0.0.1: routes, headers in order, byte ranges, the
// start errors, the feedback routes with their files beside the folder and the lock.

#include "orvo_share/feedback.hpp"
#include "orvo_share/review_server.hpp"

#include "orvo_platform/process.hpp"
#include "review_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;

TEST(ReviewServer, RoutesHostsAndHeadersInOrder) {
    Review r(review(false));
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string link = session->link();
    ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;
    const std::string base = link.substr(link.find("/r/"));
    ASSERT_EQ(base.size(), 3 + 32 + 1);
    const std::string origin = link.substr(0, link.find("/r/"));
    const std::string host = origin.substr(7);
    const std::string page_length = std::to_string(curl(link).body.size());
    const std::string other_token = "/r/" + std::string(32, '0') + "/";

    struct Case {
        std::string path;
        std::vector<std::string> extra;
        int status;
    };
    const std::vector<Case> cases{
        {base, {}, 200},
        {base + "index.html?x=1", {}, 200},
        {base.substr(0, base.size() - 1), {}, 404},
        {base + "../" + base.substr(1) , {"--path-as-is"}, 404},
        {base + "%2e%2e/video.mp4", {"--path-as-is"}, 404},
        {base + "./video.mp4", {"--path-as-is"}, 404},
        {other_token, {}, 404},
        {base, {"-H", "Host: 127.0.0.1:1"}, 404},
        {base, {"-H", "Host: LOCALHOST" + host.substr(host.find(':'))}, 404},
        {base, {"-H", "Host:"}, 404},
        {base + "index.html", {"-X", "POST", "-d", "x"}, 404},
        {base + "video.mp4", {"-X", "POST", "-d", "x"}, 404},
        {base + "feedback", {"-I"}, 404},
        {base + "feedback", {}, 403},  // this review takes no feedback
        {base + "feedback", {"-X", "POST", "-H", "Origin: " + origin, "-H", "Content-Type: application/json", "-d", "{}"}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + orvo::test_support::command_line(c.extra));
        const auto a = curl(origin + c.path, c.extra);
        EXPECT_EQ(a.status, c.status);
        const bool page = c.status == 200;
        if (c.extra == std::vector<std::string>{"-I"}) continue;
        auto expected = plain(page ? "text/html; charset=utf-8" : "text/plain", page ? a.body.size() : 0);
        // A body the route did not read ends the connection.
        if (std::find(c.extra.begin(), c.extra.end(), "-d") != c.extra.end()) expected.push_back({"Connection", "close"});
        EXPECT_EQ(a.headers, expected);
    }
    const auto page = curl(link);
    EXPECT_NE(page.body.find("data-session=\"on\""), std::string::npos);
    EXPECT_EQ(page.body.find("data-session=\"off\""), std::string::npos);
    const auto head = curl(link, {"-I"});
    EXPECT_EQ(head.headers, plain("text/html; charset=utf-8", page.body.size()));
    EXPECT_EQ(head.body, "");

    // Four worker threads of the session's name.
    EXPECT_EQ(review_threads(), 4);
}

TEST(ReviewServer, VideoByteRanges) {
    Review r(review(false));
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string video = session->link() + "video.mp4";
    std::ifstream in(r.folder / "video.mp4", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const Headers common{{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "private, no-store"}};

    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::size_t first, count;
    };
    const std::vector<Case> cases{
        {"", 200, "", 0, 1000},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=500-99999", 206, "bytes 500-999/1000", 500, 500},
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=0-1,5-6", 416, "bytes */1000", 0, 0},
        {"bytes=-1001", 416, "bytes */1000", 0, 0},
        {"bytes=20-10", 416, "bytes */1000", 0, 0},
        {"items=0-1", 416, "bytes */1000", 0, 0},
        // The unit in any letter case (RFC 9110 14.1).
        {"Bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"BYTES=-100", 206, "bytes 900-999/1000", 900, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto a = curl(video, c.range.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-H", "Range: " + c.range});
        EXPECT_EQ(a.status, c.status);
        Headers expected;
        if (c.status == 416) {
            expected = {{"Content-Range", c.content_range}, {"Content-Length", "0"}};
        } else {
            expected = common;
            if (c.status == 206) expected.push_back({"Content-Range", c.content_range});
            expected.push_back({"Content-Length", std::to_string(c.count)});
        }
        EXPECT_EQ(a.headers, expected);
        EXPECT_EQ(a.body, bytes.substr(c.first, c.count));
    }

    // A video swapped for a link out of the folder after the start is not served.
    TempDir outside;
    outside.write("secret.mp4", "secret");
    std::filesystem::remove(r.folder / "video.mp4");
    std::filesystem::create_symlink(outside / "secret.mp4", r.folder / "video.mp4");
    EXPECT_EQ(curl(video).status, 404);
}

// curl downloading into a pipe that the test empties at a pace of its own, so that curl takes
// the answer as slowly as the test reads. (curl's own --limit-rate first reads a burst and then
// sleeps as long as that burst would take at the limit, which can be minutes.)
class PipedCurl {
public:
    explicit PipedCurl(const std::string& url, const std::string& messages) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        out_ = core::UniqueFd(fds[0]);
        const core::UniqueFd write_end(fds[1]);
        ::fcntl(out_.get(), F_SETFL, O_NONBLOCK);
        const core::UniqueFd err(::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        platform::SpawnRequest request;
        request.program = platform::find_program("curl", platform::path_folders_of_environment()).value_or("curl");
        request.args = {"-sS", "--http1.1", "--max-time", "60", "-o", "-", url};
        request.out = platform::Stdio::descriptor(write_end.get());
        request.err = platform::Stdio::descriptor(err.get());
        if (auto child = platform::spawn(request)) child_ = std::move(*child);
    }
    bool started() const { return child_.has_value(); }

    // Takes at most `bytes` of what curl wrote, without waiting; false once curl has closed
    // its output.
    bool take(std::size_t bytes) {
        std::vector<char> chunk(bytes);
        const ssize_t n = ::read(out_.get(), chunk.data(), chunk.size());
        if (n > 0) taken_ += static_cast<std::uint64_t>(n);
        return n != 0;
    }
    // Takes `per_tenth` bytes every 100 ms for `duration`.
    void take_slowly(std::size_t per_tenth, std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until && take(per_tenth)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Takes the rest at full speed and waits for curl's exit status.
    int finish() {
        while (take(1 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto status = child_->wait();
        return status ? status->code : -1;
    }
    std::uint64_t taken() const { return taken_; }

private:
    core::UniqueFd out_;
    std::optional<platform::Child> child_;
    std::uint64_t taken_ = 0;
};

TEST(ReviewServer, DroppingTheSessionEndsASlowDownloadAndFreesTheReview) {
    Review r(review(true));
    std::filesystem::resize_file(r.folder / "video.mp4", 256 << 20);
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    // At 100 kB a second the whole video would take 45 minutes.
    const std::string messages = r.dir.file("curl.txt");
    PipedCurl download(session->link() + "video.mp4", messages);
    ASSERT_TRUE(download.started());
    download.take_slowly(10'000, std::chrono::seconds(1));
    ASSERT_GT(download.taken(), 0u);

    session = std::unexpected(Error{});
    const auto dropped = std::chrono::steady_clock::now();
    // The answer ends at its next read, which comes once the write in progress is done: for
    // a slow viewer, at most one write timeout (10 s) later. A viewer that keeps reading
    // cannot keep the worker.
    while (review_threads() > 0 && std::chrono::steady_clock::now() - dropped < std::chrono::seconds(15)) {
        download.take_slowly(10'000, std::chrono::milliseconds(100));
    }
    EXPECT_EQ(review_threads(), 0) << "a worker went on answering after the stop";
    // What the kernel still held of the answer arrives, then the end: curl's "partial file".
    EXPECT_EQ(download.finish(), 18) << read_file(messages);
    EXPECT_NE(read_file(messages).find("transfer closed with"), std::string::npos) << read_file(messages);
    EXPECT_LT(download.taken(), 256u << 20);

    // With the workers gone, the review's lock is free and a new session serves it.
    auto again = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(curl(again->link() + "video.mp4", {"-H", "Range: bytes=0-9"}).status, 206);
    EXPECT_EQ(curl(again->link() + "feedback").body, "[]");
}

// Raw bytes to the server and everything it answers until it closes or `wait` passes.
std::string exchange(const http::Address& server, const std::string& bytes, std::chrono::milliseconds wait) {
    const core::UniqueFd fd(::socket(server.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.storage), server.length) != 0) return "no connection";
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return got;
        char chunk[4096];
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return got;
        got.append(chunk, static_cast<std::size_t>(n));
    }
}

// Where RFC 9112 asks for it: two Host lines are refused at once; lines that end in a bare LF,
// and an empty line before the request, are read as a request (answered at once, not after a
// timeout); a bare CR inside a line is refused.
TEST(ReviewServer, StrictHttpWhereTheRfcAsks) {
    Review r(review(false));
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string host = session->address().host_port();
    const std::string base = session->link().substr(session->link().find("/r/"));
    struct Case {
        std::string name, bytes, status_line;
    };
    const std::vector<Case> cases{
        {"two Host lines", "GET " + base + " HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"bare LF", "GET " + base + " HTTP/1.1\nHost: " + host + "\n\n", "HTTP/1.1 200 OK"},
        {"LF and CRLF mixed", "GET " + base + " HTTP/1.1\r\nHost: " + host + "\n\r\n", "HTTP/1.1 200 OK"},
        {"empty line first", "\r\nGET " + base + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200 OK"},
        {"bare CR in a line", "GET " + base + " HTTP/1.1\r\nHost: " + host + "\rX: y\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = exchange(session->address(), c.bytes + "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                            std::chrono::seconds(5));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.name;
        // Answered, and the connection ended (after the second request, or by the refusal), at once.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    }
}

TEST(ReviewServer, StartErrorsInOrder) {
    Review good(review(false));
    const auto& f = good.folder;
    struct Case {
        std::string name;
        std::function<std::string()> start;
        std::string message;
    };
    Review big(review(false));
    big.write("review.json", std::string(33'554'433, ' '));
    Review v2(review(false));
    v2.write("review.json", [] { auto p = review(false); p["version"] = 2; return p.dump(); }());
    Review zero(review(false, 0));
    Review bad_resource([] { auto p = review(false); p["resources"] = {{{"label", "x"}, {"url", "ftp://a/"}}}; return p; }());
    Review many([] { auto p = review(false); for (int i = 0; i < 13; ++i) p["resources"].push_back({{"label", "x"}, {"url", "https://a/"}}); return p; }());
    Review linked(review(false));
    TempDir outside;
    outside.write("v.mp4", "x");
    std::filesystem::remove(linked.folder / "video.mp4");
    std::filesystem::create_symlink(outside / "v.mp4", linked.folder / "video.mp4");
    Review folder_video(review(false));
    std::filesystem::remove(folder_video.folder / "video.mp4");
    std::filesystem::create_directory(folder_video.folder / "video.mp4");
    const std::string loopback_rule = "Use a loopback listener and an HTTPS origin without a path";
    const std::vector<Case> cases{
        {"origin with a path", [&] { return start_error(f, "127.0.0.1", "https://review.example/x"); }, loopback_rule},
        {"origin with a query", [&] { return start_error(f, "127.0.0.1", "https://review.example/?a"); }, loopback_rule},
        {"origin with a fragment", [&] { return start_error(f, "127.0.0.1", "https://review.example/#a"); }, loopback_rule},
        {"origin with a user", [&] { return start_error(f, "127.0.0.1", "https://u@review.example/"); }, loopback_rule},
        {"http origin", [&] { return start_error(f, "127.0.0.1", "http://review.example/"); }, loopback_rule},
        {"origin on a network listener", [&] { return start_error(f, "192.0.2.1", "https://review.example/"); }, loopback_rule},
        {"origin that is no address", [&] { return start_error(f, "127.0.0.1", "review.example"); }, "relative URL without a base"},
        {"0.0.0.0", [&] { return start_error(f, "0.0.0.0"); }, "Choose a specific interface address"},
        {"::", [&] { return start_error(f, "::"); }, "Choose a specific interface address"},
        {"missing folder", [&] { return start_error(good.dir / "none", "127.0.0.1"); }, "No such file or directory"},
        {"32 MiB + 1", [&] { return start_error(big.folder, "127.0.0.1"); }, "Viewer data too large"},
        {"version 2", [&] { return start_error(v2.folder, "127.0.0.1"); }, "Invalid review"},
        {"duration 0", [&] { return start_error(zero.folder, "127.0.0.1"); }, "Invalid review"},
        {"13 resources", [&] { return start_error(many.folder, "127.0.0.1"); }, "Invalid review"},
        {"bad resource", [&] { return start_error(bad_resource.folder, "127.0.0.1"); }, "Invalid resource label or web address"},
        {"video linked out", [&] { return start_error(linked.folder, "127.0.0.1"); },
         "the file is a link that leads outside the review folder"},
        {"video a folder", [&] { return start_error(folder_video.folder, "127.0.0.1"); }, "Missing review video"},
        {"good with origin", [&] { return start_error(f, "127.0.0.1", "https://Review.Example:443/"); }, "started"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.start(), c.message) << c.name;

    // What the user is shown names the file the error is about, once, with its cause.
    Review json_linked(review(false));
    outside.write("r.json", review(false).dump());
    std::filesystem::remove(json_linked.folder / "review.json");
    std::filesystem::create_symlink(outside / "r.json", json_linked.folder / "review.json");
    Review broken(review(false));
    broken.write("review.json", "{");
    const auto missing = good.dir / "none.orvoview";
    const std::vector<std::pair<std::filesystem::path, std::string>> named{
        {linked.folder, "Cannot read " + (linked.folder / "video.mp4").string() +
                            ": the file is a link that leads outside the review folder"},
        {json_linked.folder, "Cannot read " + (json_linked.folder / "review.json").string() +
                                 ": the file is a link that leads outside the review folder"},
        {broken.folder, "Cannot read " + (broken.folder / "review.json").string() +
                            ": EOF while parsing an object at line 1 column 2"},
        {missing, "Cannot open review folder " + missing.string() + ": No such file or directory"},
    };
    for (const auto& [folder, report] : named) EXPECT_EQ(start_report(folder), report) << folder;

    set_entropy_source([](std::span<std::uint8_t>) { return false; });
    EXPECT_EQ(start_error(f, "127.0.0.1"), "Cannot create review link");
    set_entropy_source({});

    auto with_origin = Session::with_origin(f, *http::Address::parse("127.0.0.1", 0), "https://Review.Example:8443/");
    ASSERT_TRUE(with_origin);
    EXPECT_TRUE(with_origin->link().starts_with("https://review.example:8443/r/")) << with_origin->link();
    const auto base = with_origin->link().substr(with_origin->link().find("/r/"));
    const auto local = "http://" + with_origin->address().host_port() + base;
    EXPECT_EQ(curl(local, {"-H", "Host: review.example:8443"}).status, 200);
    EXPECT_EQ(curl(local).status, 404);
}

}  // namespace
}  // namespace orvo::share
