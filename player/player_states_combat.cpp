// The player's attack and block input states: target acquisition among the attackable objects near
// the player, the person's callbacks for new targets and counter attacks, queued combo steps, held
// buttons and stick steering, and the block held by the block button.
#include <cmath>

#include "core/vector.h"
#include "character/person_sim.h"
#include "combat/attack_definition.h"
#include "core/components/component_container.h"
#include "character/interact_component.h"
#include "physics/material_properties_component.h"
#include "physics/trigger_component.h"
#include "player/player.h"
#include "character/player_input.h"

namespace {

// Picks whom the player attacks, starts attacks and blocks from input, and keeps both states going
// until the person is done. AcquireTarget filters and scores the player's target list, Refresh
// stores the choice as the next target, and TryAttack makes it current before attempting an
// attack. The person calls back into this code through pointers set in Register. Both updates
// return to the default state once the person has left the attack or block, and leaving either
// state clears the current target.
constexpr s32 kPersonKind = s32(Cinder::Crc32("person").Value());
constexpr u32 kTargetMaterial = 0x466F2FFCu;
constexpr u32 kModeHold = Cinder::Crc32("hold");
// This is 0.15 squared, because StickNeutral compares squares: a stick at 0.1 gives 0.01 and is
// neutral, one at 0.2 gives 0.04 and is not. Missing input counts as neutral.
constexpr float kNeutral2 = 0.0225f;
constexpr float kMaxHeight = 2.0f;
constexpr int kMaxTypes = 20;

bool StickNeutral(const PlayerInput* in) {
    return !in || in->mvMagnitude0 * in->mvMagnitude0 <= kNeutral2;
}

// Takes the matrix's third row as the facing, or the world z axis when there is no matrix.
V_t Forward(Player* pl) {
    const Mtx_t* m = pl->GetMtx();
    return m ? V_t{{m->m[2][0], m->m[2][1], m->m[2][2]}} : V_t{{0, 0, 1}};
}

// A candidate of the target listener: its object (the person, or its container) and kind.
struct Candidate {
    void* object;
    s32 kind;
    V_t pos;
    ComponentContainer* container;
};

// Read the candidate only after a true result: on false it may be partly filled. A person not yet
// created is refused.
bool CandidateOf(TriggerComponent* t, Candidate& c) {
    if (!t) return false;
    c.container = t->GetContainer();
    if (t->mvUserWord == u32(kPersonKind) && t->GetUserdata()) {
        auto* p = static_cast<PersonSim*>(t->GetUserdata());
        if (!p->mbCreated) return false;
        c.object = p;
        c.kind = kPersonKind;
        c.pos = p->mvPos;
    } else {
        c.object = c.container;
        c.kind = 0;
        c.pos = *t->GetPos();
    }
    return c.object != nullptr;
}

// A container whose material properties list target types takes only persons of those types.
bool MaterialAllows(ComponentContainer* c, const PersonSim* person) {
    auto* mp = c ? static_cast<MaterialPropertiesComponent*>(
                       c->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)))
                 : nullptr;
    if (!mp) return true;
    int types[kMaxTypes];
    const int n = mp->GetPropertyTypes(int(kTargetMaterial), types, kMaxTypes);
    // An empty list sets no limit. Both callers pass the attacking person, so the types are
    // matched against the attacker and not the candidate.
    if (n == 0) return true;
    for (int i = 0; i < n; ++i)
        if (person && types[i] == person->mnType) return true;
    return false;
}

bool Excluded(void* object, void** excluded, int n) {
    for (int i = 0; i < n; ++i)
        if (excluded[i] == object) return true;
    return false;
}

} // namespace

// Registration and the state functions ----------------------------------------------------------------

void PlayerStateAttack::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
    // A player without a person at this point gets no callbacks, and nothing here installs them
    // later. The person keeps this state's address, so the state must outlive their use.
    if (PersonSim* p = player->mpPersonSim) {
        p->mpfnNewTarget = AcquireNewTarget;
        p->mpNewTargetData = this;
        p->mpfnCounterTarget = ChangeTarget;
        p->mpCounterTargetData = this;
        p->mpfnCounterAttack = DoCounterAttack;
        p->mpCounterAttackData = this;
    }
}

void PlayerStateBlock::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStateAttack::EnterState(void*) {}
void PlayerStateBlock::EnterState(void*) {}

void PlayerStateAttack::ExitState(void* user) {
    Player* pl = static_cast<PlayerStateAttack*>(user)->mpPlayer;
    // Only the current target is dropped; mpNextTarget keeps its value.
    pl->mpTarget = nullptr;
    pl->mnTargetIndex = -1;
}

void PlayerStateBlock::ExitState(void* user) {
    Player* pl = static_cast<PlayerStateBlock*>(user)->mpPlayer;
    pl->mpTarget = nullptr;
    pl->mnTargetIndex = -1;
}

void PlayerStateAttack::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateAttack*>(user)->Update(input, dt);
}

void PlayerStateBlock::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateBlock*>(user)->Update(input, dt);
}

// Targets ------------------------------------------------------------------------------------------------

void PlayerStateAttack::AcquireTarget(const V_t* dir, float minDotPerson, float minDotObject, int, void*& target,
                                      int& kind, void** excluded, int numExcluded) {
    Player* pl = mpPlayer;
    PersonSim* self = pl->mpPersonSim;
    // The outputs get defined values first, so a missing person or an empty search yields null and
    // -1.
    target = nullptr;
    kind = -1;
    if (!self) return;
    const float R = pl->mfTargetReach;
    const bool ranged = self->mpAttackDef && self->mpAttackDef->HasFlag(AttackDefinition::AF_RANGED);
    const V_t& at = self->mvPos;
    // Reach is measured on the ground plane; height is limited separately, and not at all for a
    // ranged attack.
    const auto fits = [&](const Candidate& c) {
        if (Excluded(c.object, excluded, numExcluded)) return false;
        if (!MaterialAllows(c.container, self)) return false;
        const float dx = c.pos.x - at.x, dz = c.pos.z - at.z;
        if (std::sqrt(dx * dx + dz * dz) > R) return false;
        return ranged || std::fabs(c.pos.y - at.y) < kMaxHeight;
    };

    bool cleared = false;
    // The old target is only compared with the listed objects, not read through, so a pointer to
    // something that has left the list does no harm here. Not being listed counts as invalid.
    if (pl->mpTarget) {
        bool valid = false;
        for (int i = 0; i < pl->mnNumTargets && i < Player::kMaxTargets; ++i) {
            Candidate c;
            if (!CandidateOf(pl->mapTargets[i], c) || c.object != pl->mpTarget) continue;
            valid = fits(c);
            break;
        }
        if (!valid) {
            pl->mpTarget = nullptr;
            pl->mnTargetIndex = -1;
            cleared = true;
        }
    }

    // Scores stay above -1, since a candidate straight behind still gets about -0.6, so the first
    // one to pass the filters is taken.
    float best = -1.0f;
    for (int i = 0; i < pl->mnNumTargets && i < Player::kMaxTargets; ++i) {
        Candidate c;
        if (!CandidateOf(pl->mapTargets[i], c) || c.object == self) continue;
        if (Excluded(c.object, excluded, numExcluded) || !MaterialAllows(c.container, self)) continue;
        V_t u{{c.pos.x - at.x, 0, c.pos.z - at.z}};
        const float d = V_Norm(&u);
        if (d >= R || (!ranged && std::fabs(c.pos.y - at.y) >= kMaxHeight)) continue;
        const float dot = dir ? u.x * dir->x + u.z * dir->z : 1.0f;
        // The comparisons are strict. A limit of -1 still leaves out a person exactly behind, and
        // the 0.5 used for objects means within 60 degrees of the direction.
        if (c.kind == kPersonKind ? !(dot > minDotPerson) : !(c.kind == 0 && dot > minDotObject)) continue;
        // Direction outweighs nearness. With R = 10, a candidate straight ahead at 8 scores 0.6 +
        // 0.08 = 0.68 and beats one at dot 0.5 and distance 1, which scores 0.3 + 0.36 = 0.66.
        const float score = 0.6f * dot + 0.4f * (1.0f - d / R);
        if (score > best) {
            best = score;
            target = c.object;
            kind = c.kind;
        }
    }
    if (ranged && target) self->SetPhantomTarget(target, kind);
    // Replaces the current target only if it was dropped above. One that still fits stays, even
    // when another scored higher; the caller decides about that.
    if (cleared) {
        pl->mpTarget = target;
        pl->mnTargetIndex = kind;
    }
}

// Sets only the next target itself. TryAttack copies it to the current one, while Update leaves it
// pending so that a running attack keeps its target.
void PlayerStateAttack::Refresh(const V_t* dir, bool neutral, float minDotPerson, int useDir) {
    void* target;
    int kind;
    const V_t forward = Forward(mpPlayer);
    AcquireTarget(neutral || !dir ? &forward : dir, minDotPerson, 0.5f, useDir, target, kind, nullptr, 0);
    if (target != mpPlayer->mpNextTarget) {
        mpPlayer->mpNextTarget = target;
        mpPlayer->mnNextTargetIndex = kind;
    }
}

void PlayerStateAttack::AcquireNewTarget(void* state, void** rejected, int count) {
    auto* s = static_cast<PlayerStateAttack*>(state);
    Player* pl = s->mpPlayer;
    void* target;
    int kind;
    const V_t forward = Forward(pl);
    // With the stick at rest, persons nearly all around qualify; with it moved, only those in the
    // half ahead. Objects in the rejected list are skipped.
    s->AcquireTarget(&forward, StickNeutral(pl->mpPlayerInput) ? -1.0f : 0.0f, 0.5f, 0, target, kind, rejected,
                     count);
    pl->mpTarget = pl->mpNextTarget = target;
    pl->mnTargetIndex = pl->mnNextTargetIndex = target ? kind : -1;
}

void PlayerStateAttack::ChangeTarget(void* state, void* attacker, int kind) {
    Player* pl = static_cast<PlayerStateAttack*>(state)->mpPlayer;
    // The attacker is taken as given, without the reach, height or material tests of
    // AcquireTarget.
    pl->mpTarget = pl->mpNextTarget = attacker;
    pl->mnTargetIndex = pl->mnNextTargetIndex = kind;
}

int PlayerStateAttack::DoCounterAttack(void* state, PersonSim* victim) {
    auto* s = static_cast<PlayerStateAttack*>(state);
    Player* pl = s->mpPlayer;
    if (!pl->HasAbility(Player::AB_ATTACK)) return 0;
    pl->mpTarget = pl->mpNextTarget = victim;
    pl->mnTargetIndex = pl->mnNextTargetIndex = kPersonKind;
    Player::AliveGuard alive(pl);
    // Gone must be asked after the attempt, which may delete the player. This state is a member of
    // the player, so neither may be touched afterwards.
    if (!pl->AttemptAttack(nullptr, &pl->mpTarget, pl->mnTargetIndex, 1) || alive.Gone()) return 0;
    pl->SwitchToState(s->mnIndex);
    return 1;
}

// The attack state --------------------------------------------------------------------------------------

int PlayerStateAttack::TryAttack(Input* input, const V_t* moveDir) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p) return 0;
    const bool neutral = StickNeutral(pl->mpPlayerInput);
    // While blocking, the next target is kept up to date but no attack is tried and the current
    // target is not copied over.
    if (p->IsBlocking()) {
        Refresh(nullptr, true, neutral ? -1.0f : 0.0f, 0);
        return 0;
    }
    if (!pl->HasAbility(Player::AB_ATTACK)) return 0;
    V_t dir{};
    if (!neutral && moveDir) {
        dir = V_t{{moveDir->x, 0, moveDir->z}};
        // A direction with no length on the ground plane cannot be normalised, so the facing
        // stands in for it.
        if (V_Norm(&dir) <= 0) dir = Forward(pl);
    }
    if (neutral)
        Refresh(nullptr, true, -1.0f, 0);
    else
        Refresh(&dir, false, 0.0f, 1);
    pl->mpTarget = pl->mpNextTarget;
    pl->mnTargetIndex = pl->mnNextTargetIndex;
    // The state is not switched here; the default state does that when the result is nonzero.
    return pl->AttemptAttack(input, &pl->mpTarget, pl->mnTargetIndex, 0);
}

void PlayerStateAttack::Update(Input* input, float) {
    Player* pl = mpPlayer;
    Player::AliveGuard alive(pl);
    PersonSim* p = pl->mpPersonSim;
    if (!p) return;
    const PlayerInput* in = pl->mpPlayerInput;
    pl->mfAngle = p->mfAngle;
    V_t move{};
    if (StickNeutral(in)) {
        Refresh(nullptr, true, -1.0f, 0);
    } else {
        p->mnAttackFlags |= PersonSim::ATK_STEERED;
        pl->AdjustMovementToCameraView(move);
        V_t u{{move.x, 0, move.z}};
        if (V_Norm(&u) > 0)
            Refresh(&u, false, 0.0f, 1);
        else
            Refresh(nullptr, true, -1.0f, 0);
    }
    // With a neutral stick move is still zero, which stops the person's steering.
    p->SetMoveDirection(&move);
    if (alive.Gone() || !pl->mpPersonSim) return;
    if (const AttackDefinition* a = pl->mpLastAttack) {
        // The whole button mask must be held: for a mask of 3, a result of 1 clears the flag. An
        // attack with no trigger buttons clears it too.
        if (in && a->mnTriggerButtons &&
            in->GetTriggeredButtons(int(a->mnTriggerButtons), PlayerInput::TRIGGER_HELD) == a->mnTriggerButtons)
            p->mnAttackFlags |= PersonSim::ATK_BUTTONS_HELD;
        else
            p->mnAttackFlags &= ~u32(PersonSim::ATK_BUTTONS_HELD);
    }
    if (pl->HasAbility(Player::AB_ATTACK) && !p->IsBlocking()) {
        // Tried on each frame of the attack, so a further combo step can be taken up before the
        // test below decides whether the attack is over.
        pl->AttemptAttack(input, &pl->mpTarget, pl->mnTargetIndex, 0);
        if (alive.Gone() || !pl->mpPersonSim) return;
    }
    if (!p->InAttack()) {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        if (alive.Gone()) return;
    }
    // A block may take over even in mid-attack, and also right after the switch to the default
    // state above.
    if (in && in->mvBlock && (!pl->mpInteract || u32(pl->mpInteract->GetMode()) == kModeHold)) {
        pl->mStateBlock.TryBlock();
        if (alive.Gone()) return;
    }
    pl->mStatePushBox.TryPushBoxFreeForm();
}

// The block state ---------------------------------------------------------------------------------------

int PlayerStateBlock::TryBlock() {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    const PlayerInput* in = pl->mpPlayerInput;
    if (!p || p->IsBlocking() || !pl->HasAbility(Player::AB_BLOCK) || !in || !in->mvBlock) return 0;
    // An interaction in any mode other than hold takes precedence over the block.
    if (pl->mpInteract && u32(pl->mpInteract->GetMode()) != kModeHold) return 0;
    Player::AliveGuard alive(pl);
    // The person decides first; the state changes only after it accepted the block and the player
    // survived the call.
    if (!p->TryBlock() || alive.Gone()) return 0;
    pl->SwitchToState(mnIndex);
    return 1;
}

void PlayerStateBlock::Update(Input*, float) {
    Player* pl = mpPlayer;
    Player::AliveGuard alive(pl);
    PersonSim* p = pl->mpPersonSim;
    if (!p) return;
    pl->mfAngle = p->mfAngle;
    V_t move{};
    pl->AdjustMovementToCameraView(move);
    p->SetMoveDirection(&move);
    // p was read before these calls, so the player's own pointer is tested again before p is used
    // further.
    if (alive.Gone() || !pl->mpPersonSim) return;
    const PlayerInput* in = pl->mpPlayerInput;
    // Missing input counts as a released button, so a block cannot stay up without a controller.
    if (p->IsBlocking() && !(in && in->mvBlock)) {
        p->CancelBlock();
        if (alive.Gone() || !pl->mpPersonSim) return;
    }
    // Tested after the cancel, so a release can leave the state in the same frame. It also covers
    // a block that ended by other means.
    if (!p->IsBlocking()) pl->SwitchToState(pl->mStatePerson.mnIndex);
}
