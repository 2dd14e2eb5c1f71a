#include "ui/gamma_ramp_desc.h"
#include "ui/ui_descs.h"

// "effect" is still to come; "gammaramp" is registered after it.
void EffectDesc_Register() {
    GammaRampDesc_Register();
}
void OverlayDesc_Register() {}
void VirtualKeyboardElementDesc_Register() {}
void ScrollCreditsDesc_Register() {}
