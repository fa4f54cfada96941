#pragma once
// Failures of orvoplenk's subcommands: the front ends' error with context,
// and the parts of the engine that this build lacks.

#include "orvo_core/app_error.hpp"
#include "orvo_encode/error.hpp"

#include <string_view>

namespace orvo::cli {

using core::AppError;
using core::app_error;
using encode::app_error;

// A part of the engine that a subcommand needs and this build lacks.
enum class Missing {
    typing_zoom,       // record --typing-zoom
};

std::string_view message(Missing missing);

AppError app_error(Missing missing);

}  // namespace orvo::cli
