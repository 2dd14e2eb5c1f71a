// The script global "playermgr": players, cameras, movement locks, beams, zones, health, lives and
// the controller inversion flags.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/character.h"
#include "character/person_sim.h"
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "player/ballnchain_camera.h"
#include "player/base_camera.h"
#include "player/camera_aim.h"
#include "player/camera_fixed.h"
#include "player/camera_rail.h"
#include "player/player.h"
#include "player/player_mgr.h"

namespace {
constexpr float kPi = 3.14159265f;
// Holds the class table from RegisterKestrel until ReleaseKestrel and is null otherwise, which is
// how both tell whether there is work to do.
KeptClassTable spClassTable;

PlayerMgr* Mgr() {
    return PlayerMgr::mpPlayerMgr;
}

// A number truncated toward zero; one that is no finite number in the int range reads as -1, which
// names no player.
int Truncated(int slot) {
    float f;
    // The bound stays below 2147483647, so the cast cannot overflow, and a NaN fails the
    // comparison too. 1.9 becomes 1 and -3.9 becomes -3.
    return ScriptArg::Number(slot, &f) && std::fabs(f) < 2.1e9f ? int(f) : -1;
}

// An argument that is no number selects player 0, while a number out of range becomes -1 and
// matches nobody.
int Index(int slot) {
    return VM::IsNumber(slot) ? Truncated(slot) : 0;
}

// A null object, or one that has no script table, reaches the script as nil.
void ReturnObject(int result, KestrelObject* o) {
    VM::VMObject* t = o ? o->GetKestrelTable() : nullptr;
    if (t)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// nargs counts the object the method is called on, so the first script argument sits in slot 1 and
// is present only when nargs exceeds 1.
void DPlayer(int nargs, int result) {
    ReturnObject(result, PlayerMgr::GetPlayer(nargs > 1 ? Index(1) : 0));
}

// Truncated answers -1 for an unusable number, so the one test against 0 rejects those along with
// negative counts.
void DSetStartingPlayerCount(int, int) {
    if (VM::IsNumber(1) && Truncated(1) >= 0) PlayerMgr::mvStartingPlayerCount = Truncated(1);
}

// Only marks the removal: slot 1 keeps its player here, and player2Removed alone makes
// ReportedCount answer 1. The flag also turns a repeated call into a no-op. The starting count
// drops to 1, and the script global "player2" is cleared so scripts stop reaching the player
// through it.
void DRemovePlayer2(int, int) {
    PlayerMgr* m = Mgr();
    if (!m || !m->slots[1].player || m->player2Removed) return;
    m->player2Removed = 1;
    PlayerMgr::mvStartingPlayerCount = 1;
    VM::VarType nil{};
    VM::SetVar(Cinder::Crc32("player2").Value(), &nil);
}

void DIsAbleToRemovePlayer2(int, int result) {
    PlayerMgr* m = Mgr();
    VM::ReturnBool(result, m && m->player2Pending == 0 && m->player2Active == 1);
}

// Shared by lock and unlock. With no script argument (nargs 1) both players are affected; with
// one, only the player whose index matches, so an index such as 5 changes nobody. More arguments
// are a syntax error and change nothing.
void LockMovement(int nargs, bool lock, const char* error) {
    if (nargs > 2) {
        VM::Error("%s", error);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (nargs == 2 && Index(1) != i) continue;
        Player* p = PlayerMgr::GetPlayer(i);
        if (!p) continue;
        if (lock) {
            p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
        } else {
            // Unlocking also drops the held move basis, which locking leaves untouched.
            p->mnFlags &= ~u32(Player::PF_MOVEMENT_LOCKED);
            p->mnHoldMoveBasis = 0;
        }
    }
}

void DLockMovement(int nargs, int) {
    LockMovement(nargs, true, "*** PlayerMgr::DLockMovement - Error, syntax is playermgr:lockmovement(number) ***\n");
}

void DUnlockMovement(int nargs, int) {
    LockMovement(nargs, false,
                 "*** PlayerMgr::DUnlockMovement - Error, syntax is playermgr:unlockmovement(number) ***\n");
}

void DRailCam(int, int result) {
    ReturnObject(result, PlayerMgr::GetCamera(PlayerMgr::CAM_RAIL));
}
void DFixedCam(int, int result) {
    ReturnObject(result, PlayerMgr::GetCamera(PlayerMgr::CAM_FIXED));
}
void DBallNChainCam(int, int result) {
    ReturnObject(result, PlayerMgr::GetCamera(PlayerMgr::CAM_FOLLOW));
}

// Only records a request by writing cameraMode and raising cameraChangeRequested; slot 0's
// currentCamera is not switched here. An unknown name is ignored without an error.
void DSetCameraMode(int, int) {
    PlayerMgr* m = Mgr();
    if (!m || !VM::IsString(1)) return;
    const char* name = VM::GetString(1)->Text();
    int mode;
    if (!std::strcmp(name, "railcam"))
        mode = PlayerMgr::CAM_RAIL;
    else if (!std::strcmp(name, "fixedcam"))
        mode = PlayerMgr::CAM_FIXED;
    else if (!std::strcmp(name, "ballnchaincam"))
        mode = PlayerMgr::CAM_FOLLOW;
    else
        return;
    // Asking for the camera already in use makes no request. The test compares cameras rather than
    // modes, so it also returns when both pointers are null.
    if (PlayerMgr::GetCamera(mode) == m->slots[0].currentCamera) return;
    m->cameraMode = s8(mode);
    m->cameraChangeRequested = 1;
}

void DLockCamera(int, int) {
    if (BaseCamera* c = PlayerMgr::GetBaseCamera()) c->SetLocked(1);
}
void DUnlockCamera(int, int) {
    if (BaseCamera* c = PlayerMgr::GetBaseCamera()) c->SetLocked(0);
}

// One table places player 1 there and player 2 beside them; two tables place each player
// separately. Other argument counts do nothing.
void DBeam(int nargs, int) {
    PlayerMgr* m = Mgr();
    Player* p1 = PlayerMgr::GetPlayer(0);
    Player* p2 = PlayerMgr::GetPlayer(1);
    if (!m) return;
    if (nargs == 2 && VM::IsTable(1)) {
        V_t pos{};
        float angle = 0;
        DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
        if (!p1) return;
        p1->Beam(&pos, angle);
        if (p2) {
            // Matrix and position are fetched after player 1's beam, so the offset starts from
            // where that left them. Matrix row 0 is scaled by rel.x and row 2 by minus rel.z;
            // rel.y is not used. With identity rows, player 1 at (10, 0, 5) and rel x 1, z 2,
            // player 2 goes to (11, 0, 3).
            const Mtx_t* mtx = p1->GetMtx();
            const V_t& rel = m->desc->p2relativepos;
            const V_t* at = p1->GetPos();
            V_t pos2;
            for (int i = 0; i < 3; ++i)
                (&pos2.x)[i] = (&at->x)[i] + mtx->m[0][i] * rel.x - mtx->m[2][i] * rel.z;
            p2->Beam(&pos2, angle);
        }
    } else if (nargs == 3) {
        // Slot 1 belongs to player 1 and slot 2 to player 2. An argument that is no table leaves
        // that player in place, so a script can move just one of them.
        for (int i = 0; i < 2; ++i) {
            Player* p = i ? p2 : p1;
            if (!p || !VM::IsTable(1 + i)) continue;
            V_t pos{};
            float angle = 0;
            DScriptMgr::Table2PosAngle(VM::GetTable(1 + i), &pos, &angle);
            p->Beam(&pos, angle);
        }
    }
}

void DKillAll(int, int) {
    for (int i = 0; i < 2; ++i)
        if (PersonSim* p = PlayerMgr::GetPersonSim(i)) p->Kill(0);
}

// Serves both zone queries. Slots without a person are not counted: a lone player 1 inside
// satisfies both, while one of two inside gives in 1 and present 2, which satisfies only the "one"
// query. With nobody present both answer false, hence the present > 0 test.
void InZone(int result, bool all) {
    // A zone given as something other than a number is identified by the raw value in its stack
    // slot.
    const int zone = VM::IsNumber(1) ? ScriptArg::IntOr(1, 0) : int(VM::GetStack(1)->value);
    int in = 0, present = 0;
    for (int i = 0; i < 2; ++i)
        if (PersonSim* p = PlayerMgr::GetPersonSim(i)) {
            ++present;
            in += p->IsInZone(zone) ? 1 : 0;
        }
    VM::ReturnBool(result, all ? present > 0 && in == present : in > 0);
}
void DAllPlayerInZone(int, int result) {
    InZone(result, true);
}
void DOnePlayerInZone(int, int result) {
    InZone(result, false);
}

// Health goes to player 1's person alone; without one the call does nothing.
void DAddHealth(int, int) {
    if (!VM::IsNumber(1)) {
        VM::Error("*** DAddHealth - Error, syntax is playermgr:addhealth(amount) ***\n");
        return;
    }
    float add;
    if (PersonSim* p = PlayerMgr::GetPersonSim(0); p && ScriptArg::Number(1, &add)) p->AddHealth(add);
}

// The answer comes from the manager's startHealth, or 0 without a manager; no person is asked.
void DGetHealth(int, int result) {
    VM::ReturnNumber(result, Mgr() ? Mgr()->startHealth : 0);
}

void DAddLife(int, int) {
    if (!VM::IsNumber(1)) {
        VM::Error("*** DAddLife - Error, syntax is playermgr:addlife(amount) ***\n");
        return;
    }
    float add;
    // The sum is made in float and clamped before the cast because lives is a signed byte: 120
    // lives plus 10.7 adds 10, and 130 is stored as 127 instead of wrapping negative.
    if (Mgr() && ScriptArg::Number(1, &add))
        Mgr()->lives = s8(std::clamp(float(Mgr()->lives) + std::trunc(add), -128.0f, 127.0f));
}

void DGetLife(int, int result) {
    VM::ReturnNumber(result, Mgr() ? Mgr()->lives : 0);
}

void DIsCharLoaded(int, int result) {
    PersonSim* p = PlayerMgr::GetPersonSim(Index(1));
    VM::ReturnBool(result, p && p->mpCharacter);
}

void DIsTexResolved(int, int result) {
    PersonSim* p = PlayerMgr::GetPersonSim(Index(1));
    // The character pointer is tested first, since a person may not have one yet; that case
    // answers false.
    VM::ReturnBool(result, p && p->mpCharacter && p->mpCharacter->IsSavedTexResolved());
}

// Converts degrees to radians and folds by at most one turn: 270 becomes 4.712 and then -1.571,
// the same as -90. Input has to lie within 540 degrees either way to land between -pi and pi.
float Wrapped(float degrees) {
    float r = degrees * kPi / 180.0f;
    if (r > kPi)
        r -= 2 * kPi;
    else if (r < -kPi)
        r += 2 * kPi;
    return r;
}

void DSetCameraAimLimits(int nargs, int) {
    auto* aim = static_cast<CameraAim*>(PlayerMgr::GetCamera(PlayerMgr::CAM_AIM));
    if (!aim) return;
    float a[4];
    // The chain stops at the first argument that fails, so the array is read only when all four
    // entries were filled. Any other call, including one without arguments, sets all four limits
    // to 0.
    if (nargs == 5 && ScriptArg::Number(1, &a[0]) && ScriptArg::Number(2, &a[1]) && ScriptArg::Number(3, &a[2]) &&
        ScriptArg::Number(4, &a[3]))
        aim->SetCameraAimLimits(Wrapped(a[0]), Wrapped(a[1]), Wrapped(a[2]), Wrapped(a[3]));
    else
        aim->SetCameraAimLimits(0, 0, 0, 0);
}

void DCameraShake(int, int) {
    float strength, time;
    if (ScriptArg::Number(1, &strength) && ScriptArg::Number(2, &time)) PlayerMgr::CameraShake(strength, time);
}

// Picks a flag by which: 0 pitch, 1 yaw, anything else the interaction text. The index is checked
// before the array access, and null comes back for a bad index or no manager; setters then write
// nothing and getters answer false. The pointer leads into the manager, so it must not be kept.
s8* SlotFlag(int i, int which) {
    PlayerMgr* m = Mgr();
    if (!m || (i != 0 && i != 1)) return nullptr;
    PlayerMgr::PlayerSlot& s = m->slots[i];
    return which == 0 ? &s.pitchInverted : which == 1 ? &s.yawInverted : &s.suppressInteractText;
}

// The new value comes first and the player second; a player argument that is no number means
// player 0.
void DSetPitchInversion(int, int result) {
    if (s8* f = SlotFlag(Index(2), 0)) *f = VM::GetAsBool(1) ? 1 : 0;
    VM::ReturnNil(result);
}
void DGetPitchInversion(int, int result) {
    const s8* f = SlotFlag(Index(1), 0);
    VM::ReturnBool(result, f && *f);
}
void DSetYawInversion(int, int result) {
    if (s8* f = SlotFlag(Index(2), 1)) *f = VM::GetAsBool(1) ? 1 : 0;
    VM::ReturnNil(result);
}
void DGetYawInversion(int, int result) {
    const s8* f = SlotFlag(Index(1), 1);
    VM::ReturnBool(result, f && *f);
}
// The player is read from slot 2 only when nargs is 3; otherwise player 0's flag is set.
void DSuppressInteractText(int nargs, int) {
    if (s8* f = SlotFlag(nargs == 3 ? Index(2) : 0, 2)) *f = VM::GetAsBool(1) ? 1 : 0;
}
} // namespace

// Builds the class table on the first call and reuses it until ReleaseKestrel. If the table cannot
// be made, the global is left alone and a later call can try again.
void PlayerMgr::RegisterKestrel() {
    if (!spClassTable) {
        spClassTable = VM::NewTable(nullptr);
        if (!spClassTable) return;
        // This lock is paired with the unlock in ReleaseKestrel.
        VM::LockObject(spClassTable);
        struct Row {
            const char* name;
            int params;
            VM::NativeFn fn;
        };
        // The parameter count includes the object itself, so a method with one script argument has
        // 2. The rows with -1 are handlers that take a varying number of arguments and inspect
        // nargs.
        static const Row kRows[] = {
            {"player", -1, DPlayer},
            {"setstartingplayercount", 2, DSetStartingPlayerCount},
            {"removeplayer2", 1, DRemovePlayer2},
            {"isabletoremoveplayer2", 1, DIsAbleToRemovePlayer2},
            {"lockmovement", -1, DLockMovement},
            {"unlockmovement", -1, DUnlockMovement},
            {"railcam", 1, DRailCam},
            {"fixedcam", 1, DFixedCam},
            {"ballnchaincam", 1, DBallNChainCam},
            {"setcameramode", 2, DSetCameraMode},
            {"lockcamera", 1, DLockCamera},
            {"unlockcamera", 1, DUnlockCamera},
            {"beam", -1, DBeam},
            {"killall", 1, DKillAll},
            {"allplayerinzone", 2, DAllPlayerInZone},
            {"oneplayerinzone", 2, DOnePlayerInZone},
            {"addhealth", 2, DAddHealth},
            {"gethealth", 2, DGetHealth},
            {"addlife", 2, DAddLife},
            {"getlife", 1, DGetLife},
            {"ischarloaded", 2, DIsCharLoaded},
            {"istexresolved", 2, DIsTexResolved},
            {"setcameraaimlimits", -1, DSetCameraAimLimits},
            {"camerashake", 3, DCameraShake},
            {"setpitchinversion", 3, DSetPitchInversion},
            {"getpitchinversion", 2, DGetPitchInversion},
            {"setyawinversion", 3, DSetYawInversion},
            {"getyawinversion", 2, DGetYawInversion},
            {"suppressinteracttext", 2, DSuppressInteractText},
        };
        // reached through the table of "playermgr" only: a global of a long name would outlive the manager
        for (const Row& r : kRows) {
            char longName[64];
            std::snprintf(longName, sizeof longName, "playermgr_%s", r.name);
            DScriptMgr::AddClassFunction(spClassTable, r.name, longName, r.params, r.fn, nullptr);
        }
    }
    // Every call makes a fresh "playermgr" object, even when the class table already exists.
    if (VM::VMObject* object = VM::NewTable(spClassTable)) VM::SetVarTable(Cinder::Crc32("playermgr"), object);
}

// Unlocking comes before the handle is cleared because it needs the table. The null handle makes a
// second call harmless and lets RegisterKestrel build anew.
void PlayerMgr::ReleaseKestrel() {
    if (!spClassTable) return;
    VM::UnlockObject(spClassTable);
    spClassTable = nullptr;
}
