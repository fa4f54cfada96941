#pragma once
// The shared temporary folder and file helpers of the test helpers, under the names these tests use.

#include "orvo_test_support/temp_dir.hpp"

namespace plenk::media::testing {

using orvo::test_support::read_file;
using orvo::test_support::TempDir;
using orvo::test_support::write_file;

}  // namespace plenk::media::testing
