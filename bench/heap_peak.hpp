#pragma once
// The live heap total and its peak, counted by replacing the global operator
// new and delete. Include it in exactly one file of a benchmark program; a
// measurement sets g_peak to g_live before the work and reads the peak after.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_peak {

inline std::atomic<std::size_t> g_live{0}, g_peak{0};

inline void note_alloc(std::size_t n) {
    const std::size_t live = g_live.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

// The bytes in use at the peak since `before` was the live total.
inline std::size_t since(std::size_t before) { return g_peak.load() - before; }

// Starts a measurement; gives the live total it counts from.
inline std::size_t start() {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    return before;
}

}  // namespace heap_peak

// Every allocation carries its size in front, so the live total is exact.
void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!p) throw std::bad_alloc();
    *p = n;
    heap_peak::note_alloc(n);
    return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
    heap_peak::g_live.fetch_sub(*base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
