// The descriptor types "basecamera", "camera3rdperson", "camerafps", "fixedcamera",
// "ballnchaincamera" and "lockonmgr".
#include "player/camera_descs.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "player/base_camera.h"
#include "player/player_mgr.h"
#include "player/player_mgr_internal.h"

namespace {
constexpr f32 kPi = 3.14159265f;
// Turns degrees into radians, so 150 * kDeg is about 2.618.
constexpr f32 kDeg = kPi / 180.0f;

// The field's own name becomes the row's name, so renaming a field in the record also renames the
// setting. The offset is taken from the record, which leaves the rows free to stand in another
// order than the fields.
#define F(rec, name, def, mn, mx) Desc::Float(DESC_FLOAT, #name, offsetof(rec, name), def, mn, mx)
// As F, but typed as an angle; the default and range are written in radians.
#define A(rec, name, def, mn, mx) Desc::Float(DESC_ANGLE, #name, offsetof(rec, name), def, mn, mx)

const DescriptorEntry aBaseCamRows[] = {
    Desc::Group("settings"),
    F(BaseCamDesc, fov, 45, 0, 90),
    F(BaseCamDesc, near, 1, 0.1f, 5),
};

const DescriptorEntry a3rdPersonRows[] = {
    Desc::Group("settings"),
    F(Camera3rdPersonDesc, eyeoffset, 2, -100, 100),
    Desc::Vector("initposition", offsetof(Camera3rdPersonDesc, initposition), 0, 3.5f, -8),
    Desc::Int(DESC_INT, "isfollowjump", offsetof(Camera3rdPersonDesc, isfollowjump), 0),
    F(Camera3rdPersonDesc, springconst, 4, 0, 10),
    F(Camera3rdPersonDesc, dampconst, 1, 0, 10),
    A(Camera3rdPersonDesc, pitchmaxangel, 150 * kDeg, 0, kPi),
    A(Camera3rdPersonDesc, pitchminangel, 30 * kDeg, 0, kPi),
    F(Camera3rdPersonDesc, sensitive, 0.1f, 0, 1),
    Desc::Int(DESC_INT, "isautorecover", offsetof(Camera3rdPersonDesc, isautorecover), 1),
    F(Camera3rdPersonDesc, movevel, 8, 0, 10),
    F(Camera3rdPersonDesc, moveacc, 2, 0, 10),
};

const DescriptorEntry aCamFPSRows[] = {
    Desc::Group("settings"),
    A(CamFPSDesc, minpitch, 15 * kDeg, -15 * kDeg, 85 * kDeg),
    A(CamFPSDesc, maxpitch, 165 * kDeg, -15 * kDeg, 85 * kDeg),
    F(CamFPSDesc, turnspeed, 1, 0, 10),
    F(CamFPSDesc, yoffsettoplayerpos, 2, 0, 100),
    F(CamFPSDesc, transitionspeed, 4, 0.1f, 10),
};

// The rows run forward, up, left while the record runs left, up, forward; the offsets keep them
// matched.
const DescriptorEntry aFixedCamRows[] = {
    Desc::Group("settings"),
    F(FixedCamDesc, camfwdoffset, -10, -20, 50),
    F(FixedCamDesc, camupoffset, 5, 0, 30),
    F(FixedCamDesc, camleftoffset, 0, -20, 20),
    F(FixedCamDesc, lookatfwdoffset, 15, -20, 50),
    F(FixedCamDesc, lookatupoffset, 3, -20, 20),
    F(FixedCamDesc, lookatleftoffset, 0, -20, 20),
    F(FixedCamDesc, LagTime, 0.25f, 0, 3),
};

// The default vertical limits are 70 and -25 degrees, and their ranges stop at 89 degrees either
// way. The default horizontal speed is half a turn per second.
const DescriptorEntry aBallNChainRows[] = {
    Desc::Group("settings"),
    F(BallNChainCamDesc, mindist, 8, 1, 50),
    F(BallNChainCamDesc, desiredYoffset, 3, 0, 10),
    F(BallNChainCamDesc, lookatYoffset, 1.5f, 0, 10),
    A(BallNChainCamDesc, horizrotspeed, kPi, 0, 4 * kPi),
    F(BallNChainCamDesc, vertrotspeed, 0.5f, 0, 10),
    F(BallNChainCamDesc, rotationsensitivity, 0.1f, 0, 1),
    F(BallNChainCamDesc, cameraradius, 0.5f, 0, 3),
    F(BallNChainCamDesc, movefactor, 0.1f, 0, 5),
    F(BallNChainCamDesc, distspeed, 4, 0, 10),
    F(BallNChainCamDesc, transitionspeed, 4, 0, 10),
    A(BallNChainCamDesc, maxvertangle, 1.2217305f, 0, 1.553343f),
    A(BallNChainCamDesc, minvertangle, -0.43633232f, -1.553343f, 0),
};

#define I(rec, name, def) Desc::Int(DESC_INT, #name, offsetof(rec, name), def)
#define V(rec, name, x, y, z) Desc::Vector(#name, offsetof(rec, name), x, y, z)
// Colours are written here as 0 to 255, while PlayerMgrDesc_Fixup leaves them as 0 to 1 in the
// finished record. Defaults and ranges in this table must stay in the unscaled form.
const DescriptorEntry aPlayerMgrRows[] = {
    Desc::Group("settings"),
    Desc::Ranged(V(PlayerMgrDesc, camerainitpos, 0, 5, 0), -100, 100),
    Desc::Ranged(V(PlayerMgrDesc, p2relativepos, 1.1f, 0, 0), -100, 100),
    F(PlayerMgrDesc, camfovratio, 1, 0.1f, 10),
    F(PlayerMgrDesc, createplayerdis, 2.2f, 0.5f, 10),
    F(PlayerMgrDesc, maxdissq, 400, 0.5f, 10),
    Desc::Ranged(I(PlayerMgrDesc, lifecount, 1), 0, 10),
    Desc::Group("activatetext"),
    Desc::Ranged(V(PlayerMgrDesc, p1color, 65, 85, 212), 0, 255),
    Desc::Ranged(V(PlayerMgrDesc, p2color, 162, 28, 49), 0, 255),
};
#undef I
#undef V

const DescriptorEntry aLockOnRows[] = {
    Desc::Group("settings"),
    F(LockOnMgrDesc, timetoleavewithoutlockon, 0.5f, 0, 5),
    F(LockOnMgrDesc, timetowaitforplayerinput, 0.2f, 0, 5),
    F(LockOnMgrDesc, timetomovetotarget, 0.2f, 0, 5),
};
#undef F
#undef A

// The row count comes from the array type and cannot drift from the table, but nothing ties T to
// the rows: the caller must name the record that the offsets were taken from.
template <class T, size_t N>
void Register(const char* type, const DescriptorEntry (&rows)[N], DescMgr::RecordFn fixup = nullptr) {
    DescMgr::RegisterType(int(Cinder::Crc32(type).Value()), type, nullptr, fixup, int(sizeof(T)), rows,
                          int(N), nullptr);
}

// A camera's numbers are checked against the ranges of its rows as well: a finite value far past them
// (a chain of -3e38) would put the eye where nothing can be drawn.
template <class T, size_t N> void RegisterCamera(const char* type, const DescriptorEntry (&rows)[N]) {
    // Types registered through plain Register, here "lockonmgr" and "playermgr", do not get the
    // range check that follows.
    Register<T>(type, rows);
    DescMgr::CheckRanges(int(Cinder::Crc32(type).Value()));
}

// The table's defaults as loading leaves a record (fixed up), made on first use.
template <class T, size_t N>
const T* Defaults(const DescriptorEntry (&rows)[N], DescMgr::RecordFn fixup = nullptr) {
    // There is one record for each pair of T and N, not for each table: two tables of the same
    // length for the same T would share it, and the first one used would fill it.
    static T record;
    static bool made = false;
    if (!made) {
        // Clears whatever the rows do not cover before the defaults are written.
        std::memset(&record, 0, sizeof record);
        DescMgr::SetDefaults(&record, rows, int(N), 0);
        // Must follow SetDefaults, whose values it converts, and must run once: a second pass
        // would turn a colour of 65 / 255 = 0.255 into 0.001.
        if (fixup) fixup(&record);
        made = true;
    }
    return &record;
}

// The descriptor of that name key and type (its values that are not finite numbers were refused when
// it was loaded). Null when there is none.
template <class T> const T* Checked(const char* type, int nameKey) {
    // Without a manager the lookup counts as a miss, so Find still has a record to return.
    if (!DescMgr::mpMgr) return nullptr;
    return static_cast<const T*>(DescMgr::FindID(nameKey, int(Cinder::Crc32(type).Value())));
}

template <class T, size_t N>
const T* Find(const char* type, const char* name, const DescriptorEntry (&rows)[N],
              DescMgr::RecordFn fixup = nullptr) {
    // The name picks the record and the type must match too. A hit is returned as the manager's
    // own record, not a copy.
    if (const T* found = Checked<T>(type, int(Cinder::Crc32(name).Value()))) return found;
    // Reported on each miss, so look the descriptor up once and keep the pointer instead of
    // calling this every frame.
    OSReport("Camera: %s descriptor \"%s\" is not loaded, its defaults are used\n", type, name);
    return Defaults<T>(rows, fixup);
}
} // namespace

void BaseCamDesc_Register() {
    RegisterCamera<BaseCamDesc>("basecamera", aBaseCamRows);
}
void Camera3rdPersonDesc_Register() {
    RegisterCamera<Camera3rdPersonDesc>("camera3rdperson", a3rdPersonRows);
}
void CamFPSDesc_Register() {
    RegisterCamera<CamFPSDesc>("camerafps", aCamFPSRows);
}
void FixedCamDesc_Register() {
    RegisterCamera<FixedCamDesc>("fixedcamera", aFixedCamRows);
}
void BallNChainCamDesc_Register() {
    RegisterCamera<BallNChainCamDesc>("ballnchaincamera", aBallNChainRows);
}
void LockOnMgrDesc_Register() {
    Register<LockOnMgrDesc>("lockonmgr", aLockOnRows);
}

void PlayerMgrDesc_Register() {
    // The same fixup goes to the registration and to the lookup's defaults; if one lacked it,
    // colours would be in 0 to 1 or 0 to 255 depending on where the record came from.
    Register<PlayerMgrDesc>("playermgr", aPlayerMgrRows, PlayerMgrDesc_Fixup);
}

void PlayerMgrDesc_Fixup(void* record) {
    auto* d = static_cast<PlayerMgrDesc*>(record);
    // Scales in place, so it must not see the same record twice: the default p1color (65, 85, 212)
    // becomes about (0.255, 0.333, 0.831).
    for (V_t* c : {&d->p1color, &d->p2color})
        c->x /= 255.0f, c->y /= 255.0f, c->z /= 255.0f;
}

const PlayerMgrDesc* PlayerMgrDesc_Find(const char* name) {
    return Find<PlayerMgrDesc>("playermgr", name, aPlayerMgrRows, PlayerMgrDesc_Fixup);
}

const BaseCamDesc* BaseCamDesc_Find(const char* name) {
    return Find<BaseCamDesc>("basecamera", name, aBaseCamRows);
}
const CamFPSDesc* CamFPSDesc_Find(const char* name) {
    return Find<CamFPSDesc>("camerafps", name, aCamFPSRows);
}
const FixedCamDesc* FixedCamDesc_Find(const char* name) {
    return Find<FixedCamDesc>("fixedcamera", name, aFixedCamRows);
}
const BallNChainCamDesc* BallNChainCamDesc_Find(const char* name) {
    return Find<BallNChainCamDesc>("ballnchaincamera", name, aBallNChainRows);
}
const LockOnMgrDesc* LockOnMgrDesc_Find(const char* name) {
    return Find<LockOnMgrDesc>("lockonmgr", name, aLockOnRows);
}
const BallNChainCamDesc* BallNChainCamDesc_FindID(int nameKey) {
    // Neither reports a miss nor falls back, so the caller has to handle null.
    return Checked<BallNChainCamDesc>("ballnchaincamera", nameKey);
}
const BallNChainCamDesc* BallNChainCamDesc_Defaults() {
    // The same shared record that BallNChainCamDesc_Find returns on a miss, but without the
    // report.
    return Defaults<BallNChainCamDesc>(aBallNChainRows);
}
