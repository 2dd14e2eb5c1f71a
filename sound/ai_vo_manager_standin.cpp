// Voice-over. Stand-in until the voice-over manager lands: every play and stop is counted and the
// last tag and speaker place remembered; nothing is heard.
#include "sound/ai_vo_manager.h"

namespace {
int gPlays = 0, gStops = 0;
u32 gLastTag = 0;
// Kept only to be compared or handed back: nothing here reads through it, so it may outlive the
// place it points to.
const V_t* gLastSpeaker = nullptr;
int gFlushes = 0, gRemoves = 0;
bool gCreated = false;
} // namespace

void AiVoManager::Create() {
    gCreated = true;
}
void AiVoManager::Destroy() {
    gCreated = false;
}
void AiVoManager::Flush() {
    ++gFlushes;
}
void AiVoManager::Update(float) {}
// Nothing is queued: the request counts as a play at once, its last argument dropped, which leaves
// FlushQueue nothing to do.
void AiVoManager::QueuePlay(const V_t* pos, KestrelObject* owner, VM::VMObject* table, Cinder::Crc32 tag, int) {
    Play(pos, owner, table, tag, nullptr, 1);
}
void AiVoManager::FlushQueue(const V_t*) {}
// Counted apart from the stops, yet it replaces the last speaker as Play and Stop do.
void AiVoManager::Remove(const V_t* pos) {
    ++gRemoves;
    gLastSpeaker = pos;
}
// Zero even straight after a Play, since no voice is ever tracked.
int AiVoManager::IsVoPlaying(const V_t*) {
    return 0;
}
int AiVoManager::FlushCountForTest() {
    return gFlushes;
}
int AiVoManager::RemoveCountForTest() {
    return gRemoves;
}
bool AiVoManager::IsCreatedForTest() {
    return gCreated;
}

void AiVoManager::Play(const V_t* pos, KestrelObject*, VM::VMObject*, Cinder::Crc32 tag, VM::VMObject*, int) {
    ++gPlays;
    gLastTag = tag.Value();
    gLastSpeaker = pos;
}

// The last tag stays: after Play(a, tag) and Stop(b), LastTag still gives that tag while
// LastSpeaker gives b.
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
// Flush and remove counts and the created flag carry over, so compare those counts with an earlier
// reading.
void AiVoManager::ResetCounts() {
    gPlays = gStops = 0;
    gLastTag = 0;
    gLastSpeaker = nullptr;
}
