// The protocol layer against a server of the test's own: line framing with
// its limit, answers out of order, cancelled requests, and the end of input
// waiting for answers still being worked on, and what may come before the
// handshake.

#include "mcp_driver.hpp"

#include "orvo_mcp/protocol/framing.hpp"
#include "orvo_mcp/protocol/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::mcp::protocol {
namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        close_write();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    void write(std::string_view s) const { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void close_write() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(LineReader, SplitsLinesAndDropsTheOnesOverTheLimit) {
    Pipe p;
    p.write("short\n0123456789ABC\n\n0123456789\nlast");
    p.close_write();
    LineReader reader(p.fds[0], 10);
    const std::pair<Line::Kind, std::string> expected[] = {
        {Line::Kind::text, "short"}, {Line::Kind::too_long, ""},  {Line::Kind::text, ""},
        {Line::Kind::text, "0123456789"}, {Line::Kind::text, "last"}, {Line::Kind::end, ""},
    };
    for (const auto& [kind, text] : expected) {
        const Line line = reader.next();
        EXPECT_EQ(line.kind, kind) << text;
        EXPECT_EQ(line.text, text);
    }
}

TEST(LineReader, AWakeEndsAWaitingRead) {
    Pipe p;
    LineReader reader(p.fds[0]);
    auto line = std::async(std::launch::async, [&] { return reader.next(); });
    reader.wake();
    EXPECT_EQ(line.get().kind, Line::Kind::woken);
}

TEST(ProtocolVersion, KnownVersionsComeBackOthersGetTheDefault) {
    for (std::string_view v : kProtocolVersions) EXPECT_EQ(negotiated_version(v), v);
    EXPECT_EQ(negotiated_version("2025-11-26"), "2026-07-28");
    EXPECT_EQ(negotiated_version(""), "2026-07-28");
}

// Holds every tool call until the test answers it.
class HeldCalls : public Methods {
public:
    json::Value initialize_result() const override { return json::Value::object(); }
    const json::Value& tools_list() const override { return list_; }
    void call_tool(const json::Value*, Respond respond, std::shared_ptr<const std::atomic<bool>> cancelled) override {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(respond));
        flags_.push_back(std::move(cancelled));
    }
    // Whether the client has cancelled the held call at index.
    bool cancelled(std::size_t index) {
        std::lock_guard lock(mutex_);
        return flags_.at(index)->load();
    }
    // The held call at index, answered with {"n": index}.
    void answer(std::size_t index) {
        Respond r;
        {
            std::lock_guard lock(mutex_);
            r = held_.at(index);
        }
        json::Value v = json::Value::object();
        v.members().push_back(json::Member{"n", 0, json::Value::number(std::to_string(index))});
        r(std::move(v));
    }
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

private:
    json::Value list_ = json::Value::object();
    std::mutex mutex_;
    std::vector<Respond> held_;
    std::vector<std::shared_ptr<const std::atomic<bool>>> flags_;
};

class ServiceTest : public ::testing::Test {
protected:
    void start() {
        service_ = std::make_unique<Service>(methods, in.fds[0], out.fds[1]);
        ended_ = std::async(std::launch::async, [this] { return service_->run(); });
        in.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n");
        EXPECT_EQ(line(), R"({"id":0,"jsonrpc":"2.0","result":{"protocolVersion":"2025-11-25"}})");
    }
    std::string line() { return testing::read_line(out.fds[0], pending_).value_or("(end)"); }
    void call(int id) {
        in.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"t"}})" "\n");
    }
    void ping(int id) { in.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n"); }
    std::string pong(int id) { return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})"; }
    std::string answered(int id, int n) {
        return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"n":)" + std::to_string(n) + "}}";
    }

    HeldCalls methods;
    Pipe in, out;
    std::unique_ptr<Service> service_;
    std::future<std::expected<End, core::AppError>> ended_;
    std::string pending_;
};

TEST_F(ServiceTest, AnswersLeaveInTheOrderTheyAreReadyAndCancelledOnesNever) {
    start();
    call(1);
    call(2);
    call(3);
    ping(4);
    EXPECT_EQ(line(), pong(4));  // the ping overtakes the held calls
    ASSERT_EQ(methods.held(), 3u);
    in.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})" "\n");
    ping(5);
    EXPECT_EQ(line(), pong(5));  // the cancel has been read
    // The work of the cancelled request is told so; the others are not.
    EXPECT_FALSE(methods.cancelled(0));
    EXPECT_TRUE(methods.cancelled(1));
    EXPECT_FALSE(methods.cancelled(2));
    methods.answer(2);
    methods.answer(1);  // request 2 (index 1) was cancelled
    methods.answer(0);
    EXPECT_EQ(line(), answered(3, 2));
    EXPECT_EQ(line(), answered(1, 0));
    in.close_write();
    ASSERT_TRUE(ended_.get().has_value());
    out.close_write();
    EXPECT_EQ(line(), "(end)");  // nothing ever for request 2
}

TEST_F(ServiceTest, EndOfInputWaitsForAnswersBeingWorkedOn) {
    start();
    call(7);
    ping(8);
    EXPECT_EQ(line(), pong(8));
    in.close_write();
    EXPECT_EQ(ended_.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    methods.answer(0);
    const auto end = ended_.get();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, End::input_closed);
    EXPECT_EQ(line(), answered(7, 0));
}

TEST_F(ServiceTest, CancelStopsTakingRequestsAndDropsLateAnswers) {
    start();
    call(1);
    ping(2);
    EXPECT_EQ(line(), pong(2));
    service_->cancel();
    const auto end = ended_.get();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, End::cancelled);
    methods.answer(0);
    out.close_write();
    EXPECT_EQ(line(), "(end)");
}

// A ping may come before the handshake and is answered; every other first
// message ends the service without an answer.
TEST(Handshake, PingsBeforeInitializeAreAnsweredAnythingElseIsFatal) {
    const std::string init = R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
    const std::string initialized = R"({"id":"i","jsonrpc":"2.0","result":{"protocolVersion":"2025-06-18"}})";
    struct Case {
        std::string_view name;
        std::vector<std::string> before;  // lines sent before the initialize request
        std::vector<std::string> answers;  // the lines expected back, then the handshake's when it succeeds
        bool initializes;
    };
    const std::vector<Case> cases = {
        {"one ping", {R"({"jsonrpc":"2.0","id":1,"method":"ping"})"}, {R"({"id":1,"jsonrpc":"2.0","result":{}})"}, true},
        {"two pings, blank line between",
         {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{}})", "", R"({"jsonrpc":"2.0","id":2,"method":"ping"})"},
         {R"({"id":"a","jsonrpc":"2.0","result":{}})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
         true},
        {"ping notification", {R"({"jsonrpc":"2.0","method":"ping"})"}, {}, false},
        {"tools/list first", {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"}, {}, false},
        {"ping then a tool call",
         {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})"},
         {R"({"id":1,"jsonrpc":"2.0","result":{}})"},
         false},
        {"ping that is no JSON", {R"({"jsonrpc":"2.0","id":1,"method":"ping")"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldCalls methods;
        Pipe in, out;
        Service service(methods, in.fds[0], out.fds[1]);
        auto ended = std::async(std::launch::async, [&] { return service.run(); });
        for (const std::string& l : c.before) in.write(l + "\n");
        in.write(init + "\n");
        in.close_write();
        const auto end = ended.get();
        out.close_write();
        std::string pending;
        std::vector<std::string> lines;
        while (auto l = testing::read_line(out.fds[0], pending)) lines.push_back(*l);
        std::vector<std::string> expected = c.answers;
        if (c.initializes) expected.push_back(initialized);
        EXPECT_EQ(lines, expected);
        if (c.initializes) {
            ASSERT_TRUE(end.has_value());
            EXPECT_EQ(*end, End::input_closed);
        } else {
            ASSERT_FALSE(end.has_value());
            EXPECT_EQ(end.error().message, "expected an initialize request as the first message");
        }
    }
}

}  // namespace
}  // namespace orvo::mcp::protocol
