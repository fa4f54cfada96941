#include "orvo_ui/clip/history.hpp"

namespace orvo::ui::clip {

History::History(core::Manifest opened, std::size_t limit) : limit_(limit) { undo_.push_back(std::move(opened)); }

void History::commit(const core::Manifest& current) {
    if (!undo_.empty() && undo_.back() == current) return;
    redo_.clear();
    undo_.push_back(current);
    if (undo_.size() > limit_) undo_.pop_front();
    ++generation_;
}

bool History::at_last_snapshot(const core::Manifest& current, std::uint64_t revision) const {
    if (undo_.empty()) return false;
    if (!compared_ || compared_->revision != revision || compared_->generation != generation_)
        compared_ = Compared{revision, generation_, undo_.back() == current};
    return compared_->equal;
}

void History::clear_redo() {
    redo_.clear();
    ++generation_;
}

std::optional<History::Move> History::plan_undo(const core::Manifest& current) const {
    if (undo_.empty() || (undo_.size() == 1 && undo_.back() == current)) return std::nullopt;
    if (undo_.back() == current) return Move{Move::Kind::UndoCommitted, &undo_[undo_.size() - 2]};
    return Move{Move::Kind::UndoPending, &undo_.back()};
}

std::optional<History::Move> History::plan_redo(const core::Manifest& current) const {
    if (redo_blocked(current) || redo_.empty()) return std::nullopt;
    return Move{Move::Kind::Redo, &redo_.back()};
}

void History::carry_out(const Move& move, const core::Manifest& current) {
    switch (move.kind) {
        case Move::Kind::UndoCommitted:
            redo_.push_back(std::move(undo_.back()));
            undo_.pop_back();
            break;
        case Move::Kind::UndoPending:
            redo_.push_back(current);
            break;
        case Move::Kind::Redo:
            undo_.push_back(std::move(redo_.back()));
            redo_.pop_back();
            break;
    }
    ++generation_;
}

}  // namespace orvo::ui::clip
