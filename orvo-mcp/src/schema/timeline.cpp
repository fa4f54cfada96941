#include "orvo_mcp/schema/timeline.hpp"

namespace orvo::mcp {

using timeline::SceneEdit;

ORVO_MCP_DECLARE(timeline::Clicks, record<timeline::Clicks>("Clicks",
    optional("start", &timeline::Clicks::start,
             {.description = "Inclusive lower bound in source ticks. Continue with next_start for the next page."}),
    optional("limit", &timeline::Clicks::limit)))

ORVO_MCP_DECLARE(SceneEdit, one_key<SceneEdit>("SceneEdit", &SceneEdit::value,
    with_fields(record<SceneEdit::Split>("split", required("at", &SceneEdit::Split::at))),
    with_fields(record<SceneEdit::Cut>("cut", required("range", &SceneEdit::Cut::range)),
                "Remove a half-open interval in original source time, including across multiple scenes."),
    with_fields(record<SceneEdit::Resize>("trim",
        required("index", &SceneEdit::Resize::index),
        required("range", &SceneEdit::Resize::range))),
    with_fields(record<SceneEdit::Move>("move",
        required("index", &SceneEdit::Move::index),
        required("to", &SceneEdit::Move::to))),
    with_fields(record<SceneEdit::Remove>("remove", required("index", &SceneEdit::Remove::index))),
    with_fields(record<SceneEdit::Cursor>("cursor",
        required("index", &SceneEdit::Cursor::index),
        required("visible", &SceneEdit::Cursor::visible))),
    with_fields(record<SceneEdit::SetTransition>("transition",
        required("index", &SceneEdit::SetTransition::index),
        required("transition", &SceneEdit::SetTransition::transition),
        required("milliseconds", &SceneEdit::SetTransition::milliseconds),
        required("sound", &SceneEdit::SetTransition::sound)))))

ORVO_MCP_DECLARE(timeline::SceneEdits, record<timeline::SceneEdits>("SceneEdits",
    required("edits", &timeline::SceneEdits::edits,
             {.description = "Applied in order as one transaction; indices are zero-based in list_scenes order."})))

}  // namespace orvo::mcp
