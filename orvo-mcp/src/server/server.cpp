#include "orvo_mcp/server/server.hpp"

#include "orvo_capture/interrupted.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/guide.hpp"
#include "orvo_mcp/server/command_line.hpp"

#include <exception>

namespace orvo::mcp {
namespace {

using build::object;
using build::text;

}  // namespace

bool is_long_job(std::string_view tool) {
    return tool == "export" || tool == "export_guide" || tool == "export_review" || tool == "stitch_projects";
}

Recorder Recorder::make(bool capture_flag) {
    return Recorder{object({{"state", text("idle")}}), std::make_shared<std::atomic<bool>>(capture_flag), std::nullopt};
}

// Takes of the destination's place cut short by a crash or a kill are published at the
// start of capture mode; the status says so until the next recording ends.
json::Value recovery_status(const std::filesystem::path& destination) {
    // The server's own lines are English, the engine's texts inside them too.
    const ThreadLanguage english(Language::English);
    std::vector<json::Value> lines;
    for (const capture::interrupted::Outcome& outcome : capture::interrupted::recover_beside(destination))
        lines.push_back(text(outcome.note()));
    if (lines.empty()) return object({{"state", text("idle")}});
    return object({{"recovery", build::list(std::move(lines))}, {"state", text("idle")}});
}

std::expected<OrvoServer, std::string> OrvoServer::make(std::filesystem::path project, std::string out,
                                                        std::shared_ptr<const core::DirHandle> assets,
                                                        bool capture_flag, BlockingPool& pool) {
    auto tools = build_tool_table();
    if (!tools) return std::unexpected(std::move(tools.error()));
    Recorder initial = Recorder::make(capture_flag);
    if (capture_flag) initial.last = recovery_status(project);
    std::shared_ptr<const std::atomic<bool>> flag = initial.capture_flag;
    return OrvoServer{std::move(project),
                      std::move(out),
                      std::move(assets),
                      std::make_shared<Guarded<Recorder>>(std::move(initial)),
                      std::move(flag),
                      std::make_shared<Guarded<History>>(History{}),
                      std::make_shared<FifoLock>(pool),
                      std::move(*tools),
                      nullptr};
}

json::Value OrvoServer::server_information() {
    const json::Value icon = object({{"mimeType", text("image/svg+xml")},
                                     {"sizes", build::list({text("any")})},
                                     {"src", text(encode::guide::brand_icon_uri())}});
    return object({
        {"capabilities", object({{"tools", json::Value::object()}})},
        {"instructions", text(kInstructions)},
        {"serverInfo", object({{"icons", build::list({icon})},
                               {"name", text(kProgramName)},
                               {"version", text(kProgramVersion)}})},
    });
}

std::expected<void, core::AppError> OrvoServer::shutdown_recording() const {
    auto finished = recorder->with([](Recorder& r) -> std::expected<void, core::AppError> {
        r.capture_flag->store(false);
        if (!r.session) return {};
        r.session->stop();
        return r.collect();
    });
    if (finished) return *finished;
    // A broken recorder still releases its session as a dropped session is
    // released: stopped and waited for, so that the take is published.
    recorder->release_with([](Recorder& r) {
        r.capture_flag->store(false);
        r.session.reset();
    });
    return std::unexpected(core::AppError{std::string(kRecorderUnavailable), {}});
}

ToolOutcome contained(const ToolWork& work, std::string_view failure) {
    try {
        return work();
    } catch (const std::exception& e) {
        return std::unexpected(core::AppError{std::string(failure), {e.what()}});
    } catch (...) {
        return std::unexpected(core::AppError{std::string(failure), {"unknown exception"}});
    }
}

void ServerMethods::call_tool(const json::Value* params, protocol::Respond respond,
                              std::shared_ptr<const std::atomic<bool>> cancelled) {
    const json::Value* name = params != nullptr ? params->find("name") : nullptr;
    if (name == nullptr || !name->is_string()) {
        respond(std::unexpected(protocol::RpcError{protocol::kInvalidParams, "tools/call needs a tool name"}));
        return;
    }
    const Tool* tool = server_.tools->find(name->as_string());
    if (tool == nullptr) {
        respond(std::unexpected(protocol::RpcError{protocol::kInvalidParams, "Unknown tool: " + core::utf8::excerpt(name->as_string())}));
        return;
    }
    const json::Value* arguments = params->find("arguments");
    if (arguments != nullptr && arguments->is_null()) arguments = nullptr;
    OrvoServer bound = server_;
    bound.cancelled = std::move(cancelled);
    auto work = tool->entry(*tool, bound, arguments);
    if (!work) {
        respond(std::unexpected(protocol::RpcError{protocol::kInvalidParams, work.error().reply_text()}));
        return;
    }
    const ResultForm form = tool->form;
    const std::string_view failure = tool->worker_failure;
    if (is_long_job(tool->name)) {
        // A long job is given a worker only once the output lock is its; the
        // lock goes with the job and is handed on when the job has ended.
        server_.output_lock->acquire(
            [work = std::move(*work), respond = std::move(respond), form, failure](FifoLock::Held held) {
                ToolOutcome outcome = contained(work, failure);
                held = FifoLock::Held();
                respond(tool_result(outcome, form));
            });
        return;
    }
    pool_.submit([work = std::move(*work), respond = std::move(respond), form, failure] {
        respond(tool_result(contained(work, failure), form));
    });
}

}  // namespace orvo::mcp
