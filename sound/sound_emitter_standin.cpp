/*
 * Gives out made-up event handles and keeps one map from each handle to its sound; nothing is
 * heard. Start adds an entry, Stop erases it and the queries read the map, so an event counts as
 * playing until it is stopped.
 */
#include "sound/sound_emitter.h"

#include <map>

namespace Cinder::Sound {
namespace {
std::map<const FMOD::Event*, int>& Playing() {
    static std::map<const FMOD::Event*, int> playing;
    return playing;
}
// Handles are only map keys, 0x1000, 0x1010, 0x1020 and so on, and must not be dereferenced.
uintptr_t sNextHandle = 0x1000;
} // namespace

int SoundEmitter::Start(int sound, const V_t*, const V_t*, FMOD::Event** event) {
    if (!sound || !event) return 0;
    auto* handle = reinterpret_cast<FMOD::Event*>(sNextHandle);
    sNextHandle += 0x10;
    Playing()[handle] = sound;
    *event = handle;
    return 1;
}

void SoundEmitter::Stop(FMOD::Event** event, int) {
    if (event && *event) Playing().erase(*event);
}

bool SoundEmitter::IsPlaying(const FMOD::Event* event) {
    return event && Playing().count(event) != 0;
}

void SoundEmitter::SetPosition(const V_t*, FMOD::Event**) {}
void SoundEmitter::SetVelocity(const V_t*, FMOD::Event**) {}
void SoundEmitter::SetParameter(FMOD::Event*, const char*, float) {}

int SoundEmitter::PlayingCount() {
    return int(Playing().size());
}

int SoundEmitter::SoundOf(const FMOD::Event* event) {
    auto it = Playing().find(event);
    return it == Playing().end() ? 0 : it->second;
}

} // namespace Cinder::Sound
