#include "orvo_platform/thread_name.hpp"

#include <pthread.h>

namespace orvo::platform {

std::string thread_name_for_system(std::string_view name) { return std::string(name.substr(0, 15)); }

bool set_current_thread_name(std::string_view name) {
    const std::string cut = thread_name_for_system(name);
    return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

}  // namespace orvo::platform
