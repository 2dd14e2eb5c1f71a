/*
 * Defines two descriptor registrations as empty functions, so calling them registers nothing.
 */
#include "ui/ui_descs.h"

void VirtualKeyboardElementDesc_Register() {}
void ScrollCreditsDesc_Register() {}
