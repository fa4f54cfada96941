#include "orvo_capture/helper_command.hpp"

#include "orvo_i18n/text.hpp"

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
    const fs::path folder = exe.parent_path();
    const fs::path contents = folder.parent_path();
    if (contents.filename() == "Contents") {
        return contents / "Helpers" / name;
    }
    return fs::path(ORVO_HELPER_FOLDER) / name;
}

std::expected<platform::SpawnRequest, std::error_code> helper_command(std::string_view name) {
    platform::SpawnRequest request;
    if (test_folder()) {
        request.program = *test_folder() / name;
    } else {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::unexpected(ec);
        request.program = helper_path(exe, name);
    }
    request.env.push_back("ORVOPLENK_LANGUAGE=" + std::string(Language::current().code()));
    // A terminal's Ctrl+C is for the program that owns the helper: it stops the helper itself
    // and keeps what the helper recorded. A helper whose owner dies ends at the end of its input.
    request.own_process_group = true;
    return request;
}

void set_helper_folder_for_tests(std::optional<fs::path> folder) { test_folder() = std::move(folder); }

}  // namespace orvo::capture::camera
