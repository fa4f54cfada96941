#pragma once
// Broken invariants inside a picture job. Every index that stream data can reach is tested;
// a failed test raises InternalFault, which the picture job catches at its boundary and
// turns into concealment of the picture. It never crosses a job or reaches a caller.

#include <cstddef>
#include <exception>

namespace plenk::video::h264::decode {

struct InternalFault : std::exception {
    const char* what() const noexcept override { return "internal error while decoding a picture"; }
};

[[noreturn]] inline void internal_fault() { throw InternalFault{}; }

// Tests `cond`; ends the picture job through concealment when it fails.
inline void require(bool cond) {
    if (!cond) internal_fault();
}

// `index` < `size`, else the job ends.
inline std::size_t checked(std::size_t index, std::size_t size) {
    require(index < size);
    return index;
}

}  // namespace plenk::video::h264::decode
