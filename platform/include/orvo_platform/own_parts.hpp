#pragma once
// Where a program finds its own parts: the helper programs it starts and the data it reads.
// First beside the running program (the build keeps every program in one bin/ folder), then,
// as an installed tree lays them out, ../libexec/orvoplenk/ for programs and ../share/orvoplenk/
// for data, relative to the program's own folder: an installed prefix works wherever it is,
// and so does a copy of it moved elsewhere. Nothing is looked up in a folder fixed at build time.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvo::platform {

enum class PartKind { Program, Data };

// The running program's own path (/proc/self/exe, its links resolved).
std::expected<std::filesystem::path, std::error_code> own_executable();

// The places a part named `name` is looked for, in order, for a program at `executable`.
std::vector<std::filesystem::path> part_places(const std::filesystem::path& executable, std::string_view name,
                                               PartKind kind);

// The first of those places that holds the part (a regular file for a program, anything for
// data); none when no place does.
std::optional<std::filesystem::path> find_part(const std::filesystem::path& executable, std::string_view name,
                                               PartKind kind);

// Test programs lie outside the build's bin/ folder, so the helper programs their cases start
// are found in the folder set here (every test program sets the build's bin/ at start-up) after
// the places above; none clears it.
void set_test_programs_folder(std::optional<std::filesystem::path> folder);
const std::optional<std::filesystem::path>& test_programs_folder();

}  // namespace orvo::platform
