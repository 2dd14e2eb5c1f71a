// Descriptor types of this subsystem ("effect" and "overlay": ui/overlay_desc.h; "freetype": the text
// manager, ui/gl_text_mgr_desc.cpp). The virtual keyboard's and the scrolling credits' registrations add no
// types yet, so descriptors of those types are refused by the descriptor manager.
#pragma once

void EffectDesc_Register();
void OverlayDesc_Register();
void VirtualKeyboardElementDesc_Register();
void GLTextMgrDesc_Register();
void ScrollCreditsDesc_Register();
