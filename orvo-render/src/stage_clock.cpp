#include "orvo_render/stage_clock.hpp"

#include <atomic>
#include <chrono>

namespace orvo::render::stage_clock {
namespace {

std::atomic<bool> g_on{false}, g_gpu_wait{false};
std::array<std::atomic<std::uint64_t>, kStages> g_totals{};

}  // namespace

void start(bool on, bool gpu_wait) {
    for (auto& t : g_totals) t.store(0, std::memory_order_relaxed);
    g_gpu_wait.store(gpu_wait, std::memory_order_relaxed);
    g_on.store(on, std::memory_order_release);
}

bool measuring() { return g_on.load(std::memory_order_relaxed); }
bool gpu_wait() { return measuring() && g_gpu_wait.load(std::memory_order_relaxed); }

Totals totals() {
    Totals out;
    for (std::size_t i = 0; i < kStages; ++i) out.nanoseconds[i] = g_totals[i].load(std::memory_order_relaxed);
    return out;
}

void add(Stage stage, std::uint64_t nanoseconds) {
    g_totals[static_cast<std::size_t>(stage)].fetch_add(nanoseconds, std::memory_order_relaxed);
}

std::uint64_t now_ns() {
    // Never 0, which marks a stopped timer.
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count()) | 1;
}

}  // namespace orvo::render::stage_clock
