#pragma once
// The session edit history: whole manifests as compact JSON snapshots, the
// position of the one that equals the saved project.json, and the step to an
// older or newer snapshot that undo and redo take.

#include "orvo_core/app_error.hpp"
#include "orvo_core/bundle.hpp"
#include "orvo_core/json.hpp"
#include "orvo_core/timeline/project.hpp"

#include <cstddef>
#include <deque>
#include <expected>
#include <string>
#include <string_view>

namespace orvo::mcp::history {

namespace json = core::json;

enum class Direction { backward, forward };

inline constexpr std::size_t kMaxSnapshots = 33;
inline constexpr std::size_t kMaxBytes = 67'108'864;

inline constexpr std::string_view kNoMatch = "no matching session history for the current project revision";
inline constexpr std::string_view kNoFurther = "no further edit in this direction";

struct History {
    std::deque<std::string> snapshots;  // oldest first
    std::size_t position = 0;           // meaningful while snapshots is not empty

    // After a successful save: before as loaded, after as saved.
    void record(std::string before, std::string after);

    // The position one step away from the snapshot that equals current.
    std::expected<std::size_t, core::AppError> target(std::string_view current, Direction direction) const;

    // Brings the project to the snapshot one step away and saves it through
    // the held writer; the position moves only after the save.
    // Result: {"can_redo", "can_undo"} of the new position.
    std::expected<json::Value, core::AppError> restore(core::timeline::Project& project, core::ManifestWriter& writer,
                                                       Direction direction);

    json::Value movement() const;
};

// An edit operation's refusal: a broken rule by its own message, any other
// error by its full text.
core::AppError rule_error(const core::Error& error);

// The compact JSON bytes of a manifest, as snapshots hold it.
std::expected<std::string, core::AppError> snapshot_of(const core::Manifest& manifest);

// Saves the project's manifest through the writer, refusing when project.json
// is no longer the revision the project was loaded as.
std::expected<void, core::AppError> save_project(core::timeline::Project& project, core::ManifestWriter& writer);

}  // namespace orvo::mcp::history
