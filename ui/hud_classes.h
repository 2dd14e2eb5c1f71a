// Lets go of the script class tables of the heads-up display's elements and buttons (the overlay's
// teardown).
#pragma once

void OverlayHud_DestroyKestrelClasses();
