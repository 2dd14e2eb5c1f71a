// Voice-over of speakers in the world: a tag of a speaker's voice-over table played at its place,
// one line per speaker at a time.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/vm.h"

class KestrelObject;

class AiVoManager {
  public:
    static void Create();
    static void Destroy();
    // Stops and clears the lines of all speakers.
    static void Flush();
    static void Update(float dt);
    static void Play(const V_t* pos, KestrelObject* owner, VM::VMObject* voTable, Cinder::Crc32 tag,
                     VM::VMObject* table, int flags);
    // Plays at once when the speaker is idle, else queues the line.
    static void QueuePlay(const V_t* pos, KestrelObject* owner, VM::VMObject* voTable, Cinder::Crc32 tag, int flags);
    // Stops the voice-over of the speaker at pos.
    static void Stop(const V_t* pos);
    static void FlushQueue(const V_t* pos);
    // The speaker goes: its line stops.
    static void Remove(const V_t* pos);
    // A line plays at the speaker's position.
    static int IsVoPlaying(const V_t* pos);

    // Stand-in bookkeeping for tests: lines played and stopped, the last tag and speaker place.
    static int PlayCount();
    static int StopCount();
    static u32 LastTag();
    static const V_t* LastSpeaker();
    static void ResetCounts();
    static int FlushCountForTest();
    static int RemoveCountForTest();
    static bool IsCreatedForTest();
};
