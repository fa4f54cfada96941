#pragma once
// Runs the built orvoplenk with given arguments and collects what it printed
// on each stream and its exit status.

#include "temp_dir.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace orvo::cli::testing {

struct ProgramResult {
    int status = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline ProgramResult run_program(const std::vector<std::string>& args) {
    core::testing::TempDir streams;
    const std::string out_path = (streams / "out").string();
    const std::string err_path = (streams / "err").string();

    std::vector<std::string> words{ORVOPLENK_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ProgramResult r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int raw = 0;
    if (::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = streams.read("out");
    r.err = streams.read("err");
    return r;
}

}  // namespace orvo::cli::testing
