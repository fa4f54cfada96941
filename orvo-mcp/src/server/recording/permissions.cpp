// The permission report: the capture engine's five states, each written by
// its status word, under keys kept in byte order.

#include "orvo_mcp/server/recording.hpp"

#include "../values.hpp"

namespace orvo::mcp::server::recording {

using capture::permissions::Access;
using capture::permissions::Status;

json::Value status_word(Status status) { return build::text(capture::permissions::status_name(status)); }

json::Value access_report(const Access& access) {
    return build::object({{"accessibility", status_word(access.accessibility)},
                          {"camera", status_word(access.camera)},
                          {"input", status_word(access.input)},
                          {"microphone", status_word(access.microphone)},
                          {"screen", status_word(access.screen)}});
}

ToolOutcome get_capture_permissions(const OrvoServer&, const Empty&) { return access_report(Access::check()); }

}  // namespace orvo::mcp::server::recording
