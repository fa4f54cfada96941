#pragma once
// What the HTTP server's facility thread and the caller's threads share: the queue of
// requests, the answers handed back, and the head parser.

#include "orvo_core/unique_fd.hpp"
#include "orvo_share/http_server.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::share::http::detail {

// An answer (or the end of an unanswered request) for the facility thread to write.
struct Outgoing {
    std::uint64_t connection = 0;
    std::string bytes;              // the head, and a text body
    std::optional<FileBody> file;   // then `length` bytes of the file
    std::uint64_t length = 0;
    bool close = false;             // the connection ends after it
    bool abandon = false;           // no answer: the connection is closed at once
};

struct Core : std::enable_shared_from_this<Core> {
    core::UniqueFd listener;
    core::UniqueFd wake;  // an eventfd the facility thread waits on beside the sockets

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Request> queue;
    std::vector<Outgoing> outbox;
    std::atomic<bool> answers_waiting = false;  // the outbox has answers (read without the lock)
    bool closed = false;

    // Hands an answer to the facility thread; false once the server has ended.
    bool post(Outgoing outgoing);
    void notify_thread();

    // The request of a whole head; nullopt when it is no valid HTTP/1.1 or 1.0 request.
    static std::optional<Request> parse(std::string_view head);
    // The queued request of a connection, with its whole body when `body` is set.
    void enqueue(Request request, std::uint64_t connection, std::optional<std::string> body);

    // The facility thread: runs until the server ends.
    void run();
};

// Where a request head ends in the received bytes (just after its empty line), and where it
// began after the empty lines a client may send before it; nullopt while incomplete. Lines
// may end in CRLF or, as RFC 9112 allows, in a bare LF.
struct HeadSpan {
    std::size_t begin = 0, end = 0;
};
std::optional<HeadSpan> find_head(std::string_view received);

bool same_name(std::string_view a, std::string_view b);

}  // namespace orvo::share::http::detail
