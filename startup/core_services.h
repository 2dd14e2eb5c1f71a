// What the engine core and the lower layers ask of the subsystems above them (controllers, the game
// state's stores and idle test, the physics world, font sets, the renderer's streamed items and managers,
// the attack phantoms' hit listeners, whether enemies stand near a player), registered before anything
// runs. Boot_Start and the root job call it; calling it again changes nothing.
#pragma once

void Startup_RegisterCoreServices();
