// The camera and lock-on descriptor types: their records, registration, and lookup by name with a
// report and the table's defaults when the descriptor is not loaded.
#pragma once
#include "host/os/types.h"

struct FixedCamDesc {
    f32 camleftoffset, camupoffset, camfwdoffset;
    f32 lookatleftoffset, lookatupoffset, lookatfwdoffset;
    f32 LagTime;
};
static_assert(sizeof(FixedCamDesc) == 28, "a fixedcamera descriptor is 28 bytes");

struct BallNChainCamDesc {
    f32 mindist;
    f32 desiredYoffset;
    f32 lookatYoffset;
    f32 horizrotspeed; // radians per second
    f32 vertrotspeed;
    f32 rotationsensitivity;
    f32 cameraradius;
    f32 maxvertangle; // radians
    f32 minvertangle;
    f32 movefactor;
    f32 distspeed;
    f32 transitionspeed;
};
static_assert(sizeof(BallNChainCamDesc) == 48, "a ballnchaincamera descriptor is 48 bytes");

struct LockOnMgrDesc {
    f32 timetoleavewithoutlockon;
    f32 timetowaitforplayerinput;
    f32 timetomovetotarget;
};
static_assert(sizeof(LockOnMgrDesc) == 12, "a lockonmgr descriptor is 12 bytes");

struct BaseCamDesc;
struct CamFPSDesc;

// The descriptor of that name and of the type, or, when none is loaded, a record of the type's
// defaults (reported). Values that are not finite numbers are reported and take their defaults.
// Never null.
const BaseCamDesc* BaseCamDesc_Find(const char* name);
const CamFPSDesc* CamFPSDesc_Find(const char* name);
const FixedCamDesc* FixedCamDesc_Find(const char* name);
const BallNChainCamDesc* BallNChainCamDesc_Find(const char* name);
const LockOnMgrDesc* LockOnMgrDesc_Find(const char* name);
// The "ballnchaincamera" descriptor of that name key, checked as above; null when there is none of
// that type.
const BallNChainCamDesc* BallNChainCamDesc_FindID(int nameKey);
// The defaults of "ballnchaincamera".
const BallNChainCamDesc* BallNChainCamDesc_Defaults();

void FixedCamDesc_Register();
void BallNChainCamDesc_Register();
void LockOnMgrDesc_Register();
