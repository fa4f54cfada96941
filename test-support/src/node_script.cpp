#include "orvo_test_support/node_script.hpp"

#include "orvo_test_support/run.hpp"

#include <filesystem>

namespace orvo::test_support {

std::expected<nlohmann::json, std::string> run_node_script(std::string_view script,
                                                           const std::vector<std::string>& args) {
    std::vector<std::string> argv{"node", (std::filesystem::path(ORVO_NODE_SCRIPTS) / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv, Stderr::capture, {std::string("NODE_PATH=") + ORVO_NPM_MODULES + ":" + ORVO_NODE_SCRIPTS});
    const auto failure = [&](std::string_view what) {
        return std::unexpected(std::string(what) + ": " + command_line(argv) + " (status " +
                               std::to_string(r.status) + ")\n" + r.out + r.err);
    };
    if (r.status != 0) return failure("node script failed");
    auto value = nlohmann::json::parse(r.out, nullptr, false);
    if (value.is_discarded()) return failure("node script printed no JSON document");
    return value;
}

}  // namespace orvo::test_support
