#pragma once
// The tour's practice pad: a small field on which the user moves the
// pointer, left-clicks and right-clicks a target and draws a line with the
// drawing key, one instruction at a time, with a ripple for each click and
// the line fading once the key is released. Nothing is recorded.

#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvo::ui::onboarding {

enum class PracticeStage : std::uint8_t { Move, LeftClick, RightClick, Draw, Release, Done };

inline constexpr Text kPadLabel{"Поле для вправ", "Gesture practice pad"};
inline constexpr Text kTryAgain{"Повторити вправу", "Try again"};
inline constexpr std::size_t kMaxPoints = 512;
inline constexpr float kPadHeight = 94;
inline constexpr float kTargetRadius = 24;

// The stage's instruction before the drawing keys are named in it.
const Text& instruction(PracticeStage stage);

struct Ripple {
    tk::Vec2 centre;  // from the pad's top left corner
    double start = 0;
};

struct Practice {
    std::optional<Ripple> ripple;
    std::optional<double> released_at;
    std::vector<tk::Vec2> points;  // from the pad's top left corner
    std::optional<tk::Vec2> entry_point;
    PracticeStage stage = PracticeStage::Move;

    // What the pad saw in one frame, in the pad's layer coordinates.
    struct Input {
        tk::Rect pad;
        double now = 0;
        std::optional<tk::Vec2> pointer;      // only while the pad is hovered
        bool hovered_or_dragged = false;
        bool held = false;                    // the drawing key's modifier is down
        bool primary_click = false, secondary_click = false;
        bool dragging = false;                // dragged with the primary button down
        std::optional<tk::Vec2> interaction;  // the pointer of that interaction
        std::optional<tk::Vec2> press_origin;
    };
    // One frame's change of stage and line; whether the crosshair shows.
    bool advance(const Input& in);
    // Back to the start, everything emptied.
    void reset() { *this = Practice{}; }
};

// The instruction, the pad with its feedback, and "Try again" once done.
void show(Practice& practice, tk::Ui& ui);

}  // namespace orvo::ui::onboarding
