#include "orvo_cli/error.hpp"

namespace orvo::cli {

std::string_view message(Missing missing) {
    switch (missing) {
        case Missing::typing_zoom:
            return "record --typing-zoom needs the capture engine's typing focus, which this build does not include yet";
    }
    return "unknown missing part";
}

AppError app_error(Missing missing) { return AppError{std::string(cli::message(missing)), {}}; }

}  // namespace orvo::cli
