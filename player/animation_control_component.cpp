/*
 * Turns a player's steering into playback of an animator, running it towards time 0 or time 1.
 * StartInteraction records the player, UpdateDirInput then works frame by frame, and End clears
 * the player, stops the animator and sends the ended message, whether the player, a release
 * message or DisableControl asked for it. The sound handle and its flag are shared between the
 * steering, which starts the loop, and StopSound, which resets both. The animator is looked up on
 * each use and not stored, so it may vanish between frames.
 */
#include "player/animation_control_component.h"

#include <cmath>
#include <cstddef>

#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "objects/animator_component.h"
#include "physics/trigger_component.h"
#include "player/player.h"
#include "sound/sound_emitter.h"

using Cinder::Sound::SoundEmitter;

namespace {
#define ACROW(field, type) LEVEL_ROW(AnimationControlParams, field, type)
// One row for each of the eleven words in AnimationControlParams. A new field needs its row here,
// and the 11 has to change in the array, the factory and the constructor alike.
const ComponentStructDescEntry kAnimationControlRows[11] = {
    ACROW(startOn, CFT_WORD),        ACROW(turnOnMessage, CFT_WORD), ACROW(turnOffMessage, CFT_WORD),
    ACROW(releaseMessage, CFT_WORD), ACROW(startedMessage, CFT_WORD), ACROW(endedMessage, CFT_WORD),
    ACROW(notchCount, CFT_WORD),     ACROW(exitOnButton, CFT_WORD),  ACROW(wrapAround, CFT_WORD),
    ACROW(animatorObject, CFT_WORD), ACROW(moveSound, CFT_WORD),
};
#undef ACROW
LevelFactory<AnimationControlComponent> gAnimationControlCompFact(AnimationControlComponent::kTypeId,
                                                                  sizeof(AnimationControlParams),
                                                                  kAnimationControlRows, 11);
VM::VMObject* gpAnimationControlClass = nullptr;
unsigned gnAnimationControlClassGeneration = 0;
constexpr u32 kTriggerBit = 0x80;
} // namespace

void AnimationControlComponentFactoryForceLink() {}

AnimationControlComponent::AnimationControlComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kAnimationControlRows, 11) {
    mnEnabled = s16(mParams.startOn != 0);
}

AnimationControlComponent::~AnimationControlComponent() {
    // Ends a loop that is still playing, since the handle to it goes away with this object.
    StopSound();
    // the object may go whatever steers it: the player steering it lets go
    if (mpPlayer && mpPlayer->mpAnimationControl == this) mpPlayer->mpAnimationControl = nullptr;
}

bool AnimationControlComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

VM::VMObject* AnimationControlComponent::GetKestrelClass() {
    // A table made by an earlier VM is no longer valid after the VM is made again, so the pointer
    // is dropped without an unlock and the class is built anew.
    if (gpAnimationControlClass && gnAnimationControlClassGeneration != VM::Generation())
        gpAnimationControlClass = nullptr;
    if (gpAnimationControlClass || !VM::IsCreated()) return gpAnimationControlClass;
    gpAnimationControlClass = VM::NewTable(nullptr);
    if (!gpAnimationControlClass) return nullptr;
    gnAnimationControlClassGeneration = VM::Generation();
    VM::LockObject(gpAnimationControlClass);
    DScriptMgr::AddClassFunction(gpAnimationControlClass, "getinteractingplayer",
                                 "animationcontrol_getinteractingplayer", 1, DGetInteractingPlayer, nullptr);
    return gpAnimationControlClass;
}

void AnimationControlComponent::DestroyKestrelClass() {
    if (!gpAnimationControlClass) return;
    // Unlocks only in the VM that made the table; with that VM gone, or another in its place, the
    // pointer is just forgotten.
    if (VM::IsCreated() && gnAnimationControlClassGeneration == VM::Generation())
        VM::UnlockObject(gpAnimationControlClass);
    gpAnimationControlClass = nullptr;
}

void AnimationControlComponent::DGetInteractingPlayer(int, int result) {
    KestrelObject* o = KestrelObject::GetThis(int(kScriptTypeId));
    // The type is tested before the downcast, so a script that calls this on some other object
    // gets nil.
    auto* ac = o && o->IsKestrelType(int(kScriptTypeId)) ? static_cast<AnimationControlComponent*>(o) : nullptr;
    VM::VMObject* table = ac && ac->mpPlayer ? ac->mpPlayer->GetKestrelTable() : nullptr;
    if (table)
        VM::ReturnTable(result, table);
    else
        VM::ReturnNil(result);
}

void AnimationControlComponent::Init() {
    if (mpContainer)
        if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId))))
        {
            t->AddCollisionFilter(int(kTriggerBit));
            t->CommitCollisionFilter();
        }
    // Animator time runs from 0 to 1, so the step is one notch's share of it: 4 notches give 0.25.
    // A count of 0 leaves the step at 0, which UpdateDirInput treats as continuous movement.
    mNotchStep = mParams.notchCount > 0 ? 1.0f / float(mParams.notchCount) : 0.0f;
    mnEnabled = s16(mParams.startOn != 0);
    StopSound();
}

void AnimationControlComponent::StopSound() {
    if (mpSoundEvent) SoundEmitter::Stop(&mpSoundEvent, 1);
    mpSoundEvent = nullptr;
    // Cleared even when there was no event, so the next steering input may start the sound again.
    // Calling this twice does no harm.
    mbSoundOn = false;
}

AnimatorComponent* AnimationControlComponent::FindAnimator() const {
    // An object id of 0 means the own container. The result is null when the container or its
    // animator is not there, and callers have to test it.
    ComponentContainer* c =
        mParams.animatorObject ? ComponentContainerMgr::FindContainer(int(mParams.animatorObject)) : mpContainer;
    return c ? static_cast<AnimatorComponent*>(c->GetComponentByType(int(AnimatorComponent::kTypeId))) : nullptr;
}

void AnimationControlComponent::End() {
    // The player and the in-use flag are both cleared before the ended message goes out, so
    // whoever handles it finds the control already free.
    mpPlayer = nullptr;
    if (AnimatorComponent* a = GetAnimator()) a->Stop();
    mnInUse = 0;
    Send(mParams.endedMessage);
}

void AnimationControlComponent::StartInteraction(Player* player) {
    // Set before the started message, so a script that answers it can already ask for the
    // interacting player.
    mpPlayer = player;
    Send(mParams.startedMessage);
    mnInUse = 1;
}

void AnimationControlComponent::StopInteraction(Player* player) {
    StopSound();
    // A null player ends the interaction no matter who holds it.
    if (player && player != mpPlayer) return;
    End();
}

void AnimationControlComponent::DisableControl() {
    // The ended message is sent only if someone was using the control; disabling an idle one is
    // silent.
    if (mnInUse) {
        StopSound();
        End();
    }
    mnEnabled = 0;
}

void AnimationControlComponent::Message(int msg) {
    // An unset message parameter is 0, so a message of 0 would otherwise match it and switch the
    // control.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage) {
        mnEnabled = 1;
        // Being turned on also halts an animation that is still running, so the player takes over
        // a part at rest.
        if (AnimatorComponent* a = GetAnimator()) a->Stop();
    } else if (u32(msg) == mParams.turnOffMessage) {
        DisableControl();
    } else if (u32(msg) == mParams.releaseMessage) {
        StopSound();
        // Release leaves mnEnabled as it is, so the control can be used again afterwards.
        End();
    }
}

void AnimationControlComponent::UpdateDirInput(float x, float y) {
    mfDirX = x;
    mfDirY = y;
    AnimatorComponent* const animator = GetAnimator();
    if (!animator) {
        // The first input only finds out whether there is an animator and moves nothing; steering
        // begins with the next call. While none is found, the search is repeated on each call.
        mbAnimatorFound = FindAnimator() != nullptr;
        return;
    }
    const bool notched = mParams.notchCount > 0 && mNotchStep > 0;
    // Both axes count for the dead zone, but only x chooses the direction and the speed below.
    if (std::sqrt(x * x + y * y) <= 0.1f) {
        StopSound();
        if (!notched) {
            animator->Stop();
        } else {
            const float t = animator->GetTime();
            // Letting go between notches does not stop the part at once. Moving up with a target
            // of 0.75, it runs on at 0.70 and stops on the first idle frame at or past 0.75;
            // moving down, the test is reversed.
            if (mDirection > 0 ? t >= mTarget : t <= mTarget) animator->Stop();
        }
        return;
    }
    if (mParams.moveSound && !mbSoundOn) {
        // Started once per movement: the flag stays set until StopSound, so holding the stick does
        // not start the sound again each frame.
        SoundEmitter::Start(int(mParams.moveSound), nullptr, nullptr, &mpSoundEvent);
        mbSoundOn = true;
    }
    if (x < -0.1f) {
        mDirection = -1;
        const float t = animator->GetTime();
        animator->SetSpeed(-x);
        if (notched) {
            // Notched movement ignores how far the stick is pushed and runs at full speed.
            animator->SetSpeed(1.0f);
            // Already at the low end, a wrapping control jumps to the high end and aims one notch
            // below it: with 4 notches, time 1.0 and target 0.75.
            if (mParams.wrapAround && t <= 0) {
                animator->SetTime(1.0f);
                mTarget = 1.0f - mNotchStep;
            } else {
                // The nearest notch at or below the current time: with a step of 0.25 and t = 0.6,
                // trunc(2.4) is 2 and the target 0.5. It is worked out again on every steered
                // frame, so a held stick passes notch after notch.
                mTarget = mNotchStep * std::trunc(t / mNotchStep);
            }
        } else if (mParams.wrapAround && t <= 0) {
            animator->SetTime(1.0f);
            mTarget = 0;
        }
        // Playback always aims for the end of the range; the notch target takes effect only once
        // the input is let go.
        animator->PlayTo(0.0f);
    } else if (x > 0.1f) {
        mDirection = 1;
        const float t = animator->GetTime();
        animator->SetSpeed(x);
        if (notched) {
            animator->SetSpeed(1.0f);
            if (mParams.wrapAround && t >= 1) {
                animator->SetTime(0.0f);
                mTarget = mNotchStep;
            } else {
                // The next notch above the current time: with a step of 0.25 and t = 0.6, (2 + 1)
                // * 0.25 gives 0.75.
                mTarget = mNotchStep * (std::trunc(t / mNotchStep) + 1);
            }
        } else if (mParams.wrapAround && t >= 1) {
            animator->SetTime(0.0f);
            mTarget = 1;
        }
        animator->PlayTo(1.0f);
    }
}

void* AnimationControlComponent::PersistenceSave(void* cursor) {
    // Enabled goes into the high half and in-use into the low half, so 1 and 1 make 0x00010001.
    // The u16 casts keep a negative value's sign bits out of the other half. Three words are
    // written in all, which must match the 12 bytes of PersistenceSize.
    cursor = SaveWord(cursor, u32(u16(mnEnabled)) << 16 | u16(mnInUse));
    cursor = SaveWord(cursor, u32(mParams.notchCount));
    return SaveWord(cursor, u32(mDirection));
}

void* AnimationControlComponent::PersistenceLoad(void* cursor) {
    const u32 flags = LoadWord(cursor);
    mnEnabled = s16(flags >> 16);
    mnInUse = s16(flags & 0xFFFF);
    // Words are read in the order PersistenceSave wrote them. The notch step comes from the saved
    // count, not from the parameters.
    const s32 notches = s32(LoadWord(cursor));
    mDirection = s32(LoadWord(cursor));
    mNotchStep = notches > 0 ? 1.0f / float(notches) : 0.0f;
    return cursor;
}
