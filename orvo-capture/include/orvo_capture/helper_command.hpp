#pragma once
// Where the helper programs (orvo-camera, orvo-ink, orvo-region, orvo-focus, orvo-avconvert)
// are, and the command that starts one: beside the running program, else in the installed
// tree's libexec/orvoplenk (platform/own_parts.hpp). Every helper command carries
// ORVOPLENK_LANGUAGE, "en" or "uk" by the current language.

#include "orvo_capture/error.hpp"
#include "orvo_platform/process.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace orvo::capture::camera {

// The helper's path for a running executable at exe: the first place that holds it, else the
// installed tree's place (where a missing helper is reported).
std::filesystem::path helper_path(const std::filesystem::path& exe, std::string_view name);

// The command for the helper, without arguments, with every standard stream /dev/null and a
// process group of its own. Fails when the running executable's path is unknown, and when no
// place holds the helper as a program that can be started: that error names the helper and
// every place it was looked for.
std::expected<platform::SpawnRequest, Error> helper_command(std::string_view name);

// Tests put the helpers in a folder of their own (stand-ins among them); none restores the
// normal place. Not for use while helpers are being started on other threads.
void set_helper_folder_for_tests(std::optional<std::filesystem::path> folder);

}  // namespace orvo::capture::camera
