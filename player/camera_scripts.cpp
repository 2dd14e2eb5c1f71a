// The script classes of the fixed camera ("fixedcamera") and the follow camera ("ballnchaincamera").
// Each function takes the camera object first; the count includes it.
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "player/ballnchain_camera.h"
#include "player/camera_fixed.h"
#include "render/cam.h"

namespace {
// Each table is shared by all cameras of its class, made at the first GetKestrelClass and kept
// until DestroyKestrelClass.
KeptClassTable spFixedClass;
KeptClassTable spBallNChainClass;

struct Fn {
    const char* name;
    const char* longName;
    int params;
    VM::NativeFn fn;
};

// A class table made once and kept locked. Its functions are reached through it only: a global of a
// long name would outlive the camera (it goes with the player manager).
template <size_t N> VM::VMObject* MakeClass(KeptClassTable& table, const Fn (&fns)[N]) {
    if (table) return table;
    table = VM::NewTable(nullptr);
    // The table stays null after a failure, so the next call tries again.
    if (!table) return nullptr;
    // The lock comes before the functions are added, so the table is already held while it is
    // filled.
    VM::LockObject(table);
    for (const Fn& f : fns)
        DScriptMgr::AddClassFunction(table, f.name, f.longName, f.params, f.fn, nullptr);
    return table;
}

void Release(KeptClassTable& table) {
    if (!table) return;
    // The object is unlocked while the pointer still names it. Clearing the pointer then makes a
    // second release do nothing and lets MakeClass build a new table.
    VM::UnlockObject(table);
    table = nullptr;
}

// Looks up the object by the type's id and asks it again before the cast, so a camera of the other
// class gives null.
template <class T> T* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(T::kTypeId));
    return o && o->IsKestrelType(int(T::kTypeId)) ? static_cast<T*>(o) : nullptr;
}

// Setters of the fixed camera: one number.
template <void (*Set)(CameraFixed*, float)> void FixedSet(int, int) {
    CameraFixed* c = Self<CameraFixed>();
    float f;
    // An argument that is not a number leaves the setting as it was. Set is a template argument,
    // so each setter becomes a native function of its own with the plain two-integer signature.
    if (c && ScriptArg::Number(1, &f)) Set(c, f);
}

void ReturnEye(int result, const V_t* eye, int axis) {
    // A result of -1 returns nothing. Otherwise a number is returned even without a camera, in
    // which case it is 0.
    if (result == -1) return;
    VM::ReturnNumber(result, eye ? (&eye->x)[axis] : 0.0f);
}

template <int Axis> void FixedGetPos(int, int result) {
    CameraFixed* c = Self<CameraFixed>();
    ReturnEye(result, c ? &c->GetPos() : nullptr, Axis);
}

bool ReadPoint(V_t* p) {
    float x, y, z;
    // The point is written only after all three numbers have been read, so one bad argument leaves
    // the camera where it was.
    if (!ScriptArg::Number(1, &x) || !ScriptArg::Number(2, &y) || !ScriptArg::Number(3, &z)) return false;
    *p = V_t{{x, y, z}};
    return true;
}

void FixedSetPos(int, int) {
    CameraFixed* c = Self<CameraFixed>();
    V_t p;
    if (c && ReadPoint(&p)) c->SetPos(p);
}

// The indexes 2, 1 and 0 stand for forward, up and left and follow the order of the offset fields
// in CameraFixed. Reordering those fields would make these functions set the wrong ones.
const Fn kFixedFns[] = {
    {"setcamfwdoffset", "fixedcam_setcamforwardoffset", 2,
     FixedSet<[](CameraFixed* c, float v) { c->SetCamOffset(2, v); }>},
    {"setcamupoffset", "fixedcam_setcamupoffset", 2, FixedSet<[](CameraFixed* c, float v) { c->SetCamOffset(1, v); }>},
    {"setcamleftoffset", "fixedcam_setcamleftoffset", 2,
     FixedSet<[](CameraFixed* c, float v) { c->SetCamOffset(0, v); }>},
    {"setlookatfwdoffset", "fixedcam_setlookatforwardoffset", 2,
     FixedSet<[](CameraFixed* c, float v) { c->SetLookAtOffset(2, v); }>},
    {"setlookatupoffset", "fixedcam_setlookatupoffset", 2,
     FixedSet<[](CameraFixed* c, float v) { c->SetLookAtOffset(1, v); }>},
    {"setlookatleftoffset", "fixedcam_setlookatleftoffset", 2,
     FixedSet<[](CameraFixed* c, float v) { c->SetLookAtOffset(0, v); }>},
    {"setLagTime", "fixedcam_setLagTime", 2, FixedSet<[](CameraFixed* c, float v) { c->SetLagTime(v); }>},
    {"getposx", "fixedcam_getposx", 1, FixedGetPos<0>},
    {"getposy", "fixedcam_getposy", 1, FixedGetPos<1>},
    {"getposz", "fixedcam_getposz", 1, FixedGetPos<2>},
    {"setpos", "fixedcam_setpos", 4, FixedSetPos},
};

void BncChangeDescriptor(int, int) {
    BallNChainCamera* c = Self<BallNChainCamera>();
    if (!c) return;
    c->ChangeDescriptor(int(DScriptMgr::GetKeyArg(1)));
}

void BncReset(int, int) {
    // The script's truth value is passed on as exactly 1 or 0.
    if (BallNChainCamera* c = Self<BallNChainCamera>()) c->Reset(VM::GetAsBool(1) ? 1 : 0);
}

template <int Axis> void BncGetPos(int, int result) {
    BallNChainCamera* c = Self<BallNChainCamera>();
    ReturnEye(result, c ? &c->GetPos() : nullptr, Axis);
}

void BncSetPos(int, int) {
    BallNChainCamera* c = Self<BallNChainCamera>();
    V_t p;
    if (c && ReadPoint(&p)) c->SetPos(p);
}

const Fn kBallNChainFns[] = {
    {"changedesc", "ballnchain_changedesc", 2, BncChangeDescriptor},
    {"reset", "ballnchain_reset", 2, BncReset},
    {"getposx", "ballnchain_getposx", 1, BncGetPos<0>},
    {"getposy", "ballnchain_getposy", 1, BncGetPos<1>},
    {"getposz", "ballnchain_getposz", 1, BncGetPos<2>},
    {"setpos", "ballnchain_setpos", 4, BncSetPos},
};
} // namespace

VM::VMObject* CameraFixed::GetKestrelClass() {
    return MakeClass(spFixedClass, kFixedFns);
}
void CameraFixed::DestroyKestrelClass() {
    Release(spFixedClass);
}
// Uses its own table, so releasing the fixed camera's class leaves this one in place.
VM::VMObject* BallNChainCamera::GetKestrelClass() {
    return MakeClass(spBallNChainClass, kBallNChainFns);
}
void BallNChainCamera::DestroyKestrelClass() {
    Release(spBallNChainClass);
}
