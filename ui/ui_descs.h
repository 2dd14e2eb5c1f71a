// Descriptor types of this subsystem. Stand-in until the subsystem lands: the registrations add no
// types yet, so descriptors of these types are refused by the descriptor manager.
#pragma once

void EffectDesc_Register();
void OverlayDesc_Register();
void VirtualKeyboardElementDesc_Register();
void GLTextMgrDesc_Register();
void ScrollCreditsDesc_Register();
