// orvo-camera: the camera helper of the capture engine. One program, eight modes chosen by
// the command line; everything it reports goes through its standard streams and exit code.

#include "camera_recorder.hpp"
#include "command_loop.hpp"
#include "device_modes.hpp"
#include "helper_texts.hpp"
#include "join_video.hpp"
#include "orvo_helper_common/session_stop.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/camera.hpp"
#include "process_exit.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orvo::camera_helper;
namespace platform = orvo::platform;

namespace {

// The record and self-view modes. Never returns: the process ends in the recorder (the
// movie finished or a failure) or, in self-view mode, at the first line or end of input.
[[noreturn]] void capture_modes(std::vector<std::string> args) {
    bool preview_only = false, preview = false;
    if (!args.empty() && args.front() == "--self-view") {
        preview_only = preview = true;
        args.erase(args.begin());
    } else if (!args.empty() && args.front() == "--with-self-view") {
        preview = true;
        args.erase(args.begin());
    }
    const bool count_ok = preview_only ? args.size() <= 1 : (args.size() == 1 || args.size() == 2);
    if (!count_ok) fail(texts::invalid_arguments);
    std::optional<std::filesystem::path> destination;
    if (!preview_only) {
        destination = std::filesystem::path(args.front());
        args.erase(args.begin());
    }
    std::optional<std::string> camera_id;
    if (!args.empty()) camera_id = args.front();

    CameraRecorder camera(destination, camera_id, preview ? std::optional<int>(STDIN_FILENO) : std::nullopt);
    // Nobody is asked on this system: a device that refuses to open is a refusal.
    if (platform::camera_access() == platform::Access::denied) fail(texts::camera_use.get());
    if (auto ok = camera.start(); !ok) fail(ok.error());

    LineReader input(STDIN_FILENO);
    if (preview_only) {
        input.next();
        succeed();
    }
    for (;;) {
        auto line = input.next();
        if (!line) {
            camera.stop(platform::host_time_ns());
            break;
        }
        const Command command = parse_command(*line);
        if (auto* bad = std::get_if<BadCommand>(&command)) fail(bad->message);
        if (auto* start = std::get_if<StartCommand>(&command)) {
            camera.begin(start->start, start->deadline);
            continue;
        }
        camera.stop(std::get<StopCommand>(command).at);
        break;
    }
    // The camera thread finishes the movie and ends the process.
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    orvo::helper_common::outlive_session_stop_while_owned();
    const char* language = std::getenv("ORVOPLENK_LANGUAGE");
    orvo::Language::activate(language && std::strcmp(language, "en") == 0 ? orvo::Language::English
                                                                           : orvo::Language::Ukrainian);
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (argc == 3 && all[0] == "--join-video") {
        // The list is read to its end before anything else.
        std::string input;
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(std::strerror(errno));
            if (n == 0) break;
            input.append(chunk, static_cast<std::size_t>(n));
        }
        if (auto ok = join_movies(all[1], input); !ok) fail(ok.error());
        succeed();
    }
    if (argc >= 2 && all[0] == "--permission-status") permission_status_mode();
    if (argc >= 2 && all[0] == "--authorize") authorize_mode(std::span(all).subspan(1));
    if (argc >= 2 && all[0] == "--list") list_mode();
    capture_modes(all);
}
