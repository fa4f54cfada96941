#pragma once
// A speaker for a PulseAudio pipe source in the voice-over tests.

#include "orvo_test_support/run.hpp"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvo::ui::voiceover::testing {

namespace ts = orvo::test_support;

// Speech from espeak-ng (22,050 Hz mono 16-bit) written into a FIFO at its
// own pace, over and over, until stopped.
class Speaker {
public:
    explicit Speaker(const std::filesystem::path& fifo) {
        const auto wav = ts::run({"espeak-ng", "--stdout", "Recording a voice over for the sample project"});
        if (wav.ok() && wav.out.size() > 44) pcm_.assign(wav.out.begin() + 44, wav.out.end());
        thread_ = std::thread([this, fifo] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || pcm_.empty()) return;
            // A source nobody records may stop reading: the speech is then dropped rather
            // than blocking the speaker (and its join) on a full pipe.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            constexpr std::size_t kPiece = 22050 / 100 * 2;  // 10 ms
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t n = 0; !stop_; ++n) {
                const std::size_t at = (n * kPiece) % (pcm_.size() - kPiece);
                if (::write(fd, pcm_.data() + at, kPiece) < 0 && errno != EAGAIN) break;
                std::this_thread::sleep_until(start + (n + 1) * std::chrono::milliseconds(10));
            }
            ::close(fd);
        });
    }
    ~Speaker() {
        stop_ = true;
        thread_.join();
    }
    bool has_speech() const { return !pcm_.empty(); }

private:
    std::vector<char> pcm_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orvo::ui::voiceover::testing
