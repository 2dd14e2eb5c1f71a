/*
 * Starts, stops and queries sounds through handles that the caller owns. A start goes from sound
 * key to record, bank and project, and ends with an event instance in the caller's handle; the
 * other calls act on that handle and accept null or empty ones. One shared emitter, made by
 * Create, holds the raw slots and a ring of music events, and starts fail while it does not exist.
 * Slots point at the manager's records, so the Forget methods have to run before those records go
 * away.
 */
#include "sound/sound_emitter.h"

#include "sound/sound_bank.h"
#include "sound/sound_desc.h"
#include "sound/sound_group.h"
#include "sound/sound_info.h"
#include "host/soundkit/soundkit.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

SoundEmitter* SoundEmitter::mpSoundEmitter = nullptr;

namespace {
const FMOD_VECTOR kZero = {0, 0, 0};

// The cast relies on V_t starting with three floats laid out like FMOD_VECTOR. Null becomes the
// origin, or no movement for a velocity.
const FMOD_VECTOR* AsVector(const V_t* v) {
    return v ? reinterpret_cast<const FMOD_VECTOR*>(v) : &kZero;
}
} // namespace

SoundEmitter::SoundEmitter() {
    for (RawSlot& slot : maRawSlots)
        ClearRaw(slot);
    for (MusicSlot& slot : maMusicSlots)
        slot = {nullptr, nullptr, 0};
}

// Calling it again keeps the existing emitter and its slots.
void SoundEmitter::Create() {
    if (!mpSoundEmitter) mpSoundEmitter = new SoundEmitter;
}

// The remote speakers are switched off whether or not an emitter exists; command 1 is the off
// command, as in RemoteSpeakerEnable.
void SoundEmitter::Destroy() {
    for (int remote = 0; remote < kRemotes; ++remote)
        FMOD_Wii_Controller_Command(remote, 1);
    delete mpSoundEmitter;
    mpSoundEmitter = nullptr;
}

void SoundEmitter::ClearRaw(RawSlot& slot) {
    slot = {nullptr, nullptr, nullptr, nullptr, 0, 0, -1};
}

int SoundEmitter::Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event) {
    return mpSoundEmitter && event ? mpSoundEmitter->StartEvent(sound, position, velocity, event) : 0;
}

// The handle must be empty on entry, so a caller has to clear it before it can be used for another
// start. A result of 1 means an instance was obtained and told to start; the kit's answer to
// start() is not looked at.
int SoundEmitter::StartEvent(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event) {
    if (*event) return 0;
    SoundMgr* mgr = SoundMgr_Get();
    SoundInfo* record = mgr->GetSoundInfo(Cinder::Crc32::FromKey(u32(sound)));
    if (!record || !record->MakeReady()) return 0;
    FMOD::EventProject* project = record->mpBank ? record->mpBank->GetProject() : nullptr;
    if (!project) return 0;
    // The information-only event carries the place into the choice of the instance. It is kept out of
    // the caller's handle, which stays null when no instance can be had (a handle left set would refuse
    // every later start into it).
    FMOD::Event* info = nullptr;
    if (project->getEventByProjectID(unsigned(record->mEvent), FMOD_EVENT_INFOONLY, &info) == FMOD_OK && info) {
        int mode = 0;
        if (info->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode, false) == FMOD_OK && mode == FMOD_3D)
            info->set3DAttributes(AsVector(position), AsVector(velocity), nullptr);
    }
    FMOD::Event* instance = nullptr;
    // FMOD_EVENT_NONBLOCKING lets the kit return the instance while its data is still loading, so
    // the caller is not held up.
    if (project->getEventByProjectID(unsigned(record->mEvent), FMOD_EVENT_NONBLOCKING, &instance) != FMOD_OK ||
        !instance)
        return 0;
    *event = instance;
    // A sound without an event group has row -1, for which GetRow gives null, so it never enters
    // the music ring.
    const SfxEventGroupRow* row = record->mpBank->GetRow(record->mSwapGroup);
    if (row && row->music) {
        MusicSlot& slot = maMusicSlots[mMusicIndex];
        // The ring reuses its oldest slot, so starting more music than there are slots cuts the
        // oldest event off at once, without a fade.
        if (slot.event) slot.event->stop(true);
        slot.event = instance;
        slot.record = record;
        slot.reload = 0;
        mMusicIndex = s8((mMusicIndex + 1) % kMusicSlots);
    }
    instance->start();
    SoundGroup* group = record->mpGroup;
    // Only the group with index 1 follows the time factors. A new instance starts at normal speed,
    // so the scale is applied again when either factor is not 1.
    if (group && group->mIndex == 1 && (mgr->mvTimeFactor != 1.0f || group->mvTimeScale != 1.0f))
        group->UpdateTimeScale();
    return 1;
}

void SoundEmitter::Stop(FMOD::Event** event, int fade) {
    // The kit's argument means "immediately", the reverse of fade: 0 cuts the event, any other
    // value lets it fade out.
    if (event && *event) (*event)->stop(fade == 0);
}

int SoundEmitter::IsPlaying(FMOD::Event** event) {
    if (!event || !*event) return 0;
    FMOD_EVENT_STATE state = 0;
    // A failed query counts as playing here, while the channel version below counts it as stopped.
    if ((*event)->getState(&state) != FMOD_OK) return 1;
    // The state is a set of flags, so the playing bit is tested by itself.
    return (state & FMOD_EVENT_STATE_PLAYING) != 0;
}

int SoundEmitter::IsPlaying(FMOD::Channel** channel) {
    if (!channel || !*channel) return 0;
    bool playing = false;
    if ((*channel)->isPlaying(&playing) != FMOD_OK) return 0;
    return playing;
}

int SoundEmitter::IsPositional(FMOD::Channel** channel) {
    if (!channel || !*channel) return 0;
    FMOD_MODE mode = 0;
    if ((*channel)->getMode(&mode) != FMOD_OK) return 0;
    return mode == FMOD_3D;
}

// Finds the bank by key in the manager instead of calling MakeReady, so asking does not make the
// sound ready. An unknown sound or a bank without a project answers 0.
int SoundEmitter::IsLooping(int sound) {
    const SoundInfo* record = SoundMgr_Get()->GetSoundInfo(Cinder::Crc32::FromKey(u32(sound)));
    const SoundBank* bank = record ? SoundMgr_Get()->GetBank(record->mBankKey) : nullptr;
    FMOD::EventProject* project = bank ? bank->GetProject() : nullptr;
    if (!project) return 0;
    FMOD::Event* event = nullptr;
    if (project->getEventByProjectID(unsigned(record->mEvent), FMOD_EVENT_MODE(12),
                                     &event) != FMOD_OK ||
        !event)
        return 0;
    return IsLooping(event);
}

int SoundEmitter::IsLooping(FMOD::Event* event) {
    if (!event) return 0;
    int oneShot = 0;
    if (event->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot, false) != FMOD_OK) return 0;
    return oneShot != 1;
}

// A null position moves the event to the origin; the null velocity passed to the kit leaves the
// current one unchanged.
void SoundEmitter::SetPosition(const V_t* position, FMOD::Event** event) {
    if (event && *event) (*event)->set3DAttributes(AsVector(position), nullptr, nullptr);
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Channel** channel) {
    if (channel && *channel) (*channel)->set3DAttributes(AsVector(position), nullptr);
}

void SoundEmitter::SetVelocity(const V_t* velocity, FMOD::Event** event) {
    // Velocity is dropped when there is more than one listener, and the event keeps the one it
    // had.
    if (!event || !*event || SoundMgr_Get()->GetListenerCount() > 1) return;
    (*event)->set3DAttributes(nullptr, AsVector(velocity), nullptr);
}

void SoundEmitter::SetParameter(FMOD::Event* event, const char* name, float value) {
    FMOD::EventParameter* parameter = nullptr;
    if (event && event->getParameter(name, &parameter) == FMOD_OK && parameter) parameter->setValue(value);
}

// If the event or parameter is not found, the outputs are not written, so callers should set them
// first. The range is filled in only when both ends are asked for.
void SoundEmitter::GetParameter(FMOD::Event* event, const char* name, float* value, float* minimum,
                                float* maximum) {
    FMOD::EventParameter* parameter = nullptr;
    if (!event || event->getParameter(name, &parameter) != FMOD_OK || !parameter) return;
    if (value) parameter->getValue(value);
    if (minimum && maximum) parameter->getRange(minimum, maximum);
}

void SoundEmitter::RemoteSpeakerEnable(int on) {
    for (int remote = 0; remote < kRemotes; ++remote)
        FMOD_Wii_Controller_Command(remote, on ? 0 : 1);
}

// Music slots keep their events so that StartEvent can still stop them when the ring comes round;
// only the record pointers are dropped.
void SoundEmitter::ForgetRecords() {
    for (RawSlot& slot : maRawSlots)
        ClearRaw(slot);
    for (MusicSlot& slot : maMusicSlots)
        slot.record = nullptr, slot.reload = 0;
}

// Clears just the slots whose record belongs to this bank, and does not stop their events. It
// reads the bank through each record, so the records must still be valid.
void SoundEmitter::ForgetBank(const SoundBank* bank) {
    for (RawSlot& slot : maRawSlots)
        if (slot.record && slot.record->mpBank == bank) ClearRaw(slot);
    for (MusicSlot& slot : maMusicSlots)
        if (slot.record && slot.record->mpBank == bank) slot = {nullptr, nullptr, 0};
}

} // namespace Cinder::Sound
