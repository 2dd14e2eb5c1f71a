// The sample disc's effects: the textures of the particles, the trails, the hint icons and the sun's
// lens flare, the neon sign's flip-book panels, and where the effects stand in the first world
// (worlds/city/city.at holds their archetypes).
#pragma once
#include "tools/lib/city_gen.h"
#include "tools/lib/dataset_writer.h"

// Textures and meshes into the global data set.
void SampleEffects_AddToDataset(DatasetWriter& w);
// The street lamp's projected pool of light ("fx_gobo"): alpha is how much the ground darkens.
GxImage SampleEffects_LampPool();
// The rain splashes, the dust, the sun and the neon sign.
void SampleEffects_AddToCity(CityGenOptions& o);
