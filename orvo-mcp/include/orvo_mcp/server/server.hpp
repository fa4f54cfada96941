#pragma once
// The state of orvo-mcp: the configured paths, the tool table and what every
// tool call shares (recorder, session history, output lock, assets folder).
// A copy shares those and copies the rest.

#include "orvo_capture/session.hpp"
#include "orvo_core/app_error.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_mcp/protocol/service.hpp"
#include "orvo_mcp/server/history.hpp"
#include "orvo_mcp/server/runtime.hpp"
#include "orvo_mcp/server/tools.hpp"

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::mcp {

inline constexpr std::string_view kInstructions =
    "For a new project recorded on this machine call get_capture_permissions, list_capture_sources, then start_recording and "
    "stop_recording. For an existing project, inspect_tracks gives a compact overview. get_project returns the full "
    "manifest including embedded media. Times are integer ticks, normally in source time (254016000000 per second). "
    "preview_frame uses edited output ticks. Call list_scenes and list_clicks for timing. Each successful edit saves "
    "project.json. Call export to write the configured output.";

// The refusals of the recorder's mutex and of a server without capture.
inline constexpr std::string_view kRecorderUnavailable = "recorder unavailable";
inline constexpr std::string_view kCaptureDisabled =
    "start the MCP server with a new --project destination to enable capture";

// The recording state of one server: at most one capture session, and the
// status stored when the last one was collected.
struct Recorder {
    json::Value last;  // the stored status: idle, finished, cancelled or failed
    // The capture flag until shutdown clears it (under the recorder's mutex);
    // the still's check reads it without waiting for the mutex.
    std::shared_ptr<std::atomic<bool>> capture_flag;
    std::optional<capture::session::Session> session;

    static Recorder make(bool capture_flag);

    // Collects a session whose thread has ended, then the held session's
    // phase, elapsed time and countdown, or the stored status.
    ToolOutcome status();
    // Takes the session out, waits for its thread and stores the outcome;
    // a failure is stored as "failed" and returned.
    std::expected<void, core::AppError> collect();
};

using history::History;

// The body of an editing tool (on the loaded project, changed only through
// its edit operations) and of a reading tool.
using EditBody = std::function<ToolOutcome(core::timeline::Project&)>;
using ReadBody = std::function<ToolOutcome(const core::timeline::Project&)>;
using CaptureBody = std::function<ToolOutcome(Recorder&)>;

struct OrvoServer {
    std::filesystem::path project;
    std::string out;  // absolute, UTF-8
    std::shared_ptr<const core::DirHandle> assets;
    std::shared_ptr<Guarded<Recorder>> recorder;
    std::shared_ptr<const std::atomic<bool>> capture_flag;  // the recorder's
    std::shared_ptr<Guarded<History>> history;
    std::shared_ptr<FifoLock> output_lock;
    std::shared_ptr<const ToolTable> tools;
    // The copy bound to one tool call holds that call's cancellation; none
    // elsewhere. Long jobs that watch it stop early and write nothing.
    std::shared_ptr<const std::atomic<bool>> cancelled;

    // Whether the tool call this copy was bound to has been cancelled.
    bool call_cancelled() const { return cancelled != nullptr && cancelled->load(); }

    // Fails only when a parameter record's schema is broken, a fault of the
    // program: "Invalid input schema for ...".
    static std::expected<OrvoServer, std::string> make(std::filesystem::path project, std::string out,
                                                       std::shared_ptr<const core::DirHandle> assets,
                                                       bool capture_flag, BlockingPool& pool);

    // The "initialize" result without the protocol version.
    static json::Value server_information();

    // Stops capturing for good; a recording still running is finished by
    // the capture engine.
    std::expected<void, core::AppError> shutdown_recording() const;

    // Under the bundle lock: load, run the body, save with the conflict check
    // and record the edit. A failure writes nothing and leaves the history.
    ToolOutcome edit(const EditBody& body) const;
    // Loads without the lock and runs the body; writes nothing.
    static ToolOutcome read(const std::filesystem::path& project, const ReadBody& body);
    // Runs the body on the recorder while capture is enabled.
    ToolOutcome capture(const CaptureBody& body) const;
    // Saves the edited project and records the edit, under the history mutex.
    std::expected<void, core::AppError> save_edit(core::ManifestWriter& writer, core::timeline::Project& project,
                                                  std::string before) const;
    // Undo (backward) or redo (forward) under the bundle lock.
    ToolOutcome restore_edit(history::Direction direction) const;
};

// The four output jobs that run one at a time under the output lock.
bool is_long_job(std::string_view tool);

// The project at path with its screen movie opened and closed again.
std::expected<core::timeline::Project, core::AppError> load_project(const std::filesystem::path& project);

// The protocol's view of the server: tool calls decoded on the reader's
// thread and run on the pool.
class ServerMethods : public protocol::Methods {
public:
    ServerMethods(OrvoServer server, BlockingPool& pool) : server_(std::move(server)), pool_(pool) {}

    json::Value initialize_result() const override { return OrvoServer::server_information(); }
    const json::Value& tools_list() const override { return server_.tools->listing; }
    void call_tool(const json::Value* params, protocol::Respond respond,
                   std::shared_ptr<const std::atomic<bool>> cancelled = nullptr) override;

private:
    OrvoServer server_;
    BlockingPool& pool_;
};

}  // namespace orvo::mcp
