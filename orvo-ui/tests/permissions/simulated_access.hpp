#pragma once
// A simulated source of permission states for tests of the permission rows
// and of the editor that shows them.

#include "orvo_ui/permissions/permissions.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvo::ui::permissions::testing {

// Statuses set by the test; requests recorded; checks counted, optionally held.
class SimulatedAccessSource final : public AccessSource {
public:
    Access check() override {
        std::unique_lock lock(mutex_);
        ++checks_;
        cv_.wait(lock, [&] { return !held_; });
        if (broken_) throw std::runtime_error("broken");
        return access_;
    }
    std::expected<void, std::string> request(Permission p) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(p);
        if (request_error_) return std::unexpected(*request_error_);
        return {};
    }
    void set(Access a) {
        std::lock_guard lock(mutex_);
        access_ = a;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        held_ = on;
        cv_.notify_all();
    }
    void fail_requests(std::optional<std::string> e) {
        std::lock_guard lock(mutex_);
        request_error_ = std::move(e);
    }
    void break_checks(bool on = true) {
        std::lock_guard lock(mutex_);
        broken_ = on;
    }
    int checks() {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    std::vector<Permission> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    Access access_;
    bool held_ = false, broken_ = false;
    std::optional<std::string> request_error_;
    int checks_ = 0;
    std::vector<Permission> requests_;
};

}  // namespace orvo::ui::permissions::testing
