// The player's attack table, the two alternating candidate lists and the combo callback.
#include "character/person_sim.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/os/os.h"
#include "physics/trigger_mgr.h"
#include "player/player.h"
#include "character/player_input.h"

namespace {

// The attack range counts for ranged descriptors alone: maxdist 2 with attackRange 10 gives 12
// when AF_RANGED is set and 2 when it is not.
float Reach(const AttackDefinition::AttackDefinitionDesc* d) {
    return d->maxdist + (d->flags & AttackDefinition::AF_RANGED ? d->attackRange : 0.0f);
}

// Queues the combo callback with (started, descriptor id, type key, ended without a next attack).
void QueueCombo(VM::VMObject* fn, bool started, const AttackDefinition* def, bool last) {
    // The four arguments take consecutive stack slots from safe upwards, and DelayedCall gets that
    // same start and count, so a further argument must change both. A null def, or one without a
    // descriptor, still fills its slots with 0.
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->Set(VM::TYPE_BOOLEAN, started ? 1u : 0u);
    VM::GetStack(safe + 1)->Set(VM::TYPE_USERDATA, def ? u32(def->mnDescId) : 0u);
    VM::GetStack(safe + 2)->Set(VM::TYPE_USERDATA, def && def->mpDesc ? def->mpDesc->type : 0u);
    VM::GetStack(safe + 3)->Set(VM::TYPE_BOOLEAN, last ? 1u : 0u);
    DScriptMgr::DelayedCall(fn, 4, safe);
}

} // namespace

// The result depends on the path: a duplicate gives its index, a refused attack the unchanged
// count, an added one the new count. Going from 3 attacks to 4 returns 4.
u8 Player::AddAttack(int descId) {
    for (int i = 0; i < mnNumAttacks; ++i)
        if (maAttacks[i].mnDescId == descId && maAttacks[i].mpDesc) return u8(i);
    if (mnNumAttacks >= kMaxAttacks) {
        OSReport("Player - Error, attack 0x%08X refused: the table holds %d attacks\n", u32(descId),
                 kMaxAttacks);
        return mnNumAttacks;
    }
    PlayerAttackDefinition& a = maAttacks[mnNumAttacks];
    // The slot is filled before it is counted. If the descriptor is not found, mnNumAttacks stays
    // as it was and the next call reuses the slot.
    a.changeDescriptor(descId);
    if (!a.mpDesc) {
        // Every list reader dereferences the descriptor: an attack without one is not added.
        OSReport("Player - Error, no \"attackdefinition\" 0x%08X; attack not added\n", u32(descId));
        a.mnDescId = 0;
        return mnNumAttacks;
    }
    a.mbEnabled = (a.mpDesc->flags & AttackDefinition::AF_UNLOCKED) ? 1 : 0;
    const float reach = Reach(a.mpDesc);
    // Here both reaches can grow but not shrink. A melee attack of reach 2 and a ranged one of 12
    // leave mfMeleeReach at 2 and mfTargetReach at 12.
    if (!(a.mpDesc->flags & AttackDefinition::AF_RANGED) && reach > mfMeleeReach) mfMeleeReach = reach;
    if (reach > mfTargetReach) {
        mfTargetReach = reach;
        if (mpTargetListener) {
            mpTargetListener->mfRadius = reach;
            if (mpTargetListener->mpHandle) mpTargetListener->UpdateAABB();
        }
    }
    return ++mnNumAttacks;
}

void Player::DescsGoing() {
    if (mpDesc && mpDesc != mpKeptDesc.get() && DescMgr::IsGoing(mpDesc)) {
        auto kept = std::make_unique<PlayerDesc>(*mpDesc);
        MoveAimCurve(kept.get());
        // The raw pointer has to be taken before the move on the next line, which leaves kept
        // empty. The test against mpKeptDesc above keeps the copy from being copied again.
        mpDesc = kept.get();
        mpKeptDesc = std::move(kept);
    }
    for (int i = 0; i < mnNumAttacks; ++i)
        maAttacks[i].KeepIfGoing();
}

// Collects this frame's candidates into the current list, then either starts one through DoAttack
// or, while an attack runs, hangs the list behind the running one. Only a started attack returns
// 1; a queued one returns 0.
int Player::AttemptAttack(const Input*, void** targets, int& targetKind, int counterOnly) {
    const PlayerInput* in = mpPlayerInput;
    const int list = mnAttackList & 1;
    Attack* nodes = maAttackNodes[list];
    int n = 0;
    for (int i = 0; i < mnNumAttacks && n < kMaxAttackNodes; ++i) {
        PlayerAttackDefinition& a = maAttacks[i];
        if (!a.mbEnabled || !a.mpDesc) continue;
        bool take;
        if (counterOnly) {
            take = (a.mpDesc->flags & AttackDefinition::AF_COUNTER) != 0;
        } else {
            // The PRESSED query need only be nonzero, but the HELD query must return the whole
            // mask. A two-button attack therefore needs both held, and an attack with no buttons
            // is never taken here.
            take = in && a.mnTriggerButtons && a.mbUseShift == (in->mvZHeld ? 1 : 0) &&
                   in->GetTriggeredButtons(int(a.mnTriggerButtons), PlayerInput::TRIGGER_PRESSED) &&
                   in->GetTriggeredButtons(int(a.mnTriggerButtons), PlayerInput::TRIGGER_HELD) ==
                       a.mnTriggerButtons;
        }
        if (!take) continue;
        // Nodes link backwards and the head is the last one: table entries 0, 2 and 5 are offered
        // as 5, 2, 0.
        nodes[n] = {&a, n > 0 ? &nodes[n - 1] : nullptr};
        ++n;
    }
    AttackListNode& root = maAttackLists[list];
    // With no candidates the old head stays, so a list queued on an earlier frame is kept. Both
    // uses below require n > 0.
    if (n > 0) root.first = &nodes[n - 1];

    PersonSim* p = mpPersonSim;
    if (!p) return 0;
    if (p->mnSubState == PSS_ATTACK || p->mnState == PS_ATTACK) {
        const AttackDefinition* running = p->mpAttackDef ? p->mpAttackDef : mpLastAttack;
        const bool noQueue =
            running && running->mpDesc && (running->mpDesc->flags & AttackDefinition::AF_NO_QUEUE);
        if (n > 0 && !noQueue) {
            // The other list is the one DoAttack was given, because a successful start flips
            // mnAttackList. Clearing root.next ends the chain there.
            maAttackLists[list ^ 1].next = &root;
            root.next = nullptr;
        }
        return 0;
    }
    root.next = nullptr;
    if (n == 0) return 0;
    const AttackDefinition* def = p->DoAttack(&root, targets, targetKind, AttackFinishedCB, this);
    if (!def) return 0;
    mpLastAttack = def;
    // Later frames now write into the other nodes and leave alone the ones just handed to
    // DoAttack.
    mnAttackList = u8(list ^ 1);
    if (mpComboCallback) QueueCombo(mpComboCallback, true, def, false);
    return 1;
}

// Runs when an attack ends; def is the attack that follows, or null if none does. On null the
// script gets id and type 0 with the last flag true. The list index flips in either case.
void Player::AttackFinishedCB(void* player, const AttackDefinition* def) {
    auto* self = static_cast<Player*>(player);
    self->mpLastAttack = def;
    self->mpTarget = self->mpNextTarget;
    self->mnTargetIndex = self->mnNextTargetIndex;
    if (self->mpComboCallback) QueueCombo(self->mpComboCallback, false, self->mpLastAttack, def == nullptr);
    self->mnAttackList ^= 1;
}

void Player::SetComboCallback(VM::VMObject* function) {
    if (mpComboCallback) VM::UnlockObject(mpComboCallback);
    // The stored function stays locked until it is replaced; passing null just releases the old
    // one.
    mpComboCallback = function;
    if (function) VM::LockObject(function);
}
