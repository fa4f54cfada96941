#include "orvo_mcp/server/history.hpp"

#include "orvo_mcp/schema/declare.hpp"

namespace orvo::mcp::history {

void History::record(std::string before, std::string after) {
    if (before == after) return;
    if (!snapshots.empty() && position < snapshots.size() && snapshots[position] == before) {
        snapshots.resize(position + 1);
    } else {
        snapshots.clear();
        snapshots.push_back(std::move(before));
    }
    snapshots.push_back(std::move(after));
    std::size_t total = 0;
    for (const std::string& s : snapshots) total += s.size();
    while (snapshots.size() > kMaxSnapshots || (total > kMaxBytes && snapshots.size() > 1)) {
        total -= snapshots.front().size();
        snapshots.pop_front();
    }
    position = snapshots.size() - 1;
}

std::expected<std::size_t, core::AppError> History::target(std::string_view current, Direction direction) const {
    if (snapshots.empty() || position >= snapshots.size() || snapshots[position] != current) {
        return std::unexpected(core::AppError{std::string(kNoMatch), {}});
    }
    if (direction == Direction::backward) {
        if (position == 0) return std::unexpected(core::AppError{std::string(kNoFurther), {}});
        return position - 1;
    }
    if (position + 1 >= snapshots.size()) return std::unexpected(core::AppError{std::string(kNoFurther), {}});
    return position + 1;
}

std::expected<json::Value, core::AppError> History::restore(core::timeline::Project& project,
                                                            core::ManifestWriter& writer, Direction direction) {
    auto current = snapshot_of(project.manifest);
    if (!current) return std::unexpected(std::move(current.error()));
    auto to = target(*current, direction);
    if (!to) return std::unexpected(std::move(to.error()));
    auto manifest = core::Manifest::parse(snapshots[*to]);
    if (!manifest) return std::unexpected(core::app_error(manifest.error()));
    if (auto r = project.restore_edits(*manifest); !r) return std::unexpected(rule_error(r.error()));
    if (auto saved = save_project(project, writer); !saved) return std::unexpected(std::move(saved.error()));
    position = *to;
    return movement();
}

json::Value History::movement() const {
    return build::object({{"can_redo", build::flag(position + 1 < snapshots.size())},
                          {"can_undo", build::flag(position > 0)}});
}

core::AppError rule_error(const core::Error& error) {
    if (error.kind() == core::Error::Kind::Invalid) return core::AppError{std::string(error.invalid_message()), {}};
    return core::app_error(error);
}

std::expected<std::string, core::AppError> snapshot_of(const core::Manifest& manifest) {
    auto text = manifest.to_json(json::Layout::Compact);
    if (!text) return std::unexpected(core::app_error(core::Error::manifest(std::move(text.error()))));
    return std::move(*text);
}

std::expected<void, core::AppError> save_project(core::timeline::Project& project, core::ManifestWriter& writer) {
    const auto expected = project.revision;
    auto saved = writer.save_checked([&project] { return project.manifest_json(); }, project.revision, expected);
    if (!saved) return std::unexpected(core::app_error(saved.error()));
    return {};
}

}  // namespace orvo::mcp::history
