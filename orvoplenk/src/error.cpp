#include "orvo_cli/error.hpp"

namespace orvo::cli {

std::string_view message(Missing missing) {
    switch (missing) {
        case Missing::typing_zoom:
            return "record --typing-zoom needs the capture engine's typing focus, which this build does not include yet";
        case Missing::stitching:
            return "stitch needs the capture engine's stitching, which this build does not include yet";
        case Missing::movie_import:
            return "import needs the capture engine's movie import, which this build does not include yet";
    }
    return "unknown missing part";
}

AppError app_error(Missing missing) { return AppError{std::string(cli::message(missing)), {}}; }

}  // namespace orvo::cli
