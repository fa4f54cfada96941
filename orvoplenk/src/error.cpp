#include "orvo_cli/error.hpp"

namespace orvo::cli {

std::string_view message(Missing missing) {
    switch (missing) {
        case Missing::camera_recording:
            return "record --camera needs the capture engine's camera recording, which this build does not include yet";
        case Missing::live_ink:
            return "record --live-ink needs the capture engine's live drawing, which this build does not include yet";
        case Missing::typing_zoom:
            return "record --typing-zoom needs the capture engine's typing focus, which this build does not include yet";
    }
    return "unknown missing part";
}

AppError app_error(Missing missing) { return AppError{std::string(cli::message(missing)), {}}; }

}  // namespace orvo::cli
