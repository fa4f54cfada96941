#include "subcommands.hpp"

#include "orvo_core/utf8.hpp"

#include <filesystem>

namespace orvo::cli {

std::string document_title(std::string_view project_path) {
    // Shell completion writes folders with a slash at the end.
    while (project_path.size() > 1 && project_path.back() == '/') project_path.remove_suffix(1);
    const std::string stem = std::filesystem::path(project_path).stem().string();
    if (stem.empty() || !core::utf8::is_valid(stem)) return "OrvoPlenk";
    return stem;
}

bool is_english(std::string_view language) { return language == "en"; }

}  // namespace orvo::cli
