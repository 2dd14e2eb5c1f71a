// What the players answer to the layers below them (physics, level objects, persons): where player i
// stands, its matrix and person, the camera shake a hurt player feels, the aim stick's dead zone. The
// player manager's answers are registered at start-up; until then there are no players and the dead
// zone is the manager's default.
#pragma once
#include "core/math_types.h"

class PersonSim;

struct PlayerQueries {
    const V_t* (*pos)(int i);
    const Mtx_t* (*mtx)(int i);
    PersonSim* (*personSim)(int i);
    void (*cameraShake)(float strength, float time);
    float (*aimDeadZone)();
};

void Players_SetQueries(const PlayerQueries& queries);

// Null when player i is not there.
const V_t* Players_GetPos(int i);
const Mtx_t* Players_GetMtx(int i);
PersonSim* Players_GetPersonSim(int i);
void Players_CameraShake(float strength, float time);
float Players_AimDeadZone();
