// The HTTP server facility with a client of the test's own that reads an answer slowly.

#include "orvo_share/http_server.hpp"

#include "orvo_core/unique_fd.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::share::http {
namespace {

using namespace std::chrono_literals;

// A viewer of the test's own on a slow but steady link: asks for one target, then takes the
// answer (head and body alike) a little every 100 ms.
class SteadyViewer {
public:
    // Connects with a small receive buffer, so that little of the answer waits in the kernel.
    SteadyViewer(const http::Address& server, const std::string& host, const std::string& target)
        : fd_(::socket(server.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int buffer = 64 * 1024;
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&server.storage), server.length) != 0) return;
        const std::string ask = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        connected_ = ::send(fd_.get(), ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
    }
    bool connected() const { return connected_; }

    // Takes at most `per_tenth` bytes every 100 ms for `duration`, or until the answer ends;
    // whether it ended.
    bool take(std::size_t per_tenth, std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        std::vector<char> chunk(per_tenth);
        while (std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::recv(fd_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
            if (n > 0) received_ += static_cast<std::uint64_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::uint64_t received() const { return received_; }
    void leave() { fd_ = core::UniqueFd(); }

private:
    core::UniqueFd fd_;
    bool connected_ = false;
    std::uint64_t received_ = 0;
};

// A worker of the test's own: answers every request with `answer` until it is dropped.
class Worker {
public:
    Worker(std::shared_ptr<Server> server, std::function<Response(Request&)> answer)
        : thread_([this, server = std::move(server), answer = std::move(answer)] {
              while (!done_) {
                  auto request = server->receive(50ms);
                  if (!request) return;
                  if (!*request) continue;
                  [[maybe_unused]] auto written = (*request)->respond(answer(**request));
              }
          }) {}
    ~Worker() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// A file of `size` bytes in the folder that takes no room on disk; empty when it cannot be made.
std::string sparse_file(const orvo::test_support::TempDir& dir, off_t size) {
    const std::string path = dir.file("body");
    core::UniqueFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    return ::ftruncate(made.get(), size) == 0 ? path : std::string();
}

// A viewer on a slow link takes a long answer at a low but steady rate. The kernel makes room
// in the answer's send queue only in large steps then, far apart; the write timeout is for a
// viewer that takes nothing, and must not end this one's answer.
TEST(HttpServer, AViewerReadingSlowlyButSteadilyIsNotCutOff) {
    auto server = Server::bind(*Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(server) << server.error().message();
    // A 16 GiB body that takes no room on disk.
    orvo::test_support::TempDir dir;
    const std::string body_file = sparse_file(dir, off_t{1} << 34);
    ASSERT_FALSE(body_file.empty());
    std::thread worker([&, s = *server] {
        for (;;) {
            auto request = s->receive(100ms);
            if (!request) return;
            if (!*request) continue;
            Response response;
            response.length = std::uint64_t{1} << 34;
            response.file = FileBody{core::UniqueFd(::open(body_file.c_str(), O_RDONLY | O_CLOEXEC)), nullptr};
            [[maybe_unused]] auto written = (*request)->respond(std::move(response));
            return;
        }
    });

    // 20 kB a second, for longer than the write timeout.
    SteadyViewer viewer((*server)->local_address(), "test", "/video.mp4");
    ASSERT_TRUE(viewer.connected());
    worker.join();
    const bool whole = viewer.take(2000, 12s);
    viewer.leave();
    EXPECT_FALSE(whole) << "the answer ended early";
    EXPECT_GT(viewer.received(), 150'000u);
}

}  // namespace
}  // namespace orvo::share::http

namespace orvo::share::http {
namespace {

// Viewers that leave before or in the middle of a long answer: the facility thread's sendfile
// meets a closed connection. The program goes on (no SIGPIPE ends it), and so does the server.
TEST(HttpServer, ViewersLeavingInTheMiddleOfAnAnswerEndOnlyTheirConnection) {
    auto server = Server::bind(*Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(server) << server.error().message();
    orvo::test_support::TempDir dir;
    const std::string body_file = sparse_file(dir, off_t{1} << 30);
    ASSERT_FALSE(body_file.empty());
    Worker worker(*server, [&](Request&) {
        Response response;
        response.length = std::uint64_t{1} << 30;
        response.file = FileBody{core::UniqueFd(::open(body_file.c_str(), O_RDONLY | O_CLOEXEC)), nullptr};
        return response;
    });
    for (int i = 0; i < 40; ++i) {
        // Some leave with bytes unread (the server's next write meets a reset); the others read
        // everything there is and leave when nothing is waiting, so that the server's next write
        // finds the connection half closed and the one after it fails with EPIPE.
        const auto to = (*server)->local_address();
        core::UniqueFd fd(::socket(to.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length), 0);
        const std::string ask = "GET /big HTTP/1.1\r\nHost: test\r\n\r\n";
        ASSERT_EQ(::send(fd.get(), ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
        std::vector<char> chunk(1 << 20);
        std::uint64_t got = 0;
        while (got < (4u << 20)) {
            const ssize_t n = ::recv(fd.get(), chunk.data(), chunk.size(), i % 2 ? MSG_DONTWAIT : 0);
            if (n > 0) got += static_cast<std::uint64_t>(n);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (n < 0 && got > 0) break;  // drained: leave now
        }
    }
    std::this_thread::sleep_for(300ms);
    SteadyViewer last((*server)->local_address(), "test", "/big");
    ASSERT_TRUE(last.connected());
    last.take(65536, 500ms);
    EXPECT_GT(last.received(), 0u);
}

}  // namespace
}  // namespace orvo::share::http

namespace orvo::share::http {
namespace {

// Sends `bytes` on a new connection, closes the sending side at once (shutdown(SHUT_WR)), and
// reads what comes back until the server closes; nullopt when the server does not close
// within `wait`.
std::optional<std::string> ask_and_half_close(const Address& to, const std::string& bytes, std::chrono::seconds wait) {
    core::UniqueFd fd(::socket(to.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0) return std::nullopt;
    if (::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        return std::nullopt;
    }
    ::shutdown(fd.get(), SHUT_WR);
    const timeval timeout{static_cast<time_t>(wait.count()), 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string received;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t n = ::recv(fd.get(), chunk.data(), chunk.size(), 0);
        if (n == 0) return received;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        received.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A client that closes its sending side right after its request (as `curl` can, or a script
// with shutdown(SHUT_WR)) still gets the whole answer, of every request it sent whole, and
// then the server closes. A request left incomplete gets nothing.
TEST(HttpServer, APeerThatClosesItsSendingSideStillGetsItsAnswers) {
    auto server = Server::bind(*Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(server) << server.error().message();
    orvo::test_support::TempDir dir;
    constexpr std::uint64_t kFileSize = 24 << 20;  // more than one turn of a body writer
    const std::string body_file = sparse_file(dir, static_cast<off_t>(kFileSize));
    ASSERT_FALSE(body_file.empty());
    // /file: a file body; /echo: the request's body back; else a short text.
    Worker worker(*server, [&](Request& r) {
        Response response;
        if (r.target() == "/file") {
            response.length = kFileSize;
            response.file = FileBody{core::UniqueFd(::open(body_file.c_str(), O_RDONLY | O_CLOEXEC)), nullptr};
        } else if (r.target() == "/echo") {
            response.body = "echo:" + r.read_body(1024).value_or("unread");
        } else {
            response.body = "text of " + r.target();
        }
        return response;
    });
    const auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: test\r\n\r\n"; };
    struct Case {
        const char* what;
        std::string ask;
        std::size_t answers;        // status lines expected
        std::string ends_with;      // the last answer's end
        std::uint64_t at_least;     // bytes expected in all
    };
    const std::vector<Case> cases = {
        {"a short text", get("/a"), 1, "text of /a", 0},
        {"a file body", get("/file"), 1, "", kFileSize},
        {"a body", "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 5\r\n\r\nhello", 1, "echo:hello", 0},
        {"two requests in a row", get("/a") + get("/b"), 2, "text of /b", 0},
        {"a file body, then a text", get("/file") + get("/c"), 2, "text of /c", kFileSize},
        {"an incomplete head", "GET /a HTTP/1.1\r\nHost: te", 0, "", 0},
        {"an incomplete body", "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 9\r\n\r\nhel", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = ask_and_half_close((*server)->local_address(), c.ask, 5s);
        ASSERT_TRUE(answer) << "the server neither answered nor closed";
        EXPECT_EQ(count_of(*answer, "HTTP/1.1 200 OK\r\n"), c.answers);
        EXPECT_TRUE(answer->ends_with(c.ends_with)) << answer->substr(0, 200);
        EXPECT_GE(answer->size(), c.at_least);
        if (c.answers == 0) {
            EXPECT_EQ(*answer, "");
        }
    }
}

}  // namespace
}  // namespace orvo::share::http
