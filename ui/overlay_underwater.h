// The overlay's underwater effect: its script function ("underwatereffect") creates or destroys it;
// the overlay's update advances it and its render queues it.
#pragma once

// overlay:underwatereffect(on): a non-zero value creates the effect (once), zero destroys it. Called
// as a method (the overlay first) or as a global function.
void Overlay_DUnderwaterEffect(int nargs, int result);
// Destroys the effect with the overlay.
void Overlay_DestroyUnderwater();
