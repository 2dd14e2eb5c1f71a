// Jumps, circling, facing, looking round, waiting, restarting, animations and the one-step actions.
#include <cmath>
#include <cstdlib>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "core/script/script_mgr.h"
#include "core/vector.h"
#include "character/interact_component.h"
#include "sound/ai_vo_manager.h"

namespace {
constexpr float kPi = 3.14159265f;

PersonSim* EntryPerson(const AiWorldDbEntry* e) {
    return e && e->GetType() == AiWorldDbEntryComponent::TYPE_PERSON ? static_cast<PersonSim*>(e->GetObject())
                                                                      : nullptr;
}
void Stop(PersonSim* p) {
    const V_t still{};
    if (p) p->SetMoveDirection(&still);
}
// The facing actions below ask this so that they make no yaw requests while the person is off the
// ground.
bool Airborne(const PersonSim* p) {
    return p->mnState == PS_AIR || p->mnState == PS_JUMP || p->mnState == PS_GLIDE;
}
} // namespace

// Jumps -------------------------------------------------------------------------------------------------

MovJumpTo::~MovJumpTo() {
    // The flag is cleared here and not in Update, so a jump whose plan is dropped halfway clears
    // it too.
    mpVars->flags &= ~AiNpcVariables::kJumping;
}

// Starts the jump and leaves the waiting to Update. FAILED is set first and stands if the person
// is missing, the entry is invalid or the jump is refused.
void MovJumpTo::SwitchTo(const AiPlanSharedData*) {
    PersonSim* p = Person();
    mnResult = FAILED;
    mnState = 0;
    if (!p) return;
    V_t target = mvPos;
    if (mpEntry) {
        if (!ActionUtilsValid(mpEntry)) return;
        target = *mpEntry->GetPosition();
    }
    // The height is meant above the higher of the two ends. With mfHeight 2, a jump from y = 1 to
    // y = 4 uses 5; a target at the same level or lower uses 2.
    float h = mfHeight;
    if (target.y > p->mvPos.y) h += target.y - p->mvPos.y;
    if (p->DoJumpToDest(&target, h, mnJumpFlag)) {
        mfTimer = mfWait;
        mpVars->flags |= AiNpcVariables::kJumping;
        mnResult = RUNNING;
    }
}

// The wait starts counting only on the update after the person has left PS_JUMP.
int MovJumpTo::Update() {
    if (mnResult != RUNNING) return mnResult;
    if (mnState == 0) {
        if (Person()->mnState != PS_JUMP) mnState = 1;
    } else {
        mfTimer -= mpVars->deltaTime;
        if (mfTimer < 0) mnResult = FINISHED;
    }
    return mnResult;
}

// Circling ----------------------------------------------------------------------------------------------

MovAround::MovAround(AiNpcVariables* v, AiWorldDbEntry* e, int sideMode, float radius, float step, float)
    : ActionTargetBase(v, e), mnSide(sideMode), mfStep(step), mfRadius(radius), mfGivenRadius(radius) {
    if (v->personSim) mvStart = mvStuckPos = v->personSim->mvPos;
}

MovAround::~MovAround() {
    mpVars->flags &= ~(AiNpcVariables::kJumping | AiNpcVariables::kTurnGradually);
}

// Side mode 2 draws the direction at random and may change it later; for other modes zero means 0
// and non-zero means 1 throughout.
void MovAround::SwitchTo(const AiPlanSharedData*) {
    mnDirection = mnSide == 2 ? (eng::rand() % 2 == 0 ? 1 : 0) : (mnSide ? 1 : 0);
    // a plan started again circles as it did the first time
    mfRadius = mfGivenRadius;
    mfRunTimer = kRunTime;
    mfStuckTimer = kStuckTime;
    if (ActionUtilsValid(mpEntry))
        if (PersonSim* other = EntryPerson(mpEntry))
            if (PersonSim* p = Person()) mfRadius += p->GetBallRadius() + other->GetBallRadius();
    // Publishes the chosen side, so that Update can notice when something else has changed it.
    mpVars->circleSide = mnDirection;
    mbAdopted = 0;
}

void MovAround::SwitchFrom(AiPlanSharedData*) {
    Stop(Person());
}

// Moves along the tangent of a circle around the target with a slight pull inwards, while facing
// the target. It runs until the target is too far off or the run time is over.
int MovAround::Update() {
    PersonSim* p = Person();
    if (!p || !ActionUtilsValid(mpEntry)) return FINISHED_NOTHING;
    const V_t* at = mpEntry->GetPosition();
    V_t r{{at->x - p->mvPos.x, 0, at->z - p->mvPos.z}};
    const float dist = std::sqrt(V_Dot(&r, &r));
    // The radius may include both body radii, so it is compared with the distance between centres.
    // A radius of 2.8 ends the circling beyond 3.8.
    if (dist > 1.0f + mfRadius) return FINISHED;
    if (dist > 0) V_Scale(&r, 1.0f / dist);
    // t0 = (0, 1, 0) x r, t1 = r x (0, 1, 0)
    V_t t0, t1;
    V_YAxisCross(&t0, &r);
    V_CrossYAxis(&t1, &r);
    const float v = p->mpDesc ? p->mpDesc->speedMax : 4.0f;
    // A purely tangential step drifts outwards, so the target direction is mixed in by the tangent
    // of half the angle covered per update. With v = 4, a delta of 0.05 and radius 2, the angle is
    // atan(0.1) = 0.0997 and its half has tangent 0.0499; for mfStep 1, k is about 0.2. A radius
    // of 0 gives no pull and avoids the division.
    const float k = mfRadius > 0 ? mfStep * v * std::tan(0.5f * std::atan(mpVars->deltaTime * v / mfRadius)) : 0;
    V_t c0, c1;
    V_AddVK(&c0, &t0, &r, k);
    V_AddVK(&c1, &t1, &r, k);
    if (mnSide == 2) {
        mfStuckTimer -= mpVars->deltaTime;
        // A side set from elsewhere is taken over once per start. Later differences are ignored,
        // which keeps two writers of circleSide from flipping the direction on every update.
        if (mpVars->circleSide != mnDirection && !mbAdopted) {
            mnDirection = mpVars->circleSide;
            mbAdopted = 1;
        } else {
            V_t probe;
            V_AddV(&probe, &p->mvPos, mnDirection == 0 ? &c0 : &c1);
            u32 id;
            // No sector close to the point ahead means the way ends there, so the person turns
            // round before stepping out.
            if (!MapArea_SectorCloseBy(&probe, &id)) {
                mnDirection = 1 - mnDirection;
                mpVars->circleSide = mnDirection;
            } else if (mfStuckTimer <= 0) {
                // Leaves time to move between checks: after the first one, the person has 0.2
                // seconds to cover more than 0.02 units.
                mfStuckTimer = 0.2f;
                if (ActionUtilsCheckStuck(mpVars, &mvStuckPos)) {
                    mnDirection = 1 - mnDirection;
                    mpVars->circleSide = mnDirection;
                }
            }
        }
    }
    // Read after the checks above, so a reversal takes effect in this same update. The length is
    // then set to mfStep, which removes the extra length the pull added.
    V_t m = mnDirection == 0 ? c0 : c1;
    V_SetLength(&m, &m, mfStep);
    mpVars->targetDir = m;
    ActionUtilsMarkTurning(p, true);
    p->SetMoveDirection(&m);
    mpVars->flags |= AiNpcVariables::kTurnGradually;
    RequestYaw(ActionUtilsLookAt(&p->mvPos, at), kPi);
    mfRunTimer -= mpVars->deltaTime;
    if (mfRunTimer <= 0) {
        // When the run time is over, success means being more than 0.2 units from the start; 0.04
        // is that distance squared.
        V_t moved;
        V_SubV(&moved, &p->mvPos, &mvStart);
        return V_Dot(&moved, &moved) > 0.04f ? FINISHED : FAILED;
    }
    return RUNNING;
}

// Move and face together ---------------------------------------------------------------------------------

void MacroMoveToFace::SwitchTo(const AiPlanSharedData* d) {
    mpMove->SwitchTo(d);
    mpFace->SwitchTo(d);
}

void MacroMoveToFace::SwitchFrom(AiPlanSharedData* d) {
    mpMove->SwitchFrom(d);
    mpFace->SwitchFrom(d);
}

void MacroMoveToFace::Undo() {
    mpMove->Undo();
    mpFace->Undo();
}

// Both parts run side by side, each until its own first result other than RUNNING. Only the move's
// result is passed on; the end of the facing part just stops its updates.
int MacroMoveToFace::Update() {
    int result = RUNNING;
    if (mbMoveRunning) {
        result = mpMove->Update();
        if (result != RUNNING) mbMoveRunning = 0;
    }
    if (mbFaceRunning && mpFace->Update() != RUNNING) mbFaceRunning = 0;
    return result;
}

// Interaction points ----------------------------------------------------------------------------------

void MovInteract::SwitchTo(const AiPlanSharedData*) {
    mnResult = ABORTED;
    // The order matters: Find sets mpInteract, which IsOn then uses.
    if (Find() && mpInteract->IsOn() && Use()) mnResult = RUNNING;
}

// The point is looked up again each time: its container may have gone since the last update.
InteractComponent* MovInteract::Find() {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(mnKey));
    mpInteract = c ? static_cast<InteractComponent*>(c->GetComponentByType(int(InteractComponent::kTypeId))) : nullptr;
    return mpInteract;
}

// The point is used in its own mode, as the player's input uses it.
bool MovInteract::Use() {
    PersonSim* p = Person();
    return p && mpInteract && p->UseInteractComponent(mpInteract, mpInteract->GetMode()) != 0;
}

// The use is repeated on each update while the person is in PS_INTERACT. A point that has vanished
// only skips the repeat; leaving the state is what finishes the action.
int MovInteract::Update() {
    if (mnResult == ABORTED) return ABORTED;
    PersonSim* p = Person();
    if (p && p->mnState == PS_INTERACT) {
        mnResult = RUNNING;
        if (Find()) Use();
    } else {
        mnResult = FINISHED;
    }
    return mnResult;
}

// Facing -------------------------------------------------------------------------------------------------

GenFace::GenFace(AiNpcVariables* v, float angle, float turnRate, float offset)
    : ActionTargetBase(v, nullptr), mnMode(0), mfAngle(ActionUtilsWrap(angle)), mfTurnRate(turnRate),
      mfOffset(offset), mbWait(1) {
    v->flags |= AiNpcVariables::kTurnGradually;
}

// Facing an entry doesn't stop once aligned, because mbWait is 0: the target may move, so the
// action keeps following it. The angle and point versions finish on alignment.
GenFace::GenFace(AiNpcVariables* v, AiWorldDbEntry* e, float turnRate, float offset)
    : ActionTargetBase(v, e), mnMode(1), mfTurnRate(turnRate), mfOffset(offset), mbWait(0) {
    v->flags |= AiNpcVariables::kTurnGradually;
}

GenFace::GenFace(AiNpcVariables* v, const V_t* p, float turnRate, float offset)
    : ActionTargetBase(v, nullptr), mnMode(2), mvPos(*p), mfTurnRate(turnRate), mfOffset(offset), mbWait(1) {
    v->flags |= AiNpcVariables::kTurnGradually;
}

GenFace::~GenFace() {
    mpVars->flags &= ~AiNpcVariables::kTurnGradually;
}

// Works out the wanted yaw from the mode, adds the offset and requests it. In the air it stays
// RUNNING without a request.
int GenFace::Update() {
    PersonSim* p = Person();
    if (!p) return FINISHED_NOTHING;
    if (Airborne(p)) return RUNNING;
    float yaw = mfAngle;
    if (mnMode == 1) {
        if (!ActionUtilsValid(mpEntry)) return FINISHED_NOTHING;
        const V_t* at = mpEntry->GetPosition();
        const float dx = at->x - p->mvPos.x, dz = at->z - p->mvPos.z;
        // Within half a unit the direction swings widely with tiny movements, so facing counts as
        // done.
        if (dx * dx + dz * dz <= 0.25f) return FINISHED;
        yaw = ActionUtilsLookAt(&p->mvPos, at);
    } else if (mnMode == 2) {
        yaw = ActionUtilsLookAt(&p->mvPos, &mvPos);
    }
    yaw = ActionUtilsWrap(yaw + mfOffset);
    RequestYaw(yaw, mfTurnRate);
    // Wrapping keeps the test right across the seam: a wanted 3.1 against an actual -3.12 differs
    // by 6.22, which wraps to -0.063 and is within 0.1.
    if (mbWait && std::fabs(ActionUtilsWrap(yaw - p->mfAngle)) < 0.1f) return FINISHED;
    ActionUtilsMarkTurning(p, true);
    return RUNNING;
}

// Turns the person the way it is moving and has no end of its own. At 0.1 units per second or
// slower no request is made, since so small a velocity gives no steady direction.
int ActionFaceFront::Update() {
    PersonSim* p = Person();
    if (!p || Airborne(p)) return RUNNING;
    const V_t& v = p->mvVelocity;
    if (v.x * v.x + v.z * v.z > 0.01f) {
        V_t ahead;
        V_AddV(&ahead, &p->mvPos, &v);
        RequestYaw(ActionUtilsLookAt(&p->mvPos, &ahead), kPi);
    }
    return RUNNING;
}

// Both angles are given in degrees relative to the yaw at the start. From 3.0, a turn of 45
// degrees gives 3.785, which wraps to -2.498.
void ActionLookAround::SwitchTo(const AiPlanSharedData*) {
    PersonSim* p = Person();
    Stop(p);
    mfBase = p ? p->mfAngle : 0;
    mfFirst = ActionUtilsWrap(mfBase + mfFirstDeg * kPi / 180);
    mfSecond = ActionUtilsWrap(mfBase + mfSecondDeg * kPi / 180);
    mnStep = 0;
    mnResult = 0;
}

int ActionLookAround::Update() {
    PersonSim* p = Person();
    if (!p || mnResult) return mnResult;
    // The person returns to the starting yaw between the two looks and after the second, so four
    // steps have to be reached in turn.
    const float yaws[4] = {mfFirst, mfBase, mfSecond, mfBase};
    const float yaw = yaws[mnStep & 3];
    RequestYaw(yaw, mfTurnRate);
    if (std::fabs(ActionUtilsWrap(p->mfAngle - yaw)) < 0.1f) {
        if (mnStep == 3)
            mnResult = FINISHED;
        else
            ++mnStep;
    }
    return mnResult;
}

// Asks for the starting yaw once more, so the person also turns back if the action is left in the
// middle of a look.
void ActionLookAround::SwitchFrom(AiPlanSharedData*) {
    RequestYaw(mfBase, kPi);
}

// Waiting and restarting ---------------------------------------------------------------------------------

int ActionWait::Update() {
    // Tested before the time is taken off, so a wait of 0 ends on the first update. With 0.1 left
    // and updates of 0.05, two return RUNNING and the third finishes.
    if (mfLeft <= 0) return FINISHED;
    mfLeft -= mpVars->deltaTime;
    return RUNNING;
}

void ActionRestartPlan::SwitchTo(const AiPlanSharedData*) {
    // Counted on each start and not reset, as the count has to outlast the restarts it limits.
    // From 2 it goes to 1 and 0, which both restart, and then to -1, which finishes.
    if (mbLimited) --mnLeft;
}

int ActionRestartPlan::Update() {
    if (!mbLimited || mnLeft >= 0) return RESTART;
    return FINISHED;
}

// One-step actions ---------------------------------------------------------------------------------------

void GenIgnoreAvoidance::SwitchTo(const AiPlanSharedData*) {
    // The old setting must be saved before it is overwritten, because Undo puts back exactly this
    // value.
    mbSaved = (mpVars->flags & AiNpcVariables::kIgnoreAvoidance) != 0;
    if (mbOn)
        mpVars->flags |= AiNpcVariables::kIgnoreAvoidance;
    else
        mpVars->flags &= ~AiNpcVariables::kIgnoreAvoidance;
}

void GenIgnoreAvoidance::Undo() {
    if (mbSaved)
        mpVars->flags |= AiNpcVariables::kIgnoreAvoidance;
    else
        mpVars->flags &= ~AiNpcVariables::kIgnoreAvoidance;
}

void GenPlayVO::SwitchTo(const AiPlanSharedData*) {
    PersonSim* p = Person();
    if (!p) return;
    AiVoManager::Play(&p->mvPos, p, mpVars->voLookup, Cinder::Crc32::FromKey(mnKey), nullptr, 1);
}

// Waiting asks whether a voice is playing at the person's present position. Without a person there
// is nothing to wait for.
int GenPlayVO::Update() {
    if (!mbWait || !Person()) return FINISHED;
    return AiVoManager::IsVoPlaying(&Person()->mvPos) ? RUNNING : FINISHED;
}

void GenReevaluateGoals::SwitchTo(const AiPlanSharedData*) {
    // Only raises a flag; the goals are not looked at inside this call, while the plan is still
    // switching actions.
    if (mpNpc) mpNpc->mnAiFlags |= AiNpc::kReevaluate;
}

GenScriptCall::GenScriptCall(AiNpcVariables* v, VM::VMObject* fn) : ActionBase(v), mpFunction(fn) {
    // The lock is held until the destructor, so the function object still exists when SwitchTo
    // asks for the call.
    if (fn) VM::LockObject(fn);
}

GenScriptCall::~GenScriptCall() {
    if (mpFunction) VM::UnlockObject(mpFunction);
}

void GenScriptCall::SwitchTo(const AiPlanSharedData*) {
    if (mpFunction) DScriptMgr::DelayedCall(mpFunction, 0, 0);
}

// User animations ---------------------------------------------------------------------------------------

namespace {
constexpr u32 kAnimKey = Cinder::Crc32("animation").Value();
constexpr u32 kIntroKey = 0xD88D8D60, kOutroKey = 0x65BB0155, kLoopsKey = 0xAD78B6AB;

// Receives the script table's values one by one. Values that aren't tables are skipped without
// using a slot, and those past kMax are dropped.
void CollectEntry(int, VM::VarType* value, void* user) {
    auto* a = static_cast<ActionPlayAnimation*>(user);
    if (value->type != VM::TYPE_TABLE || a->mnCount >= ActionPlayAnimation::kMax) return;
    const VM::VMObject* t = value->Object();
    // A missing field or one of another type reads as 0, which for the animation means there is
    // nothing to play.
    auto key = [&](u32 k) {
        const VM::VarType* v = VM::GetTableVar(t, k);
        return v && v->type == VM::TYPE_USERDATA ? v->value : 0u;
    };
    ActionPlayAnimation::Entry& e = a->maEntries[a->mnCount++];
    e.anim = key(kAnimKey);
    e.intro = key(kIntroKey);
    e.outro = key(kOutroKey);
    const VM::VarType* loops = VM::GetTableVar(t, kLoopsKey);
    // a count past what an int holds is held at +-2.1e9, as every script number read as an integer
    const float n = loops && loops->type == VM::TYPE_NUMBER && std::isfinite(loops->Number()) ? loops->Number() : 1;
    // A missing, non-numeric or non-finite count has become 1 by now. The limits come first
    // because converting a float outside int's range is undefined: 3.7 gives 3, 5e9 gives
    // 2100000000.
    e.loops = n >= 2.1e9f ? 2100000000 : n <= -2.1e9f ? -2100000000 : int(n);
}
} // namespace

// Zero repeats is stored as -1, meaning endless, because Update counts down only values above 0.
// Order 1 picks entries at random; other values play them in turn.
ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* v, VM::VMObject* entries, int order, int repeats, int force)
    : ActionBase(v), mnRepeats(repeats == 0 ? -1 : repeats), mbForce(u8(force != 0)), mnOrder(u8(order == 1)) {
    if (entries) VM::TableCall(entries, CollectEntry, this);
}

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* v, int anim, int intro, int outro, int loops, int force)
    : ActionBase(v), mnCount(1), mnRepeats(1), mbForce(u8(force != 0)) {
    maEntries[0] = Entry{u32(anim), u32(intro), u32(outro), loops};
}

ActionPlayAnimation::~ActionPlayAnimation() {
    // Ends the animation along with the action, so a dropped plan doesn't leave the person in it.
    if (PersonSim* p = Person())
        if (p->mnState == PS_USERANIM) p->CancelUserAnim();
}

// Picks the first entry and the state for Update: 0 plays at once, 1 waits for a cancelled
// animation to end, 2 waits out a knockback and 3 treats an animation as under way.
void ActionPlayAnimation::SwitchTo(const AiPlanSharedData*) {
    PersonSim* p = Person();
    Stop(p);
    mnResult = 0;
    // a plan started again plays the list from its start, as often as asked
    mnRepeatsLeft = mnRepeats;
    if (!p || mnCount == 0) {
        // With an empty list, state 3 lets the next Update find no animation and no entries, and
        // finish.
        mnState = 3;
        return;
    }
    mnIndex = mnOrder == 0 ? 0 : eng::rand() % mnCount;
    const Entry& e = maEntries[mnIndex];
    // If the wanted animation is already playing it is taken over as if started here, so it
    // doesn't jump back to its beginning.
    if (e.anim == 0 || (p->mnState == PS_USERANIM && u32(p->mnUserAnim) == e.anim)) {
        mnState = 3;
    } else if (p->mnState == PS_USERANIM) {
        p->CancelUserAnim();
        mnState = 1;
    } else {
        mnState = p->mnState == PS_KNOCKBACK ? 2 : 0;
    }
}

// Starts the current entry and goes to state 3. A refusal stores the result chosen by the caller:
// FAILED on a normal start, ABORTED after another animation had to be cancelled.
bool ActionPlayAnimation::Play(int failResult) {
    const Entry& e = maEntries[mnIndex < 0 ? 0 : mnIndex];
    if (!Person()->PlayUserAnim(int(e.anim), int(e.intro), int(e.outro), e.loops, mbForce, 5.0f)) {
        mnResult = u8(failResult);
        return false;
    }
    mnState = 3;
    return true;
}

int ActionPlayAnimation::Update() {
    PersonSim* p = Person();
    if (!p) return FINISHED_NOTHING;
    // Once set, the result is final, so the state 0 left behind by a finished list doesn't start
    // another animation.
    if (mnResult) return mnResult;
    switch (mnState) {
    case 0:
        Play(FAILED);
        break;
    case 1:
        if (p->mnState != PS_USERANIM) Play(ABORTED);
        break;
    case 2:
        if (p->mnState != PS_KNOCKBACK) mnState = 0;
        break;
    default:
        // Still playing. What follows runs once per ended animation and chooses the next entry.
        if (p->mnState == PS_USERANIM) break;
        if (mnCount <= 1) {
            // With 2 repeats the first end counts down to 1 and plays again, and the second
            // reaches 0 and finishes. An endless -1 skips the countdown.
            if (mnRepeatsLeft > 0 && --mnRepeatsLeft == 0) mnResult = FINISHED;
        } else if (mnOrder == 0) {
            // In turn, a repeat is a whole pass, counted only after the last entry: three entries
            // with 2 repeats play six animations.
            if (mnIndex == mnCount - 1 && mnRepeatsLeft > 0 && --mnRepeatsLeft == 0) mnResult = FINISHED;
            mnIndex = (mnIndex + 1) % mnCount;
        } else {
            // At random, a repeat is one animation, not a pass, and the same entry may come up
            // twice in a row.
            mnIndex = eng::rand() % mnCount;
            if (mnRepeatsLeft > 0 && --mnRepeatsLeft == 0) mnResult = FINISHED;
        }
        // An entry without an animation would enter the user-animation state with nothing to play and leave
        // the person there: the list ends at it.
        if (mnCount == 0 || maEntries[mnIndex < 0 ? 0 : mnIndex].anim == 0) mnResult = FINISHED;
        mnState = 0;
        break;
    }
    return mnResult;
}
