#pragma once
// Stops the process on a violated internal invariant of the encoder's engine (a programming
// error of a caller, never a property of the picture being coded).

#include <cstdio>
#include <cstdlib>

namespace plenk::video::encode {

[[noreturn]] inline void invariant_failed(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

inline void require(bool ok, const char* message) {
    if (!ok) [[unlikely]] invariant_failed(message);
}

}  // namespace plenk::video::encode
