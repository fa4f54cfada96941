#include "orvo_platform/process.hpp"

#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvo::platform::SpawnRequest;
using orvo::platform::Stdio;
using orvo::test_support::TempDir;

namespace {

// A shell program in the folder, executable.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0755) {
    dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(dir.file(name).c_str(), mode);
    return dir / name;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

TEST(Spawn, ArgumentsReachTheProgramWordForWordWithoutAShell) {
    TempDir dir;
    const auto out = dir.file("args");
    const auto prog = script(dir, "args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$ORVO_OUT\"\n");
    SpawnRequest request{prog, {"two words", "", "$(touch x)", "*", "a;b", "--x=\"q\""}, {}, {}, {},
                         {"ORVO_OUT=" + out}};
    auto status = orvo::platform::run(request);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_TRUE(status->success());
    EXPECT_EQ(dir.read("args"), "[two words]\n[]\n[$(touch x)]\n[*]\n[a;b]\n[--x=\"q\"]\n");
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(Spawn, ExitStatusAndSignalAreReported) {
    TempDir dir;
    auto three = orvo::platform::run({script(dir, "three.sh", "exit 3\n"), {}, {}, {}, {}, {}});
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->code, 3);
    EXPECT_EQ(three->signal, 0);
    EXPECT_FALSE(three->success());

    auto killed = orvo::platform::run({script(dir, "self.sh", "kill -TERM $$\nsleep 5\n"), {}, {}, {}, {}, {}});
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->code, -1);
    EXPECT_EQ(killed->signal, SIGTERM);
    EXPECT_FALSE(killed->success());
}

TEST(Spawn, ProgramsThatCannotStartAreErrorsNotStatuses) {
    TempDir dir;
    struct Case {
        const char* what;
        fs::path program;
        int error;
    };
    const fs::path plain = script(dir, "plain.sh", "exit 0\n", 0644);
    const Case cases[] = {
        {"missing", dir / "nothing-here", ENOENT},
        {"not executable", plain, EACCES},
        {"a folder", dir.path(), EACCES},
        {"relative", "bin/sh", EINVAL},
    };
    for (const auto& c : cases) {
        auto child = orvo::platform::spawn({c.program, {}, {}, {}, {}, {}});
        ASSERT_FALSE(child.has_value()) << c.what;
        EXPECT_EQ(child.error().value(), c.error) << c.what << ": " << child.error().message();
    }
}

TEST(Spawn, StreamsAreSetExplicitly) {
    TempDir dir;
    dir.write("in.txt", "hello through stdin\n");
    const auto copy = script(dir, "copy.sh", "cat\necho to-stderr >&2\nreadlink /proc/$$/fd/2 > \"$ORVO_OUT\"\n");

    const int in = ::open(dir.file("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    auto status = orvo::platform::run(
        {copy, {}, Stdio::descriptor(in), Stdio::descriptor(out), Stdio::null(), {"ORVO_OUT=" + dir.file("err")}});
    ::close(in);
    ::close(out);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->success());
    EXPECT_EQ(dir.read("out.txt"), "hello through stdin\n");
    EXPECT_EQ(trimmed(dir.read("err")), "/dev/null");

    // Standard input left at its default is /dev/null too: cat ends at once.
    auto nothing = orvo::platform::run({script(dir, "in.sh", "readlink /proc/$$/fd/0 > \"$ORVO_OUT\"\n"), {}, {}, {},
                                        {}, {"ORVO_OUT=" + dir.file("in")}});
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(trimmed(dir.read("in")), "/dev/null");
}

TEST(Spawn, ChildGetsNoOtherDescriptorAndAnEmptySignalMask) {
    TempDir dir;
    // A descriptor opened without close-on-exec, as a careless library might.
    const int leaked = ::open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(leaked, 0);
    ASSERT_GE(::dup2(leaked, 57), 0);
    ::close(leaked);

    // This thread blocks SIGTERM and the process ignores SIGINT, like a server
    // that handles its signals on one thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    auto previous = std::signal(SIGINT, SIG_IGN);

    // The programs inspect themselves, so what they see is what they were started with.
    const int report_fd = ::open(dir.file("report").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(report_fd, 0);
    auto status = orvo::platform::run(
        {"/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, {}, Stdio::descriptor(report_fd), {}, {}});
    auto fd_57 = orvo::platform::run({"/usr/bin/test", {"-e", "/proc/self/fd/57"}, {}, {}, {}, {}});
    ::close(report_fd);

    std::signal(SIGINT, previous);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(57);

    ASSERT_TRUE(fd_57.has_value());
    EXPECT_EQ(fd_57->code, 1) << "descriptor 57 reached the child";
    ASSERT_TRUE(status.has_value());
    const std::string report = dir.read("report");
    // Masks of the standard signals 1-31 (the C library keeps two real-time
    // signals of its own above them).
    auto standard = [&](const char* key) {
        const auto at = report.find(key);
        EXPECT_NE(at, std::string::npos) << report;
        return at == std::string::npos ? ~0ull : std::stoull(report.substr(at + 8, 16), nullptr, 16) & 0x7fffffffull;
    };
    EXPECT_EQ(standard("SigBlk:\t"), 0u) << report;
    EXPECT_EQ(standard("SigIgn:\t"), 0u) << report;
}

TEST(Spawn, BoundedWaitThenKill) {
    TempDir dir;
    auto child = orvo::platform::spawn({script(dir, "sleep.sh", "exec sleep 30\n"), {}, {}, {}, {}, {}});
    ASSERT_TRUE(child.has_value());
    auto waited = child->wait_for(std::chrono::milliseconds(100), std::chrono::milliseconds(10));
    ASSERT_TRUE(waited.has_value());
    EXPECT_FALSE(waited->has_value());
    auto killed = child->kill();
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->signal, SIGKILL);
    // Waiting again gives the same status.
    auto again = child->wait();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->signal, SIGKILL);
}

TEST(Spawn, DroppingARunningChildKillsAndReapsIt) {
    TempDir dir;
    pid_t pid = -1;
    {
        auto child = orvo::platform::spawn({script(dir, "sleep.sh", "exec sleep 30\n"), {}, {}, {}, {}, {}});
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        ASSERT_GT(pid, 0);
    }
    // Reaped: no such child of ours any more.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A program told to stop ends its children from its signal handler: each has ended when the
// handler returns (still there for its owner to reap, killed), and one started afterwards is
// killed at once. Run in a process of its own, since the stop is for good.
TEST(Spawn, AStopSignalEndsTheChildrenBeforeTheHandlerReturns) {
    TempDir dir;
    const fs::path sleeper = script(dir, "sleep.sh", "exec sleep 30\n");
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // 1 to 6: the step that went wrong.
        auto first = orvo::platform::spawn({sleeper, {}, {}, {}, {}, {}});
        auto second = orvo::platform::spawn({sleeper, {}, {}, {}, {}, {}});
        if (!first || !second) ::_exit(1);
        struct sigaction stop {};
        stop.sa_handler = [](int) { orvo::platform::end_children(); };
        sigemptyset(&stop.sa_mask);
        ::sigaction(SIGTERM, &stop, nullptr);
        ::raise(SIGTERM);
        // Ended, not yet reaped.
        for (const pid_t pid : {first->pid(), second->pid()}) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
                ::_exit(2);
        }
        auto ended = first->wait();
        if (!ended || ended->signal != SIGKILL) ::_exit(3);
        ended = second->wait();
        if (!ended || ended->signal != SIGKILL) ::_exit(4);
        auto late = orvo::platform::spawn({sleeper, {}, {}, {}, {}, {}});
        if (!late) ::_exit(5);
        ended = late->wait();
        if (!ended || ended->signal != SIGKILL) ::_exit(6);
        ::_exit(0);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(tester, &raw, 0), tester);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "the step that failed";
}

// A child asked to have a process group of its own leads it; otherwise it is in ours.
TEST(Spawn, AChildCanBeStartedInAProcessGroupOfItsOwn) {
    TempDir dir;
    const fs::path sleeper = script(dir, "sleep.sh", "exec sleep 30\n");
    for (const bool own : {false, true}) {
        SpawnRequest request{sleeper, {}, {}, {}, {}, {}};
        request.own_process_group = own;
        auto child = orvo::platform::spawn(request);
        ASSERT_TRUE(child.has_value());
        const pid_t group = ::getpgid(child->pid());
        if (own) EXPECT_EQ(group, child->pid());
        else EXPECT_EQ(group, ::getpgrp());
        ASSERT_TRUE(child->kill().has_value());
    }
}

TEST(ProgramLookup, PathFoldersSkipRelativeAndEmptyEntries) {
    struct Case {
        const char* path;
        std::vector<fs::path> folders;
    };
    const Case cases[] = {
        {"", {}},
        {":", {}},
        {"/usr/bin", {"/usr/bin"}},
        {"/a::b:.:/c/:", {"/a", "/c/"}},
        {"bin:./x:/only", {"/only"}},
    };
    for (const auto& c : cases) EXPECT_EQ(orvo::platform::path_folders(c.path), c.folders) << c.path;
}

TEST(ProgramLookup, FirstExecutableRegularFileWins) {
    TempDir dir;
    for (const char* sub : {"plain", "folder", "link", "dangling", "good", "later"})
        fs::create_directory(dir / sub);
    script(dir, "plain/tool", "exit 0\n", 0644);      // no execute bit
    fs::create_directory(dir / "folder/tool");        // a folder of that name
    script(dir, "target", "exit 0\n", 0700);
    fs::create_symlink(dir / "target", dir / "link/tool");
    fs::create_symlink(dir / "missing", dir / "dangling/tool");
    script(dir, "good/tool", "exit 0\n", 0701);       // only the others' execute bit
    script(dir, "later/tool", "exit 0\n");

    using orvo::platform::find_program;
    const std::vector<fs::path> all = {dir / "plain", dir / "folder", dir / "dangling", dir / "good", dir / "later"};
    EXPECT_EQ(find_program("tool", all), dir / "good/tool");
    const std::vector<fs::path> with_link = {dir / "plain", dir / "link", dir / "good"};
    EXPECT_EQ(find_program("tool", with_link), dir / "link/tool");
    const std::vector<fs::path> none = {dir / "plain", dir / "folder", dir / "dangling"};
    EXPECT_EQ(find_program("tool", none), std::nullopt);
    // A relative folder never counts, even when it holds the program.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<fs::path> relative = {"good", "."};
    EXPECT_EQ(find_program("tool", relative), std::nullopt);
    fs::current_path(cwd);
}
