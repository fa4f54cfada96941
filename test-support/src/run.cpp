#include "orvo_test_support/run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvo::test_support {
namespace {

struct Pipe {
    int read = -1, write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
};

// Reads both pipes to their ends (either may be closed already), so that neither fills up.
void drain(Pipe& out, std::string& out_text, Pipe& err, std::string& err_text) {
    char chunk[65536];
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            Pipe& p = i == 0 ? out : err;
            if (p.read < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(p.read, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? out_text : err_text).append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                p.close_read();
            }
        }
    }
}

// The test's environment with the entries of `extra` added or replacing those of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string& x) { return name_of(x) == name_of(entry); });
        if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, Stderr stderr_to, const std::vector<std::string>& env) {
    RunResult result;
    if (argv.empty()) return result;
    Pipe out, err;
    if (!out.open() || (stderr_to == Stderr::capture && !err.open())) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    switch (stderr_to) {
    case Stderr::inherit: break;
    case Stderr::join: posix_spawn_file_actions_adddup2(&actions, out.write, STDERR_FILENO); break;
    case Stderr::discard: posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0); break;
    case Stderr::capture: posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO); break;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    std::vector<char*> envp;
    if (!env.empty()) {
        entries = environment_with(env);
        for (std::string& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    out.close_write();
    err.close_write();
    if (spawned != 0) return result;

    drain(out, result.out, err, result.err);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

RunResult run_shell(const std::string& script, const std::vector<std::string>& args, Stderr stderr_to) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, stderr_to);
}

std::map<std::string, std::string> key_values(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(line.substr(0, eq));
        std::string name = key;
        for (int n = 2; out.contains(name); ++n) name = key + "#" + std::to_string(n);
        out.emplace(std::move(name), std::string(line.substr(eq + 1)));
    }
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find(' '), text.size());
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return out;
}

std::string command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

std::string quoted(const std::string& path) {
    std::string out = "'";
    for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return false;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace orvo::test_support
