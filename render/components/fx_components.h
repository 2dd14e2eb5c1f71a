// The effect components: particles, trails, flip-book, blinking, rotating and shearing meshes,
// billboards, hint icons and lens flares.
#pragma once

// Keeps every effect component factory in the program (each registers itself at static initialisation).
void FxComponentFactoriesForceLink();
