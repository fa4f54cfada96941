#pragma once
// Test helper: the "KEY VALUE" lines a recorder writes its counters in (ORVO_STREAM_COUNTS of
// `orvoplenk record`, the output of orvo-screen-record).

#include <filesystem>
#include <map>
#include <string>

namespace orvo::test_support {

// Every key with its whole-number value; an empty map for a file that is missing.
std::map<std::string, long long> read_counter_file(const std::filesystem::path& file);

}  // namespace orvo::test_support
