#pragma once
// The header at the left of every timeline lane: an on/off toggle (an eye, or
// a speaker for the audio kinds), the lane's icon and its label. The header
// flips the caller's flag; the caller turns a change into an edit.

#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <string>

namespace orvo::ui::track_header {

struct Kind {
    enum class Member : std::uint8_t { Screen, Camera, Zoom, Microphone, SystemAudio, SoundEffects, Annotations, Captions, Icon };
    Member member = Member::Screen;
    std::uint16_t icon = 0;  // the carried icon of Member::Icon

    static constexpr Kind screen() { return {Member::Screen}; }
    static constexpr Kind camera() { return {Member::Camera}; }
    static constexpr Kind zoom() { return {Member::Zoom}; }
    static constexpr Kind microphone() { return {Member::Microphone}; }
    static constexpr Kind system_audio() { return {Member::SystemAudio}; }
    static constexpr Kind sound_effects() { return {Member::SoundEffects}; }
    static constexpr Kind annotations() { return {Member::Annotations}; }
    static constexpr Kind captions() { return {Member::Captions}; }
    static constexpr Kind with_icon(std::uint16_t code) { return {Member::Icon, code}; }

    // Microphone, system audio and sound effects speak of muting.
    bool is_audio() const;
    // The icon's code point in the design system's icon font.
    std::uint16_t icon_code() const;
    // The tooltip of the toggle: the label and what the next click does.
    std::string toggle_text(const std::string& label, bool enabled) const;

    // Draws the header in `rect`; flips `enabled` on a click or keyboard
    // activation of the toggle. With `split` the toggle is the left 24 points
    // and the rest a label button: true when that was clicked or activated.
    bool show(tk::Ui& ui, const tk::Rect& rect, const std::string& label, bool& enabled, bool split) const;
};

}  // namespace orvo::ui::track_header
