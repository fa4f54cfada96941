// The thread's run loop: descriptor handlers, turn hooks and registrations
// that remove themselves, on pipes.

#include "orvo_platform/run_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using orvo::platform::RunLoop;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    int drain() {
        char buf[64];
        int n = 0;
        for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) n += static_cast<int>(r);
        return n;
    }
};

TEST(RunLoop, HandlersRunForReadyDescriptorsThenEveryHook) {
    RunLoop loop;
    Pipe a, b;
    std::vector<std::string> order;
    auto read = [&](char name, Pipe& p) {
        std::string entry(1, name);
        entry += std::to_string(p.drain());
        order.push_back(entry);
    };
    auto ra = loop.add_descriptor(a.fds[0], [&] { read('a', a); });
    auto rb = loop.add_descriptor(b.fds[0], [&] { read('b', b); });
    auto hook = loop.add_turn_hook([&] { order.push_back("hook"); });

    loop.run_for(1ms);  // nothing ready: only the hook
    EXPECT_EQ(order, (std::vector<std::string>{"hook"}));
    b.put();
    b.put();
    order.clear();
    loop.run_for(1s);  // returns as soon as b is read
    EXPECT_EQ(order, (std::vector<std::string>{"b2", "hook"}));

    // A byte written while the loop waits wakes it.
    order.clear();
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        a.put();
    });
    loop.run_for(10s);
    writer.join();
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "hook"}));
}

TEST(RunLoop, DroppedRegistrationsAndHandlersThatRemoveThemselves) {
    RunLoop loop;
    Pipe a;
    int hooks = 0, reads = 0;
    std::optional<RunLoop::Registration> self;
    self.emplace(loop.add_descriptor(a.fds[0], [&] {
        ++reads;
        a.drain();
        self.reset();  // removes itself while running
    }));
    {
        auto hook = loop.add_turn_hook([&] { ++hooks; });
        a.put();
        loop.run_for(1s);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(hooks, 1);
    }
    a.put();
    loop.run_for(5ms);  // neither the handler nor the hook is left
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(a.drain(), 1);
}

TEST(RunLoop, EachThreadHasItsOwn) {
    RunLoop* here = &RunLoop::current();
    RunLoop* there = nullptr;
    std::thread([&] { there = &RunLoop::current(); }).join();
    EXPECT_NE(here, there);
    EXPECT_EQ(here, &RunLoop::current());
}

}  // namespace
