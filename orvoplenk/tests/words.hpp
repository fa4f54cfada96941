#pragma once
// A command line written out for failure messages.

#include <string>
#include <vector>

namespace orvo::cli::testing {

inline std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

}  // namespace orvo::cli::testing
