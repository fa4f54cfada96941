#pragma once
// A few threads kept for their owner's life, each running its own band of
// one job at a time while the caller runs the first band: a picture's rows
// shared out frame after frame without starting a thread for each.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orvo::platform {

class BandWorkers {
public:
    // `helpers` threads (at least 1), named "orvo-band-1" and on.
    explicit BandWorkers(unsigned helpers);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // Bands in all: the helpers and the caller.
    unsigned bands() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls band(0) on this thread and band(1) .. band(bands() - 1) on the
    // helpers, and returns once every call has returned. `band` must not throw.
    // One run at a time.
    template <class Band>
    void run(Band& band) {
        run_job({[](void* context, unsigned index) { (*static_cast<Band*>(context))(index); }, &band});
    }

private:
    struct Job {
        void (*call)(void* context, unsigned index) = nullptr;
        void* context = nullptr;
    };
    void run_job(Job job);
    void work(unsigned index);

    std::mutex mutex_;
    std::condition_variable start_, finished_;
    Job job_;
    std::uint64_t round_ = 0;   // the job's number: a helper runs each one once
    unsigned outstanding_ = 0;  // helpers still at the current job
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvo::platform
