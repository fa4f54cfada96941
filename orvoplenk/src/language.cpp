#include "subcommands.hpp"

namespace orvo::cli {

bool is_english(std::string_view language) { return language == "en"; }

}  // namespace orvo::cli
