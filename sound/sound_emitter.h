// Sound events started at a place and stopped by their owner. Stand-in until the sound subsystem lands:
// an event is a handle that stays "playing" until stopped; every start and stop is counted.
#pragma once
#include "core/math_types.h"

namespace FMOD {
class Event;
}

namespace Cinder::Sound {

class SoundEmitter {
  public:
    // Starts the event of `sound` and stores its handle into *event; 0 when none could start (sound 0).
    static int Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event);
    // Stops *event (at once for fade 0, fading otherwise); callers clear their pointer after it.
    static void Stop(FMOD::Event** event, int fade);
    static bool IsPlaying(const FMOD::Event* event);
    static void SetPosition(const V_t* position, FMOD::Event** event);
    static void SetVelocity(const V_t* velocity, FMOD::Event** event);
    static void SetParameter(FMOD::Event* event, const char* name, float value);

    // Stand-in bookkeeping for tests: events started and not stopped, and the sound of a handle.
    static int PlayingCount();
    static int SoundOf(const FMOD::Event* event);
};

} // namespace Cinder::Sound
