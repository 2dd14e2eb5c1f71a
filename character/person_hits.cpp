// The receiving end of every attack: the outcome factors of the person's descriptor and the road of
// one hit through its attributes, blocks, freezes, stuns, knockbacks, damage and hit reaction.
#include <algorithm>
#include <cmath>

#include "combat/attack_attributes.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"
#include "core/components/component_container.h"
#include "core/script/vm.h"
#include "physics/material_properties_component.h"
#include "core/player_query.h"
#include "sound/sound_mgr.h"

using namespace PersonHitKeys;

namespace {
// Takes one attack from its attributes to its outcome on the person. HitByAttack folds the
// attributes into local factors and flags, scales them by shield, block and freeze, and calls
// Damage once. It then runs the script callbacks and picks one reaction: knockback, stun, pull,
// death or a hit animation. Descriptor factors come from WalkOutcomes. Callbacks, effects and
// state exits on the way can end the person, so LiveFrames are checked after them before members
// are used again.
constexpr float kDefaultShakeStrength = 0.075f, kDefaultShakeTime = 0.12f;
constexpr float kBriefFreezeTime = 0.25f;
constexpr float kLowStability = 0.6f;
constexpr float kStunBlendRate = 5.0f;
constexpr u32 kTechBlockCounterBits = 0x200 | 0x800;
constexpr u32 kPersonKind = Cinder::Crc32("person");
constexpr u64 kNoDamage = PSF_DAMAGE_IMMUNE | PSF_HIT_INVULNERABLE | PSF_INVULNERABLE;

bool IsStunAttribute(s32 key) {
    return key == kWebshot || key == kStun || key == kDizzy || key == kAiStun || key == kStunKey ||
           key == kHeavyStun;
}
bool IsBurnAttribute(s32 key) {
    return key == kFire || key == kAcid || key == kElectric || key == kBurnA || key == kBurnB;
}
bool InAirState(s32 state) {
    return state == PS_AIR || state == PS_JUMP || state == PS_GLIDE;
}
bool IsLaser(s32 type) {
    return type == kAttackLaser || type == kAttackPlayerLaser;
}

// Calls a script function at once with arguments placed in the stack's free slots.
void CallScript(VM::VMObject* fn, unsigned key, const VM::VarType* args, int nargs) {
    // Without a running VM the call is dropped. Arguments go into consecutive slots from the first
    // free one; with nargs 0, args may be null.
    if (!VM::IsCreated()) return;
    const int safe = VM::GetSafeStackIndex();
    for (int i = 0; i < nargs; ++i)
        *VM::GetStack(safe + i) = args[i];
    if (fn)
        VM::Call(fn, safe, nargs, -1);
    else
        VM::Call(key, safe, nargs, -1);
}
VM::VarType Userdata(u32 bits) {
    VM::VarType v;
    v.Set(VM::TYPE_USERDATA, bits);
    return v;
}
VM::VarType PersonValue(PersonSim* p) {
    VM::VarType v;
    VM::SetUserdata(&v, p);
    return v;
}
VM::VarType Number(float f) {
    VM::VarType v;
    v.SetNumber(f);
    return v;
}
VM::VarType Bool(bool b) {
    VM::VarType v;
    VM::SetBool(&v, b ? 1 : 0);
    return v;
}
} // namespace

// Outcome factors -------------------------------------------------------------------------------------

namespace {
template <typename F>
float WalkOutcomes(const PersonSimDesc* desc, int attackType, int attribute, int* found, F factor) {
    // Factors of all matching entries multiply: two matches of 0.5 give 0.25. No match gives 1,
    // and found tells that apart from a product that happens to be 1.
    float product = 1.0f;
    int matches = 0;
    const int n = std::min(desc->numAttackOutcomes, kPersonMaxAttackOutcomes);
    for (int i = 0; i < n; ++i) {
        const PersonAttackOutcomeDesc& e = desc->attackOutcomes[i];
        // Entries with type -1 are left out when the attribute is a wildcard; the tests below
        // could otherwise let them in.
        if (s32(e.type) == -1 && attribute == -1) continue;
        // Wildcards work from both sides: an attack type of -1 accepts every entry's type, and a
        // kAll entry accepts every attack type.
        const bool typeOk = s32(e.type) == attackType || attackType == -1 || s32(e.type) == kAll;
        const bool attrOk = s32(e.attribute) == attribute || attribute == -1;
        if (!typeOk || !attrOk) continue;
        product *= factor(e);
        ++matches;
    }
    if (found) *found = matches > 0;
    return matches ? product : 1.0f;
}
} // namespace

float PersonSim::GetDamageFactor(int attackType, int attribute) {
    return WalkOutcomes(mpDesc, attackType, attribute, nullptr,
                        [](const PersonAttackOutcomeDesc& e) { return e.damagefactor; });
}

float PersonSim::GetAttributeFactor(int attackType, int attribute, int* found) {
    return WalkOutcomes(mpDesc, attackType, attribute, found,
                        [](const PersonAttackOutcomeDesc& e) { return e.attributefactor; });
}

// One hit ---------------------------------------------------------------------------------------------

int PersonSim::HitByAttack(const V_t* hitDir, float damage, const AttackAttributesTable* attributes,
                           int attackType, int hitType, int noReaction, V_t* hitPos, PersonSim* attacker,
                           int deflectable) {
    AttackResult result = AR_HIT;
    // A damage of exactly -1 means there is nothing to apply, and the call ends before any
    // attribute is read.
    if (mnState == PS_DEAD || !mbCreated || damage == -1.0f) return result;
    // A null table counts as empty, and the count is capped so the loops stay inside the entries.
    const int count =
        attributes ? int(std::min<u32>(attributes->count, AttackAttributesTable::kMaxEntries)) : 0;
    const auto entry = [&](int i) { return attributes->entries[i]; };
    const auto blocking = [this] {
        return mnState == PS_BLOCK || mnSubState == PSS_BLOCK || mnState == PS_TECHBLOCK;
    };

    float damageFactor = GetDamageFactor(attackType, 0);
    bool unblockable = false;
    // This pass applies only kUnblockable. The main loop leaves that key alone, so its factor is
    // counted once.
    for (int i = 0; i < count; ++i) {
        const s32 key = entry(i).key;
        const float effect = GetAttributeFactor(attackType, key, nullptr) * entry(i).factor;
        const float own = GetDamageFactor(attackType, key);
        if (key != kUnblockable) continue;
        damageFactor *= own;
        if (effect > 0) unblockable = true;
    }

    if (TstFlag(PSF_INTANGIBLE)) return AR_INTANGIBLE;
    if (TstFlag(PSF_SUPER_ARMOUR)) return AR_NO_EFFECT;

    // Both counter bits must be set on the attacker. The tech block then stops its attack,
    // remembers it as the counter victim and takes no damage. CleanUpAttack comes before the new
    // sub-state is written, so its clean-up cannot overwrite it.
    if (mnState == PS_TECHBLOCK && attacker &&
        (attacker->mnAttackFlags & kTechBlockCounterBits) == kTechBlockCounterBits) {
        attacker->CleanUpAttack();
        attacker->mnAttackSubState = 10;
        mnTechBlockStage = 1;
        mCounterVictim.Set(attacker);
        return AR_BLOCKED;
    }

    // Damage is ruled out, yet a blocking person still runs its block so that it can deflect. Any
    // result but a deflection is reported as no effect.
    if (TstFlag(kNoDamage)) {
        result = AR_NO_EFFECT;
        if (blocking()) {
            DoBlock(attackType, result, hitDir, 0, 0, deflectable != 0);
            if (result != AR_DEFLECTED) result = AR_NO_EFFECT;
        }
        return result;
    }

    // The callbacks below may end this person or the attacker.
    LiveFrame self(this);
    LiveFrame other(attacker);
    // False for a null attacker as well as for one that has ended, so it must precede each use of
    // the attacker after the callbacks.
    const auto attackerAlive = [&] { return attacker && other.Alive(); };

    float shakeStrength = kDefaultShakeStrength, shakeTime = kDefaultShakeTime;
    bool reaction = false, knockdown = false, interrupt = false, special = false, frozeNow = false;
    bool stability = false;
    float knockbackStrength = 0, stunStrength = 0, pullStrength = 0, stabilityFactor = 1;
    s32 stunKey = 0, stunAnim = 0, pullAnim = 0, animType = kAnimHit;
    const auto material = [this](s32 key, s32 type) -> s32 {
        // Without a material component the animation is 0.
        return mpMaterialProperties ? s32(mpMaterialProperties->GetMaterialAttribute(key, type, 1.0f)) : 0;
    };

    for (int i = 0; i < count; ++i) {
        const s32 key = entry(i).key;
        const float personFactor = GetAttributeFactor(attackType, key, nullptr);
        // The person's own factor scales the attack's strength: 0.5 against an entry of 2 gives an
        // effect of 1. The own factor on the next line scales damage instead.
        const float effect = personFactor * entry(i).factor;
        const float own = GetDamageFactor(attackType, key);
        // The script hears of each attribute before it is applied, and is given the damage scaled
        // by that attribute's factor alone.
        if (mpDesc->attackcallback) {
            VM::VarType args[5] = {VM::VarType{}, Userdata(u32(key)), Number(effect), Number(damage * own),
                                   Userdata(u32(attackType))};
            VM::SetTable(&args[0], VM::IsCreated() ? GetKestrelTable() : nullptr);
            CallScript(nullptr, mpDesc->attackcallback, args, 5);
            if (!self.Alive()) return result;
        }
        if (key == kUnblockable) {
        } else if (key == kStrong) {
            damageFactor *= own;
        } else if (key == kShakeStrength) {
            shakeStrength = effect;
        } else if (key == kShakeTime) {
            shakeTime = effect;
        } else if (key == kFixedKnockback) {
            hitType = kHitKnockback;
        } else if (key == kMagnet) {
            damageFactor *= own;
            pullStrength = effect;
            pullAnim = material(key, kMaterialAnim);
            reaction = true;
        } else if (IsStunAttribute(key)) {
            damageFactor *= own;
            stunStrength = effect;
            // A stun the person's factor reduces to zero leaves the key unset, so no stun follows;
            // its damage factor still applies.
            if (effect > 0) stunKey = key;
            stunAnim = material(key, kMaterialAnim);
            reaction = true;
        } else if (key == kKnockback) {
            damageFactor *= own;
            knockbackStrength = effect;
            reaction = true;
        } else if (key == kStability) {
            damageFactor *= own;
            stabilityFactor = effect;
            stability = true;
            reaction = true;
        } else if (key == kKnockdown) {
            // The knockdown flag is set at any strength, but the knockdown animation needs a
            // positive effect.
            knockdown = true;
            mfKnockdownTime = effect;
            if (effect > 0) animType = kAnimKnockdown;
        } else if (key == kAttackerKill) {
            // Sets damage to the remaining health, which still passes through the damage and block
            // factors below.
            if (attacker && effect > 0) damage = mfHealth;
        } else if (key == kInstakill) {
            if (effect > 0) damage = mfHealth;
        } else if (IsBurnAttribute(key)) {
            // A person whose factor for this burn is 0 is immune, and the whole hit ends here
            // before Damage is called.
            if (personFactor == 0) return AR_NO_EFFECT;
            damageFactor *= own;
            mfAttributeEffectValue = effect;
            if (effect > 0 && damage > 0 && damageFactor > 0) {
                // The burn replaces the direct damage: 20 damage at factor 0.5 with effect 5
                // passes 2 to the effect. Zeroing damageFactor then keeps the same damage from
                // landing twice, whatever attributes follow.
                CreateAttributeEffect(key, 0, damage * damageFactor / effect);
                damageFactor = 0;
            }
        } else if (key == kFreeze) {
            damageFactor *= own;
            if (effect > 0) {
                // If the person is frozen in mid-attack, its weapons are told to stop colliding,
                // so a motionless swing does not go on hitting.
                if (mpCharacter && mpAttackDef && mpAttackDef->mpDesc)
                    for (ComponentContainer* w : mapWeapons)
                        if (w) w->SendMsg(int(mpAttackDef->mpDesc->deactivatecollision), 1);
                mfFreezeTime = effect;
            } else {
                // A freeze with no effect still holds the person briefly. The flag exempts that
                // short freeze from the doubling and thawing below.
                mfFreezeTime = kBriefFreezeTime;
                SetFlag(PSF_BRIEF_FREEZE);
            }
            if (self.Alive()) CreateAttributeEffect(key, 0, 1);
            // Keeps the hit that causes the freeze from also breaking it further down.
            frozeNow = true;
            if (self.Alive()) Freeze();
        } else if (key == kShadowFreeze) {
            if (effect > 0) CreateAttributeEffect(key, 1, 1);
        } else if (key == kEffectOnly) {
            mfAttributeEffectValue = effect;
            CreateAttributeEffect(key, 0, 0);
        } else if (key == kNonPlayerDamage) {
            // Scales damage to persons other than players; players take this attribute without
            // change.
            if (!IsPlayer()) damageFactor *= own * effect;
        } else if (key == kInterrupt) {
            interrupt = true;
        } else if (key == kSpecial) {
            special = effect > 0;
        } else {
            damageFactor *= own;
            CreateAttributeEffect(key, 1, 1);
        }
        if (!self.Alive()) return result;
    }

    // The shield turns every hit that is not special into a block without damage. Clearing
    // knockdown and hitType leaves only the block animation to choose from.
    if ((mnShieldFlags & 2) && !special) {
        result = AR_BLOCKED;
        damageFactor = 0;
        knockdown = false;
        hitType = 0;
        animType = kAnimBlock;
    }

    // A broken block leaves the state, whose Exit may end the person.
    float blockMult = 1.0f;
    if (blocking()) blockMult = DoBlock(attackType, result, hitDir, 0, unblockable, 0);
    if (!self.Alive()) return result;

    // A counter, or a phase of the attack flagged as airborne, takes no damage. Each sub-state is
    // paired with its own flag, and an unblockable hit skips the test.
    if (!unblockable && (mnSubState == PSS_ATTACK || mnState == PS_ATTACK) && mpAttackDef) {
        const AttackDefinition* a = mpAttackDef;
        if (a->HasFlag(AttackDefinition::AF_COUNTER) ||
            (mnAttackSubState == 1 && a->HasFlag(AttackDefinition::AF_IN_IS_AIR)) ||
            (mnAttackSubState == 3 && a->HasFlag(AttackDefinition::AF_TRAVEL_IS_AIR)) ||
            (mnAttackSubState == 5 && a->HasFlag(AttackDefinition::AF_ATTACK_IS_AIR)) ||
            (mnAttackSubState == 8 && a->HasFlag(AttackDefinition::AF_OUT_IS_AIR)))
            blockMult = 0;
    }

    if (TstFlag(PSF_FROZEN) && !frozeNow && !TstFlag(PSF_BRIEF_FREEZE)) {
        // Striking a frozen person doubles the damage, so 10 becomes 20, and thaws it. A script
        // freeze also doubles but is not broken. The doubled value feeds the stability loss below
        // too.
        damage *= 2;
        if (!TstFlag(PSF_SCRIPT_FROZEN)) {
            ClrFlag(PSF_FROZEN);
            if (mpCharacter) mpCharacter->mbFreezePose = 0;
            DropAttributeEffect();
            if (!self.Alive()) return result;
        }
    }

    // The only place where this hit's damage is applied: 20 at damageFactor 0.5 and blockMult 0.5
    // takes 5 before the person's own factors.
    Damage(damage * damageFactor * blockMult, attackType, shakeStrength, shakeTime);

    // Experience callbacks need a hit that landed; blocked hits, hits without reaction and lasers
    // are left out.
    if (result == AR_HIT && blockMult > 0 && !noReaction && !IsLaser(attackType)) {
        const bool killed = mfHealth <= 0;
        PersonSim* xpPerson = nullptr;
        bool countered = false;
        if (attacker) {
            if (attackerAlive()) { // an attacker a callback ended earns nothing
                xpPerson = attacker;
                countered = attacker->mnState == PS_TECHBLOCK ||
                            (attacker->mpAttackDef &&
                             attacker->mpAttackDef->HasFlag(AttackDefinition::AF_COUNTER));
            }
        } else if (special) {
            // A special hit without an attacker is credited to the first player.
            xpPerson = Players_GetPersonSim(0);
        }
        if (xpPerson && xpPerson->mpXPAttackCB) {
            // The target is cast only after its kind is checked, because it need not be a person;
            // otherwise the script gets a null one.
            PersonSim* target = xpPerson->mnAttackTargetKind == s32(kPersonKind)
                                   ? static_cast<PersonSim*>(xpPerson->mpAttackTarget)
                                   : nullptr;
            const VM::VarType args[5] = {PersonValue(target), PersonValue(this),
                                         Bool(special), Bool(countered), Bool(killed)};
            CallScript(xpPerson->mpXPAttackCB, 0, args, 5);
            if (!self.Alive()) return result;
        }
        if (mpXPHitCB) {
            CallScript(mpXPHitCB, 0, nullptr, 0);
            if (!self.Alive()) return result;
        }
    }

    bool knockedDown = false;
    if (reaction) {
        if (knockbackStrength > 0 && result == AR_HIT) {
            V_t dir{};
            // The push follows the attacker's forward axis; if the attacker is missing or has
            // ended, the hit direction serves instead, and failing that a zero vector.
            if (attackerAlive())
                dir = V_t{{attacker->mMtx.m[2][0], attacker->mMtx.m[2][1], attacker->mMtx.m[2][2]}};
            else if (hitDir)
                dir = *hitDir;
            // A knockback that takes hold is the whole reaction, so the steps below are skipped.
            if (DoKnockback(&dir, knockbackStrength, unblockable) || !self.Alive()) return result;
        }
        if (stability && !noReaction && mnState != PS_STUNNED) {
            // Block strength is not included: factor 2 with 10 damage at damageFactor 0.5 costs 10
            // whether blocked or not.
            StabilityHit(stabilityFactor * damage * damageFactor);
            if (mfStability <= 0) {
                // Broken stability is refilled at once, so the next knockdown has to be earned
                // from full.
                mfStability = 1.0f;
                knockdown = true;
                animType = kAnimKnockdown;
                mfKnockdownTime = mpDesc->knockdownTime;
                knockedDown = true;
            } else if (mfStability < kLowStability && hitType == 0) {
                // Wavering changes only a plain hit; a type set earlier is kept.
                hitType = kHitLowStability;
            }
        }
        // A stun needs a person on the ground who was not just knocked down, and it takes the
        // place of the hit animation.
        if (!knockedDown && blockMult > 0 && stunKey != 0 && !InAirState(mnState)) {
            RequestStun(stunStrength, stunAnim, 0, nullptr);
            CreateAttributeEffect(stunKey, 0, 0);
            return result;
        }
        if (!knockedDown && blockMult > 0 && pullStrength != 0) {
            if (IsPlayer()) {
                V_t u{};
                if (hitPos)
                    u = V_t{{hitPos->x - mvPos.x, hitPos->y - mvPos.y, hitPos->z - mvPos.z}};
                else
                    u = V_t{{-mvPos.x, -mvPos.y, -mvPos.z}};
                const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
                // Rescales the offset to the pull strength: (3, 0, 4) at strength 10 becomes (6,
                // 0, 8). The test avoids dividing by zero, and a negative strength pushes away.
                if (len > 0)
                    u = V_t{{u.x / len * pullStrength, u.y / len * pullStrength, u.z / len * pullStrength}};
                if (mpLocoMotion) mpLocoMotion->IncrVelChange(&u);
            } else if (!InAirState(mnState)) {
                // Others are pulled through a stun lasting mfFrameTime, so a steady pull depends
                // on being hit again.
                RequestStun(mfFrameTime, pullAnim, pullStrength, hitPos);
            }
        }
    }

    if (mfHealth <= 0 && mnState != PS_DEAD) animType = kAnimDeath;
    if (TstFlag(PSF_HIT_REACTING)) return result;
    if (mnState == PS_STUNNED) hitType = 0;
    // Comes after the stunned case, so a prone person gets ground hits even while stunned.
    if (TstFlag(PSF_PRONE)) hitType = kHitGround;
    if (!hitDir) return result;

    int animMask = 0, hitAnim = 0;
    float hitDist = 0;
    V_t direction{};
    const int k = GetHitAnim(hitDir, hitType, animMask, hitAnim, hitDist, direction, animType);
    // Neither the death nor the hit reaction below starts without a matching animation.
    if (k == 0) return result;

    if (mfHealth <= 0 && mnState != PS_DEAD) {
        // Read before SetHealth, which can replace a type of 0 with melee. Health below zero
        // counts as rising to 0, so no camera shake follows.
        const s32 last = mnLastDamageType;
        SetHealth(0, kDefaultShakeStrength, kDefaultShakeTime);
        if (!TstFlag(kNoDamage | PSF_NO_DIE) && IsDeathType(last)) mnDeathType = last;
        if (mpDesc->hitSound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(mpDesc->hitSound), &mvPos);
        // Death animation, distance and direction are stored before CheckForDeath, so they are
        // ready when it enters the dead state.
        mnDeathAnim = hitAnim;
        mfDeathDist = hitDist;
        mvDeathDir = direction;
        CheckForDeath();
        const bool dead = mnState == PS_DEAD;
        if (dead && hitDist > 0 && k == 2) mfAngle = FacingAgainst(direction);
        // Death can be refused, for example during a knockback, and then the prepared animation
        // and distance are withdrawn.
        if (!dead) {
            mnDeathAnim = 0;
            mfDeathDist = 0;
        }
        return result;
    }

    // This stops only the hit animation; damage and death have already been dealt with.
    if (noReaction) return result;
    const int face = hitDist > 0 && k == 2;
    // A hit weakened by a block plays on part of the body through the sub-state, while a knockdown
    // always goes to DoHit.
    if (blockMult < 1.0f && !knockdown) {
        DoHitSubState(hitAnim, kAnimPartBlocked, 0);
    } else if (DoHit(hitAnim, animMask, hitDist, &direction, 0, face, knockdown, !unblockable, interrupt) &&
               IsLaser(attackType)) {
        // Once a laser's reaction is accepted, later hits return at the PSF_HIT_REACTING test
        // while the flag stays set, so the animation is not restarted.
        SetFlag(PSF_HIT_REACTING | PSF_LASER_HIT);
    }
    return result;
}

// A person already stunned has its stun restarted in place and is locked again; otherwise a flag
// leaves the request to be taken up later. The parameters are overwritten in both cases, so the
// latest request wins.
void PersonSim::RequestStun(float time, int anim, float pull, const V_t* pullPos) {
    if (mnState == PS_STUNNED) {
        mnStunStep = 100;
        SetFlag(PSF_CONTROL_LOCKED);
        ClrFlag(PSF_PUSHABLE);
    } else {
        SetFlag(PSF_STUN_REQUESTED);
    }
    mfStunTime = time;
    mnStunAnim = anim;
    mfStunAnimParam = kStunBlendRate;
    mfStunPull = pull;
    mvStunPullPos = pullPos ? *pullPos : V_t{};
}
