// The render callbacks the overlay queues into the bins 12 to 16 (the argument is the overlay).
#pragma once

void Overlay_MessageCB(void* overlay);
void Overlay_ElementsCB(void* overlay);
void Overlay_SystemElementsCB(void* overlay);
void Overlay_EffectsCB(void* overlay);
void Overlay_FadeCB(void* overlay);
void Overlay_MovieCB(void* overlay);
void Overlay_ViewportDividerCB(void* overlay);
void Overlay_PipBorderCB(void* overlay);
void Overlay_CutsceneBarsCB(void* overlay);
void Overlay_CutsceneCB(void* overlay);
void Overlay_LoadingIconCB(void* overlay);
void Overlay_PromptCB(void* overlay);
void Overlay_HbmBanCB(void* overlay);
void Overlay_CursorCB(void* overlay);

// A rectangle over the whole 2D screen in a colour, blended.
void Overlay_FullScreenRect(float r, float g, float b, float a);

// The title screen's background (bin 13) and centre with its prompt (bin 15).
void Overlay_TitleBackgroundCB(void* overlay);
void Overlay_TitleCentreCB(void* overlay);
void Overlay_TitleBandsCB(void* overlay);
// The blink of the prompts: the alpha with the icon timer's dip (the timer starts again after a cycle).
float Overlay_Blink(float alpha, float stay, float fade);
// One cursor quad (or its four tinted quarters) hanging below and right of (x, y).
void Overlay_DrawCursor(float x, float y, float w, float h, int player, int channel);
struct vec2f;
// The divider pieces of the active viewports: corners and tile counts, texture keys; how many.
int Overlay_DividerPieces(vec2f out[5][5], unsigned keys[5]);
// The border of the picture-in-picture rectangle (standard-definition units, y up): four mitred
// trapezoids, each as a quad's four corners; how many (0 without a camera manager).
constexpr float kPipBorder = 10.0f;
constexpr unsigned kPipBorderTexture = 0xAE01AF17;
int Overlay_PipBorderPieces(vec2f out[4][4]);
