// The voice-over of speakers in the world: up to ten speakers at a time, each with one line playing,
// up to eight lines waiting and a script function called when its talk ends. A speaker is the
// address of its position vector, which also places its positional lines. A line key is turned into
// a sound of the voice-over banks by the speaker's script lookup function (which may answer that
// the speaker says nothing); the line's subtitle goes to the subtitle manager. Made, updated,
// flushed and destroyed by the AI manager; main thread only.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/vm.h"
#include "host/os/types.h"

class KestrelObject;

namespace FMOD {
class Channel;
}

class AiVoManager {
  public:
    static constexpr int kSpeakers = 10;
    static constexpr int kQueue = 8;

    struct VOInfo {
        const V_t* speaker;     // null: never used or removed
        FMOD::Channel* channel; // written by the emitter when the line starts
        u8 free;                // 1: free
        u8 stopRequested;       // a Stop came before the line had its channel
        VM::VMObject* callback; // locked while held
        u32 queue[kQueue];      // sound name keys, oldest first
        u32 queueCount;
    };

    static AiVoManager* spInstance;

    static AiVoManager* Create();
    static void Destroy();
    // Ends every line without telling anyone; queues and callbacks stay.
    static void Flush();
    static void Update(float dt);
    // Plays a line now: 0 when refused (no lookup, no slot), else 1 (also when the lookup maps the
    // line to nothing; the previous line then goes on).
    static int Play(const V_t* speaker, KestrelObject* object, VM::VMObject* lookup, Cinder::Crc32 line,
                    VM::VMObject* callback, int value);
    // Plays a line now when the speaker is silent, else queues it (a full queue drops it).
    static int QueuePlay(const V_t* speaker, KestrelObject* object, VM::VMObject* lookup, Cinder::Crc32 line,
                         int value);
    static void Stop(const V_t* speaker);
    static void FlushQueue(const V_t* speaker);
    static int IsVoPlaying(const V_t* speaker);
    // Stops the speaker, frees its slot and calls its callback.
    static void Remove(const V_t* speaker);
    // The first slot that is not busy, taken for the speaker; null when all are.
    static VOInfo* AddInfo(const V_t* speaker, int free);
    // The sound the lookup function gives for the line (0: none).
    static u32 GetSoundInfo(VM::VMObject* lookup, VM::VMObject* table, Cinder::Crc32 line, int value);

    // State for tests.
    static const VOInfo* GetInfo(const V_t* speaker);
    static const VOInfo* GetSlot(int i);
    // The subtitles shown with the lines, registered at start-up (none until then).
    static void SetSubtitles(void (*start)(int textKey), void (*stop)());
    static const V_t* SubtitleSpeaker() { return spInstance ? spInstance->mpSubtitleSpeaker : nullptr; }

  private:
    static VOInfo* Find(const V_t* speaker);
    static void StartLine(VOInfo& slot, u32 sound);
    static void ClearChannel(VOInfo& slot);
    static void CallAndForget(VM::VMObject*& callback, bool call);

    VOInfo maInfo[kSpeakers] = {};
    const V_t* mpSubtitleSpeaker = nullptr;
};
