#pragma once
// The voice-over screen's parts: the transport row with the progress bar
// under it, and where the preview goes in the central area.

#include "orvo_ui/toolkit/ui.hpp"
#include "orvo_ui/voiceover/take.hpp"

#include "orvo_i18n/text.hpp"

#include <cstdint>
#include <utility>

namespace orvo::ui::voiceover {

inline constexpr Text kPreparing{"Підготовка мікрофона…", "Preparing microphone…"};
inline constexpr Text kAdding{"Додавання озвучення…", "Adding voiceover…"};
inline constexpr Text kRecording{"Триває запис голосу", "Recording voiceover"};
inline constexpr Text kFinish{"Завершити озвучення", "Finish voiceover"};
inline constexpr std::uint16_t kRecordGlyph = 0xE118;
inline constexpr std::uint16_t kFinishGlyph = 0xE167;
inline constexpr tk::Color32 kRecordColor{246, 86, 59, 255};

// The transport row: the state (spinner and "Preparing microphone…" or
// "Adding voiceover…", or the record glyph and "Recording voiceover"), the
// readout "playhead / end", "Finish voiceover" (also the key of the action
// bound to plain Space, while recording) and "Cancel" (also Escape), continued
// on a new line where the window is too narrow for them, then the progress bar
// as wide as the row. Finish stops the take; whether the user cancelled, after
// which the caller returns the playhead to the take's start and drops the take.
bool transport(tk::Ui& ui, Take& take, Tick playhead);

// The preview in an area: as large as fits at the canvas's aspect ratio, centred.
tk::Rect preview_rect(const tk::Rect& area, std::pair<std::uint32_t, std::uint32_t> canvas);

}  // namespace orvo::ui::voiceover
