/*
 * Plays a placed object's transform tracks and moves its container by the result. Init picks the
 * source: a named instance that it holds, the container's own record, or a link to the container's
 * first animator. Playback commands, whether from messages, scripts or a reset, go through End to
 * the animator at the end of the link. Update then advances the controller, sets the container's
 * matrix and sends the done message once per arming.
 */
#include "objects/animator_component.h"

#include <cstddef>

#include "anim/anim_ctrl2.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/rom_instance_str.h"
#include "core/script/script_args.h"

namespace {
#define AROW(field, type) LEVEL_ROW(AnimatorParams, field, type)
const ComponentStructDescEntry kAnimatorRows[11] = {
    AROW(startOn, CFT_WORD),
    AROW(turnOnMessage, CFT_WORD),
    AROW(turnOffMessage, CFT_WORD),
    AROW(doneMessage, CFT_WORD),
    LEVEL_FLAG_ROW(AnimatorParams, "play", playMode, AnimatorComponent::kPlay),
    LEVEL_FLAG_ROW(AnimatorParams, "playTo", playMode, AnimatorComponent::kPlayTo),
    LEVEL_FLAG_ROW(AnimatorParams, "playOnce", playMode, 0x4), // read by nothing
    AROW(setTimeFirst, CFT_WORD),
    AROW(time, CFT_FLOAT),
    AROW(startTime, CFT_FLOAT),
    AROW(romInstance, CFT_WORD),
};
#undef AROW

// Animators first at every level: what they move is placed before the others read it.
LevelFactory<AnimatorComponent> gAnimatorCompFact(AnimatorComponent::kTypeId, sizeof(AnimatorParams),
                                                  kAnimatorRows, 11, 20);
VM::VMObject* gpAnimatorClass = nullptr;
unsigned gnAnimatorClassGeneration = 0;

// The animator the running script call is made on, or null when that object is of another type;
// the type test has to pass before the cast.
AnimatorComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(AnimatorComponent::kScriptTypeId));
    return o && o->IsKestrelType(int(AnimatorComponent::kScriptTypeId)) ? static_cast<AnimatorComponent*>(o)
                                                                          : nullptr;
}
} // namespace

void AnimatorComponentFactoryForceLink() {}

AnimatorComponent::AnimatorComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kAnimatorRows, 11) {}

AnimatorComponent::~AnimatorComponent() {
    // The controller goes first: it plays the tracks inside the instance that is given back next.
    delete mpAnimCtrl;
    if (mpInstance) mpInstance->Delete(0);
}

bool AnimatorComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

// Builds the class table once per machine and locks it, as the pointer is kept in a global. A
// pointer from an earlier machine is dropped without an unlock, since the lock went with that
// machine.
VM::VMObject* AnimatorComponent::GetKestrelClass() {
    if (gpAnimatorClass && gnAnimatorClassGeneration != VM::Generation()) gpAnimatorClass = nullptr; // its machine went
    if (gpAnimatorClass || !VM::IsCreated()) return gpAnimatorClass;
    gpAnimatorClass = VM::NewTable(nullptr);
    if (!gpAnimatorClass) return nullptr;
    gnAnimatorClassGeneration = VM::Generation();
    VM::LockObject(gpAnimatorClass);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "playto", "animator_playto", 2, DPlayTo, nullptr);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "playtoshortest", "animator_playtoshortest", 2, DPlayToShortest,
                                 nullptr);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "stop", "animator_stop", 1, DStop, nullptr);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "setat", "animator_setat", 2, DSetAt, nullptr);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "setspeed", "animator_setspeed", 2, DSetSpeed, nullptr);
    DScriptMgr::AddClassFunction(gpAnimatorClass, "gettime", "animator_gettime", 1, DGetTime, nullptr);
    return gpAnimatorClass;
}

void AnimatorComponent::DestroyKestrelClass() {
    if (!gpAnimatorClass) return;
    if (VM::IsCreated() && gnAnimatorClassGeneration == VM::Generation()) VM::UnlockObject(gpAnimatorClass);
    gpAnimatorClass = nullptr;
}

void AnimatorComponent::BuildController(::RomInstance* inst) {
    AnimStateRom state;
    if (!inst || !AnimStateRom_InitRomInstance(inst, &state)) return;
    mpAnimCtrl = new AnimCtrl2(&state, &inst->position, &inst->rotation);
    mpAnimCtrl->SetContainer(mpContainer);
    if (mpContainer) mpContainer->EnableMovable();
}

void AnimatorComponent::Init() {
    if (mParams.romInstance) {
        // The tracks are used in place: the instance stays held while the controller plays them.
        mpInstance = RomInstanceStr::Create(mParams.romInstance, 0, 0);
        BuildController(mpInstance ? mpInstance->RomInstance() : nullptr);
        if (!mpAnimCtrl && mpInstance) {
            mpInstance->Delete(0);
            mpInstance = nullptr;
        }
        return;
    }
    if (!mpContainer) return;
    auto* first = static_cast<AnimatorComponent*>(mpContainer->GetComponentByType(int(kTypeId)));
    // With three animators A, B and C in this order and no romInstance, A builds the controller
    // and B and C both link straight to A, so the chain is one hop long.
    if (first == this || !first)
        BuildController(mpContainer->GetRomInstance());
    else
        mpLinked = first;
}

AnimatorComponent* AnimatorComponent::End() {
    AnimatorComponent* a = this;
    // a link always names the container's first animator, which never links; the bound keeps a
    // chain that data could bend into a loop finite all the same
    for (int i = 0; a->mpLinked && i < 16; ++i)
        a = a->mpLinked;
    // Null only when 16 hops end on an animator that still has a link. An animator with no link
    // returns itself, with or without a controller, so callers test both.
    return a->mpLinked ? nullptr : a;
}

void AnimatorComponent::TurnOn() {
    if (mParams.setTimeFirst) SetTime(mParams.startTime);
    // kPlay is tested first, so a playMode of 3 plays; with neither bit, as in 4 or 0, it jumps to
    // the time.
    if (mParams.playMode & kPlay)
        Play(mParams.time);
    else if (mParams.playMode & kPlayTo)
        PlayTo(mParams.time);
    else
        SetTime(mParams.time);
    // Play and PlayTo have just put the end animator's own message there, so this has to come last
    // for the animator that was turned on to have its message sent. After a plain jump this is the
    // only place that sets it.
    if (mpLinked)
        mpLinked->mDoneMsg = mParams.doneMessage;
    else if (mpAnimCtrl)
        mDoneMsg = mParams.doneMessage;
}

void AnimatorComponent::Play(float passes) {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    e->mPlaying = 1;
    // Re-arms the done message, which Update sends once and then blocks through this flag until
    // another command clears it.
    e->mDoneSent = 0;
    e->mDoneMsg = e->mParams.doneMessage;
    e->mpAnimCtrl->Play(passes);
}

void AnimatorComponent::PlayTo(float unitTime) {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    e->mPlaying = 1;
    e->mDoneSent = 0;
    e->mDoneMsg = e->mParams.doneMessage;
    e->mpAnimCtrl->PlayTo(unitTime);
}

void AnimatorComponent::PlayToShortest(float unitTime) {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    e->mPlaying = 1;
    e->mDoneSent = 0;
    e->mDoneMsg = e->mParams.doneMessage;
    e->mpAnimCtrl->PlayToShortest(unitTime);
    // on the way back each animator gives its link its own done message: the caller's wins
    if (mpLinked) mpLinked->mDoneMsg = mParams.doneMessage;
}

void AnimatorComponent::SetTime(float unitTime) {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    e->mDoneSent = 0;
    e->mpAnimCtrl->Set(unitTime);
}

void AnimatorComponent::SetSpeed(float speed) {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    // A playback that has already ended can send its done message again after a speed change, as
    // long as the controller still reports done.
    e->mDoneSent = 0;
    e->mpAnimCtrl->SetAnimSpeed(speed);
}

void AnimatorComponent::Stop() {
    AnimatorComponent* e = End();
    if (!e || !e->mpAnimCtrl) return;
    e->mPlaying = 0;
    e->mpAnimCtrl->Stop();
}

float AnimatorComponent::GetTime() {
    AnimatorComponent* e = End();
    return e && e->mpAnimCtrl ? e->mpAnimCtrl->UnitTime() : 0.0f;
}

float AnimatorComponent::GetTimeAsTicks() {
    AnimatorComponent* e = End();
    return e && e->mpAnimCtrl ? e->mpAnimCtrl->CurrentTime() : 0.0f;
}

const AnimTrack* AnimatorComponent::GetPositionTrack() {
    AnimatorComponent* e = End();
    return e && e->mpAnimCtrl ? e->mpAnimCtrl->GetTrackPosition() : nullptr;
}

float AnimatorComponent::GetStartPos() const {
    return mParams.setTimeFirst ? mParams.startTime : 0.0f;
}

void AnimatorComponent::Message(int msg) {
    // A 0 would match a turnOnMessage left at 0 and switch the animator on.
    if (!msg) return;
    if (u32(msg) == mParams.turnOnMessage)
        TurnOn();
    else if (u32(msg) == mParams.turnOffMessage)
        Stop();
}

void AnimatorComponent::Update(float dt) {
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    // A linked animator leaves here: the controller, the matrix and the done message are handled
    // by the animator it links to.
    if (!mpAnimCtrl) return;
    mpAnimCtrl->Update(dt);
    const ComponentContainer* parent = mpContainer->GetParent();
    // The container's own tracks replace its placement, playing or not, and are relative to the
    // parent; with no parent the controller's matrix is already the world matrix.
    if (!mParams.romInstance) {
        Mtx_t world;
        if (parent)
            PSMTX44Concat(mpAnimCtrl->GetMtx(), parent->GetCompMtx(), &world);
        else
            world = *mpAnimCtrl->GetMtx();
        mpContainer->SetCompMtx(&world);
    } else if (mPlaying == 1) {
        // the named animation rides on the container's own placement, only while it plays
        Mtx_t world;
        // mPlaying stays 1 after the tracks run out, so the end pose is held until Stop; SetTime
        // alone does not bring the animation into the placement.
        PSMTX44Concat(mpAnimCtrl->GetMtx(), mpContainer->GetCompMtx(), &world);
        mpContainer->SetCompMtx(&world);
    }
    if (!mDoneSent && mDoneMsg && mpAnimCtrl->IsDone()) {
        // Set before sending, so that a command given in answer to the message can re-arm it
        // without being overwritten on return.
        mDoneSent = 1;
        mpContainer->SendMsg(int(mDoneMsg), 0);
    }
}

// Two 16-bit values and one 32-bit value make the 8; the rest is there only with a controller.
// Size, save and load must agree on this, or whatever follows in the buffer is read from the wrong
// place.
int AnimatorComponent::PersistenceSize() {
    return mpAnimCtrl ? 8 + int(sizeof(TimeCtrlSave)) : 8;
}

void* AnimatorComponent::PersistenceSave(void* cursor) {
    auto* p = static_cast<u8*>(cursor);
    WriteBE16(p, u16(mDoneSent));
    WriteBE16(p + 2, u16(mPlaying));
    WriteBE32(p + 4, mDoneMsg);
    p += 8;
    if (mpAnimCtrl) {
        TimeCtrlSave s;
        mpAnimCtrl->Save(&s);
        p = static_cast<u8*>(SaveWord(p, s.flags));
        p = static_cast<u8*>(SaveFloat(p, s.time));
        p = static_cast<u8*>(SaveFloat(p, s.value));
    }
    return p;
}

void* AnimatorComponent::PersistenceLoad(void* cursor) {
    auto* p = static_cast<u8*>(cursor);
    mDoneSent = s16(ReadBE16(p));
    mPlaying = s16(ReadBE16(p + 2));
    mDoneMsg = ReadBE32(p + 4);
    void* c = p + 8;
    if (mpAnimCtrl) {
        TimeCtrlSave s;
        s.flags = LoadWord(c);
        s.time = LoadFloat(c, 0.0f, "animator time");
        s.value = LoadFloat(c, 1.0f, "animator target");
        mpAnimCtrl->Load(&s);
    }
    return c;
}

void AnimatorComponent::PersistenceReset() {
    // Only the animator with the controller rewinds it, and does so before TurnOn, which may then
    // jump to another start time.
    if (mpAnimCtrl) mpAnimCtrl->Set(0);
    if (mParams.startOn)
        TurnOn();
    else
        Stop();
}

void AnimatorComponent::DPlayTo(int, int result) {
    float to;
    // The number is used only when argument 1 is one; otherwise, or on an object of another type,
    // the call does nothing and still returns nil.
    if (AnimatorComponent* a = Self(); a && ScriptArg::Number(1, &to)) a->PlayTo(to);
    VM::ReturnNil(result);
}
void AnimatorComponent::DPlayToShortest(int, int result) {
    float to;
    if (AnimatorComponent* a = Self(); a && ScriptArg::Number(1, &to)) a->PlayToShortest(to);
    VM::ReturnNil(result);
}
void AnimatorComponent::DStop(int, int result) {
    if (AnimatorComponent* a = Self()) a->Stop();
    VM::ReturnNil(result);
}
void AnimatorComponent::DSetAt(int, int result) {
    float at;
    if (AnimatorComponent* a = Self(); a && ScriptArg::Number(1, &at)) a->SetTime(at);
    VM::ReturnNil(result);
}
void AnimatorComponent::DSetSpeed(int, int result) {
    float speed;
    if (AnimatorComponent* a = Self(); a && ScriptArg::Number(1, &speed)) a->SetSpeed(speed);
    VM::ReturnNil(result);
}
void AnimatorComponent::DGetTime(int, int result) {
    AnimatorComponent* a = Self();
    if (a)
        VM::ReturnNumber(result, a->GetTime());
    else
        VM::ReturnNil(result);
}
