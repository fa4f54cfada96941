#pragma once
// The shared temporary folder of the test helpers, under the name these tests use.

#include "orvo_test_support/temp_dir.hpp"

namespace orvo::core::testing {

using orvo::test_support::TempDir;

}  // namespace orvo::core::testing
