#pragma once
// The onboarding tour: nine steps walked in a fixed order, the progress kept
// in the user defaults between runs, the actions its controls report, and
// the forward and backward buttons shared by the card and the editor bar.

#include "orvo_ui/onboarding/practice.hpp"
#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_platform/app_storage.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvo::ui::shell {

inline constexpr const char* kTourKey = "orvoplenk.onboarding.v1";
inline constexpr const char* kTourProjectKey = "orvoplenk.onboarding.project";
inline constexpr std::uint64_t kTourSteps = 9;
inline constexpr std::uint64_t kHideTour = 10;
inline constexpr std::uint64_t kFinishTour = 11;

struct TourProgress {
    enum class Kind : std::uint8_t { Fresh, At, Done };
    Kind kind = Kind::Fresh;
    std::uint64_t step = 0;  // for At

    static TourProgress fresh() { return {}; }
    static TourProgress at(std::uint64_t n) { return {Kind::At, n}; }
    static TourProgress done() { return {Kind::Done, 0}; }
    // 0, n or -1.
    std::int64_t stored() const;
    bool operator==(const TourProgress&) const = default;
};

// Steps 3, 4, 5, 6, 8 and 9 run in the editor; 1, 2 and 7 are cards.
bool in_editor_step(std::uint64_t id);
// The 1-based place of the step in the walk 1, 7, 2, 3, 4, 8, 5, 9, 6; 0 for no step.
std::uint64_t tour_position(std::uint64_t id);
// The ids before and after the step in the walk; none at the ends.
std::optional<std::uint64_t> tour_previous(std::uint64_t id);
std::optional<std::uint64_t> tour_following(std::uint64_t id);
// The step's icon code point, title and body in the current language.
std::uint16_t tour_icon(std::uint64_t id);
std::string tour_title(std::uint64_t id);
std::string tour_body(std::uint64_t id);
const Text& tour_body_text(std::uint64_t id);
// "OrvoPlenk tour · 7 / 9".
std::string tour_counter(std::uint64_t id);

// A folder path from a file URL of the user defaults; none for another URL.
std::optional<std::filesystem::path> path_of_file_url(const platform::FileUrl& url);

// Where a card goes on a screen of content rectangle `screen`: its width,
// the spotlight hole around the target (none when the grown target misses
// the screen), and the point the card is anchored at with the card's own
// point there (0, 0 top left; 0, 1 bottom left; 0.5, 0.5 centre).
// With a hole the card goes above it when the hole lies in the lower half,
// else below it. Once the card's size is known (`card`, as the frame before
// drew it), a card that would run out of the screen 10 points in from its
// edges goes to the other side of the hole, else beside it, else as far
// as it must to stay inside.
struct CardPlacement {
    float width = 0;
    std::optional<tk::Rect> hole;
    tk::Vec2 anchor;
    tk::Vec2 pivot;
};
CardPlacement card_placement(const tk::Rect& screen, const std::optional<tk::Rect>& target,
                             std::optional<tk::Vec2> card = std::nullopt);

struct Tour {
    onboarding::Practice practice;
    std::uint64_t step = 0;  // 0: not shown
    TourProgress saved;
    std::optional<std::filesystem::path> project;
    std::uint64_t capture_mode = 0;
    std::optional<tk::Rect> target;
    // The target the last `show` took (none when it had none).
    std::optional<tk::Rect> shown_target;
    // The size of the card the last `show` drew (none before the first), and
    // how much of its height was not its scrolled body.
    std::optional<tk::Vec2> card_size;
    float card_chrome = 0;
    bool dirty = false;

    static Tour load(const platform::UserDefaults& defaults);
    // Writes the progress and the project key when dirty; the file is saved.
    void flush(platform::UserDefaults& defaults);
    void restart();
    // Applies a control's action (0: none); a repaint is asked of the context when given.
    void apply(std::uint64_t action, tk::Context* ctx);

    // The forward button of a step: sets `action` when clicked.
    static tk::Response next_button(tk::Ui& ui, std::uint64_t step, std::uint64_t& action);
    // "Back" (not on step 1), "Remind me next launch" and "Skip tour".
    static void navigation(tk::Ui& ui, std::uint64_t step, std::uint64_t& action);

    // Draws the card of steps 1, 2 and 7 over the dimmed screen with a
    // spotlight on the target, or for the editing steps the target's outline;
    // the target is taken. True in the frame the practice recording was asked for.
    bool show(tk::Context& ctx);
};

}  // namespace orvo::ui::shell
