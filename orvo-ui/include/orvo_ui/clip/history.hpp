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

// The groups of a manifest's fields that the session's edits change, one group
// per kind of edit, and sets of them.
enum class FieldGroup : std::uint16_t {
    Edit = 1 << 0,        // duration, trim, splits, removed spans, scenes
    Cameras = 1 << 1,     // the main camera track and the camera clips
    Style = 1 << 2,       // the style (with the main camera's overlay)
    Captions = 1 << 3,    // the captions, their visibility, style, position and typography
    SoundEffects = 1 << 4,
    Presenter = 1 << 5,
    Steps = 1 << 6,
    Ink = 1 << 7,
    Graphics = 1 << 8,
    Audio = 1 << 9,
    Zoom = 1 << 10,       // the zoom keys and the automatic zoom settings
};
class FieldGroups {
public:
    constexpr FieldGroups() = default;
    constexpr FieldGroups(FieldGroup group) : bits_(static_cast<std::uint16_t>(group)) {}
    constexpr FieldGroups operator|(FieldGroups other) const { return FieldGroups(std::uint16_t(bits_ | other.bits_)); }
    constexpr FieldGroups& operator|=(FieldGroups other) { return *this = *this | other; }
    constexpr bool has(FieldGroup group) const { return (bits_ & static_cast<std::uint16_t>(group)) != 0; }
    constexpr bool operator==(const FieldGroups&) const = default;

private:
    constexpr explicit FieldGroups(std::uint16_t bits) : bits_(bits) {}
    std::uint16_t bits_ = 0;
};

// Whether a == b, the answer of Manifest's operator==. The fields of `first`
// (those an edit changed) are compared before the others, so that a change
// among them answers without visiting the rest (12,000 captions, the ink's
// points); when they are equal, the whole manifests are compared.
bool same_manifest(const core::Manifest& a, const core::Manifest& b, FieldGroups first);

class History {
public:
    static constexpr std::size_t kLimit = 100;

    History(core::Manifest opened, std::size_t limit = kLimit);

    // Appends the current state unless it equals the last snapshot; a new
    // snapshot empties the redo stack and drops the oldest past the limit.
    // `changed`: the field groups edited since the last snapshot, compared first.
    void commit(const core::Manifest& current, FieldGroups changed = {});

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
    // snapshot once per revision and generation, not at every call, the
    // `changed` field groups first (as in commit).
    bool can_undo(const core::Manifest& current, std::uint64_t revision, FieldGroups changed = {}) const {
        return undo_.size() >= 2 || (!undo_.empty() && !at_last_snapshot(current, revision, changed));
    }
    bool can_redo(const core::Manifest& current, std::uint64_t revision, FieldGroups changed = {}) const {
        return !redo_.empty() && at_last_snapshot(current, revision, changed);
    }

    const std::deque<core::Manifest>& undo_list() const { return undo_; }
    const std::vector<core::Manifest>& redo_stack() const { return redo_; }
    std::size_t limit() const { return limit_; }

private:
    // Whether the numbered state equals the last snapshot (false without one).
    bool at_last_snapshot(const core::Manifest& current, std::uint64_t revision, FieldGroups changed) const;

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
