#pragma once
// Failures of orvoplenk's subcommands: the front ends' error with context.

#include "orvo_core/app_error.hpp"
#include "orvo_encode/error.hpp"

namespace orvo::cli {

using core::AppError;
using core::app_error;
using encode::app_error;

}  // namespace orvo::cli
