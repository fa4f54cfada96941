#include "band_workers.hpp"

#include "orvo_platform/thread_name.hpp"

#include <string>

namespace orvo::platform {

BandWorkers::BandWorkers(unsigned helpers) {
    threads_.reserve(helpers);
    for (unsigned i = 1; i <= helpers; ++i) {
        threads_.emplace_back([this, i] { work(i); });
    }
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void BandWorkers::run_job(Job job) {
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        outstanding_ = static_cast<unsigned>(threads_.size());
        ++round_;
    }
    start_.notify_all();
    job.call(job.context, 0);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return outstanding_ == 0; });
}

void BandWorkers::work(unsigned index) {
    set_current_thread_name("orvo-band-" + std::to_string(index));
    std::uint64_t done = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || round_ != done; });
            if (stopping_) return;
            done = round_;
            job = job_;
        }
        job.call(job.context, index);
        std::lock_guard lock(mutex_);
        if (--outstanding_ == 0) finished_.notify_one();
    }
}

}  // namespace orvo::platform
