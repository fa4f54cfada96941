// A server started through tied_to_this_process ends when its starter ends, whether or
// not the starter ever gets to stop it.

#include "orvo_test_support/tied_child.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace orvo;

std::filesystem::path sleep_program() {
    auto path = platform::find_program("sleep", platform::path_folders_of_environment());
    return path ? *path : std::filesystem::path("/bin/sleep");
}

platform::SpawnRequest request_of(std::filesystem::path program, std::vector<std::string> args) {
    platform::SpawnRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    return request;
}

TEST(TiedChild, EndsWithTheThreadThatStartedItAndRunsTheSameProgram) {
    std::optional<platform::Child> child;
    std::thread starter([&] {
        auto started = platform::spawn(test_support::tied_to_this_process(request_of(sleep_program(), {"60"})));
        ASSERT_TRUE(started.has_value()) << started.error().message();
        child.emplace(std::move(*started));
        // The program itself runs in the child's process, not a launcher waiting beside it
        // (and once it runs, the signal has been asked for).
        const auto exe = "/proc/" + std::to_string(child->pid()) + "/exe";
        const auto wanted = std::filesystem::canonical(sleep_program());
        std::filesystem::path running;
        for (int i = 0; i < 500 && running != wanted; ++i) {
            std::error_code ec;
            running = std::filesystem::read_symlink(exe, ec);
            if (running != wanted) std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(running, wanted);
    });
    starter.join();
    ASSERT_TRUE(child.has_value());
    auto ended = child->wait_for(10s, 10ms);
    ASSERT_TRUE(ended.has_value());
    ASSERT_TRUE(ended->has_value()) << "the child outlived the thread that started it";
    EXPECT_EQ((*ended)->signal, SIGTERM);
}

TEST(TiedChild, KeepsTheProgramsArguments) {
    auto request = test_support::tied_to_this_process(request_of("/bin/echo", {"--x", "y z"}));
    ASSERT_GE(request.args.size(), 3u);
    EXPECT_EQ(request.args[request.args.size() - 3], "/bin/echo");
    EXPECT_EQ(request.args[request.args.size() - 2], "--x");
    EXPECT_EQ(request.args.back(), "y z");
}

}  // namespace
