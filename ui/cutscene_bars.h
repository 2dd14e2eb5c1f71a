// The cutscene letterbox: two black bars at the top and bottom of the screen with the cutscene's
// texts, drawn by the overlay in bin 13 while pausing is allowed, no fade runs and the game lock is
// not on. A fade or the game lock clears the bars and the flags at once; a cutscene sets them again
// each time it wants them.
//
//   Overlay::SetCutsceneRenderBar(amount)  bar height 0..1 (1: each bar 15% of the screen); ramp it
//                                          for bars that slide in and out
//   Overlay::SetCutsceneRenderFlag(flags)  the texts below (the paused flag is kept as it is)
//   Overlay::SetCutscenePaused(on)         the cutscene's pause: the overlay reports the game paused
//   CutsceneBars::Show(amount, flags)      both at once
#pragma once
#include "host/os/types.h"
#include "ui/overlay.h"

namespace CutsceneBars {
// Flags of Overlay::SetCutsceneRenderFlag.
constexpr u8 kSkipPrompt = 1;     // the skip prompt: the interaction icon and the text of kSkipText, upper left
constexpr u8 kPausedText = 4;     // the pause menu's cutscene text ("pausemenu" "cstext") in the middle
constexpr u8 kCentreMessage = 8;  // the text of kCentreText in the middle, in amber
// Language-file keys of the two fixed texts.
constexpr u32 kSkipText = 0x80BC5238;
constexpr u32 kCentreText = 0xA1ED0144;

inline void Show(float amount, u8 flags) {
    Overlay::SetCutsceneRenderBar(amount);
    Overlay::SetCutsceneRenderFlag(flags);
}
inline void Hide() {
    Show(0.0f, 0);
}
// The bar amount and the flags as the overlay holds them.
inline float Amount() {
    return Overlay::mpOverlay ? Overlay::mpOverlay->mfCutsceneBar : 0.0f;
}
inline u8 Flags() {
    return Overlay::mpOverlay ? Overlay::mpOverlay->mnCutsceneFlags : 0;
}
} // namespace CutsceneBars
