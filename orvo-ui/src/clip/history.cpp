#include "orvo_ui/clip/history.hpp"

namespace orvo::ui::clip {

namespace {

// Whether the fields of one group are equal, each compared as Manifest's operator== does.
bool same_group(const core::Manifest& a, const core::Manifest& b, FieldGroup group) {
    switch (group) {
        case FieldGroup::Edit:
            return a.duration == b.duration && a.trim == b.trim && a.splits == b.splits && a.removed == b.removed &&
                   a.scenes == b.scenes;
        case FieldGroup::Cameras: return a.camera == b.camera && a.camera_clips == b.camera_clips;
        case FieldGroup::Style: return a.style == b.style;
        case FieldGroup::Captions:
            return a.hide_captions == b.hide_captions && a.caption_style == b.caption_style &&
                   a.caption_position == b.caption_position && a.caption_typography == b.caption_typography &&
                   a.captions == b.captions;
        case FieldGroup::SoundEffects: return a.sound_effects == b.sound_effects;
        case FieldGroup::Presenter: return a.presenter == b.presenter;
        case FieldGroup::Steps: return a.steps == b.steps;
        case FieldGroup::Ink: return a.ink == b.ink;
        case FieldGroup::Graphics: return a.graphics == b.graphics;
        case FieldGroup::Audio: return a.audio == b.audio;
        case FieldGroup::Zoom: return a.auto_zoom == b.auto_zoom && a.zoom == b.zoom;
    }
    return true;
}

constexpr FieldGroup kGroups[] = {FieldGroup::Edit,     FieldGroup::Cameras, FieldGroup::Style, FieldGroup::Captions, FieldGroup::SoundEffects, FieldGroup::Presenter,
                           FieldGroup::Steps,    FieldGroup::Ink,     FieldGroup::Graphics, FieldGroup::Audio, FieldGroup::Zoom};

}  // namespace

bool same_manifest(const core::Manifest& a, const core::Manifest& b, FieldGroups first) {
    for (const FieldGroup group : kGroups)
        if (first.has(group) && !same_group(a, b, group)) return false;
    return a == b;
}

History::History(core::Manifest opened, std::size_t limit) : limit_(limit) { undo_.push_back(std::move(opened)); }

void History::commit(const core::Manifest& current, FieldGroups changed) {
    if (!undo_.empty() && same_manifest(undo_.back(), current, changed)) return;
    redo_.clear();
    undo_.push_back(current);
    if (undo_.size() > limit_) undo_.pop_front();
    ++generation_;
}

bool History::at_last_snapshot(const core::Manifest& current, std::uint64_t revision, FieldGroups changed) const {
    if (undo_.empty()) return false;
    if (!compared_ || compared_->revision != revision || compared_->generation != generation_)
        compared_ = Compared{revision, generation_, same_manifest(undo_.back(), current, changed)};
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
