#include "orvo_platform/own_parts.hpp"

namespace orvo::platform {

namespace fs = std::filesystem;

std::expected<fs::path, std::error_code> own_executable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return self;
}

std::vector<fs::path> part_places(const fs::path& executable, std::string_view name, PartKind kind) {
    const fs::path folder = executable.parent_path();
    const char* installed = kind == PartKind::Program ? "libexec" : "share";
    return {folder / name, folder.parent_path() / installed / "orvoplenk" / name};
}

std::optional<fs::path> find_part(const fs::path& executable, std::string_view name, PartKind kind) {
    for (const fs::path& place : part_places(executable, name, kind)) {
        std::error_code ec;
        const bool there = kind == PartKind::Program ? fs::is_regular_file(place, ec) : fs::exists(place, ec);
        if (there) return place;
    }
    return std::nullopt;
}

namespace {
std::optional<fs::path>& programs_for_tests() {
    static std::optional<fs::path> folder;
    return folder;
}
}  // namespace

void set_test_programs_folder(std::optional<fs::path> folder) { programs_for_tests() = std::move(folder); }

const std::optional<fs::path>& test_programs_folder() { return programs_for_tests(); }

}  // namespace orvo::platform
