/*
 * Plays a sound event for a level object and turns messages into voice-over lines. For a sound,
 * Start only asks: messages, loads and resets set mState, and Update then creates the event,
 * watches it and restarts or retries loops. Stop acts at once and clears event and state together.
 * Voice-over keeps no state here and passes its requests straight to AiVoManager. Static factories
 * at the end register both types with their parameter tables.
 */
#include "objects/sound_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "host/soundkit/soundkit.h"
#include "sound/ai_vo_manager.h"
#include "sound/sound_bank.h"
#include "sound/sound_emitter.h"
#include "sound/sound_info.h"
#include "sound/sound_mgr.h"

using Cinder::Sound::SoundEmitter;

#define SOUND_ROW(field, type)                                                                               \
    { Cinder::Crc32(#field), type, offsetof(SoundComponentParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aSoundComponentStructDesc[7] = {
    SOUND_ROW(startOn, CFT_WORD),    SOUND_ROW(turnOnMessage, CFT_WORD), SOUND_ROW(turnOffMessage, CFT_WORD),
    SOUND_ROW(name, CFT_WORD),       SOUND_ROW(positional, CFT_WORD),    SOUND_ROW(soundValue, CFT_WORD),
    SOUND_ROW(Volume, CFT_FLOAT),
};
#undef SOUND_ROW
#define VO_ROW(field, type)                                                                                  \
    { Cinder::Crc32(#field), type, offsetof(VOSoundComponentParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aVOSoundComponentStructDesc[6] = {
    VO_ROW(startOn, CFT_WORD), VO_ROW(turnOnMessage, CFT_WORD),  VO_ROW(turnOffMessage, CFT_WORD),
    VO_ROW(voTag, CFT_WORD),   VO_ROW(lookupFunction, CFT_WORD), VO_ROW(positional, CFT_WORD),
};
#undef VO_ROW

namespace {
int ContainerName(ComponentContainer* c) {
    return c ? c->GetName() : 0;
}
// Row 3 of the matrix is the translation. The result points into the matrix itself and is no copy,
// so it is good only as long as that matrix is.
const V_t* WorldPosition(const ComponentContainer* c) {
    return c ? reinterpret_cast<const V_t*>(&c->GetCompMtx()->m[3][0]) : nullptr;
}
} // namespace

// ---- sound -------------------------------------------------------------------------------------------

SoundComponent::SoundComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // mParams has no initialiser, so the zero fill is what keeps startOn off and the message keys
    // unset when there is no block.
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(&mParams, 0, sizeof mParams);
}

SoundComponent::~SoundComponent() {
    if (mpEvent) SoundEmitter::Stop(&mpEvent, 1);
    mpEvent = nullptr;
}

void SoundComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 7, aSoundComponentStructDesc, mvName, ContainerName(mpContainer),
                         fromArchetype);
}

void SoundComponent::Init() {
    mpEvent = nullptr;
    mfRetryTimer = 0.0f;
    mState = IDLE;
}

const V_t* SoundComponent::Position() const {
    return WorldPosition(mpContainer);
}

void SoundComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return; // unset message fields are 0
    if (key == mParams.turnOnMessage)
        Start();
    else if (key == mParams.turnOffMessage)
        Stop();
}

void SoundComponent::Start() {
    // An event in hand is left playing, not restarted. In RETRY there is none, so the wait is
    // dropped and the next Update tries at once.
    if (mpEvent) return;
    mfRetryTimer = 0.0f;
    mState = START;
}

// Also cancels a START or RETRY that has no event yet.
void SoundComponent::Stop() {
    if (mpEvent) SoundEmitter::Stop(&mpEvent, 1);
    mpEvent = nullptr;
    mState = IDLE;
}

// The event group the sound needs is no longer loaded.
bool SoundComponent::GroupUnloaded() const {
    using namespace Cinder::Sound;
    const SoundInfo* record = SoundMgr_Get()->GetSoundInfo(Cinder::Crc32::FromKey(mParams.name));
    // A sound with no record or with a negative swap group does not count as unloaded.
    if (!record || record->mSwapGroup < 0) return false;
    const SoundBank* bank = record->mpBank ? record->mpBank : SoundMgr_Get()->GetBank(record->mBankKey);
    // A reference count of 1 keeps the sound; 0 or less ends it. Without a bank the answer is
    // false and the sound goes on.
    return bank && bank->GetGroupReference(record->mSwapGroup) <= 0;
}

void SoundComponent::Update(float dt) {
    Component::Update(dt);
    // Checked before the switch: Stop leaves IDLE, so a sound whose group has gone is not started
    // again the way a finished loop is.
    if (mpEvent && GroupUnloaded()) {
        Stop();
    }
    switch (mState) {
    case START:
        if (SoundEmitter::Start(int(mParams.name), mParams.positional ? Position() : nullptr, nullptr, &mpEvent) &&
            mpEvent) {
            mState = PLAYING;
        } else if (SoundEmitter::IsLooping(int(mParams.name))) {
            mfRetryTimer = kRetrySeconds;
            mState = RETRY;
        } else {
            mState = IDLE;
        }
        break;
    case PLAYING:
        if (!SoundEmitter::IsPlaying(&mpEvent)) {
            // The loop flag is read from the event, so it must be asked for before the pointer is
            // cleared. A finished loop starts again on the next Update.
            const bool looping = SoundEmitter::IsLooping(mpEvent);
            mpEvent = nullptr;
            mState = looping ? START : IDLE;
        }
        break;
    case RETRY:
        // With steps of 0.25 s the timer runs 1, 0.75, 0.5, 0.25, 0: the fourth step sets START
        // and the fifth Update makes the attempt.
        mfRetryTimer -= dt;
        if (mfRetryTimer <= 0.0f) {
            mfRetryTimer = 0.0f;
            mState = START;
        }
        break;
    default:
        break;
    }
    if (mParams.positional) SoundEmitter::SetPosition(Position(), &mpEvent);
}

void* SoundComponent::PersistenceSave(void* cursor) {
    // Only a loop that is really playing saves 1. A one-shot, or a loop still in START or RETRY,
    // saves 0 and is stopped on load.
    const u32 on = mState == PLAYING && mpEvent && SoundEmitter::IsLooping(mpEvent) ? 1 : 0;
    return SaveWord(cursor, on);
}

void* SoundComponent::PersistenceLoad(void* cursor) {
    const u32 on = ReadBE32(cursor);
    on == 1 ? Start() : Stop();
    return static_cast<u8*>(cursor) + 4;
}

void SoundComponent::PersistenceReset() {
    mParams.startOn ? Start() : Stop();
}

// ---- vosound -----------------------------------------------------------------------------------------

VOSoundComponent::VOSoundComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(&mParams, 0, sizeof mParams);
}

void VOSoundComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, aVOSoundComponentStructDesc, mvName, ContainerName(mpContainer),
                         fromArchetype);
}

const V_t* VOSoundComponent::Speaker() const {
    return WorldPosition(mpContainer);
}

void VOSoundComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.turnOnMessage) {
        // lookup stays null when no function is named, the VM is not up, or the global is missing
        // or not a function; Play is called all the same.
        VM::VMObject* lookup = nullptr;
        if (mParams.lookupFunction && VM::IsCreated()) {
            const VM::VarType* v = VM::GetVar(mParams.lookupFunction);
            if (v && VM::IsFunction(v)) lookup = v->Object();
        }
        AiVoManager::Play(Speaker(), this, lookup, Cinder::Crc32::FromKey(mParams.voTag), nullptr,
                          mParams.positional ? 1 : 0);
    } else if (key == mParams.turnOffMessage) {
        AiVoManager::Stop(Speaker());
    }
}

// ---- the factories ----------------------------------------------------------------------------------

namespace {

template <class C, class P, u32 Rows> class SoundFactory : public ComponentFactory {
  public:
    explicit SoundFactory(const ComponentStructDescEntry* rows) : mpRows(rows) {
        ComponentFactoryMgr::PreRegister(this);
    }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(C::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(C::kTypeId), int(sizeof(P)), mpRows, int(Rows));
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new C(name, container, params);
    }

  private:
    const ComponentStructDescEntry* mpRows;
};

SoundFactory<SoundComponent, SoundComponentParams, 7> gSoundCompFact(aSoundComponentStructDesc);
SoundFactory<VOSoundComponent, VOSoundComponentParams, 6> gVOSoundCompFact(aVOSoundComponentStructDesc);

} // namespace

// A call to it from another file makes the linker keep this one, and with it the static factories
// that no other file can name.
void SoundComponentFactoryForceLink() {}
