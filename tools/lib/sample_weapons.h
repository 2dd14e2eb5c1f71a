// The sample city's damage objects and weapons: an explosive barrel beside the first mission's street
// with crates stacked round it, a turret south-east of the start that fires heat seekers at the hero
// once it comes near (the seeker itself, a projectile, is listed by no cell), a pane of glass in a box's
// face, a target whose hit opens the door across the street, and the textures of the barrel's health
// bar and of the glass shards.
#pragma once
#include <vector>

#include "tools/lib/city_gen.h"

class DatasetWriter;

std::vector<CityGenProp> SampleWeapons_Props();
// The health bar's full and empty textures ("bar_health", "bar_health_empty") and the shards' ("glass_shard").
void SampleWeapons_AddTextures(DatasetWriter& w);
