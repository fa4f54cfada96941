#pragma once
// A stand-in for zenity on PATH for the file dialogs under test: it logs its
// arguments, one a line, and answers the path in its answer file (an empty
// answer is a cancel, status 1).

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace orvo::test_support {

struct ZenityStandIn {
    TempDir bin;
    std::filesystem::path log = bin.path() / "log", answer = bin.path() / "answer";
    std::optional<ScopedEnv> path;

    ZenityStandIn() {
        const auto script = bin.path() / "zenity";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" >> " << quoted(log.string()) << "\n"
                              << "a=$(cat " << quoted(answer.string()) << ")\n"
                              << "[ -n \"$a\" ] || exit 1\n"
                              << "printf '%s\\n' \"$a\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        path.emplace("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    }
    void answers(const std::string& chosen) const { std::ofstream(answer) << chosen; }
};

}  // namespace orvo::test_support
