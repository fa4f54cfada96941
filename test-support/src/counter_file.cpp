#include "orvo_test_support/counter_file.hpp"

#include <fstream>

namespace orvo::test_support {

std::map<std::string, long long> read_counter_file(const std::filesystem::path& file) {
    std::map<std::string, long long> counts;
    std::ifstream lines(file);
    std::string key;
    for (long long value = 0; lines >> key >> value;) counts[key] = value;
    return counts;
}

}  // namespace orvo::test_support
