#pragma once
// Frames read ahead on a worker of its own into a fixed ring of slots shared with the caller:
// the caller asks for frames in the order it expects to need them, the worker fills a free slot
// with each in turn, the caller takes the filled slots in that order and gives each back once
// nothing reads it any more. The frames asked for and not taken are bounded by the slots. A
// fill that fails stops the filling; its error comes back when its frame is taken, and
// dropping the frames asked for (`clear`) starts afresh.

#include "orvo_encode/error.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orvo::encode {

class ReadAhead {
public:
    // On the worker, before its first fill: makes what the fills need (a GPU context); an error
    // fails every frame taken.
    using Start = std::function<std::expected<void, Error>()>;
    // On the worker: fills `slot` with frame `frame`.
    using Fill = std::function<std::expected<void, Error>(std::size_t frame, std::size_t slot)>;
    // On the worker, as it ends: undoes the start.
    using Stop = std::function<void()>;

    // slots at least one; the worker starts at once.
    ReadAhead(std::size_t slots, Start start, Fill fill, Stop stop);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Stops the worker after the fill it is in (frames asked for are dropped) and joins it.
    ~ReadAhead();

    // Asks for `frame` after the frames asked for before.
    void ask(std::size_t frame);
    // The frames asked for and not taken, oldest first.
    std::deque<std::size_t> asked() const;
    // The slot holding `frame` once it is filled, when it is the oldest frame asked for and not
    // taken; nothing when it is not (the caller reads it itself). The fill's error if it failed.
    // A wait for the fill counts in the stage decode_wait.
    std::expected<std::optional<std::size_t>, Error> take(std::size_t frame);
    // Gives a taken slot back to be filled again.
    void give_back(std::size_t slot);
    // Drops every frame asked for and not taken, after the fill in progress; their slots are
    // free again and a failure is forgotten.
    void clear();

private:
    struct Asked {
        std::size_t frame = 0;
        std::optional<std::size_t> slot;  // once the worker took one for it
        bool filled = false;
    };
    void run();

    Start start_;
    Fill fill_;
    Stop stop_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Asked> asked_;
    bool filling_ = false;  // a fill runs outside the lock
    bool started_ = false;  // the start ran (and failed when failure_ is set then)
    std::optional<Error> failure_;  // of a fill (until a clear) or of the start: no more fills
    bool start_failed_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace orvo::encode
