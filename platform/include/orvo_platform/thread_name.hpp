#pragma once
// Names the calling thread. Linux keeps at most 15 bytes of a thread name; longer names are
// cut here, in one place, at 15 bytes.

#include <string>
#include <string_view>

namespace orvo::platform {

// The name as the system will keep it: the first 15 bytes.
std::string thread_name_for_system(std::string_view name);

// Sets the calling thread's name; false when the system refused it.
bool set_current_thread_name(std::string_view name);

}  // namespace orvo::platform
