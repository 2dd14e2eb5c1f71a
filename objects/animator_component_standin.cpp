// Stand-in of the animator until the animators land: no track is evaluated; the commands set the clock
// the real animator would keep.
#include "objects/animator_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_struct.h"

namespace {
// The key is the CRC of the field's spelling, so renaming a field of AnimatorParams changes the
// key its row carries.
#define ANIMATOR_ROW(field, type)                                                                            \
    { Cinder::Crc32(#field).Value(), type, offsetof(AnimatorParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry kAnimatorRows[9] = {
    ANIMATOR_ROW(startOn, CFT_WORD),      ANIMATOR_ROW(turnOnMessage, CFT_WORD), ANIMATOR_ROW(turnOffMessage, CFT_WORD),
    ANIMATOR_ROW(doneMessage, CFT_WORD),  ANIMATOR_ROW(playMode, CFT_WORD),      ANIMATOR_ROW(setTimeFirst, CFT_WORD),
    ANIMATOR_ROW(time, CFT_FLOAT),        ANIMATOR_ROW(startTime, CFT_FLOAT),    ANIMATOR_ROW(romInstance, CFT_WORD),
};
#undef ANIMATOR_ROW
} // namespace

AnimatorComponent::AnimatorComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    // Sets the clock at construction, so with setTimeFirst it already agrees with GetStartPos
    // before the first turn-on.
    if (mParams.setTimeFirst) mfTime = mParams.startTime;
}

void AnimatorComponent::Message(int msg) {
    if (u32(msg) == mParams.turnOnMessage)
        TurnOn();
    else if (u32(msg) == mParams.turnOffMessage)
        Stop();
}

void AnimatorComponent::TurnOn() {
    if (mParams.setTimeFirst) SetTime(mParams.startTime);
    if (mParams.playMode & 1)
        Play(mParams.time);
    else if (mParams.playMode & 2)
        PlayTo(mParams.time);
    else
        SetTime(mParams.time);
}
void AnimatorComponent::TurnOff() {
    Stop();
}
// The pass count is ignored, and a target left by an earlier PlayTo is overwritten with -1.
void AnimatorComponent::Play(float) {
    mPlaying = 1, mDoneSent = 0, mDoneMsg = mParams.doneMessage, mfPlayTo = -1;
}
void AnimatorComponent::PlayTo(float unitTime) {
    // Play comes first because it sets mfPlayTo to -1: in the other order PlayTo(0.5) would end
    // with -1 instead of 0.5.
    Play(0);
    mfPlayTo = unitTime;
}
void AnimatorComponent::SetTime(float unitTime) {
    mDoneSent = 0;
    mfTime = unitTime;
}
void AnimatorComponent::SetSpeed(float speed) {
    mDoneSent = 0;
    mfSpeed = speed;
}
void AnimatorComponent::Stop() {
    mPlaying = 0;
}
float AnimatorComponent::GetStartPos() const {
    return mParams.setTimeFirst ? mParams.startTime : 0.0f;
}

namespace {
class AnimatorComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialisation through gAnimatorCompFact; the factory is only announced
    // here and is entered under its type id later, in Create.
    AnimatorComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AnimatorComponent::kTypeId), this);
        // The 9 must match the rows in kAnimatorRows, and the size is that of the block the
        // constructor copies from params.
        ArchetypeMgr::RegisterComponent(int(AnimatorComponent::kTypeId), int(sizeof(AnimatorParams)),
                                        kAnimatorRows, 9);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AnimatorComponent(name, container, params);
    }
    int GetPriority() override { return 20; }
};
AnimatorComponentFactory gAnimatorCompFact;
} // namespace

// A call to this from elsewhere makes the linker keep this object file when it sits in a static
// library, and with it gAnimatorCompFact, whose constructor announces the factory.
void AnimatorComponentFactoryForceLink() {}
