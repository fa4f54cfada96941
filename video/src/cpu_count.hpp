#pragma once
// How many threads a codec left to choose its own count starts with.

namespace plenk::video {

// The CPUs the calling thread may run on (a process pinned to some cores gets that many),
// else the machine's count; at least 1.
unsigned available_cpus();

}  // namespace plenk::video
