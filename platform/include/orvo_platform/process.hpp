#pragma once
// Child processes: a program started by absolute path from a fixed argument
// list, never through a shell, with each standard stream set explicitly, and
// the lookup of outside programs in a list of folders.
//
// The child starts with an empty signal mask and default signal dispositions
// (a parent whose threads block SIGINT or SIGTERM can still stop it), and
// inherits no descriptor of ours other than its three standard streams.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orvo::platform {

// Where one standard stream of a child goes.
struct Stdio {
    enum class Kind : std::uint8_t { null, inherit, fd };
    Kind kind = Kind::null;
    int fd = -1;  // with Kind::fd: a descriptor of ours, duplicated into the child (stays ours)

    static Stdio null() { return {}; }          // /dev/null
    static Stdio inherit() { return {Kind::inherit, -1}; }
    static Stdio descriptor(int fd) { return {Kind::fd, fd}; }
};

struct SpawnRequest {
    std::filesystem::path program;   // absolute; a relative path is refused with EINVAL
    std::vector<std::string> args;   // argv[1...]; argv[0] is the program's path
    Stdio in, out, err;
    // Extra or replaced environment entries "NAME=value"; the rest is inherited.
    std::vector<std::string> env;
    // Starts the child in a process group of its own, so a terminal's Ctrl+C (sent to the whole
    // foreground group) reaches only its owner, which then stops it the way it means to. Only for
    // children that end by themselves when their owner goes (at the end of their standard input).
    bool own_process_group = false;
};

// How a child ended.
struct ExitStatus {
    int code = -1;    // exit status when it exited, else -1
    int signal = 0;   // the signal that ended it, else 0

    bool success() const { return code == 0; }
};

// A started child. Dropping a child that is still running kills it and waits
// for it, so no child outlives its owner unwaited.
class Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }

    // Waits until the child ends (interrupted waits are retried).
    std::expected<ExitStatus, std::error_code> wait();
    // The status when the child has ended, none while it runs.
    std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
    // Polls every `period` until the child ends or `limit` has passed; none on time-out.
    std::expected<std::optional<ExitStatus>, std::error_code> wait_for(std::chrono::milliseconds limit,
                                                                       std::chrono::milliseconds period);
    // Sends SIGKILL (nothing once the child has been waited for) and waits for it.
    std::expected<ExitStatus, std::error_code> kill();

private:
    friend std::expected<Child, std::error_code> spawn(const SpawnRequest& request);
    explicit Child(pid_t pid) : pid_(pid) {}

    pid_t pid_ = -1;  // -1 once waited for
    std::optional<ExitStatus> status_;
};

// Starts the program. An error is the reason it could not be started (the
// program missing or not executable included): the exec failure comes back
// from the spawn itself, never as an exit status.
std::expected<Child, std::error_code> spawn(const SpawnRequest& request);

// For a program told to stop: kills every child it started that has not been
// reaped, and returns once each has ended, so none runs on after the program;
// a child started from then on is killed at once. Safe in a signal handler
// (atomics and system calls only). The children stay to be reaped by their
// owners. Only children of this facility are known (up to 64 at a time);
// their own children are theirs to end.
void end_children();

// Starts the program and waits for it.
std::expected<ExitStatus, std::error_code> run(const SpawnRequest& request);

// What a program run to its end printed, and how it ended.
struct Finished {
    ExitStatus status;
    std::string out, err;
};
// Runs the program with its output and error output piped (its input as the
// request says), reads both to their ends and waits for it.
std::expected<Finished, std::error_code> run_collecting(SpawnRequest request);
// Reads two descriptors to their ends at the same time, so neither can fill up
// and stall the writer; read errors end that descriptor's text.
std::pair<std::string, std::string> read_both(int out_fd, int err_fd);

// The folders of a PATH value in order; relative and empty entries are left out.
std::vector<std::filesystem::path> path_folders(std::string_view path_value);
// The folders of this process's PATH; none when it is unset.
std::vector<std::filesystem::path> path_folders_of_environment();

// Whether the path is a regular file (symbolic links followed) with at least
// one execute bit.
bool is_executable_file(const std::filesystem::path& path);

// The first folder, in order, whose entry `name` is an executable file; only
// absolute folders count.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::span<const std::filesystem::path> folders);

}  // namespace orvo::platform
