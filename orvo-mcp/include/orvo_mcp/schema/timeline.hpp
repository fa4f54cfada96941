#pragma once
// Parameter records of the scene and click tools.

#include "orvo_mcp/schema/model.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace orvo::mcp::timeline {

struct Clicks {
    std::optional<Tick> start;            // inclusive lower bound in source time
    std::optional<std::uint64_t> limit;   // page size
    friend bool operator==(const Clicks&, const Clicks&) = default;
};

// One change to the scene list; indices are positions in playback order.
struct SceneEdit {
    struct Split {
        Tick at;
        friend bool operator==(const Split&, const Split&) = default;
    };
    struct Cut {
        core::Trim range;
        friend bool operator==(const Cut&, const Cut&) = default;
    };
    struct Resize {  // "trim"
        std::uint64_t index = 0;
        core::Trim range;
        friend bool operator==(const Resize&, const Resize&) = default;
    };
    struct Move {
        std::uint64_t index = 0;
        std::uint64_t to = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Remove {
        std::uint64_t index = 0;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct Cursor {
        std::uint64_t index = 0;
        bool visible = false;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    struct SetTransition {  // "transition"
        std::uint64_t index = 0;
        core::Transition transition = core::Transition::cut;
        std::uint16_t milliseconds = 0;
        core::TransitionSound sound = core::TransitionSound::auto_;
        friend bool operator==(const SetTransition&, const SetTransition&) = default;
    };

    std::variant<Split, Cut, Resize, Move, Remove, Cursor, SetTransition> value;
    friend bool operator==(const SceneEdit&, const SceneEdit&) = default;
};

struct SceneEdits {
    std::vector<SceneEdit> edits;  // applied in order as one change
    friend bool operator==(const SceneEdits&, const SceneEdits&) = default;
};

}  // namespace orvo::mcp::timeline

namespace orvo::mcp {
ORVO_MCP_DECLARED(timeline::Clicks);
ORVO_MCP_DECLARED(timeline::SceneEdit);
ORVO_MCP_DECLARED(timeline::SceneEdits);
}  // namespace orvo::mcp
