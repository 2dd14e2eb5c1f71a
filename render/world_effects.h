// The world effects of a running world: decals, halos and trees (game managers of a mission).
#pragma once
#include "render/decal_mgr.h"
#include "render/halo_mgr.h"
#include "render/tree_mgr.h"
