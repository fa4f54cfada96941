#include "orvo_platform/process.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace orvo::platform {
namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

ExitStatus decode_status(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    return status;
}

// Owns the spawn attributes and file actions for the length of one spawn.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool attr_ready = false, actions_ready = false;

    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attr_ready) posix_spawnattr_destroy(&attr);
    }
};

int add_stream(posix_spawn_file_actions_t& actions, const Stdio& stdio, int target) {
    switch (stdio.kind) {
        case Stdio::Kind::inherit: return 0;
        case Stdio::Kind::null:
            return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                    target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        case Stdio::Kind::fd:
            if (stdio.fd < 0) return EBADF;
            // A descriptor that already is the target only has its close-on-exec
            // flag cleared (glibc's dup2 action for equal numbers).
            return posix_spawn_file_actions_adddup2(&actions, stdio.fd, target);
    }
    return EINVAL;
}

// The environment of the child: ours with the request's entries put over it.
std::vector<std::string> child_environment(std::span<const std::string> extra) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// This process's children that have been started and not yet reaped, in
// fixed slots that a signal handler may walk (atomics and system calls only).
// A child whose end was seen is taken off before it is reaped, so a pid found
// here is never one the system gave to another process meanwhile.
constexpr std::size_t kRunningSlots = 64;
std::array<std::atomic<pid_t>, kRunningSlots> running{};
// Spawns under way whose child may exist before its pid is in a slot.
std::atomic<int> spawning{0};
std::atomic<bool> ending{false};

void remember_running(pid_t pid) {
    for (auto& slot : running) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void forget_running(pid_t pid) {
    for (auto& slot : running) {
        pid_t named = pid;
        if (slot.compare_exchange_strong(named, 0)) return;
    }
}

// Waits for the child to end (or, with WNOHANG in `how`, only looks), takes it
// off the running list and reaps it; none while it runs.
std::expected<std::optional<int>, std::error_code> reap(pid_t pid, int how) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | how) != 0) {
        if (errno != EINTR) return std::unexpected(errno_code(errno));
    }
    if (info.si_pid == 0) return std::optional<int>{};
    forget_running(pid);
    int raw = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &raw, 0);
        if (r == pid) return raw;
        if (r < 0 && errno == EINTR) continue;
        return std::unexpected(errno_code(r < 0 ? errno : ECHILD));
    }
}

// Every signal blocked in the calling thread while it lives, so a stop signal
// is not handled on this thread between a child's start and its slot.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        held_ = ::pthread_sigmask(SIG_BLOCK, &all, &old_) == 0;
    }
    ~SignalsHeld() {
        if (held_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_{};
    bool held_ = false;
};

}  // namespace

void end_children() {
    ending.store(true);
    // A spawn under way on another thread has its pid in a slot within moments.
    const timespec pause{0, 1'000'000};
    for (int waited = 0; spawning.load() != 0 && waited < 1000; ++waited) ::nanosleep(&pause, nullptr);
    for (auto& slot : running) {
        const pid_t pid = slot.load();
        if (pid > 0) ::kill(pid, SIGKILL);
    }
    // Each has ended before this returns; its owner still reaps it.
    for (auto& slot : running) {
        const pid_t pid = slot.load();
        if (pid <= 0) continue;
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) (void)kill();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0) (void)kill();
}

std::expected<ExitStatus, std::error_code> Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    auto raw = reap(pid_, 0);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return std::unexpected(errno_code(ECHILD));
    pid_ = -1;
    status_ = decode_status(**raw);
    return *status_;
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    auto raw = reap(pid_, WNOHANG);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return std::optional<ExitStatus>{};
    pid_ = -1;
    status_ = decode_status(**raw);
    return status_;
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::wait_for(std::chrono::milliseconds limit,
                                                                          std::chrono::milliseconds period) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto status = try_wait();
        if (!status || status->has_value()) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::optional<ExitStatus>{};
        std::this_thread::sleep_for(period);
    }
}

std::expected<ExitStatus, std::error_code> Child::kill() {
    if (status_) return *status_;
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return wait();
}

std::expected<Child, std::error_code> spawn(const SpawnRequest& request) {
    if (!request.program.is_absolute()) return std::unexpected(errno_code(EINVAL));

    SpawnSetup setup;
    if (int e = posix_spawnattr_init(&setup.attr); e != 0) return std::unexpected(errno_code(e));
    setup.attr_ready = true;
    if (int e = posix_spawn_file_actions_init(&setup.actions); e != 0) return std::unexpected(errno_code(e));
    setup.actions_ready = true;

    // An empty signal mask and every signal at its default disposition.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int e = posix_spawnattr_setsigmask(&setup.attr, &none); e != 0) return std::unexpected(errno_code(e));
    if (int e = posix_spawnattr_setsigdefault(&setup.attr, &all); e != 0) return std::unexpected(errno_code(e));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.own_process_group) {
        if (int e = posix_spawnattr_setpgroup(&setup.attr, 0); e != 0) return std::unexpected(errno_code(e));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (int e = posix_spawnattr_setflags(&setup.attr, flags); e != 0) return std::unexpected(errno_code(e));

    const Stdio* streams[3] = {&request.in, &request.out, &request.err};
    for (int target = 0; target < 3; ++target)
        if (int e = add_stream(setup.actions, *streams[target], target); e != 0)
            return std::unexpected(errno_code(e));
    // Nothing of ours beyond the three streams reaches the program, even a
    // descriptor some library opened without close-on-exec.
    if (int e = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3); e != 0)
        return std::unexpected(errno_code(e));

    const std::string program = request.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_text = child_environment(request.env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int e = 0;
    {
        const SignalsHeld held;
        spawning.fetch_add(1);
        e = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
        if (e == 0) remember_running(pid);
        spawning.fetch_sub(1);
    }
    if (e != 0) return std::unexpected(errno_code(e));
    // Told to end its children while this one started: it goes too.
    if (ending.load()) ::kill(pid, SIGKILL);
    return Child(pid);
}

std::expected<ExitStatus, std::error_code> run(const SpawnRequest& request) {
    auto child = spawn(request);
    if (!child) return std::unexpected(child.error());
    return child->wait();
}

std::vector<std::filesystem::path> path_folders(std::string_view path_value) {
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path_value.find(':', start);
        const auto entry = path_value.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                                    : colon - start);
        if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return folders;
}

std::vector<std::filesystem::path> path_folders_of_environment() {
    const char* value = std::getenv("PATH");
    if (value == nullptr) return {};
    return path_folders(value);
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::span<const std::filesystem::path> folders) {
    for (const auto& folder : folders) {
        if (!folder.is_absolute()) continue;
        auto candidate = folder / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

namespace {

// Both ends of a pipe, closed with the record.
struct OwnedPipe {
    int read = -1, write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~OwnedPipe() {
        close_write();
        if (read >= 0) ::close(read);
    }
};

}  // namespace

std::pair<std::string, std::string> read_both(int out_fd, int err_fd) {
    std::string texts[2];
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[8192];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            texts[i].append(chunk, static_cast<std::size_t>(n));
        }
    }
    return {std::move(texts[0]), std::move(texts[1])};
}

std::expected<Finished, std::error_code> run_collecting(SpawnRequest request) {
    OwnedPipe out, err;
    if (!out.open() || !err.open()) return std::unexpected(std::error_code(errno, std::generic_category()));
    request.out = Stdio::descriptor(out.write);
    request.err = Stdio::descriptor(err.write);
    auto child = spawn(request);
    if (!child) return std::unexpected(child.error());
    out.close_write();
    err.close_write();
    auto [text, error_text] = read_both(out.read, err.read);
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    return Finished{*status, std::move(text), std::move(error_text)};
}


}  // namespace orvo::platform
