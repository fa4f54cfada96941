#pragma once
// A codec made while the calling thread may run on a few CPUs only, for the tests of the
// thread counts codecs choose for themselves.

#include <gtest/gtest.h>

#include <sched.h>

namespace plenk::video::testing {

// What make() returns when called with this thread pinned to the first `count` CPUs of
// `allowed`; the thread's mask is `allowed` again afterwards.
template <class Make>
auto made_on_cpus(const cpu_set_t& allowed, int count, Make make) {
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &few), ++picked;
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
    auto made = make();
    EXPECT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    return made;
}

}  // namespace plenk::video::testing
