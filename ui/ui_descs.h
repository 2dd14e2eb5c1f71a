// Descriptor types of this subsystem ("effect" and "overlay": ui/overlay_desc.h; "freetype": the text
// manager, ui/gl_text_mgr_desc.cpp; "virtualkeyboardelement": ui/virtual_keyboard.cpp; "scrollcredits":
// ui/scroll_credits.cpp).
#pragma once

void EffectDesc_Register();
void OverlayDesc_Register();
void VirtualKeyboardElementDesc_Register();
void GLTextMgrDesc_Register();
void ScrollCreditsDesc_Register();
