// Voice-over. Stand-in until the voice-over manager lands: every play and stop is counted and the
// last tag and speaker place remembered; nothing is heard.
#include "sound/ai_vo_manager.h"

namespace {
int gPlays = 0, gStops = 0;
u32 gLastTag = 0;
const V_t* gLastSpeaker = nullptr;
} // namespace

void AiVoManager::Play(const V_t* pos, KestrelObject*, VM::VMObject*, Cinder::Crc32 tag, VM::VMObject*, int) {
    ++gPlays;
    gLastTag = tag.Value();
    gLastSpeaker = pos;
}

void AiVoManager::Stop(const V_t* pos) {
    ++gStops;
    gLastSpeaker = pos;
}

int AiVoManager::PlayCount() {
    return gPlays;
}
int AiVoManager::StopCount() {
    return gStops;
}
u32 AiVoManager::LastTag() {
    return gLastTag;
}
const V_t* AiVoManager::LastSpeaker() {
    return gLastSpeaker;
}
void AiVoManager::ResetCounts() {
    gPlays = gStops = 0;
    gLastTag = 0;
    gLastSpeaker = nullptr;
}
