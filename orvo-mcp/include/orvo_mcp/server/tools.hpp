#pragma once
// The table of the 39 tools: name, description, annotation class, parameter
// record with its input schema, and the entry that decodes a call's
// arguments and hands back the work to run on a blocking worker.

#include "orvo_core/app_error.hpp"
#include "orvo_mcp/protocol/message.hpp"
#include "orvo_mcp/schema/arguments.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::mcp {

struct OrvoServer;

// A tool's work: a JSON value or an error.
using ToolOutcome = std::expected<json::Value, core::AppError>;
using ToolWork = std::function<ToolOutcome()>;

enum class ToolClass : std::uint8_t { read_only, idempotent, plain };

// How a successful work's value reaches the client: as the result value (its
// compact text as the one text item, and "structuredContent"), or as the
// result's content items themselves (an array of them).
enum class ResultForm : std::uint8_t { value, content };

// The message of a work that ended by an exception, before its text.
inline constexpr std::string_view kWorkerFailed = "MCP worker failed";

struct Tool;
// Decodes the arguments (none: {}) and binds the work, which starts only when run.
using ToolEntry = std::expected<ToolWork, DecodeFailure> (*)(const Tool& tool, const OrvoServer& server,
                                                             const json::Value* arguments);

struct Tool {
    std::string_view name;
    std::string_view description;
    ToolClass tool_class;
    std::string_view parameters;  // the parameter record's name
    const json::Value* input_schema = nullptr;
    ToolEntry entry = nullptr;
    ResultForm form = ResultForm::value;
    std::string_view worker_failure = kWorkerFailed;
};

// The tools in the order the table is filled, then the "tools/list" result
// ({"tools": [...]}, ordered by name), built once.
struct ToolTable {
    std::vector<Tool> tools;
    json::Value listing;

    // The tool of that name, or none.
    const Tool* find(std::string_view name) const;
};

// A parameter record's published schema after the check that its root is an
// object of "type" "object"; else "Invalid input schema for NAME: reason".
template <Named P>
std::expected<const json::Value*, std::string> checked_input_schema() {
    Generator g;
    const json::Value root = Declared<P>::get().schema(g);
    const std::string_view name = Declared<P>::get().name;
    if (!root.is_object()) return std::unexpected("Invalid input schema for " + std::string(name) + ": the root is not an object");
    const json::Value* type = root.find("type");
    if (type == nullptr || !type->is_string() || type->as_string() != "object") {
        return std::unexpected("Invalid input schema for " + std::string(name) + ": the root's \"type\" is not \"object\"");
    }
    return &input_schema<P>();
}

// The published record of one tool: "annotations", "description", "inputSchema", "name".
json::Value tool_record(const Tool& tool);

// Fills the table; fails only when a parameter record's schema is broken.
std::expected<std::shared_ptr<const ToolTable>, std::string> build_tool_table();

// The work's outcome on the worker that runs it; an exception leaving the work
// becomes the failure message ("MCP worker failed") with the exception's text
// as the cause.
ToolOutcome contained(const ToolWork& work, std::string_view failure = kWorkerFailed);

// The result of a tools/call. An error, and a value in the value form: one text
// item, and "structuredContent" on success. A value in the content form: those
// content items.
json::Value tool_result(const ToolOutcome& outcome, ResultForm form = ResultForm::value);

}  // namespace orvo::mcp
