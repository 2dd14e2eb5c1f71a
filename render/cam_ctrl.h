// The debug camera controller: flies a CamGame from an input record, as an orbit (the stick turns,
// zooms or pans the orbit by which buttons are held) or as a first-person camera (stick moves,
// pointer turns).
#pragma once
#include "host/os/types.h"

struct CamGame;
struct Input;

// Buttons of the input record the orbit control reads.
enum : u32 {
    CAMCTRL_ROTATE = 0x40000, // turn the orbit
    CAMCTRL_PAN = 0x80000,    // move the target; with CAMCTRL_ZOOM: move it up and down
    CAMCTRL_ZOOM = 0x100000,  // change the distance
};

struct CamCtrl {
    u32 type; // 1 first person, anything else orbit
    CamGame* camera;
    const Input* input;
};

CamCtrl* CamCtrl_New(CamGame* camera, const Input* input);
void CamCtrl_Delete(CamCtrl* c);
void CamCtrl_SetType(CamCtrl* c, unsigned int type);
void CamCtrl_Update(CamCtrl* c, float dt);
void CamCtrl_Update_Mouse(CamCtrl* c, float dt);
void CamCtrl_Update_Fps(CamCtrl* c, float dt);
