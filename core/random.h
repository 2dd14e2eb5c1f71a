// Seeding of the engine's random generator (eng::rand, 0 .. eng::kRandMax).
#pragma once

// Seeds the generator with the OS tick; called once at system start.
void BrixRand_Open();
