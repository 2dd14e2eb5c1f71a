// The player object: construction at the start marker, teardown, the state registry, abilities and
// the persistent record.
#include "player/player.h"

#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "host/os/os.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/animation_control_component.h"
#include "player/player_mgr.h"
#include "ui/overlay.h"

namespace {

// Builds a player in stages: descriptor, saved record, person, the two listeners, then the states.
// Failure at the descriptor or the person returns early, leaving an object whose accessors answer
// null or zero and whose destructor still works. Once built, one registered state is current, and
// SwitchToState runs the exit and enter callbacks around each change. Live players form a linked
// list, which a container hook walks to drop pointers into containers that are going.
// UpdateGameState writes the attack mask, abilities and maximum health that the next constructor
// reads back.
constexpr u32 kPersistKey = Player::kTypeId;
constexpr u32 kPlayerListenerMask = 0x4002A0D0; // player, points of interest, callbacks, shake, interact...
constexpr u32 kTargetListenerMask = 0x98000004; // data, neutral, enemies, heat

struct AbilityName {
    u32 key;
    u32 bit;
};
// Both 0x8BAD822A and 0xB9A245AD have the top bit set, so they arrive as negative ints in
// GetAbilityFlagFromCrc32; the search casts its argument to u32 to match them.
const AbilityName aAbilities[] = {
    {Cinder::Crc32("run").Value(), Player::AB_RUN},
    {Cinder::Crc32("jump").Value(), Player::AB_JUMP},
    {Cinder::Crc32("doublejump").Value(), Player::AB_DOUBLEJUMP},
    {Cinder::Crc32("walljump").Value(), Player::AB_WALLJUMP},
    {Cinder::Crc32("pushboxfreeform").Value(), Player::AB_PUSHBOXFREEFORM},
    {Cinder::Crc32("ledgegrab").Value(), Player::AB_LEDGEGRAB},
    {Cinder::Crc32("ledgemove").Value(), Player::AB_LEDGEMOVE},
    {Cinder::Crc32("attack").Value(), Player::AB_ATTACK},
    {Cinder::Crc32("glide").Value(), Player::AB_GLIDE},
    {Cinder::Crc32("ladder").Value(), Player::AB_LADDER},
    {Cinder::Crc32("block").Value(), Player::AB_BLOCK},
    {Cinder::Crc32("webshot").Value(), Player::AB_WEBSHOT},
    {0x8BAD822Au, Player::AB_LEDGEGRAB_GROUND},
    {0xB9A245ADu, Player::AB_LEDGEGRAB_JUMP},
    {0x013183B0u, Player::AB_UNUSED_40},
    {0x3E197F41u, Player::AB_UNUSED_40000},
};

// The filter is set and committed before Add, so the listener does not join without its mask. The
// list and count belong to the calling player and are handed over by pointer, so they must outlive
// the listener. Null means Create failed; the destructor checks for that.
TriggerListener* MakeListener(const V_t* pos, float radius, TriggerCallback enter, TriggerCallback exit,
                              void* user, TriggerComponent** list, s32* count, int max, u32 mask) {
    TriggerListener* l = TriggerListener::Create(pos, radius, enter, exit, user, list, count, max);
    if (!l) return nullptr;
    l->SetCollisionFilter(int(mask), 0);
    l->CommitCollisionFilter();
    l->mvSlotCount = 1;
    l->Add();
    return l;
}

} // namespace

// Guards form a stack through `outer`, with the newest at the player's head pointer. They must
// therefore end in reverse order of creation, as locals in nested calls do.
Player::AliveGuard::AliveGuard(Player* p) : player(p), outer(p->mpAliveGuard) {
    p->mpAliveGuard = this;
}
Player::AliveGuard::~AliveGuard() {
    // Once `gone` is set the player's memory may no longer exist, so the guard must not touch it
    // even to unlink itself.
    if (!gone) player->mpAliveGuard = outer;
}

Player::Player(const Mtx_t* start, int descId, int playerNumber, int optionA, int optionB)
    : AiSpatialReader(0), mStatePerson(this), mStateDead(this), mStateLedge(this), mStateWait(this),
      mStateGlide(this), mStateAnimationControl(this), mStateWebShot(this), mStateAttack(this),
      mStateStruggle(this), mStateBlock(this), mStatePushBox(this) {
    // Linking and hooking come before the early returns below, because the destructor undoes both
    // for an unbuilt player too.
    mpNextPlayer = spFirstPlayer;
    spFirstPlayer = this;
    ComponentContainerMgr::AddGoingHook(ContainerGoing);
    mpDesc = PlayerDesc_Find(descId);
    // The member's default of 0 would mean STATE_PERSON. With kNoState the destructor has no state
    // to leave if construction stops early.
    mnState = kNoState;
    if (!mpDesc) {
        // Without its descriptor the player has nothing to build its person from: it stays empty and
        // the manager removes it.
        OSReport("Player - Error, no \"player\" descriptor 0x%08X; the player is not built\n", u32(descId));
        return;
    }

    unsigned size = 0;
    const void* record =
        GameState::GetGamePersistence() ? GameState::GetGamePersistence()->Load(kPersistKey, &size) : nullptr;
    // A short record is rejected whole rather than read in part. A longer one is accepted, and
    // just its first 12 bytes are used.
    if (record && size < sizeof(PersistRecord)) {
        OSReport("Player - Error, persistent record of %u bytes, %u expected; defaults used\n", size,
                 unsigned(sizeof(PersistRecord)));
        record = nullptr;
    }

    // The saved mask below is applied by table slot, so the order of the descriptor's start
    // attacks decides which bit belongs to which attack. Reordering them changes what existing
    // records enable.
    for (int i = 0; i < mpDesc->numStartAttacks && i < kMaxAttacks; ++i)
        AddAttack(int(mpDesc->startattacks[i]));
    for (int l = 0; l < 2; ++l)
        maAttackLists[l] = {maAttackNodes[l], nullptr};
    mbLookArmed = 1;
    mfCameraPOIDist2 = 999999.0f;

    if (record) {
        const u32 mask = ReadBE32(record);
        // Bit i enables slot i: a mask of 0x5 enables slots 0 and 2. The i < 32 test avoids
        // shifting a 32-bit value by its width or more, and leaves slots 32 to 44 disabled after
        // loading a record.
        for (int i = 0; i < kMaxAttacks; ++i)
            maAttacks[i].mbEnabled = i < 32 && (mask >> i) & 1u ? 1 : 0;
        mnAbilities = ReadBE32(static_cast<const u8*>(record) + 4);
        mfMaxHealth = ReadBEF32(static_cast<const u8*>(record) + 8);
    } else {
        mfMaxHealth = 1.0f;
        mnAbilities = AB_ATTACK;
    }

    // While this flag is set GetVelocity answers null, so code called during the person's creation
    // gets no velocity from this player.
    mnFlags |= PF_CREATING;
    // The angle is measured from +x towards +z using the marker's third row: a row of (1, 0, 0)
    // gives 0, and (0, 0, 1) gives a quarter turn, about 1.571.
    mfAngle = std::atan2(start->m[2][2], start->m[2][0]); // the person's facing convention

    VM::VMObject* voSetup = nullptr;
    // A name that is missing or holds something other than a function leaves voSetup null, and the
    // person is created without a setup function.
    if (mpDesc->function) {
        VM::VarType* v = VM::GetVar(mpDesc->function);
        if (v && v->type == VM::TYPE_FUNCTION) voSetup = v->Object();
    }
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(1, mpDesc->persondesc, mpDesc->chardesc, int(mpDesc->animdesc), 0, optionA, optionB, 1,
                voSetup, this);
    const V_t at{{start->m[3][0], start->m[3][1], start->m[3][2]}};
    PersonSimMgr* pools = PersonSimMgr::GetInstance();
    mpPersonSim = pools ? pools->GetPersonSimPlayer(&at, mfAngle, playerNumber, params) : nullptr;
    mnFlags &= ~u32(PF_CREATING);
    if (!mpPersonSim) {
        OSReport("Player - Error, no person for the player; the player is not built\n");
        return;
    }
    PersonSim* p = mpPersonSim;
    p->SetName(int(kTypeId));
    p->mpPlayer = this;
    p->ClrFlag(PSF_STRAFE | PSF_TURNING_ANIMS);
    p->SetFlag(PSF_TURN_TO_MOVEMENT);
    p->SetShadowType(2);
    p->mnPlayerFlag = 1;

    mpTriggerListener = MakeListener(&p->mvPos, mpDesc->radius, ListenerCBEnter, ListenerCBExit, this,
                                     mapTriggers, &mnNumTriggers, kMaxTriggers, kPlayerListenerMask);
    mfTargetReach = 0;
    for (int i = 0; i < mnNumAttacks; ++i) { // the reach of the start attacks, now that the listener exists
        const AttackDefinition::AttackDefinitionDesc* d = maAttacks[i].mpDesc;
        if (!d) continue;
        // A ranged attack reaches further by its attackRange: with maxdist 2 and attackRange 10 it
        // counts as 12, while an attack without AF_RANGED counts as 2. The largest value becomes
        // the target listener's radius, so this loop must run before that listener is made.
        const float reach = d->maxdist + (d->flags & AttackDefinition::AF_RANGED ? d->attackRange : 0.0f);
        if (reach > mfTargetReach) mfTargetReach = reach;
    }
    // No callbacks here: this listener just keeps mapTargets and mnNumTargets filled, while the
    // one above also sends enter and exit messages.
    mpTargetListener = MakeListener(&p->mvPos, mfTargetReach, nullptr, nullptr, nullptr, mapTargets,
                                    &mnNumTargets, kMaxTargets, kTargetListenerMask);

    p->Update(0.01f);
    p->mfMaxHealth = mfMaxHealth;
    KestrelActivate();

    // Registration order must match the STATE_ enum and the name table in SwitchToState, because
    // each state's index is simply the count at the time it registers.
    mnNumStates = 0;
    mStatePerson.Register(this);
    mStateDead.Register(this);
    mStateLedge.Register(this);
    mStateWait.Register(this);
    mStateGlide.Register(this);
    mStateAnimationControl.Register(this);
    mStateWebShot.Register(this);
    mStateAttack.Register(this);
    mStateStruggle.Register(this);
    mStateBlock.Register(this);
    mStatePushBox.Register(this);
    // The first state is entered directly, as there is no earlier state to exit.
    mnState = mStatePerson.mnIndex;
    if (maStates[mnState].EnterState) maStates[mnState].EnterState(maStates[mnState].user);

    if (Overlay::IsInputBlocked()) p->SetFlag(PSF_INPUT_BLOCKED);
}

Player* Player::spFirstPlayer = nullptr;

// Compares remembered owners instead of asking the components, so no component is dereferenced
// while its container goes. The owner fields keep their old values; each is consulted only when
// its component pointer is set.
void Player::ContainerGoing(ComponentContainer* c) {
    for (Player* p = spFirstPlayer; p; p = p->mpNextPlayer) {
        if (p->mpCameraPOI && p->mpCameraPOIOwner == c) p->mpCameraPOI = nullptr;
        if (p->mpInteract && p->mpInteractOwner == c) p->mpInteract = nullptr;
        if (p->mpHotspot && p->mpHotspotOwner == c) p->mpHotspot = nullptr;
        if (p->mpPushBox && p->mpPushBoxOwner == c) p->mpPushBox = nullptr;
        if (p->mpStruggle && p->mpStruggleOwner == c) p->mpStruggle = nullptr;
        if (p->mpAnimationControl && p->mpAnimationControlOwner == c) p->mpAnimationControl = nullptr;
        // A target that is a thing is its container (a person is never a container).
        if (p->mpTarget == c) {
            p->mpTarget = nullptr;
            p->mnTargetIndex = -1;
        }
        if (p->mpNextTarget == c) {
            p->mpNextTarget = nullptr;
            p->mnNextTargetIndex = -1;
        }
    }
}

// The owner is stored along with the component so that ContainerGoing can clear the choice later.
// Null clears both.
void Player::SetAnimationControl(AnimationControlComponent* ac) {
    mpAnimationControl = ac;
    mpAnimationControlOwner = ac ? ac->GetContainer() : nullptr;
}

Player::~Player() {
    // Flags all nested guards, not just the newest, so each caller up the stack can notice that
    // the player has gone.
    for (AliveGuard* g = mpAliveGuard; g; g = g->outer)
        g->gone = true;
    mpAliveGuard = nullptr;
    for (Player** at = &spFirstPlayer; *at; at = &(*at)->mpNextPlayer)
        if (*at == this) {
            *at = mpNextPlayer;
            break;
        }
    if (!spFirstPlayer) ComponentContainerMgr::RemoveGoingHook(ContainerGoing);
    MoveAimCurve(nullptr);
    SetComboCallback(nullptr);
    // The state leaves while its person is still there.
    if (mnState != kNoState && mnState != STATE_PERSON && mnState < mnNumStates) {
        // The index is copied and mnState cleared first, so a SwitchToState made from inside
        // ExitState finds no old state and does not run the exit a second time.
        const u8 s = mnState;
        mnState = kNoState;
        if (maStates[s].ExitState) maStates[s].ExitState(maStates[s].user);
    }
    mnState = kNoState;
    DropCarried();
    PersonSim* person = mpPersonSim;
    // Cleared before the release, so the accessors already answer null if the release calls back
    // into this player.
    mpPersonSim = nullptr;
    if (person) {
        person->mpPlayer = nullptr;
        if (PersonSimMgr* pools = PersonSimMgr::GetInstance()) pools->ReleasePersonSim(person);
    }
    if (mpTriggerListener) mpTriggerListener->Destroy();
    if (mpTargetListener) mpTargetListener->Destroy();
    mpTriggerListener = mpTargetListener = nullptr;
    ClrKestrelTable();
    // the last player goes: the next one builds the class again
    if (PlayerMgr::mpPlayerMgr && PlayerMgr::mpPlayerMgr->playerCount <= 1 &&
        !PlayerMgr::mpPlayerMgr->player2Removed)
        DestroyKestrelClass();
}

bool Player::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

const V_t* Player::GetPosition() const {
    return mpPersonSim ? &mpPersonSim->mvPos : nullptr;
}

// The result can be null even for a valid player, so callers must test it; GetVel passes the same
// null on.
const V_t* Player::GetVelocity() const {
    if (!mpPersonSim || (mnFlags & PF_CREATING)) return nullptr;
    return &mpPersonSim->mvVelocity;
}

float Player::GetRadius() const {
    return mpPersonSim ? mpPersonSim->GetBallRadius() : 0.0f;
}

// Returns the count before the increment: the third registration gets 2, which is STATE_LEDGE. The
// refusal value 16 can never be a valid index, since the highest is 15.
u8 Player::RegisterState(const PlayerStateInterface& state) {
    if (mnNumStates >= kMaxStates) {
        OSReport("Player - Error, a %dth player state refused; the registry holds %d\n", mnNumStates + 1,
                 kMaxStates);
        return kNoState;
    }
    maStates[mnNumStates] = state;
    return mnNumStates++;
}

// ExitState runs while mnState still names the old state, and EnterState runs after it names the
// new one. An ExitState must therefore not switch states itself, or it would be called again.
// Asking for the current state does nothing, so a state cannot be restarted this way.
void Player::SwitchToState(u8 index) {
    if (index == mnState) return;
    if (index >= mnNumStates) {
        OSReport("Player - Error, switch to player state %d of %d refused\n", index, mnNumStates);
        return;
    }
    const u8 old = mnState;
    if (old < mnNumStates && maStates[old].ExitState) maStates[old].ExitState(maStates[old].user);
    static const char* const kNames[] = {
        "person",   "dead",   "ledge",    "wait",  "glide",   "animation control",
        "web shot", "attack", "struggle", "block", "push box"};
    if (const V_t* at = GetPos())
        OSHost_Trace("player: %s -> %s at %.2f %.2f %.2f\n", old < 11 ? kNames[old] : "?",
                     index < 11 ? kNames[index] : "?", at->x, at->y, at->z);
    mnState = index;
    if (maStates[index].EnterState) maStates[index].EnterState(maStates[index].user);
}

float Player::GetHealth() {
    return mpPersonSim ? mpPersonSim->mfHealth : 0.0f;
}

V_t* Player::GetPos() {
    return mpPersonSim ? &mpPersonSim->mvPos : nullptr;
}

Mtx_t* Player::GetMtx() {
    return mpPersonSim ? &mpPersonSim->mMtx : nullptr;
}

V_t* Player::GetVel() {
    return const_cast<V_t*>(GetVelocity());
}

// An unknown key gives 0, for which HasAbility answers false.
int Player::GetAbilityFlagFromCrc32(int key) {
    for (const AbilityName& a : aAbilities)
        if (a.key == u32(key)) return int(a.bit);
    return 0;
}

// Stores big-endian words at the offsets the constructor reads: with slots 0 and 2 enabled, the
// first four bytes are 00 00 00 05. Slots from 32 up have no bit and are not saved, and the
// record's fourth word is left untouched. Without a store or a record buffer nothing is written.
void Player::UpdateGameState() {
    PersistenceMgr* store = GameState::GetGamePersistence();
    void* record = store ? store->Save(kPersistKey, sizeof(PersistRecord)) : nullptr;
    if (!record) return;
    u32 mask = record ? ReadBE32(record) : 0;
    for (int i = 0; i < 32; ++i) {
        if (maAttacks[i].mbEnabled)
            mask |= 1u << i;
        else
            mask &= ~(1u << i);
    }
    WriteBE32(record, mask);
    WriteBE32(static_cast<u8*>(record) + 4, mnAbilities);
    WriteBEF32(static_cast<u8*>(record) + 8, mfMaxHealth);
}

void Player::ListenerCBEnter(TriggerComponent* trigger, void*) {
    if (trigger) trigger->SendEnterMessage();
}

void Player::ListenerCBExit(TriggerComponent* trigger, void*) {
    if (trigger) trigger->SendExitMessage();
}
