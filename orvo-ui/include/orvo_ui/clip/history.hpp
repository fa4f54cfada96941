#pragma once
// The undo history of an edit session: whole-manifest snapshots, an undo list
// (oldest first, at most `limit`) and a redo stack. Undo and redo are planned
// first and carried out only once the project has taken the planned target, so
// a refused restore leaves the history where it was.

#include "orvo_core/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orvo::ui::clip {

class History {
public:
    static constexpr std::size_t kLimit = 100;

    History(core::Manifest opened, std::size_t limit = kLimit);

    // Appends the current state unless it equals the last snapshot; a new
    // snapshot empties the redo stack and drops the oldest past the limit.
    void commit(const core::Manifest& current);

    // A planned move through the history: the state to restore, and how the
    // lists change once it is restored.
    struct Move {
        enum class Kind : std::uint8_t {
            UndoCommitted,  // the last snapshot goes to the redo stack
            UndoPending,    // the uncommitted state is pushed onto the redo stack
            Redo,           // the top of the redo stack goes back to the undo list
        };
        Kind kind;
        const core::Manifest* target;  // valid until the history changes
    };
    // None when undo has nothing to do.
    std::optional<Move> plan_undo(const core::Manifest& current) const;
    // None when redo has nothing to do; with an uncommitted change it has
    // nothing to do but `redo_blocked` is then true.
    std::optional<Move> plan_redo(const core::Manifest& current) const;
    bool redo_blocked(const core::Manifest& current) const { return undo_.back() != current; }
    void clear_redo();
    void carry_out(const Move& move, const core::Manifest& current);

    bool can_undo(const core::Manifest& current) const {
        return undo_.size() >= 2 || (!undo_.empty() && undo_.back() != current);
    }
    bool can_redo(const core::Manifest& current) const { return !redo_.empty() && undo_.back() == current; }

    // Counts the changes of the lists: every commit that adds a snapshot,
    // every move carried out, every clearing of the redo stack.
    std::uint64_t generation() const { return generation_; }
    // The same answers for a working state that the caller numbers: the same
    // `revision` for the same state and a new one after every change of it
    // (the session's edit revision). The state is compared with the last
    // snapshot once per revision and generation, not at every call.
    bool can_undo(const core::Manifest& current, std::uint64_t revision) const {
        return undo_.size() >= 2 || (!undo_.empty() && !at_last_snapshot(current, revision));
    }
    bool can_redo(const core::Manifest& current, std::uint64_t revision) const {
        return !redo_.empty() && at_last_snapshot(current, revision);
    }

    const std::deque<core::Manifest>& undo_list() const { return undo_; }
    const std::vector<core::Manifest>& redo_stack() const { return redo_; }
    std::size_t limit() const { return limit_; }

private:
    // Whether the numbered state equals the last snapshot (false without one).
    bool at_last_snapshot(const core::Manifest& current, std::uint64_t revision) const;

    std::deque<core::Manifest> undo_;
    std::vector<core::Manifest> redo_;  // top at the back
    std::size_t limit_;
    std::uint64_t generation_ = 0;
    // The last comparison of a numbered state with the last snapshot.
    struct Compared {
        std::uint64_t revision = 0, generation = 0;
        bool equal = false;
    };
    mutable std::optional<Compared> compared_;
};

}  // namespace orvo::ui::clip
