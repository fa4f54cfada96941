// A second editor for the settings tests, as a process of its own.
//
//   settings_saver count PATH microphone|camera N
//     saves N times from the settings dialog, each time changing only its own
//     device identifier ("microphone-0", "microphone-1", ...), and checks
//     under the lock that its previous value is still in the file.
//   settings_saver flip PATH
//     writes two different settings by turns until it is killed.
//
// Exit status: 0 done, 1 a lost update (with a line on standard error), 2 an error.

#include "orvo_ui/settings/defaults.hpp"

#include <cstdio>
#include <string>

namespace {

using namespace orvo::ui;

std::optional<std::string>& own(Defaults& d, bool microphone) {
    return microphone ? d.capture.recording.devices.microphone_id : d.capture.recording.devices.camera_id;
}

int count(const std::filesystem::path& path, bool microphone, int n) {
    const std::string prefix = microphone ? "microphone-" : "camera-";
    auto baseline = Defaults::read(path);
    if (!baseline) return 2;
    for (int i = 0; i < n; ++i) {
        Defaults edited = *baseline;
        own(edited, microphone) = prefix + std::to_string(i);
        bool lost = false;
        auto saved = edited.save_applying(path, *baseline, [&](const Defaults&) -> std::expected<void, orvo::core::AppError> {
            // Under the lock: the file still holds what this process saved last.
            auto now = Defaults::read(path);
            if (now && i > 0 && own(*now, microphone) != prefix + std::to_string(i - 1)) lost = true;
            return {};
        });
        if (lost) {
            std::fprintf(stderr, "the save before %s%d was lost\n", prefix.c_str(), i);
            return 1;
        }
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().text().c_str());
            return 2;
        }
        baseline = std::move(*saved);
    }
    return 0;
}

int flip(const std::filesystem::path& path) {
    Defaults a, b;
    b.capture.recording.start_delay = 10;
    b.capture.recording.devices.camera_id = std::string(4000, 'c');
    for (unsigned i = 0;; ++i) {
        if (!(i % 2 == 0 ? a : b).persist(path)) return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "count" && argc == 5) return count(argv[2], std::string(argv[3]) == "microphone", std::stoi(argv[4]));
    if (mode == "flip" && argc == 3) return flip(argv[2]);
    std::fprintf(stderr, "usage: settings_saver count PATH microphone|camera N | flip PATH\n");
    return 2;
}
