#include "device_modes.hpp"

#include "helper_texts.hpp"
#include "orvo_capture/sound_server.hpp"
#include "orvo_core/json.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/camera.hpp"
#include "process_exit.hpp"

namespace orvo::camera_helper {

namespace json = core::json;

namespace {

std::string_view status_word(platform::Access access) {
    switch (access) {
        case platform::Access::granted: return "granted";
        case platform::Access::denied: return "denied";
        case platform::Access::unknown: break;
    }
    return "unknown";
}

[[noreturn]] void print_json(json::Writer writer) {
    auto text = std::move(writer).finish();
    if (!text) fail(text.error().to_string());
    put(*text);
    succeed();
}

}  // namespace

void list_mode() {
    json::Writer writer;
    writer.begin_array();
    for (const auto& camera : platform::list_cameras()) {
        writer.begin_array();
        writer.string(camera.id);
        writer.string(camera.name);
        writer.end_array();
    }
    writer.end_array();
    print_json(std::move(writer));
}

void permission_status_mode() {
    json::Writer writer;
    writer.begin_object();
    writer.key("microphone");
    writer.string(status_word(platform::microphone_access()));
    writer.key("camera");
    writer.string(status_word(platform::camera_access()));
    writer.end_object();
    print_json(std::move(writer));
}

void authorize_mode(std::span<const std::string> media) {
    for (const auto& word : media) {
        if (word == "audio") {
            // The microphone is reached through the sound server: its cause, as the take would give it.
            if (auto inputs = platform::list_audio_inputs(); !inputs) fail(capture::sound_server_error(inputs.error()).to_string());
        } else if (const platform::Access camera = platform::camera_access(); camera == platform::Access::denied) {
            // A device exists that the user may not open.
            fail(texts::camera_refused.get());
        } else if (camera != platform::Access::granted) {
            fail(texts::no_webcam.get());
        }
    }
    succeed();
}

}  // namespace orvo::camera_helper
