// What the engine core asks of the subsystems above it (controllers, the game state's stores and idle
// test, the physics world, font sets, the renderer's streamed items and managers), registered with the
// core before anything runs. Boot_Start and the root job call it; calling it again changes nothing.
#pragma once

void Startup_RegisterCoreServices();
