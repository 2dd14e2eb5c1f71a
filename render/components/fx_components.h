// The effect components: particles, trails, flip-book, blinking, rotating and shearing meshes,
// billboards, hint icons, lens flares, lightning, water, projected decals and texture projection.
#pragma once

// Keeps every effect component factory in the program (each registers itself at static initialisation).
void FxComponentFactoriesForceLink();
