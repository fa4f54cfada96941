#pragma once
// Stops the process on a violated internal invariant (a programming error, never a bad input).

#include <cstdio>
#include <cstdlib>

namespace plenk::audio::aac {

[[noreturn]] inline void invariant_failed(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

inline void require(bool ok, const char* message) {
    if (!ok) invariant_failed(message);
}

}  // namespace plenk::audio::aac
