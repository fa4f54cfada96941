#pragma once
// The live guide of the tour's practice recording: the hints the mini panel
// shows one at a time (what to try in the recording), with "Next" to step on.

#include "orvo_capture/devices.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvo::ui::onboarding::live {

inline constexpr Text kTitle{"Пробний запис", "Practice recording"};
inline constexpr Text kNext{"Далі", "Next"};

inline constexpr Text kPointer{
    "У межах запису проведіть курсор до кнопки, клацніть і перемістіть його до іншої деталі.",
    "Inside the capture area, move to a button, click it, then point to a different detail."};
inline constexpr Text kTypingZoom{
    "Клацніть у текстовому полі й введіть кілька слів, щоб спробувати зум до місця введення.",
    "Click a text field and type a few words to try zooming to the typing position."};
inline constexpr Text kCamera{
    "Подивіться в камеру й помахайте рукою. Після запису зможете пересунути камеру в кадрі.",
    "Look at the camera and wave. After recording you can reposition your camera in the frame."};
inline constexpr Text kMicrophone{
    "Скажіть у мікрофон коротку фразу. У редакторі прослухайте її на доріжці мікрофона.",
    "Say a short sentence into the microphone. Listen to it on the microphone track in the editor."};
inline constexpr Text kSystemAudio{"Відтворіть звук в іншому застосунку. Він потрапить на окрему звукову доріжку.",
                                   "Play a sound in another app. It will have its own audio track."};
inline constexpr Text kDrawing{
    "Затисніть Option, обведіть деталь мишею й відпустіть клавішу. Штрих залишиться на таймлайні.",
    "Hold Option, draw around a detail, then release the key. The stroke stays on the timeline."};
inline constexpr Text kPause{"Натисніть паузу на мініпанелі, а за мить продовжте запис.",
                             "Pause using the mini panel, then resume recording after a moment."};
inline constexpr Text kStop{
    "Натисніть квадрат «Зупинити». OrvoPlenk підготує запис і відкриє його для монтажу.",
    "Press the square Stop button. OrvoPlenk will prepare your recording and open it for editing."};

struct LiveGuide {
    std::vector<Text> steps;  // 3 to 8
    std::size_t current = 0;  // below steps.size()

    // The hints for these capture choices, at the first.
    static LiveGuide make(const capture::Devices& devices);

    // "{current + 1} / {steps}".
    std::string position() const;
    bool on_last() const { return current + 1 >= steps.size(); }
    // The current hint with the drawing keys the user has bound named in it.
    std::string hint(const tk::Context& ctx) const;
    // On to the next hint; the last stays.
    void advance() {
        if (!on_last()) ++current;
    }
};

// Draws the guide in the ui: the title row (title, position and, before the
// last hint, the small "Next" button at its right end), then the hint
// wrapped, in the lines an area `height` points high holds below the title
// row (the last ending in an ellipsis when the hint goes on; `shortened` then
// gives the hint's area, for the owner to show the whole hint on hover).
// Whether "Next" was pressed in this frame; the guide is unchanged.
bool show(const LiveGuide& guide, tk::Ui& ui, float height = std::numeric_limits<float>::infinity(),
          std::optional<tk::Rect>* shortened = nullptr);

}  // namespace orvo::ui::onboarding::live
