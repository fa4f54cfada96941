#include "orvo_capture/helper_command.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_platform/own_parts.hpp"
#include "texts.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace orvo::capture::camera {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path>& test_folder() {
    static std::optional<fs::path> folder;
    return folder;
}

// A regular file (links followed) that someone may execute.
bool startable(const fs::path& program) {
    struct stat st {};
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

Error missing_helper(std::string_view name, const std::vector<fs::path>& places) {
    std::string list;
    for (const fs::path& place : places) {
        if (!list.empty()) list += ", ";
        list += place.string();
    }
    return Error(Error::System{fmt::format(fmt::runtime(texts::helper_missing.get()), name, list)});
}
}  // namespace

fs::path helper_path(const fs::path& exe, std::string_view name) {
    if (auto found = platform::find_part(exe, name, platform::PartKind::Program)) return *found;
    if (const auto& tests = platform::test_programs_folder()) return *tests / name;
    return platform::part_places(exe, name, platform::PartKind::Program).back();
}

std::expected<platform::SpawnRequest, Error> helper_command(std::string_view name) {
    platform::SpawnRequest request;
    std::vector<fs::path> places;
    if (test_folder()) {
        request.program = *test_folder() / name;
        places.push_back(request.program);
    } else {
        const auto exe = platform::own_executable();
        if (!exe) return std::unexpected(io_error(exe.error()));
        request.program = helper_path(*exe, name);
        places = platform::part_places(*exe, name, platform::PartKind::Program);
        if (const auto& tests = platform::test_programs_folder()) places.push_back(*tests / name);
    }
    if (!startable(request.program)) return std::unexpected(missing_helper(name, places));
    request.env.push_back("ORVOPLENK_LANGUAGE=" + std::string(Language::current().code()));
    // A terminal's Ctrl+C is for the program that owns the helper: it stops the helper itself
    // and keeps what the helper recorded. A helper whose owner dies ends at the end of its input.
    request.own_process_group = true;
    return request;
}

void set_helper_folder_for_tests(std::optional<fs::path> folder) { test_folder() = std::move(folder); }

}  // namespace orvo::capture::camera
