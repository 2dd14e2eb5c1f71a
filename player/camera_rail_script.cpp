// The script class "railcamera": each function sets the eye goal (or, as "lookat_", the look-at goal)
// of the rail camera from rails, given by the name keys of their containers, and the players' place.
#include <algorithm>
#include <cmath>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/script_class_table.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "core/script/script_args.h"
#include "player/rail_camera_component.h"
#include "player/camera_rail.h"

namespace {
// Its functions are reached through the class's tables only: a global of a long name would outlive them.
ScriptClassTable sClassTable{false};

// The type is checked before the cast; for another kind of object the result is null and the
// calling function does nothing.
CameraRail* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(CameraRail::kTypeId));
    return o && o->IsKestrelType(int(CameraRail::kTypeId)) ? static_cast<CameraRail*>(o) : nullptr;
}

// Null when the key finds no container or the container has no rail component, so callers test the
// result before use.
RailCameraComponent* Rail(int slot) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(DScriptMgr::GetKeyArg(slot)));
    return c ? static_cast<RailCameraComponent*>(c->GetComponentByType(int(RailCameraComponent::kTypeId))) : nullptr;
}

float Number(int slot) {
    return ScriptArg::NumberOr(slot, 0.0f);
}

// The goal a function sets: the eye's, or the look-at's (which then stays on the rail).
V_t* Goal(CameraRail* c, bool lookAt) {
    if (!lookAt) return &c->mvEyeGoal;
    // Asking for the look-at goal also stops FollowPlayer from overwriting it, until lookat_reset.
    // Callers therefore ask only once they have a position to store.
    c->mbLookAtOnRail = 1;
    return &c->mvLookAtGoal;
}

template <bool LookAt> void DSetClosest(int, int) {
    CameraRail* c = Self();
    RailCameraComponent* r = c ? Rail(1) : nullptr;
    if (!r) return;
    // The reference point must be recomputed before the rail is asked, since the players may have
    // moved. If the rail finds no position, the goal keeps its last value.
    c->CalcRefPoint();
    V_t p;
    if (r->GetClosestPosition(&p, &c->mvRefPoint)) *Goal(c, LookAt) = p;
}

template <bool LookAt> void DSetClosestOffset(int, int) {
    CameraRail* c = Self();
    RailCameraComponent* r = c ? Rail(1) : nullptr;
    if (!r) return;
    c->CalcRefPoint();
    const float t = r->GetClosestTime(&c->mvRefPoint);
    const float length = r->GetRailLength();
    // A negative time counts as no answer, and the length has to be above 0 for the division
    // below.
    if (t < 0 || !(length > 0)) return;
    // The offset is a distance along the rail, turned into a share of its length: time 0.4 with
    // offset 5 on a length of 20 gives 0.65, while 0.9 would give 1.15 and is held at 1.
    const float at = std::clamp(t + Number(2) / length, 0.0f, 1.0f);
    V_t p;
    if (r->GetPositionAtTime(&p, at)) *Goal(c, LookAt) = p;
}

// Between the closest points of two rails, by where the reference point lies along them.
template <bool LookAt> void DSetCrossBlend(int nargs, int) {
    CameraRail* c = Self();
    RailCameraComponent* ra = c ? Rail(1) : nullptr;
    RailCameraComponent* rb = c ? Rail(2) : nullptr;
    if (!ra || !rb) return;
    c->CalcRefPoint();
    V_t a, b;
    if (!ra->GetClosestPosition(&a, &c->mvRefPoint) || !rb->GetClosestPosition(&b, &c->mvRefPoint)) return;
    V_t d, w;
    V_SubV(&d, &b, &a);
    const float l = std::sqrt(V_Dot(&d, &d));
    V_t* goal = Goal(c, LookAt);
    // When both closest points coincide there is no line to measure along, and dividing by l would
    // fail.
    if (!(l > 0)) {
        *goal = a;
        return;
    }
    V_SubV(&w, &c->mvRefPoint, &a);
    // Projects the reference point onto the line from a to b, with 0 at a and 1 at b. For a at x
    // 0, b at x 10 and the reference at x 4, t is 40 / 100 = 0.4.
    float t = V_Dot(&d, &w) / (l * l);
    // The optional last argument is a distance, not a share: 2 on a line of length 10 adds 0.2.
    // The count of 4 includes the camera object.
    if (nargs == 4 && VM::IsNumber(3)) t += Number(3) / l;
    if (t < 0)
        *goal = a;
    else if (t > 1)
        *goal = b;
    else
        V_AddVK(goal, &a, &d, t);
}

template <bool LookAt> void DSetToTime(int, int) {
    CameraRail* c = Self();
    RailCameraComponent* r = c ? Rail(1) : nullptr;
    V_t p;
    if (r && r->GetPositionAtTime(&p, Number(2))) *Goal(c, LookAt) = p;
}

void DSetFwdOffset(int, int) {
    if (CameraRail* c = Self()) c->mfForwardOffset = Number(1);
}
void DLookAtReset(int, int) {
    if (CameraRail* c = Self()) c->mbLookAtOnRail = 0;
}
void DLookAtOffset(int, int) {
    if (CameraRail* c = Self()) c->mfLookAtYOffset = Number(1);
}
void DSetBlend(int, int) {
    // Above 0 this makes UpdateNormal use the timed blend in place of the lag.
    if (CameraRail* c = Self()) c->mfBlendTime = Number(1);
}
void DReset(int, int) {
    if (RailCameraComponent* r = Self() ? Rail(1) : nullptr) r->ResetTimes();
}
void DSuppressBlending(int, int) {
    // Ends a running blend on the next update that is not locked; without a blend, that update
    // snaps to the goals.
    if (CameraRail* c = Self()) c->mnSnapFrames = 1;
}
void DGetClosestTime(int, int result) {
    CameraRail* c = Self();
    RailCameraComponent* r = c ? Rail(1) : nullptr;
    if (!r) return;
    c->CalcRefPoint();
    VM::ReturnNumber(result, r->GetClosestTime(&c->mvRefPoint));
}
void DSetExtraTarget(int, int) {
    CameraRail* c = Self();
    if (!c || !VM::IsTable(1)) return;
    float angle = 0;
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &c->mvExtraTarget, &angle);
    // CalcRefPoint needs a share within 0..1 to stay between the players and the target. A weight
    // of 0 also turns off the extra framing in UpdateNormal.
    c->mfExtraWeight = std::clamp(Number(2), 0.0f, 1.0f);
    c->mfExtraRange = Number(3);
    c->mfExtraPush = Number(4);
    c->mfExtraDrop = Number(5);
    c->mfExtraMaxDist = Number(6);
}

// The counts include the camera object; the cross blends have -1 because their offset may be left
// out.
const ScriptClassRow kRows[] = {
    {"setfwdoffset", "railcam_setforwardoffset", 2, DSetFwdOffset},
    {"setclosest", "railcam_setclosest", 2, DSetClosest<false>},
    {"setclosestoffset", "railcam_setclosestoffset", 3, DSetClosestOffset<false>},
    {"setcrossblend", "railcam_setcrossblend", -1, DSetCrossBlend<false>},
    {"settotime", "railcam_settotime", 3, DSetToTime<false>},
    {"lookat_setclosest", "railcam_lookat_setclosest", 2, DSetClosest<true>},
    {"lookat_setclosestoffset", "railcam_lookat_setclosestoffset", 3, DSetClosestOffset<true>},
    {"lookat_setcrossblend", "railcam_lookat_setcrossblend", -1, DSetCrossBlend<true>},
    {"lookat_settotime", "railcam_lookat_settotime", 3, DSetToTime<true>},
    {"lookat_reset", "railcam_lookat_reset", 1, DLookAtReset},
    {"lookat_offset", "railcam_lookat_offset", 2, DLookAtOffset},
    {"setblend", "railcam_setblend", 2, DSetBlend},
    {"reset", "railcam_reset", 2, DReset},
    {"suppressblending", "railcam_suppressblending", 1, DSuppressBlending},
    {"getclosesttime", "railcam_getclosesttime", 2, DGetClosestTime},
    {"setextratarget", "railcam_setextratarget", 7, DSetExtraTarget},
};
} // namespace

VM::VMObject* CameraRail::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void CameraRail::DestroyKestrelClass() {
    sClassTable.Destroy();
}
