// The frame every tool body runs in: the editing, reading and recording
// wrappers, the checked save with its history record, and undo and redo.

#include "orvo_mcp/server/server.hpp"

namespace orvo::mcp {
namespace {

constexpr std::string_view kHistoryUnavailable = "edit history unavailable";

core::AppError fault(std::string_view message) { return core::AppError{std::string(message), {}}; }

std::expected<core::ManifestWriter, core::AppError> lock_bundle(const std::filesystem::path& project) {
    auto writer = core::ManifestWriter::lock(project.c_str());
    if (!writer) return std::unexpected(core::app_error(writer.error()));
    return std::move(*writer);
}

}  // namespace

std::expected<core::timeline::Project, core::AppError> load_project(const std::filesystem::path& project) {
    auto loaded = core::timeline::Project::load_with_screen(project.c_str());
    if (!loaded) return std::unexpected(core::app_error(loaded.error()));
    return std::move(loaded->project);  // the screen movie closes here
}

ToolOutcome OrvoServer::edit(const EditBody& body) const {
    auto writer = lock_bundle(project);
    if (!writer) return std::unexpected(std::move(writer.error()));
    auto loaded = load_project(project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    auto before = history::snapshot_of(loaded->manifest);
    if (!before) return std::unexpected(std::move(before.error()));
    ToolOutcome value = body(*loaded);
    if (!value) return value;
    if (auto saved = save_edit(*writer, *loaded, std::move(*before)); !saved) return std::unexpected(saved.error());
    return value;
}

std::expected<void, core::AppError> OrvoServer::save_edit(core::ManifestWriter& writer,
                                                          core::timeline::Project& edited, std::string before) const {
    auto after = history::snapshot_of(edited.manifest);
    if (!after) return std::unexpected(std::move(after.error()));
    auto done = history->with([&](History& h) -> std::expected<void, core::AppError> {
        auto saved = history::save_project(edited, writer);
        if (saved) h.record(std::move(before), std::move(*after));
        return saved;
    });
    if (!done) return std::unexpected(fault(kHistoryUnavailable));
    return *done;
}

ToolOutcome OrvoServer::read(const std::filesystem::path& project, const ReadBody& body) {
    auto loaded = load_project(project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return body(*loaded);
}

ToolOutcome OrvoServer::capture(const CaptureBody& body) const {
    auto done = recorder->with([&](Recorder& r) -> ToolOutcome {
        if (!r.capture_flag->load()) return std::unexpected(fault(kCaptureDisabled));
        return body(r);
    });
    if (!done) return std::unexpected(fault(kRecorderUnavailable));
    return std::move(*done);
}

ToolOutcome OrvoServer::restore_edit(history::Direction direction) const {
    auto writer = lock_bundle(project);
    if (!writer) return std::unexpected(std::move(writer.error()));
    auto loaded = load_project(project);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    auto done = history->with([&](History& h) { return h.restore(*loaded, *writer, direction); });
    if (!done) return std::unexpected(fault(kHistoryUnavailable));
    return std::move(*done);
}

}  // namespace orvo::mcp
