#include "orvo_platform/simulated_status.hpp"

#include <cstdlib>

namespace orvo::platform::simulated {

bool selected(std::string_view name) {
    const char* value = std::getenv(kVariable);
    if (value == nullptr) return false;
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace orvo::platform::simulated
