// The review server under load, through curl as the viewer and clients of the test's own as
// the crowd: idle and stalled connections, answers nobody reads, many large downloads. A
// viewer's requests must be answered within the bounds the server promises meanwhile.

#include "orvo_share/review_server.hpp"
#include "review_fixture.hpp"

#include "orvo_core/unique_fd.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace orvo::share {
namespace {

using namespace orvo::share::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The crowd holds several descriptors per client, the server one more each.
void allow_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Clients that take connections and give nothing back, each opened again as soon as the server
// closes it: idle ones that never send a byte, posts whose body stops after a few bytes, and
// video downloads that are never read.
class Crowd {
public:
    enum Kind { idle, stalled_post, unread_download };

    // `source`: the local address the crowd connects from (the system's choice when none).
    Crowd(const http::Address& server, std::string host, std::string base, std::array<int, 3> counts,
          std::optional<http::Address> source = std::nullopt)
        : server_(server), source_(std::move(source)), host_(std::move(host)), base_(std::move(base)) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int i = 0; i < counts[kind]; ++i) clients_.push_back(Client{{}, static_cast<Kind>(kind), false});
        }
        for (auto& c : clients_) open(c);
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
    }
    // How often the server closed a client of that kind.
    int closed(Kind kind) const { return closed_[kind]; }

private:
    struct Client {
        core::UniqueFd fd;
        Kind kind;
        bool sent;
    };

    void open(Client& c) {
        c.fd = core::UniqueFd(::socket(server_.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (source_) ::bind(c.fd.get(), reinterpret_cast<const sockaddr*>(&source_->storage), source_->length);
        ::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&server_.storage), server_.length);
        c.sent = c.kind == idle;
    }
    std::string request(Kind kind) const {
        if (kind == stalled_post) {
            return "POST " + base_ + "feedback HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                   "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"at\":";
        }
        return "GET " + base_ + "video.mp4 HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    }
    void run() {
        std::vector<pollfd> fds(clients_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                const auto& c = clients_[i];
                // A download's answer is never read: only the end of the connection is watched.
                const short events = !c.sent ? POLLOUT : c.kind == unread_download ? POLLRDHUP : POLLIN | POLLRDHUP;
                fds[i] = {c.fd.get(), events, 0};
            }
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                auto& c = clients_[i];
                const short got = fds[i].revents;
                if (got == 0) continue;
                bool ended = got & (POLLERR | POLLHUP | POLLRDHUP);
                if (!ended && (got & POLLOUT)) {
                    const std::string ask = request(c.kind);
                    ended = ::send(c.fd.get(), ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size());
                    c.sent = true;
                } else if (!ended && (got & POLLIN)) {
                    char byte;
                    ended = ::recv(c.fd.get(), &byte, 1, MSG_DONTWAIT) >= 0 || errno != EAGAIN;
                }
                if (ended) {
                    ++closed_[c.kind];
                    open(c);
                }
            }
        }
    }

    http::Address server_;
    std::optional<http::Address> source_;
    std::string host_, base_;
    std::vector<Client> clients_;
    std::array<std::atomic<int>, 3> closed_{};
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

struct Timed {
    Answer answer;
    Clock::duration took;
};

Timed timed_curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    const auto start = Clock::now();
    auto a = curl(url, extra);
    return {std::move(a), Clock::now() - start};
}

std::int64_t ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// A review with feedback and a 64 MiB video served on 127.0.0.1, with what the crowd needs to
// address it.
struct LoadedSession {
    Review review_folder{review(true, 100000)};
    std::optional<Session> session;
    std::string link, host, base;

    // Fails the test when the session cannot start.
    void start() {
        allow_descriptors(8192);
        std::filesystem::resize_file(review_folder.folder / "video.mp4", 64 << 20);
        auto started = Session::start(review_folder.folder, *http::Address::parse("127.0.0.1", 0));
        ASSERT_TRUE(started) << started.error().to_string();
        session.emplace(std::move(*started));
        link = session->link();
        host = session->address().host_port();
        base = link.substr(link.find("/r/"));
    }
};

// The crowd of the issue at once, all reopened as they close, while a viewer loads the page,
// reads the discussion and posts: every one of the viewer's requests answered within 1 s (the
// time includes starting curl).
TEST(ReviewServerLoad, IdleStalledAndUnreadClientsDoNotStarveAViewer) {
    LoadedSession loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.start());
    const Review& r = loaded.review_folder;
    const std::string& link = loaded.link;
    const std::string& host = loaded.host;

    // The crowd is other programs than the viewer: it comes from a loopback address of its own,
    // since one address shares one peer's bound.
    Crowd crowd(loaded.session->address(), host, loaded.base, {500, 50, 50}, *http::Address::parse("127.0.0.2", 0));
    std::this_thread::sleep_for(1s);  // the crowd in place

    std::vector<std::string> posted;
    Clock::duration slowest{};
    std::string slowest_what;
    const auto until = Clock::now() + 12s;
    for (int i = 0; Clock::now() < until; ++i) {
        const std::string text = "viewer post " + std::to_string(i);
        const Timed asked[] = {
            timed_curl(link),
            timed_curl(link + "feedback"),
            timed_curl(link + "feedback", {"-X", "POST", "-H", "Origin: http://" + host, "-H", "Content-Type: application/json",
                                           "--data-binary", json{{"at", i}, {"name", "V"}, {"text", text}, {"reaction", false}}.dump()}),
        };
        const int expected[] = {200, 200, 201};
        const char* what[] = {"page", "feedback read", "post"};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(asked[k].answer.status, expected[k]) << what[k] << " " << i;
            if (asked[k].took > slowest) {
                slowest = asked[k].took;
                slowest_what = std::string(what[k]) + " " + std::to_string(i);
            }
        }
        if (asked[2].answer.status == 201) posted.push_back(text);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_LT(slowest, 1s) << "slowest: " << slowest_what << ", " << ms(slowest) << " ms";
    std::printf("slowest viewer request: %s, %lld ms; the server closed %d idle, %d stalled and %d unread clients\n",
                slowest_what.c_str(), static_cast<long long>(ms(slowest)), crowd.closed(Crowd::idle),
                crowd.closed(Crowd::stalled_post), crowd.closed(Crowd::unread_download));
    // The crowd was there: beyond the server's total, idle connections were closed to make room,
    // and the stalled bodies ran into their deadline.
    EXPECT_GT(crowd.closed(Crowd::idle), 0);
    EXPECT_GE(crowd.closed(Crowd::stalled_post), 50);

    // Every post stored once, in order.
    const json stored = json::parse(read_file(r.feedback_file()), nullptr, false);
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(stored[i]["text"], posted[i]);
}

// One local program floods the server from its own loopback address (127.0.0.2) with 520
// connections of one kind, reopened as they close, while a viewer on 127.0.0.1 loads the page
// and reads the discussion: the flood holds at most its peer's share of the connections, and
// every one of the viewer's requests is answered within 1 s (the time includes starting curl).
TEST(ReviewServerLoad, ALocalFloodFromOneLoopbackPeerDoesNotShutOutTheOthers) {
    LoadedSession loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.start());
    const std::string& link = loaded.link;
    const auto flooder = http::Address::parse("127.0.0.2", 0);
    ASSERT_TRUE(flooder);

    struct Case {
        const char* name;
        Crowd::Kind kind;
    };
    for (const Case& c : {Case{"slow posts", Crowd::stalled_post}, Case{"unread downloads", Crowd::unread_download}}) {
        SCOPED_TRACE(c.name);
        std::array<int, 3> counts{};
        counts[c.kind] = 520;
        Crowd crowd(loaded.session->address(), loaded.host, loaded.base, counts, *flooder);
        std::this_thread::sleep_for(1s);  // the flood in place
        Clock::duration slowest{};
        int asked = 0, answered = 0;
        const auto until = Clock::now() + 6s;
        while (Clock::now() < until) {
            for (const std::string& url : {link, link + "feedback"}) {
                const Timed t = timed_curl(url);
                ++asked;
                if (t.answer.status == 200) ++answered;
                slowest = std::max(slowest, t.took);
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(answered, asked);
        EXPECT_LT(slowest, 1s) << ms(slowest) << " ms";
        // The flood was turned away beyond its share: its extra connections were closed.
        EXPECT_GT(crowd.closed(c.kind), 520 - 256);
        std::printf("%s from 127.0.0.2: %d of %d viewer requests answered, slowest %lld ms; %d flood connections closed\n",
                    c.name, answered, asked, static_cast<long long>(ms(slowest)), crowd.closed(c.kind));
    }
}

core::UniqueFd connect_to(const http::Address& server) {
    core::UniqueFd fd(::socket(server.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.storage), server.length) != 0) return {};
    return fd;
}

// Whether the server ended the connection within `wait`, with nothing sent.
bool ended_within(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// On the network address, one peer holds at most 32 connections: with 32 stalled posts of its
// own, its next connection is closed at once; once one of them has gone, it is served again.
TEST(ReviewServerLoad, OnePeerOnTheNetworkHoldsAtMost32Connections) {
    const auto lan = lan_ip();
    if (!lan) GTEST_SKIP() << "no network address: " << lan.error().to_string();
    Review r(review(true, 100000));
    auto session = Session::start(r.folder, *http::Address::parse(lan->ip(), 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string host = session->address().host_port();
    const std::string base = session->link().substr(session->link().find("/r/"));
    const std::string stalled = "POST " + base + "feedback HTTP/1.1\r\nHost: " + host +
                                "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<core::UniqueFd> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(connect_to(session->address()));
        ASSERT_TRUE(held.back().valid());
        ASSERT_EQ(::send(held.back().get(), stalled.data(), stalled.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stalled.size()));
    }
    std::this_thread::sleep_for(200ms);
    for (const auto& fd : held) EXPECT_FALSE(ended_within(fd.get(), 0ms));
    const auto over = connect_to(session->address());
    ASSERT_TRUE(over.valid());  // the kernel takes it; the server closes it
    EXPECT_TRUE(ended_within(over.get(), 1000ms)) << "a 33rd connection of the peer was kept";

    held.pop_back();
    std::this_thread::sleep_for(200ms);
    const auto page = timed_curl(session->link());
    EXPECT_EQ(page.answer.status, 200);
}

// 64 whole downloads of a 1 GiB video at once (a sparse file, so it costs no disk): the page
// is answered within 500 ms meanwhile, and every download is whole.
TEST(ReviewServerLoad, SixtyFourDownloadsOfAGibibyteLeaveThePageQuick) {
    Review r(review(false, 100000));
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    std::filesystem::resize_file(r.folder / "video.mp4", kSize);
    auto session = Session::start(r.folder, *http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session) << session.error().to_string();
    const std::string link = session->link();

    std::atomic<int> running = 64;
    std::vector<std::string> sizes(64);
    std::vector<std::thread> downloads;
    for (int i = 0; i < 64; ++i) {
        downloads.emplace_back([&, i] {
            sizes[i] = run({"curl", "-sS", "--http1.1", "--max-time", "300", "-o", "/dev/null", "-w", "%{size_download}",
                            link + "video.mp4"},
                           Stderr::join)
                           .out;
            --running;
        });
    }
    std::this_thread::sleep_for(300ms);  // the downloads under way
    Clock::duration slowest{};
    int asked = 0, during = 0;
    while (running > 0) {
        const bool all_running = running == 64;
        const auto page = timed_curl(link);
        EXPECT_EQ(page.answer.status, 200);
        slowest = std::max(slowest, page.took);
        ++asked;
        during += all_running;
        std::this_thread::sleep_for(100ms);
    }
    for (auto& t : downloads) t.join();
    std::printf("%d page loads while the downloads ran (%d while all 64 did), slowest %lld ms\n", asked, during,
                static_cast<long long>(ms(slowest)));
    EXPECT_GT(during, 0) << "the downloads ended before the page was asked for";
    EXPECT_LT(slowest, 500ms) << ms(slowest) << " ms";
    for (int i = 0; i < 64; ++i) EXPECT_EQ(sizes[i], std::to_string(kSize)) << "download " << i;
}

}  // namespace
}  // namespace orvo::share
