#include "orvo_test_support/marked_processes.hpp"

#include <filesystem>
#include <fstream>

namespace orvo::test_support {

bool runs(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    for (std::string word; std::getline(in, word, '\0');)
        if (word.ends_with("/" + name)) return true;
    return false;
}

std::vector<pid_t> running_with(const std::string& entry, pid_t except) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == except) continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        for (std::string item; std::getline(in, item, '\0');) {
            if (item == entry) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

}  // namespace orvo::test_support
