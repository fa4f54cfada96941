#include "orvo_capture/helper_command.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_platform/own_parts.hpp"

#include <string>

namespace orvo::capture::camera {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path>& test_folder() {
    static std::optional<fs::path> folder;
    return folder;
}
}  // namespace

fs::path helper_path(const fs::path& exe, std::string_view name) {
    if (auto found = platform::find_part(exe, name, platform::PartKind::Program)) return *found;
    if (const auto& tests = platform::test_programs_folder()) return *tests / name;
    return platform::part_places(exe, name, platform::PartKind::Program).back();
}

std::expected<platform::SpawnRequest, std::error_code> helper_command(std::string_view name) {
    platform::SpawnRequest request;
    if (test_folder()) {
        request.program = *test_folder() / name;
    } else {
        const auto exe = platform::own_executable();
        if (!exe) return std::unexpected(exe.error());
        request.program = helper_path(*exe, name);
    }
    request.env.push_back("ORVOPLENK_LANGUAGE=" + std::string(Language::current().code()));
    // A terminal's Ctrl+C is for the program that owns the helper: it stops the helper itself
    // and keeps what the helper recorded. A helper whose owner dies ends at the end of its input.
    request.own_process_group = true;
    return request;
}

void set_helper_folder_for_tests(std::optional<fs::path> folder) { test_folder() = std::move(folder); }

}  // namespace orvo::capture::camera
