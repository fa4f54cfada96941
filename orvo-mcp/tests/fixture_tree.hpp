#pragma once
// A record of every entry of a folder tree with its bytes, to show that a run
// of the program changed nothing on disk.

#include "orvo_test_support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace orvo::mcp::testing {

// Every entry below root (links not followed) with its kind and content.
inline std::map<std::string, std::string> tree_state(const std::filesystem::path& root) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            state[name] = "link " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            state[name] = "folder";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            state[name] = "file " + bytes.str();
        }
    }
    return state;
}

}  // namespace orvo::mcp::testing
