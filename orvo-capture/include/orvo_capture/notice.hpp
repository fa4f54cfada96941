#pragma once
// The messages a running take receives from the capture callbacks and the
// audio writers: a failure with its text, or the movie's finish.

#include "orvo_capture/channel.hpp"

#include <string>
#include <variant>

namespace orvo::capture {

struct Notice {
    struct Failed {
        std::string message;
        // The failure is a media writer's (a file of the take that could not be written, a
        // full disk): what it wrote before stands, so the take is kept for recovery.
        bool writer = false;
    };
    struct Finished {};

    std::variant<Failed, Finished> value;

    static Notice failed(std::string message) { return Notice{Failed{std::move(message)}}; }
    static Notice writer_failed(std::string message) { return Notice{Failed{std::move(message), true}}; }
    static Notice finished() { return Notice{Finished{}}; }
};

using NoticeSender = Sender<Notice>;
using NoticeReceiver = Receiver<Notice>;

}  // namespace orvo::capture
