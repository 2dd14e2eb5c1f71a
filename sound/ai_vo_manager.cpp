/*
 * Runs spoken lines through a fixed array of speaker slots. Play and QueuePlay find or claim a
 * slot, ask a script which sound the line key stands for, then start that sound or queue it.
 * Update notices when a line has ended, starts the next queued one, and removes the speaker once
 * nothing is left, which calls its callback. The emitter holds the address of a slot's channel
 * while a line is starting, so slots must stay where they are. Scripts run from here can re-enter
 * the manager or destroy it, so slots are found again after such calls.
 */
#include "sound/ai_vo_manager.h"

#include <cstring>

#include "core/script/kestrel_object.h"
#include "sound/sound_emitter.h"
#include "sound/sound_info.h"
#include "sound/sound_mgr.h"

using Cinder::Sound::SoundEmitter;

AiVoManager* AiVoManager::spInstance = nullptr;

namespace {
void (*sStartSubtitle)(int) = nullptr;
void (*sStopSubtitle)() = nullptr;

// A line counts from its request on, before the emitter has written the channel. One that has
// ended still counts until Update clears its channel, so a new line is queued behind it.
bool HasLine(AiVoManager::VOInfo& s) {
    return s.channel || SoundEmitter::IsPending(&s.channel);
}

void StartSubtitle(int textKey) {
    if (sStartSubtitle) sStartSubtitle(textKey);
}

void StopSubtitle() {
    if (sStopSubtitle) sStopSubtitle();
}
} // namespace

void AiVoManager::SetSubtitles(void (*start)(int textKey), void (*stop)()) {
    sStartSubtitle = start;
    sStopSubtitle = stop;
}

AiVoManager* AiVoManager::Create() {
    if (!spInstance) {
        spInstance = new AiVoManager;
        for (VOInfo& s : spInstance->maInfo)
            s.free = 1;
    }
    return spInstance;
}

void AiVoManager::Destroy() {
    AiVoManager* m = spInstance;
    // Callbacks are unlocked here but not called.
    if (!m) return;
    // Gone before any callback could run: nothing calls back into a manager being torn down.
    spInstance = nullptr;
    for (VOInfo& s : m->maInfo) {
        // the emitter forgets a line still starting: it would write into this slot
        SoundEmitter::Cancel(&s.channel);
        s.channel = nullptr;
        s.free = 1;
        s.speaker = nullptr;
        if (s.callback) VM::UnlockObject(s.callback);
        s.callback = nullptr;
    }
    delete m;
}

void AiVoManager::Flush() {
    AiVoManager* m = spInstance;
    if (!m) return;
    for (VOInfo& s : m->maInfo) {
        SoundEmitter::Cancel(&s.channel);
        s.channel = nullptr;
        s.free = 1;
        s.speaker = nullptr;
        s.stopRequested = 0;
        // A free slot keeping queued lines would count as busy for ever, and a kept callback would
        // run at the end of the next speaker's talk: both go, the callback without a call.
        std::memset(s.queue, 0, sizeof s.queue);
        s.queueCount = 0;
        CallAndForget(s.callback, false);
    }
    if (m->mpSubtitleSpeaker) {
        StopSubtitle();
        m->mpSubtitleSpeaker = nullptr;
    }
}

AiVoManager::VOInfo* AiVoManager::Find(const V_t* speaker) {
    if (!spInstance || !speaker) return nullptr;
    for (VOInfo& s : spInstance->maInfo)
        if (s.speaker == speaker) return &s;
    return nullptr;
}

const AiVoManager::VOInfo* AiVoManager::GetInfo(const V_t* speaker) {
    return Find(speaker);
}

const AiVoManager::VOInfo* AiVoManager::GetSlot(int i) {
    return spInstance && i >= 0 && i < kSpeakers ? &spInstance->maInfo[i] : nullptr;
}

// The slot's reference is cleared before the call, so a script that re-enters through Play or
// Remove cannot run the same callback twice. Nothing is read through the reference afterwards,
// since the script may have destroyed the manager.
void AiVoManager::CallAndForget(VM::VMObject*& callback, bool call) {
    VM::VMObject* fn = callback;
    callback = nullptr;
    if (!fn) return;
    VM::UnlockObject(fn);
    if (call && VM::IsCreated()) VM::Call(fn, VM::GetSafeStackIndex(), 0, -1);
}

void AiVoManager::ClearChannel(VOInfo& s) {
    if (s.channel) SoundEmitter::Stop(&s.channel);
    s.channel = nullptr;
}

u32 AiVoManager::GetSoundInfo(VM::VMObject* lookup, VM::VMObject* table, Cinder::Crc32 line, int) {
    if (!lookup || !VM::IsCreated()) return 0;
    // The line key and the speaker's table go in as two arguments from the safe index up, and the
    // result is read back from that same index, over the key.
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->Set(VM::TYPE_USERDATA, line.Value());
    VM::SetTable(safe + 1, table);
    VM::Call(lookup, safe, 2, safe);
    const VM::VarType* r = VM::GetStack(safe);
    // Nil and the key of "ignored" both mean that the speaker says nothing.
    if (VM::IsNil(r) || r->value == Cinder::Crc32("ignored").Value()) return 0;
    return r->value;
}

// The speaker must not have a slot already; callers try Find first, as no check for duplicates is
// made here.
AiVoManager::VOInfo* AiVoManager::AddInfo(const V_t* speaker, int free) {
    AiVoManager* m = spInstance;
    if (!m || !speaker) return nullptr;
    VOInfo* slot = nullptr;
    for (VOInfo& s : m->maInfo) {
        // Whether a slot is busy is judged by its sound and queue, not by its free flag, so a
        // speaker who has fallen silent can lose its slot to another.
        const bool talking = s.speaker && s.channel && SoundEmitter::IsPlaying(&s.channel);
        if (talking || s.queueCount || SoundEmitter::IsPending(&s.channel)) continue;
        slot = &s;
        break;
    }
    if (!slot) return nullptr;
    ClearChannel(*slot);
    const V_t* old = slot->speaker;
    VM::VMObject* oldCallback = slot->callback;
    slot->callback = nullptr;
    slot->free = u8(free);
    slot->stopRequested = 0;
    slot->speaker = speaker;
    if (old && m->mpSubtitleSpeaker == old) {
        StopSubtitle();
        m->mpSubtitleSpeaker = nullptr;
    }
    // The old speaker's talk has ended; it is told now rather than at the end of the new one's.
    CallAndForget(oldCallback, true);
    // The old callback may have removed the new speaker or destroyed the manager, so the slot is
    // looked up again and the answer can be null.
    return Find(speaker);
}

void AiVoManager::StartLine(VOInfo& s, u32 sound) {
    SoundEmitter::Start(int(sound), &s.channel, -1);
    const Cinder::Sound::SoundInfo* record =
        Cinder::Sound::SoundMgr_Get()->GetSoundInfo(Cinder::Crc32::FromKey(sound));
    // The subtitle appears at the request, even if the channel comes later. The speaker is
    // remembered so that only the end of its own line takes the subtitle down.
    if (record && record->mSubtitle) {
        StartSubtitle(int(record->mSubtitle.Value()));
        spInstance->mpSubtitleSpeaker = s.speaker;
    }
}

int AiVoManager::Play(const V_t* speaker, KestrelObject* object, VM::VMObject* lookup, Cinder::Crc32 line,
                      VM::VMObject* callback, int value) {
    if (!lookup || !spInstance) return 0;
    VOInfo* s = Find(speaker);
    if (!s) s = AddInfo(speaker, 0);
    if (!s) return 0;
    s->stopRequested = 0;
    // A slot claimed through AddInfo with free set refuses lines.
    if (s->free) return 0;
    const u32 sound = GetSoundInfo(lookup, object ? object->GetKestrelTable() : nullptr, line, value);
    // Tested before the old line is touched, so an ignored line leaves that line and its callback
    // alone.
    if (!sound) return 1;
    // The lookup and the cut-off line's callback are scripts: the slot is looked up again after each.
    s = Find(speaker);
    if (!s) return 1;
    if (s->callback) {
        CallAndForget(s->callback, true);
        s = Find(speaker);
        if (!s) return 1;
    }
    ClearChannel(*s);
    StartLine(*s, sound);
    // Stored only after the old callback has been dealt with. Queued lines are kept and follow
    // this one.
    s->callback = callback;
    if (callback) VM::LockObject(callback);
    return 1;
}

int AiVoManager::QueuePlay(const V_t* speaker, KestrelObject* object, VM::VMObject* lookup, Cinder::Crc32 line,
                           int) {
    if (!lookup || !spInstance) return 0;
    VOInfo* s = Find(speaker);
    if (!s) s = AddInfo(speaker, 0);
    if (!s || s->free) return 0;
    s->stopRequested = 0;
    const u32 sound = GetSoundInfo(lookup, object ? object->GetKestrelTable() : nullptr, line, 1);
    if (!sound) return 0;
    s = Find(speaker);
    if (!s) return 0;
    if (HasLine(*s)) {
        // With eight lines waiting the new one is dropped, yet the answer is still 1.
        if (s->queueCount < u32(kQueue)) s->queue[s->queueCount++] = sound;
        return 1;
    }
    StartLine(*s, sound);
    CallAndForget(s->callback, false);
    return 1;
}

void AiVoManager::Stop(const V_t* speaker) {
    VOInfo* s = Find(speaker);
    if (!s) return;
    // Without a channel there is nothing to stop yet, so the flag leaves it to Update to stop the
    // line once its channel appears. Queued lines stay, and the callback is dropped without a
    // call.
    if (s->channel)
        ClearChannel(*s);
    else
        s->stopRequested = 1;
    CallAndForget(s->callback, false);
    if (spInstance->mpSubtitleSpeaker == speaker) {
        StopSubtitle();
        spInstance->mpSubtitleSpeaker = nullptr;
    }
}

void AiVoManager::FlushQueue(const V_t* speaker) {
    VOInfo* s = Find(speaker);
    if (!s) return;
    std::memset(s->queue, 0, sizeof s->queue);
    s->queueCount = 0;
}

int AiVoManager::IsVoPlaying(const V_t* speaker) {
    VOInfo* s = Find(speaker);
    return s && s->channel && SoundEmitter::IsPlaying(&s->channel) ? 1 : 0;
}

void AiVoManager::Remove(const V_t* speaker) {
    VOInfo* s = Find(speaker);
    if (!s) return;
    if (spInstance->mpSubtitleSpeaker == speaker) {
        StopSubtitle();
        spInstance->mpSubtitleSpeaker = nullptr;
    }
    SoundEmitter::Cancel(&s->channel);
    s->channel = nullptr;
    s->free = 1;
    s->speaker = nullptr;
    std::memset(s->queue, 0, sizeof s->queue);
    s->queueCount = 0;
    // Last: the callback may play, remove or destroy anything.
    CallAndForget(s->callback, true);
}

void AiVoManager::Update(float) {
    for (int i = 0; i < kSpeakers; ++i) {
        AiVoManager* m = spInstance;
        if (!m) return; // a callback destroyed the manager
        VOInfo& s = m->maInfo[i];
        // A line still starting has no channel and would otherwise be taken for one that has
        // ended.
        const bool starting = !s.channel && SoundEmitter::IsPending(&s.channel);
        if (!s.free && (s.channel || s.queueCount) && !starting) {
            if (SoundEmitter::IsPlaying(&s.channel)) {
                if (SoundEmitter::IsPositional(&s.channel)) SoundEmitter::SetPosition(s.speaker, &s.channel);
            } else {
                s.channel = nullptr;
                if (m->mpSubtitleSpeaker == s.speaker) {
                    StopSubtitle();
                    m->mpSubtitleSpeaker = nullptr;
                }
                if (s.queueCount) {
                    const u32 sound = s.queue[0];
                    // Moves the waiting lines up one place: A, B, C with a count of 3 becomes B, C
                    // with a count of 2 while A starts.
                    std::memmove(s.queue, s.queue + 1, sizeof s.queue[0] * (kQueue - 1));
                    s.queue[kQueue - 1] = 0;
                    --s.queueCount;
                    StartLine(s, sound);
                } else {
                    // Runs the callback, which may destroy the manager, so the slot is not touched
                    // again and the next pass reads spInstance afresh.
                    Remove(s.speaker);
                    continue;
                }
            }
        }
        if (s.stopRequested && s.channel) {
            ClearChannel(s);
            s.stopRequested = 0;
        }
    }
}
