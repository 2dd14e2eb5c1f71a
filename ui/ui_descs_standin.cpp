#include "ui/ui_descs.h"

void EffectDesc_Register() {}
void OverlayDesc_Register() {}
void VirtualKeyboardElementDesc_Register() {}
void GLTextMgrDesc_Register() {}
void ScrollCreditsDesc_Register() {}
