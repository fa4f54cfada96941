#include "orvo_capture/authorize.hpp"

#include "helper_io.hpp"
#include "texts.hpp"

#include "orvo_capture/helper_command.hpp"

#include <string>
#include <thread>

namespace orvo::capture::camera {

std::expected<void, Error> authorize(bool microphone, bool camera, const std::atomic<bool>& cancel,
                                     std::chrono::milliseconds limit) {
    if (!microphone && !camera) return {};
    auto command = helper_command("orvo-camera");
    if (!command) return std::unexpected(std::move(command.error()));
    command->args.push_back("--authorize");
    if (microphone) command->args.push_back("audio");
    if (camera) command->args.push_back("video");

    auto err = helper_io::make_pipe();
    if (!err) return std::unexpected(io_error(err.error()));
    command->in = platform::Stdio::inherit();
    command->out = platform::Stdio::inherit();
    command->err = platform::Stdio::descriptor(err->write.get());
    auto child = platform::spawn(*command);
    err->write.reset();
    if (!child) return std::unexpected(io_error(child.error()));

    // The error output is gathered beside the polls, so a helper that writes
    // much of it never stalls on a full pipe; ending the helper ends the read.
    std::string err_text;
    std::thread reader([&err_text, fd = err->read.get()] { err_text = helper_io::read_at_most(fd, SIZE_MAX); });
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{reader};

    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        auto status = child->try_wait();
        if (!status) {
            (void)child->kill();
            return std::unexpected(io_error(status.error()));
        }
        if (*status) {
            reader.join();
            if ((*status)->success()) return {};
            return std::unexpected(Error(Error::System{helper_io::with_replacement(err_text)}));
        }
        if (cancel.load() || std::chrono::steady_clock::now() - started > limit) {
            auto killed = child->kill();
            if (!killed) return std::unexpected(io_error(killed.error()));
            return std::unexpected(Error(texts::permission_request_ended));
        }
        std::this_thread::sleep_for(kAuthorizePoll);
    }
}

}  // namespace orvo::capture::camera
