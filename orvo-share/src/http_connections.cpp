// The HTTP server's facility thread: every connection in one epoll loop over non-blocking
// sockets. It reads a request head (and a small body) as the bytes come, queues the request
// for the caller's threads, and writes the answer they hand back. An answer with a file body
// goes to one of a few body writers, threads with an epoll loop of their own that stream it
// by sendfile as the socket takes it and then hand the connection back. A slow or idle client
// holds only its own socket, and parallel downloads do not queue behind one thread.

#include "http_core.hpp"

#include "orvo_platform/thread_name.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <list>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace orvo::share::http::detail {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Connections in all. Each costs a descriptor: 512 leaves half of the usual limit of 1024 to
// the rest of the program (the editor's files, devices and helpers), and is far above what a
// team uses (a browser opens at most 6 connections to one host: 20 viewers about 120).
constexpr std::size_t kMaxConnections = 512;
// Connections of one peer address beyond the loopback: a browser's 6, several tabs and a
// second browser on the same machine fit; one machine on the network cannot take the
// server's connections from the others.
constexpr std::size_t kMaxPerPeer = 32;
// Connections of one loopback address. Loopback peers are this computer's own programs,
// among them the reverse proxy in front of a public origin that carries every viewer (20
// browsers at 6 each, with room to spare), so their bound is higher; half of the total still
// leaves one local program unable to shut out everyone else.
constexpr std::size_t kMaxPerLoopbackPeer = kMaxConnections / 2;
// A head longer than this is answered 431: real heads are well under 2 KiB.
constexpr std::size_t kMaxHead = 16 * 1024;
// The largest body read before the request is queued (the feedback route takes at most 8 KiB);
// a longer one is left unread and its answer ends the connection.
constexpr std::uint64_t kMaxBody = 64 * 1024;
// A connection waiting for the first byte of a request (new, or kept alive after an answer)
// is closed after this. Viewers' pages keep their connections busy (the discussion reads every
// 3 s, a playing video's downloads); a closed idle one costs a browser only a new handshake.
constexpr auto kIdleTime = 15s;
// From a request's first byte to the end of its head: a client sends a head in one packet.
constexpr auto kHeadTime = 10s;
// A body must bring bytes at least this often, and be whole within kBodyTime: bodies here are a
// few packets, so a client that stops in the middle has gone or means harm.
constexpr auto kBodyStall = 5s;
constexpr auto kBodyTime = 20s;
// An answer whose peer takes nothing (its send queue does not shrink) for this long is ended. A
// playing browser stops reading while it is far enough ahead (20-30 s of video, and the kernel's
// buffers hold more), so this is well beyond that; a paused video's download is ended, and the
// browser asks again with a range when playing resumes.
constexpr auto kSendStall = 60s;
// After an answer that ends its connection, what the client still sends is read and dropped
// for this long, so that closing with unread bytes does not reset the answer away.
constexpr auto kLingerTime = 2s;
// How often deadlines are checked.
constexpr auto kSweepEvery = 250ms;
// At most this much of one file body per turn, so that the downloads of one body writer take
// turns. It is the largest send buffer the kernel gives a socket by itself, so a turn fills
// the socket: fewer turns, more throughput (measured on 4 parallel downloads, see
// bench/review-server).
constexpr std::size_t kTurnBytes = 4 << 20;
// Body writers. Over loopback or a fast link, sending is the sender's CPU work (the kernel's
// TCP path, and on loopback the receiving side's too), about a core per busy download, so one
// thread for all of them made parallel downloads share one core. Four give the four
// downloads a browser or a team runs at once a core each (and the session has four workers
// building answers); more would only contend with the rest of the program for cores.
constexpr unsigned kMaxBodyWriters = 4;
// New connections taken per turn, so that a flood of them does not hold up the others.
constexpr int kAcceptsPerTurn = 64;
// After the descriptor limit was hit with nothing idle to close, accepting waits this long.
constexpr auto kAcceptPause = 100ms;

// sendfile has no MSG_NOSIGNAL: a peer that has gone raises SIGPIPE in the writing thread,
// which would end the whole program. Blocked, it stays pending on that thread and is taken
// back after each EPIPE (see write_turn); the call fails with EPIPE as send would.
void block_sigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Takes the SIGPIPE that a sendfile to a gone peer left pending on this thread.
void take_back_sigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}

constexpr std::uint64_t kListenerId = 0;
constexpr std::uint64_t kWakeId = 1;

struct Connection {
    // `streaming`: a body writer has the connection until it hands it back; nothing else
    // touches it meanwhile.
    enum class State { idle, head, body, queued, writing, streaming, closing };

    core::UniqueFd fd;
    std::uint64_t id = 0;
    std::string peer;  // the address counted against its peer bound
    State state = State::idle;
    std::string in;  // received and not yet used
    std::optional<Request> waiting;  // a head whose body is still coming
    std::uint64_t body_length = 0;
    std::string out;
    std::size_t out_at = 0;
    std::optional<FileBody> file;
    std::uint64_t file_left = 0;
    bool close_after = false;
    bool peer_done = false;      // the peer has closed its side: no more requests come
    int writer = -1;             // the body writer that has or last had the connection
    Clock::time_point since;     // when the state began
    Clock::time_point progress;  // when bytes last moved
    int send_queue = -1;         // the socket's unsent bytes at the last check
    std::list<std::uint64_t>::iterator idle_at;
};

void watch(int epoll, int fd, std::uint64_t id, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = id;
    ::epoll_ctl(epoll, op, fd, &e);
}

// Waits for events until the next deadline check at the latest: how many came (0 when
// interrupted), -1 when the epoll set has failed.
template <std::size_t N>
int wait_events(int epoll, std::array<epoll_event, N>& events) {
    const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(N),
                               static_cast<int>(std::chrono::milliseconds(kSweepEvery).count()));
    return n < 0 && errno == EINTR ? 0 : n;
}

enum class Turn { more, done, failed };

// Writes what the socket takes of a connection's answer, of its file body at most kTurnBytes.
Turn write_turn(Connection& c, Clock::time_point now) {
    while (c.out_at < c.out.size()) {
        const ssize_t n = ::send(c.fd.get(), c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Turn::more;
        if (n <= 0) return Turn::failed;
        c.out_at += static_cast<std::size_t>(n);
        c.progress = now;
    }
    std::size_t budget = kTurnBytes;
    while (c.file_left > 0) {
        if (budget == 0) return Turn::more;  // the next turn goes on
        if (c.file->stop && c.file->stop->load()) return Turn::failed;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(c.file_left, budget));
        const ssize_t n = ::sendfile(c.fd.get(), c.file->file.get(), nullptr, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Turn::more;
        if (n < 0 && errno == EPIPE) take_back_sigpipe();
        // An error, or a file shorter than its answer said: the connection cannot go on.
        if (n <= 0) return Turn::failed;
        c.file_left -= static_cast<std::uint64_t>(n);
        budget -= static_cast<std::size_t>(n);
        c.progress = now;
    }
    return Turn::done;
}

// Whether an answer being written is to end: its session has stopped, or its peer has taken
// nothing for kSendStall.
bool answer_stuck(Connection& c, Clock::time_point now) {
    if (c.file && c.file->stop && c.file->stop->load()) return true;
    // The kernel makes room in a send queue in large steps, far apart for a slow reader; a
    // queue that shrinks is a reader that reads.
    int unsent = 0;
    if (::ioctl(c.fd.get(), SIOCOUTQ, &unsent) == 0 && unsent != c.send_queue) {
        c.send_queue = unsent;
        c.progress = now;
    }
    return now - c.progress > kSendStall;
}

constexpr std::uint64_t kWakeStream = 0;

// A thread that streams answers with a file body. The facility thread hands it a connection
// (taken out of its own epoll set) and gets it back, written or failed, through `hand_back`.
class BodyWriter {
public:
    using HandBack = std::function<void(std::uint64_t connection, bool written)>;

    explicit BodyWriter(HandBack hand_back)
        : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          hand_back_(std::move(hand_back)) {
        if (!epoll_.valid() || !wake_.valid()) throw std::system_error(errno, std::system_category(), "body writer");
        watch(wake_.get(), kWakeStream, EPOLLIN, EPOLL_CTL_ADD);
        thread_ = std::thread([this] { run(); });
    }
    ~BodyWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // From the facility thread.
    void take(Connection& c) {
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(&c);
        }
        wake();
    }
    std::size_t streams = 0;  // connections handed over and not back yet (the facility thread's count)

private:
    core::UniqueFd epoll_;
    core::UniqueFd wake_;
    HandBack hand_back_;
    std::mutex mutex_;
    std::vector<Connection*> inbox_;
    bool stopping_ = false;
    std::unordered_map<std::uint64_t, Connection*> mine_;  // this thread's own
    std::thread thread_;

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    }
    void watch(int fd, std::uint64_t id, std::uint32_t events, int op) { detail::watch(epoll_.get(), fd, id, events, op); }
    void give_back(Connection& c, bool written) {
        watch(c.fd.get(), c.id, 0, EPOLL_CTL_DEL);
        mine_.erase(c.id);
        hand_back_(c.id, written);
    }
    void turn(Connection& c, Clock::time_point now) {
        const Turn t = write_turn(c, now);
        if (t != Turn::more) give_back(c, t == Turn::done);
    }
    // False once the writer is to stop.
    bool take_inbox(Clock::time_point now) {
        std::vector<Connection*> taken;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            taken.swap(inbox_);
        }
        for (Connection* c : taken) {
            mine_.emplace(c->id, c);
            watch(c->fd.get(), c->id, EPOLLOUT, EPOLL_CTL_ADD);
            turn(*c, now);
        }
        return true;
    }
    void run();
};

void BodyWriter::run() {
    orvo::platform::set_current_thread_name("orvo-http-body");
    block_sigpipe();
    std::array<epoll_event, 64> events;
    auto last_sweep = Clock::now();
    for (;;) {
        const int n = wait_events(epoll_.get(), events);
        if (n < 0) return;
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            const auto id = events[i].data.u64;
            if (id == kWakeStream) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wake_.get(), &count, sizeof count);
                if (!take_inbox(now)) return;
                continue;
            }
            const auto it = mine_.find(id);
            if (it == mine_.end()) continue;
            if (events[i].events & EPOLLERR) {
                give_back(*it->second, false);
            } else {
                turn(*it->second, now);  // writable, or hung up: the write tells which
            }
        }
        if (now - last_sweep >= kSweepEvery) {
            last_sweep = now;
            std::vector<Connection*> stuck;
            for (auto& [id, c] : mine_) {
                if (answer_stuck(*c, now)) stuck.push_back(c);
            }
            for (Connection* c : stuck) give_back(*c, false);
        }
    }
}

class Loop {
public:
    explicit Loop(Core& core) : core_(core) {}
    void run();

private:
    Core& core_;
    core::UniqueFd epoll_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::unordered_map<std::string, std::size_t> per_peer_;
    std::list<std::uint64_t> idle_;  // idle connections, the longest idle first
    std::uint64_t next_id_ = 2;
    Clock::time_point now_ = Clock::now();
    std::optional<Clock::time_point> accept_paused_until_;
    // Connections the body writers have handed back: (connection, whether its answer was written).
    std::mutex handed_back_mutex_;
    std::vector<std::pair<std::uint64_t, bool>> handed_back_;
    // Last, so that they stop before the connections they may be writing to close.
    std::vector<std::unique_ptr<BodyWriter>> writers_;

    void watch(int fd, std::uint64_t id, std::uint32_t events, int op) { detail::watch(epoll_.get(), fd, id, events, op); }
    void set_events(Connection& c, std::uint32_t events) { watch(c.fd.get(), c.id, events, EPOLL_CTL_MOD); }
    Connection* find(std::uint64_t id) {
        const auto it = connections_.find(id);
        return it == connections_.end() ? nullptr : it->second.get();
    }

    void become_idle(Connection& c) {
        c.state = Connection::State::idle;
        c.since = now_;
        c.idle_at = idle_.insert(idle_.end(), c.id);
    }
    void leave_idle(Connection& c) {
        if (c.state == Connection::State::idle) idle_.erase(c.idle_at);
    }
    void close(Connection& c) {
        leave_idle(c);
        if (--per_peer_[c.peer] == 0) per_peer_.erase(c.peer);
        connections_.erase(c.id);  // closing the descriptor also takes it out of the epoll set
    }
    // Closes the longest idle connection (of that peer, when one is named).
    bool evict_idle(const std::string& peer) {
        for (const auto id : idle_) {
            Connection* c = find(id);
            if (peer.empty() || c->peer == peer) {
                close(*c);
                return true;
            }
        }
        return false;
    }

    // Starts the answers the workers handed over; false once the server has ended.
    bool take_answers() {
        std::vector<Outgoing> answers;
        {
            std::lock_guard lock(core_.mutex);
            if (core_.closed) return false;
            answers.swap(core_.outbox);
            core_.answers_waiting.store(false, std::memory_order_release);
        }
        for (auto& a : answers) start_answer(std::move(a));
        return true;
    }
    void start_writers();
    void take_handed_back();
    void accept_some();
    void admit(int fd, const Address& peer);
    void readable(Connection& c);
    void take_input(Connection& c);
    // Closes a connection whose peer has closed its side once no request of it is left to answer.
    void end_if_done(std::uint64_t id);
    void queue_request(Connection& c, Request request, std::optional<std::string> body);
    void refuse(Connection& c, std::string_view status_line);
    void start_answer(Outgoing answer);
    void write_some(Connection& c);
    void finish_answer(Connection& c);
    void sweep();
};

void Loop::start_writers() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBodyWriters);
    try {
        for (unsigned i = 0; i < count; ++i) {
            writers_.push_back(std::make_unique<BodyWriter>([this](std::uint64_t connection, bool written) {
                {
                    std::lock_guard lock(handed_back_mutex_);
                    handed_back_.emplace_back(connection, written);
                }
                core_.notify_thread();
            }));
        }
    } catch (const std::system_error&) {
        // With fewer writers (or none: this thread writes the bodies itself), downloads share
        // fewer cores, and nothing else changes.
    }
}

void Loop::take_handed_back() {
    std::vector<std::pair<std::uint64_t, bool>> back;
    {
        std::lock_guard lock(handed_back_mutex_);
        back.swap(handed_back_);
    }
    for (const auto& [id, written] : back) {
        Connection* c = find(id);
        if (!c || c->state != Connection::State::streaming) continue;
        --writers_[static_cast<std::size_t>(c->writer)]->streams;
        if (!written) {
            close(*c);
            continue;
        }
        watch(c->fd.get(), c->id, 0, EPOLL_CTL_ADD);
        finish_answer(*c);
    }
}

void Loop::run() {
    epoll_ = core::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_.valid()) return;
    start_writers();
    watch(core_.listener.get(), kListenerId, EPOLLIN, EPOLL_CTL_ADD);
    watch(core_.wake.get(), kWakeId, EPOLLIN, EPOLL_CTL_ADD);
    std::array<epoll_event, 256> events;
    auto last_sweep = Clock::now();
    for (;;) {
        const int n = wait_events(epoll_.get(), events);
        if (n < 0) return;
        now_ = Clock::now();
        for (int i = 0; i < n; ++i) {
            const auto id = events[i].data.u64;
            const auto flags = events[i].events;
            if (id == kListenerId) {
                accept_some();
                continue;
            }
            if (id == kWakeId) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(core_.wake.get(), &count, sizeof count);
                take_handed_back();
                if (!take_answers()) return;
                continue;
            }
            Connection* c = find(id);
            // Closed earlier in this round, or handed to a body writer since its event came.
            if (!c || c->state == Connection::State::streaming) continue;
            // Hung up both ways after the peer's end was read: no answer can reach it.
            if ((flags & EPOLLERR) || ((flags & EPOLLHUP) && c->peer_done)) {
                close(*c);
            } else if (c->state == Connection::State::writing && (flags & EPOLLOUT)) {
                continue;  // below, after everything that is quick
            } else if (flags & (EPOLLIN | EPOLLHUP)) {
                readable(*c);
            }
        }
        // The long writes last; an answer handed over meanwhile starts between two of them, so
        // that a short answer does not wait for a whole round of downloads.
        for (int i = 0; i < n; ++i) {
            const auto id = events[i].data.u64;
            Connection* c = id == kListenerId || id == kWakeId ? nullptr : find(id);
            if (!c || c->state != Connection::State::writing || !(events[i].events & EPOLLOUT)) continue;
            write_some(*c);
            if (core_.answers_waiting.load(std::memory_order_acquire) && !take_answers()) return;
        }
        if (now_ - last_sweep >= kSweepEvery) {
            last_sweep = now_;
            sweep();
        }
    }
}

void Loop::accept_some() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(core_.listener.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd, Address::from(reinterpret_cast<const sockaddr*>(&peer), length));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (evict_idle({})) continue;
            // Nothing to make room with: the new connections wait in the backlog for a while.
            watch(core_.listener.get(), kListenerId, 0, EPOLL_CTL_MOD);
            accept_paused_until_ = now_ + kAcceptPause;
        }
        return;
    }
}

void Loop::admit(int fd, const Address& peer) {
    core::UniqueFd socket(fd);
    const std::string counted = peer.ip();
    const std::size_t bound = peer.loopback() ? kMaxPerLoopbackPeer : kMaxPerPeer;
    if (const auto it = per_peer_.find(counted); it != per_peer_.end() && it->second >= bound && !evict_idle(counted)) {
        return;
    }
    if (connections_.size() >= kMaxConnections && !evict_idle({})) return;
    auto c = std::make_unique<Connection>();
    c->fd = std::move(socket);
    c->id = next_id_++;
    c->peer = counted;
    ++per_peer_[counted];
    watch(c->fd.get(), c->id, EPOLLIN, EPOLL_CTL_ADD);
    become_idle(*c);
    Connection& admitted = *c;
    connections_.emplace(c->id, std::move(c));
    // A client sends its request with the connection: read it now rather than a round later.
    readable(admitted);
}

void Loop::readable(Connection& c) {
    std::array<char, 16384> chunk;
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) return close(c);  // the connection failed
        if (n == 0) {
            // The peer has closed its side. A request it sent whole is still answered; then
            // the connection ends.
            c.peer_done = true;
            break;
        }
        c.progress = now_;
        if (c.state == Connection::State::closing) continue;  // dropped
        c.in.append(chunk.data(), static_cast<std::size_t>(n));
        const std::size_t enough = c.state == Connection::State::body ? c.body_length : kMaxHead + 1;
        if (c.in.size() >= enough) break;
    }
    if (c.state == Connection::State::closing) {
        if (c.peer_done) close(c);
        return;
    }
    const auto id = c.id;
    take_input(c);
    end_if_done(id);
}

void Loop::end_if_done(std::uint64_t id) {
    using State = Connection::State;
    Connection* c = find(id);  // an answer written at once may have closed it
    if (c && c->peer_done && (c->state == State::idle || c->state == State::head || c->state == State::body)) {
        close(*c);  // nothing (more) to answer
    }
}

void Loop::take_input(Connection& c) {
    using State = Connection::State;
    if (c.state == State::idle && !c.in.empty()) {
        leave_idle(c);
        c.state = State::head;
        c.since = now_;
    }
    if (c.state == State::head) {
        const auto span = find_head(c.in);
        if (!span) {
            if (c.in.size() > kMaxHead) refuse(c, "431 Request Header Fields Too Large");
            return;
        }
        if (span->end > kMaxHead) return refuse(c, "431 Request Header Fields Too Large");
        auto request = Core::parse(std::string_view(c.in).substr(span->begin, span->end - span->begin));
        c.in.erase(0, span->end);
        if (!request) return refuse(c, "400 Bad Request");
        const auto declared = request->content_length();
        if (request->header("Transfer-Encoding") || (declared && *declared > kMaxBody)) {
            return queue_request(c, std::move(*request), std::nullopt);
        }
        if (!declared || *declared == 0) return queue_request(c, std::move(*request), std::string());
        c.state = State::body;
        c.since = c.progress = now_;
        c.body_length = *declared;
        const auto expect = request->header("Expect");
        if (expect && same_name(*expect, "100-continue") && c.in.size() < c.body_length) {
            // The socket has just been read dry of a short head: its send queue is empty.
            constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            if (::send(c.fd.get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(kContinue.size())) {
                return close(c);
            }
        }
        c.waiting = std::move(request);
    }
    if (c.state == State::body && c.in.size() >= c.body_length) {
        std::string body = c.in.substr(0, c.body_length);
        c.in.erase(0, c.body_length);
        auto request = std::move(*c.waiting);
        c.waiting.reset();
        queue_request(c, std::move(request), std::move(body));
    }
}

void Loop::queue_request(Connection& c, Request request, std::optional<std::string> body) {
    c.state = Connection::State::queued;
    c.since = now_;
    set_events(c, 0);
    core_.enqueue(std::move(request), c.id, std::move(body));
}

void Loop::refuse(Connection& c, std::string_view status_line) {
    Outgoing answer;
    answer.connection = c.id;
    answer.bytes = "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    answer.close = true;
    c.state = Connection::State::queued;
    start_answer(std::move(answer));
}

void Loop::start_answer(Outgoing answer) {
    Connection* c = find(answer.connection);
    if (!c || c->state != Connection::State::queued) return;  // gone meanwhile
    if (answer.abandon) return close(*c);
    c->state = Connection::State::writing;
    c->since = c->progress = now_;
    c->out = std::move(answer.bytes);
    c->out_at = 0;
    c->file = std::move(answer.file);
    c->file_left = c->file ? answer.length : 0;
    c->close_after = answer.close;
    c->send_queue = -1;
    if (c->file_left > 0 && !writers_.empty()) {
        // To the body writer with the fewest downloads.
        const auto writer = std::min_element(writers_.begin(), writers_.end(),
                                             [](const auto& a, const auto& b) { return a->streams < b->streams; });
        c->state = Connection::State::streaming;
        c->writer = static_cast<int>(writer - writers_.begin());
        ++(*writer)->streams;
        watch(c->fd.get(), c->id, 0, EPOLL_CTL_DEL);
        (*writer)->take(*c);
        return;
    }
    set_events(*c, EPOLLOUT);
    write_some(*c);
}

void Loop::write_some(Connection& c) {
    switch (write_turn(c, now_)) {
        case Turn::more: return;
        case Turn::failed: return close(c);
        case Turn::done: return finish_answer(c);
    }
}

void Loop::finish_answer(Connection& c) {
    c.out.clear();
    c.out.shrink_to_fit();
    c.file.reset();
    if (c.close_after) {
        ::shutdown(c.fd.get(), SHUT_WR);
        c.state = Connection::State::closing;
        c.since = now_;
        c.in.clear();
        set_events(c, EPOLLIN);
        return;
    }
    become_idle(c);
    set_events(c, EPOLLIN);
    const auto id = c.id;
    take_input(c);  // a request that came in behind this one
    end_if_done(id);
}

void Loop::sweep() {
    using State = Connection::State;
    if (accept_paused_until_ && now_ >= *accept_paused_until_) {
        accept_paused_until_.reset();
        watch(core_.listener.get(), kListenerId, EPOLLIN, EPOLL_CTL_MOD);
    }
    std::vector<Connection*> ended;
    for (auto& [id, owned] : connections_) {
        Connection& c = *owned;
        switch (c.state) {
            case State::idle:
                if (now_ - c.since > kIdleTime) ended.push_back(&c);
                break;
            case State::head:
                if (now_ - c.since > kHeadTime) ended.push_back(&c);
                break;
            case State::body:
                if (now_ - c.progress > kBodyStall || now_ - c.since > kBodyTime) ended.push_back(&c);
                break;
            case State::queued: break;
            case State::streaming: break;  // the body writer's deadlines
            case State::writing:
                if (answer_stuck(c, now_)) ended.push_back(&c);
                break;
            case State::closing:
                if (now_ - c.since > kLingerTime) ended.push_back(&c);
                break;
        }
    }
    for (Connection* c : ended) close(*c);
}

}  // namespace

void Core::run() {
    orvo::platform::set_current_thread_name("orvo-http");
    block_sigpipe();
    Loop(*this).run();
}

}  // namespace orvo::share::http::detail
