// The render callbacks the overlay queues into the bins 12 to 16 (the argument is the overlay).
#pragma once

void Overlay_MessageCB(void* overlay);
void Overlay_ElementsCB(void* overlay);
void Overlay_SystemElementsCB(void* overlay);
void Overlay_EffectsCB(void* overlay);
void Overlay_FadeCB(void* overlay);
void Overlay_MovieCB(void* overlay);
void Overlay_ViewportDividerCB(void* overlay);
void Overlay_CutsceneCB(void* overlay);
void Overlay_LoadingIconCB(void* overlay);
void Overlay_PromptCB(void* overlay);
void Overlay_HbmBanCB(void* overlay);
void Overlay_CursorCB(void* overlay);

// A rectangle over the whole 2D screen in a colour, blended.
void Overlay_FullScreenRect(float r, float g, float b, float a);
