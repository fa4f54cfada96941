#pragma once
// The probe: request lines from standard input answered on standard output,
// one at a time in input order, until the end of the input.

#include "arguments.hpp"

namespace orvo::focus_helper {

// The exit status: 0 at the end of the input, 1 when the accessibility bus
// does not answer (nothing is read then).
int run_probe(const Probe& probe);

}  // namespace orvo::focus_helper
